// One page found by the counts of the page tree's nodes, as readers that go
// by /Count find it, without walking the tree's pages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "cos/document.hpp"
#include "pages/page_tree.hpp"

namespace vexa::pages {

// The page count and one page as other readers find them: the root's
// /Count, and the page found down the tree by the /Count of its nodes.
// Every node is checked, but no page except the one sought: each node typed
// /Pages with an integer /Count and a /Kids array of references to objects
// that exist, each met once in the tree, no deeper than kMaxSoundDepth, no
// /Parent above the root; a node with fewer kids than pages has kids whose
// counts add up to its own (typed pages, or such nodes), and a node with as
// many kids as pages is taken to hold pages only, as readers that go by
// /Count take it. None where anything checked is otherwise: walk() then
// decides, with its repairs. Where it answers, the count and the page are
// those walk() lists, unless a kid of a node of the second kind is no page.
struct CountedPage {
  std::size_t count = 0;
  // The page at the index asked for (0-based); none past the count.
  std::optional<PageEntry> page;
  // The numbers of the objects whose values were read for the answer (the
  // catalog, the nodes, the kids looked at, the page), in reading order.
  std::vector<std::uint32_t> read;
};
std::optional<CountedPage> counted_page(const cos::Document& document, std::size_t index);
// The page count alone, where the tree is sound as counted_page checks it
// and every kid of a node with as many kids as pages is a page, so that the
// walk lists the same pages, each once, and finds nothing to mend. The
// nodes are read, and of each kid only its type, count and kids, no page
// in full.
std::optional<std::size_t> counted_pages(const cos::Document& document);
// counted_pages for a caller that reads the pages too: the tree is checked
// afresh, each kid read for `keys` as well as for what the check reads, and
// each page kid handed to `visit` (its reference and the value so read) in
// page order, while the check goes on. The count is kept with the document
// as counted_pages keeps it. Where the count is none the tree is not sound
// so, and the pages visited are only some of those the walk lists.
using CountedPageVisit = std::function<void(cos::ObjectId, cos::Object&&)>;
struct CountedReading {
  std::optional<std::size_t> count;
  // The /Kids references the check read, over every node.
  std::size_t kids = 0;
};
CountedReading counted_pages_reading(const cos::Document& document, std::span<const std::string_view> keys,
                                     const CountedPageVisit& visit);
// The page at the index (0-based) of a tree that counted_pages finds sound,
// as counted_page finds it, reading only the nodes on the way down and the
// kinds of their kids before it: the whole tree was checked when its count
// was kept with the document. None where counted_pages is none or the
// index is past the count.
std::optional<PageEntry> sound_tree_page(const cos::Document& document, std::size_t index);
// counted_pages where the document keeps it already (none where it would
// have to be checked, or the tree is not sound so).
std::optional<std::size_t> kept_counted_pages(const cos::Document& document);
// The page count: counted_pages where the tree is sound so, else the
// count of the walk (page_count).
std::size_t counted_or_walked_pages(const cos::Document& document);
// counted_pages of `after`, a document whose objects are those of `before`
// but for the numbers `changed` (the objects an incremental update wrote):
// where `before` keeps its count, and of the objects changed none is a node
// of its tree and each of its pages is a page in `after` too, that count,
// kept with `after`, without reading the tree again, and `carried` (when
// given) set; otherwise counted_pages of `after`.
std::optional<std::size_t> counted_pages_after(const cos::Document& after, const cos::Document& before,
                                               std::vector<std::uint32_t> changed, bool* carried = nullptr);

}  // namespace vexa::pages
