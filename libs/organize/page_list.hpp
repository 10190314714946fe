// The pages of a document as one list in document order, each with the
// inheritable attributes that apply to it, and the operations that write a
// page tree back: a flat tree from a list, or a new tree for a damaged file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

#include "cos/document.hpp"
#include "cos/object.hpp"
#include "organize/error.hpp"

namespace vexa::organize {

// One page of the list.
struct PageRef {
  cos::ObjectId id;
  // At most Resources, MediaBox, CropBox and Rotate, in that order, each as
  // the nearest node from the page up to the root holds it.
  cos::Dictionary inherited;
};

// The id of the page tree's root node.
std::expected<cos::ObjectId, Error> page_tree_root(const cos::Document& document);

// The pages in document order; an empty list is a success.
std::expected<std::vector<PageRef>, Error> pages(const cos::Document& document);
std::expected<std::size_t, Error> page_count(const cos::Document& document);

// Makes the listed pages, in this order, the whole page tree (a flat one).
std::expected<void, Error> rebuild_page_tree(cos::Document& document, const std::vector<PageRef>& pages);

// Builds a page tree from the document's page objects when its tree lists
// none; answers how many pages were placed (0: nothing was done).
std::expected<std::size_t, Error> repair_page_tree(cos::Document& document);

}  // namespace vexa::organize
