// Marked content and the structure tree under redaction: which marked-content
// ids a rewrite changed or emptied, and removing the structure elements and
// parent-tree entries that referred to content that is gone.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_set>
#include <variant>

#include "cos/document.hpp"
#include "redact/error.hpp"
#include "redact/content/objects.hpp"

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

// clean_tree for every stream of one operation in turn, at a cost that
// grows with what changes: the tree is walked once, at the first stream
// that needs it, and each stream then reads only the elements that name
// marked content of its page. Every answer, refusal and stored object is
// the one clean_tree would give for the same streams in the same order,
// provided that between the calls only this cleaner changes the structure
// tree's elements and nodes; callers keep one per document they work on.
class TreeCleaner {
 public:
  TreeCleaner();
  ~TreeCleaner();
  TreeCleaner(TreeCleaner&&) noexcept;
  TreeCleaner& operator=(TreeCleaner&&) noexcept;

  Result<std::uint64_t> clean(cos::Document& document, cos::ObjectId page, const CleanedStream& stream,
                              const McidSet& changed, const McidSet& emptied);
  // The tree objects and kids looked at so far, for tests of the cost.
  std::uint64_t objects_read() const { return reads_; }

 private:
  struct Index;
  void build(const cos::Document& document);

  std::unique_ptr<Index> index_;
  std::uint64_t reads_ = 0;
};

// Removes the parent-tree entries of removed objects.
Result<std::uint64_t> clean_parent_tree(cos::Document& document, const IdSet& removed);

}  // namespace vexa::redact::structure
