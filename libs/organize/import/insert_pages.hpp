// Inserting pages of another document into an open one: the page import,
// the merging of resources the copies brought twice, and one closed
// bookmark, named after the source, that gathers the source's bookmarks.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string_view>
#include <vector>

#include "cos/document.hpp"
#include "cos/object.hpp"
#include "organize/error.hpp"
#include "organize/import/import.hpp"

namespace vexa::organize {

struct ImportResult {
  // The new pages in the target, in the order of the index list.
  std::vector<cos::ObjectId> pages;
  // The form fields the import renamed; empty when names were kept.
  std::vector<import::FieldRename> field_renames;
};

// Copies the listed source pages (0-based, in the order wanted) into the
// target so that the first copy becomes the page at `position` (past the
// end: appended). When the source has bookmarks they come along beneath a
// new closed top-level bookmark titled `name` that leads to the first new
// page, placed before the first top-level bookmark of a page after the
// inserted ones. `keep_field_names` is handed to the page import. On
// failure the target holds part of the work; callers edit a copy.
std::expected<ImportResult, Error> insert_pages_from(cos::Document& target, const cos::Document& source,
                                                     std::string_view name,
                                                     std::span<const std::uint64_t> indexes,
                                                     std::uint64_t position, bool keep_field_names);

}  // namespace vexa::organize
