// The pages of a document as one list in document order, each with the
// inheritable attributes that apply to it, and the operations that write a
// page tree back: a flat tree from a list, or a new tree for a damaged file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "cos/document.hpp"
#include "cos/object.hpp"
#include "organize/error.hpp"
#include "pages/page_tree.hpp"

namespace vexa::organize {

// One page of the list.
struct PageRef {
  cos::ObjectId id;
  // At most Resources, MediaBox, CropBox and Rotate, in that order, each as
  // the nearest node from the page up to the root holds it.
  cos::Dictionary inherited;
};

// The pages and whether the walk saw the whole tree. The walk visits at most
// pages::kMaxVisited nodes (one million); past that it stops, and the pages
// produced so far stand.
struct PageListing {
  std::vector<PageRef> pages;
  // The walk stopped at a limit: pages may be missing from the list.
  bool truncated = false;
  // Why it stopped, when it did.
  std::string reason;
  // When the tree names a page object at several places or holds a page
  // inside /Kids (an edit of one place would change another, or reach no
  // object): what the walk found. The engine repairs such trees on opening.
  std::string unsound;
};

// The id of the page tree's root node.
std::expected<cos::ObjectId, Error> page_tree_root(const cos::Document& document);

// The pages in document order; an empty list is a success.
std::expected<std::vector<PageRef>, Error> pages(const cos::Document& document);
std::expected<std::size_t, Error> page_count(const cos::Document& document);

// The pages with the walk's status (tests pass smaller limits).
std::expected<PageListing, Error> list_pages(const cos::Document& document,
                                             const pages::WalkLimits& limits = {});

// The pages of a tree that the caller is about to rewrite: refuses with
// Other when the walk stopped at a limit, since writing the list back would
// drop the pages it did not reach, and when the tree is unsound (see
// PageListing::unsound).
std::expected<std::vector<PageRef>, Error> pages_to_rewrite(const cos::Document& document,
                                                            const pages::WalkLimits& limits = {});
std::expected<std::vector<PageRef>, Error> pages_to_rewrite(PageListing listing);

// Makes the listed pages, in this order, the whole page tree (a flat one):
// each page gets the inherited attributes it lacks and /Parent the root; the
// root gets /Kids, /Count and loses the inheritable keys. The list must be
// complete (see pages_to_rewrite): pages left out leave the tree.
std::expected<void, Error> rebuild_page_tree(cos::Document& document, const std::vector<PageRef>& pages);

// Builds a page tree from the document's page objects when its tree lists
// none; answers how many pages were placed (0: nothing was done).
std::expected<std::size_t, Error> repair_page_tree(cos::Document& document);

}  // namespace vexa::organize
