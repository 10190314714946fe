// Marked content and the structure tree under redaction: which marked-content
// ids a rewrite changed or emptied, and removing the structure elements and
// parent-tree entries that referred to content that is gone.
#pragma once

#include <cstdint>
#include <unordered_set>
#include <variant>

#include "cos/document.hpp"
#include "redact/error.hpp"
#include "redact/objects.hpp"

namespace vexa::redact::structure {

using McidSet = std::unordered_set<std::int64_t>;
struct McidChanges {
  McidSet changed;
  McidSet emptied;
};

// Compares the marked content of a stream's old and new bytes.
McidChanges changed_mcids(const cos::Document& document, const cos::Dictionary& resources,
                          cos::BytesView old_content, cos::BytesView new_content);

// The stream whose marked content changed: the page's own content or a
// form that was replaced by a new one.
struct PageContent {};
struct FormXObject {
  cos::ObjectId old_form;
  cos::ObjectId new_form;
};
using CleanedStream = std::variant<PageContent, FormXObject>;

// Removes from the structure tree what referred to changed or emptied
// marked content of `stream` on `page`; answers the elements touched.
Result<std::uint64_t> clean_tree(cos::Document& document, cos::ObjectId page, const CleanedStream& stream,
                                 const McidSet& changed, const McidSet& emptied);
// Removes the parent-tree entries of removed objects.
Result<std::uint64_t> clean_parent_tree(cos::Document& document, const IdSet& removed);

}  // namespace vexa::redact::structure
