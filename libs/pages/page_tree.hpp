// The page tree as the ordered list of a document's pages, each with the
// attributes it inherits from its ancestors.
//
// The walk never fails, and lists what other readers list: a page object
// that /Kids names again is a page again at each place, and a page
// dictionary written directly inside /Kids is a page too. A node is walked
// at most once (which also ends cycles), and two limits bound the work: the
// number of /Kids references read and the total size of the inherited
// values copied into pages. What the walk met that makes the tree unsound
// (repeats, direct pages, wrong /Count values, ...) is counted in its
// TreeFaults; repair_tree (tree_repair.hpp) mends it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cos/document.hpp"
#include "cos/object.hpp"

namespace vexa::pages {

// The keys a page takes from its nearest ancestor that has them, in the
// order in which they are appended to the page's dictionary.
inline constexpr std::array<std::string_view, 4> kInheritedKeys = {"Resources", "MediaBox", "CropBox",
                                                                   "Rotate"};

// The walk ends once this many /Kids references have been read.
inline constexpr std::size_t kMaxVisited = 1'000'000;
// A tree deeper than this many nodes from the root to a page is one that
// other readers refuse, or cannot look inherited attributes up through.
inline constexpr std::size_t kMaxSoundDepth = 100;
// The most /Parent links followed up from the node the catalog names to
// the root of its tree.
inline constexpr std::size_t kMaxParentSteps = 1'000;
// Copy units the inherited values of one listing may cost in total.
inline constexpr std::uint64_t kCopyBudget = 1'073'741'824;
// value_size of a value nested deeper than this is the largest value.
inline constexpr std::size_t kMaxValueDepth = 256;
// What every value costs before its contents.
inline constexpr std::uint64_t kValueCost = 56;

// One page, in document order.
struct PageEntry {
  // A copy of the page's dictionary, with the inherited keys it lacked
  // appended (copied as the ancestor holds them: a reference stays one).
  cos::Dictionary dictionary;
  // The page object as the referring /Kids entry names it; {0, 0} for a
  // page dictionary written directly inside /Kids, which no id names.
  cos::ObjectId id;
};

// What a walk found that makes its tree unsound: other readers, the
// renderer among them, would list other pages, and an edit that acts on a
// page object would act on every place that names it. A walk that stopped
// at a limit counts only what it met.
struct TreeFaults {
  // Places of a page object that /Kids named before, and the first of them
  // (the object and its page number, 1-based).
  std::size_t repeated_pages = 0;
  std::optional<std::pair<cos::ObjectId, std::size_t>> first_repeat;
  // Page dictionaries written directly inside /Kids, and the first one's
  // page number (1-based).
  std::size_t direct_pages = 0;
  std::size_t first_direct = 0;
  // Nodes written directly inside /Kids.
  std::size_t direct_nodes = 0;
  // References to a node met before (cycles, shared subtrees), not walked
  // again; and the first such node.
  std::size_t repeated_nodes = 0;
  std::optional<cos::ObjectId> first_repeated_node;
  // Nodes whose /Count is missing or is not the number of pages listed
  // below them; for the root, its /Count (none when it has no integer one).
  std::size_t wrong_counts = 0;
  bool root_count_wrong = false;
  std::optional<std::int64_t> root_count;
  // Kids that are neither a page nor a node (not dictionaries, missing).
  std::size_t skipped_kids = 0;
  // Nodes told from pages by their /Kids that other readers would take for
  // pages: another /Type than /Pages, or none and a /MediaBox.
  std::size_t untyped_nodes = 0;
  // The most nodes on one path from the root down to a page.
  std::size_t depth = 0;
  // The catalog's /Pages names a node that is not the tree's root (its
  // /Parent chain leads higher, and the walk started from the top): the
  // object it names.
  std::optional<cos::ObjectId> named_node;
  // The catalog's /Pages names a page that no node holds: the tree is
  // that one page.
  bool root_is_page = false;
  // The tree leads to no page although it claims some (its root counts
  // pages, or it loops, or it holds kids that are neither page nor node):
  // the page objects of the file that no node holds, read as its pages.
  std::size_t adopted_pages = 0;

  // Whether there is anything to repair.
  bool any() const {
    return repeated_pages != 0 || direct_pages != 0 || direct_nodes != 0 || repeated_nodes != 0 ||
           wrong_counts != 0 || skipped_kids != 0 || untyped_nodes != 0 || depth > kMaxSoundDepth ||
           named_node.has_value() || root_is_page || adopted_pages != 0;
  }
};

// One sentence for each kind of fault, for the warnings of a document
// whose tree is read as it is; `pages` is the number of pages listed.
std::vector<std::string> fault_warnings(const TreeFaults& faults, std::size_t pages);

// A /Kids reference that the walk did not reach because it stopped at a limit.
struct UnlistedKid {
  cos::ObjectId id;
  // For each key of kInheritedKeys, the ancestor node the kid would have
  // inherited it from; a caller that moves the kid elsewhere in the tree
  // copies these values to keep what the kid's pages show.
  std::array<std::optional<cos::ObjectId>, 4> inherited_from;

  friend bool operator==(const UnlistedKid&, const UnlistedKid&) = default;
};

// The limits of one walk (tests use smaller ones).
struct WalkLimits {
  std::size_t max_visited = kMaxVisited;
  std::uint64_t copy_budget = kCopyBudget;
};

// The pages of a document and whether the walk saw all of them.
//
// A caller that rewrites /Kids from `pages` must not lose the rest of the
// tree: when `truncated` it either refuses, or keeps every kid of `unlisted`
// in the tree (with the values named by its inherited_from).
struct PageList {
  std::vector<PageEntry> pages;
  // The walk stopped at one of its limits: pages may be missing.
  bool truncated = false;
  // What the walk reports, such as the limit that stopped it.
  std::vector<std::string> warnings;
  // When truncated: the kid references not yet walked, in document order
  // (the kid at which the walk stopped first), each once, without the nodes
  // and pages already visited.
  std::vector<UnlistedKid> unlisted;
  // What makes the tree unsound.
  TreeFaults faults;
};

// One page of the page index: the page object and, for each key of
// kInheritedKeys, the ancestor node it takes that key from when it lacks
// the key itself (none where no ancestor holds it).
struct IndexedPage {
  cos::ObjectId id;
  std::array<std::optional<cos::ObjectId>, 4> inherited_from;
  // For a page written directly inside /Kids, or below a node written so,
  // which no id names: its entry as the walk made it.
  std::shared_ptr<const PageEntry> held;
  friend bool operator==(const IndexedPage&, const IndexedPage&) = default;
};

// The pages of one state of a document as one walk found them, without
// copies of their dictionaries: shared read-only by the document and its
// clones while the tree is unchanged, and walked again only when a node of
// the tree, the catalog or the trailer changes, or a page stops being a
// page. A page whose own dictionary changed keeps its place: its entry is
// read afresh (index_entry).
struct PageIndex {
  std::vector<IndexedPage> pages;
  // As in PageList.
  bool truncated = false;
  std::vector<std::string> warnings;
  std::vector<UnlistedKid> unlisted;
  TreeFaults faults;
  // The node the walk started from, when it is an object of its own (the
  // one the catalog names, or the top of its /Parent chain).
  std::optional<cos::ObjectId> root;
  // The catalog and the /Pages reference the walk started from, when the
  // catalog is no node of the tree itself: then a change to the catalog
  // that keeps that reference leaves the tree as it was.
  std::optional<cos::ObjectId> catalog;
  std::optional<cos::ObjectId> named_pages;
  // Some page is held (IndexedPage::held): any change walks the tree again.
  bool held_entries = false;
  // The page numbers, ascending, and the page ids in the same order.
  std::vector<std::uint32_t> page_numbers;
  std::vector<cos::ObjectId> sorted_ids;
  // Every number the walk read, ascending (filled by the cache).
  std::vector<std::uint32_t> reads;
};

// The page index of the document's present state (walked once per tree).
std::shared_ptr<const PageIndex> page_index(const cos::Document& document);
// The same where it is kept with the document already; none where it would
// have to be walked.
std::shared_ptr<const PageIndex> kept_page_index(const cos::Document& document);

// The page at `position` of the index as list() gives it: the page's
// present dictionary with the inherited keys it lacks appended.
PageEntry index_entry(const cos::Document& document, const PageIndex& index, std::size_t position);

// The number of pages list() gives.
std::size_t page_count(const cos::Document& document);

// All pages in document order; empty when there is no page tree. A limit
// ends the list silently; walk() says when that happened.
std::vector<PageEntry> list(const cos::Document& document);

// The page at `index` (0-based) as list() gives it, walking the tree only
// up to that page; none where list() has no such page.
std::optional<PageEntry> entry_at(const cos::Document& document, std::size_t index);

// The pages with the walk's status: whether a limit stopped it, a warning
// saying so, and the kids it left unwalked.
PageList walk(const cos::Document& document, const WalkLimits& limits = {});

// walk() for a caller that reads only some keys of the page dictionaries:
// each PageEntry keeps only these keys (its own or inherited), except the
// first `whole` pages, which keep all of theirs; the values of other keys
// are not even built where the page comes from an object stream. So a long
// page list holds, and its walk reads, no more than the caller looks at.
// Which pages there are, what they inherit and where a limit stops the walk
// are as walk() finds them.
PageList walk_keeping(const cos::Document& document, std::span<const std::string_view> keys,
                      std::size_t whole = 0, const WalkLimits& limits = {});

// The copy cost of a value in units: 56 for every value, plus the bytes of
// a string or name, the elements of an array, and for a dictionary or a
// stream's dictionary each key's length and value (stream data are not
// counted). Saturates; deeper than 256 levels it is the largest value.
std::uint64_t value_size(const cos::Object& value, std::size_t depth = 0);

// Whether a page tree dictionary is a node rather than a page, as every walk
// tells them: /Type /Pages is a node whatever else it holds; without /Kids
// it is a page; with /Kids it is a page only when /Type says /Page.
bool is_intermediate(const cos::Dictionary& dict);

}  // namespace vexa::pages
