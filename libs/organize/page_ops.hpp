// The page operations: turning, deleting, moving, reversing, inserting a
// blank page, duplicating and replacing pages. Page indexes are 0-based
// positions in the page list; every index and argument is checked before the
// first change. All operations except turning end by writing the page tree
// back as a flat tree, and refuse to run when the page list is incomplete
// (the walk stopped at its node limit), since that would drop pages.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

#include "cos/document.hpp"
#include "cos/object.hpp"
#include "organize/error.hpp"

namespace vexa::organize {

using PageIndexes = std::vector<std::uint64_t>;

// The sides of a blank page, in points (user unit 1): a page smaller than
// 3 points or larger than 14,400 points (200 inches) is outside what PDF
// viewers are required to handle.
inline constexpr double kMinPageSide = 3.0;
inline constexpr double kMaxPageSide = 14'400.0;

// Every listed index must be below the page count, checked in the order
// given: the first that is not is PageDoesNotExist.
std::expected<void, Error> check_indexes(const PageIndexes& indexes, std::size_t count);

// Turns the listed pages, in the order given (an index listed twice turns
// twice), by a multiple of 90 degrees; each page gets its own /Rotate.
std::expected<void, Error> rotate_pages(cos::Document& document, const PageIndexes& indexes,
                                        std::int64_t degrees);

// The page's turn in degrees, 0 to 359.
std::expected<std::int64_t, Error> page_rotation(const cos::Document& document, std::uint64_t index);

// Deletes the listed pages: the page tree, the page labels (shifted), the
// form widgets and destinations that led to them, and the page objects. The
// document must keep at least one page. Marks the document for a full save,
// so that the removed pages do not survive in an earlier revision.
std::expected<void, Error> delete_pages(cos::Document& document, const PageIndexes& indexes);

// Moves the listed pages, in their document order, as one block to the
// target position among the other pages (past the end: after the last one).
std::expected<void, Error> move_pages(cos::Document& document, const PageIndexes& indexes,
                                      std::uint64_t target);

// Reverses the order of the pages at the listed positions (at least two).
std::expected<void, Error> reverse_pages(cos::Document& document, const PageIndexes& indexes);

// Inserts an empty page of width x height points at the position (past the
// end: last) and answers its id.
std::expected<cos::ObjectId, Error> insert_blank_page(cos::Document& document, std::uint64_t position,
                                                      double width, double height);

// Inserts copies of the listed pages (in document order, as one block) at
// the position, by default right after the last listed page. The copies get
// their own copies of everything they refer to (contents, resources,
// annotations); links to other pages keep pointing at those pages.
std::expected<void, Error> duplicate_pages(cos::Document& document, const PageIndexes& indexes,
                                           std::optional<std::uint64_t> position = std::nullopt);

// Gives each target page the contents, resources, boxes and turn of the
// source page paired with it (the k-th target with the k-th source page).
// A replaced page keeps its object id, place and annotations. Marks the
// document for a full save, as deleting does: the replaced content must not
// survive in an earlier revision.
std::expected<void, Error> replace_pages(cos::Document& document, const PageIndexes& targets,
                                         const cos::Document& source, const PageIndexes& sources);

}  // namespace vexa::organize
