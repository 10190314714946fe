// The document outline (bookmarks), kept only in the object model: the
// catalog's /Outlines root and its items linked by /First, /Last, /Prev,
// /Next and /Parent, with signed /Count values recording which items are
// open. Every read walks the objects and every change writes them; there is
// no separate bookmark tree in memory.
//
// Every walk carries a visited set, so a /Next or /First chain that loops
// back or an item linked from two places is walked once. Every structural
// change ends with a recount of every /Count, and a key is written only when
// its value changes.
//
// outline.cpp: addressing, the shared structural operations and the edits.
// outline_read.cpp: listing, destinations and reading trees for export.
// outline_import.cpp: importing trees and generating bookmarks from headings.
#pragma once

#include <fmt/format.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "cos/document.hpp"
#include "cos/object.hpp"
#include "organize/error.hpp"

namespace vexa::organize {

// The address of a bookmark: 0-based positions among the children, one per
// level, from the outline root down; the empty path names the root.
using BookmarkPath = std::vector<std::size_t>;

namespace outline {

// Limits of one import (and of one generation): bookmarks counted over the
// whole tree, and levels counted from the outline root.
inline constexpr std::size_t kMaxImportedBookmarks = 100'000;
inline constexpr std::size_t kMaxOutlineDepth = 33;
// Most outline items one listing walk visits; past that the listing is cut
// and says so.
inline constexpr std::size_t kMaxWalkedItems = 1'000'000;
// Most names or /D dictionaries followed to reach a destination array.
inline constexpr std::size_t kMaxDestinationSteps = 9;

class Error {
 public:
  enum class Kind : std::uint8_t {
    NoBookmarkAt,
    MovedInsideItself,
    EmptyTitle,
    PositionNotFinite,
    BadColour,
    NoTaggedHeadings,
    NothingToAdd,
    UnknownView,
    TooDeep,
    TooMany,
    Organize,
    Cos,
  };

  static Error no_bookmark_at(BookmarkPath path);
  static Error moved_inside_itself() { return Error(Kind::MovedInsideItself); }
  static Error empty_title() { return Error(Kind::EmptyTitle); }
  static Error position_not_finite() { return Error(Kind::PositionNotFinite); }
  static Error bad_colour() { return Error(Kind::BadColour); }
  static Error no_tagged_headings() { return Error(Kind::NoTaggedHeadings); }
  static Error nothing_to_add() { return Error(Kind::NothingToAdd); }
  static Error unknown_view(BookmarkPath path);
  static Error too_deep() { return Error(Kind::TooDeep); }
  static Error too_many() { return Error(Kind::TooMany); }
  static Error organize(organize::Error error);
  static Error cos(cos::Error error);

  Kind kind() const { return kind_; }
  // NoBookmarkAt and UnknownView: the path.
  const BookmarkPath& path() const { return path_; }
  // TooDeep and TooMany: the limit shown.
  std::size_t limit() const;
  const organize::Error& organize_error() const { return organize_; }
  const cos::Error& cos_error() const { return cos_; }

  // The error's display text.
  std::string fmt() const;
  // The error as a page organisation error, for outline steps that run
  // inside page operations: Organize gives the error it carries, Cos the Cos
  // variant, and every other kind Other with this error's text.
  organize::Error to_string() const;

  friend bool operator==(const Error&, const Error&) = default;

 private:
  explicit Error(Kind kind) : kind_(kind), organize_(organize::Error::other({})) {}

  Kind kind_;
  BookmarkPath path_;
  organize::Error organize_;
  cos::Error cos_;
};

// A path shown as its positions in brackets: [0, 2], [].
std::string format_path(const BookmarkPath& path);

using ObjectIdHash = cos::ObjectIdHash;
using VisitedSet = std::unordered_set<cos::ObjectId, ObjectIdHash>;

// ---- Structure ----

// The outline root: the catalog's /Outlines when it is a reference (the
// trailer's /Root must be one too); none otherwise.
std::optional<cos::ObjectId> outline_root(const cos::Document& document);

// The children of a node in /First, /Next order. A chain ends at an item
// already in `visited` (which gains every item taken), at an object that is
// not a dictionary (not included) or at a /Next that is not a reference.
std::vector<cos::ObjectId> child_items(const cos::Document& document, cos::ObjectId parent,
                                       VisitedSet& visited);
// child_items with a new visited set holding the parent.
std::vector<cos::ObjectId> children_of(const cos::Document& document, cos::ObjectId parent);

struct FoundBookmark {
  cos::ObjectId item;
  cos::ObjectId parent;
};
// The bookmark a non-empty path names, with the node it hangs under.
std::expected<FoundBookmark, Error> find_bookmark(const cos::Document& document, const BookmarkPath& path);

// The node a path names: a bookmark, or the outline root for the empty path
// (created when the document has none).
std::expected<cos::ObjectId, Error> resolve_parent(cos::Document& document, const BookmarkPath& path);

// Sets (or, with none, removes) one key of a dictionary object; writes
// nothing when the value would not change.
std::expected<void, Error> set_item_key(cos::Document& document, cos::ObjectId id, std::string_view key,
                                        const std::optional<cos::Object>& value);

// Makes `children`, in order, the parent's child list: /Parent, /Prev and
// /Next of each child, /First and /Last of the parent. /Count is left to
// recount_outline.
std::expected<void, Error> link_bookmark(cos::Document& document, cos::ObjectId parent,
                                         const std::vector<cos::ObjectId>& children);

// Marks a bookmark open (/Count 1 unless already positive) so that the
// recount gives it its positive count; the outline root is never changed.
std::expected<void, Error> open_item(cos::Document& document, cos::ObjectId node, bool is_bookmark);

// Sets every /Count of the outline from its structure: positive for the
// root and open items, negative for closed ones, removed from items without
// children.
std::expected<void, Error> recount_outline(cos::Document& document);

std::expected<void, Error> relink_and_recount(cos::Document& document, cos::ObjectId parent,
                                              const std::vector<cos::ObjectId>& children);

// [page /XYZ left top null] for a page of the document (0-based index).
std::expected<cos::Object, Error> make_destination(const cos::Document& document, std::uint64_t page,
                                                   std::optional<double> left, std::optional<double> top);
cos::Object xyz_destination(cos::ObjectId page, std::optional<double> left, std::optional<double> top);

// ---- Bookmark edits ----

// Adds a bookmark leading to the page under the parent at `index` (past the
// end: last); answers its path.
std::expected<BookmarkPath, Error> add_bookmark(cos::Document& document, const BookmarkPath& parent,
                                                std::size_t index, std::string_view title, std::uint64_t page,
                                                std::optional<double> left, std::optional<double> top);
std::expected<void, Error> rename_bookmark(cos::Document& document, const BookmarkPath& path,
                                           std::string_view title);
// Unlinks the bookmark with its descendants. Their objects stay in the
// file's earlier revisions, so the document is marked for a full save.
std::expected<void, Error> delete_bookmark(cos::Document& document, const BookmarkPath& path);
// Moves the bookmark under the new parent (a path as it reads before the
// move) at `index`; answers its new path.
std::expected<BookmarkPath, Error> move_bookmark(cos::Document& document, const BookmarkPath& path,
                                                 const BookmarkPath& new_parent, std::size_t index);
std::expected<void, Error> set_bookmark_destination(cos::Document& document, const BookmarkPath& path,
                                                    std::uint64_t page);
// None (or black) removes the colour.
std::expected<void, Error> set_bookmark_colour(cos::Document& document, const BookmarkPath& path,
                                               const std::optional<std::array<double, 3>>& colour);
// Each flag: set, clear, or none for unchanged.
std::expected<void, Error> set_bookmark_style(cos::Document& document, const BookmarkPath& path,
                                              std::optional<bool> bold, std::optional<bool> italic);

// ---- Reading ----

// One listed bookmark.
struct FlatBookmark {
  // 0-based page the bookmark leads to; none when no destination leads to a
  // page of this document.
  std::optional<std::uint64_t> page;
  // Its path; the length is its depth (1 for top-level items).
  BookmarkPath path;
  std::string title;
  // The destination type name; only with a page.
  std::optional<std::string> view;
  // The destination's parameters after the type name, at most 4.
  std::vector<std::optional<double>> values;
  std::optional<std::array<float, 3>> colour;
  cos::ObjectId id;
  bool open = false;
  bool italic = false;
  bool bold = false;
};

struct FlatOutline {
  std::vector<FlatBookmark> bookmarks;
  // The offset of the next page when more bookmarks follow.
  std::optional<std::size_t> next;
  // The walk stopped at kMaxWalkedItems: items after that are not listed.
  bool truncated = false;
};

// One item of the walk with its path.
struct WalkItem {
  cos::ObjectId id;
  BookmarkPath path;
  // The item object as read by the walk.
  cos::ObjectPtr object;
};

// The outline's items in pre-order (an item, its children, its next
// sibling), one visited set seeded with the root for the whole walk. The
// children of an item at depth d (top level 1) are walked only when d is at
// most `max_depth`; at most kMaxWalkedItems items are yielded.
class LinkWalker {
 public:
  LinkWalker(const cos::Document& document, cos::ObjectId root, std::size_t max_depth,
             std::size_t max_items = kMaxWalkedItems);
  // The next item, or none at the end.
  std::optional<WalkItem> next();
  // Steps over the next item without building it; false at the end.
  bool skip();
  // Whether the walk ended at the item limit with items left.
  bool cut() const { return cut_; }

 private:
  struct Level {
    std::optional<cos::ObjectId> pending;  // the next sibling to visit
    std::size_t position = 0;              // its position among the siblings
  };
  const cos::Document& document_;
  std::size_t max_depth_;
  std::size_t max_items_;
  std::size_t yielded_ = 0;
  bool cut_ = false;
  VisitedSet visited_;
  std::vector<Level> levels_;

  // One step of the walk: the item's id and object, or none at the end.
  std::optional<std::pair<cos::ObjectId, cos::ObjectPtr>> step(BookmarkPath* path);
};
LinkWalker walk_links(const cos::Document& document, cos::ObjectId root, std::size_t max_depth);

// What the destination lookups of one read share: page ids to 0-based
// indexes, and the named destinations, gathered on the first lookup.
class DestinationResolver {
 public:
  explicit DestinationResolver(const cos::Document& document);
  std::optional<std::uint64_t> page_index(cos::ObjectId page) const;
  std::size_t page_count() const { return page_count_; }
  // The value stored under the name in the /Names /Dests tree, else in the
  // catalog's /Dests dictionary.
  std::optional<cos::Object> named(const cos::Document& document, std::string_view name);

 private:
  void gather_names(const cos::Document& document);

  std::unordered_map<cos::ObjectId, std::uint64_t, ObjectIdHash> pages_;
  std::size_t page_count_ = 0;
  bool names_gathered_ = false;
  std::unordered_map<std::string, cos::Object> names_;
};

// The explicit destination (the array's elements) a /Dest or /D value
// stands for, through names and /D dictionaries; none after
// kMaxDestinationSteps - 1 of them.
std::optional<cos::Array> resolve_destination(const cos::Document& document, DestinationResolver& resolver,
                                              const cos::Object& value, std::size_t step = 0);
// The 0-based page of an explicit destination: its first element as a page
// reference, or a non-negative integer below the page count.
std::optional<std::uint64_t> destination_page(const DestinationResolver& resolver,
                                              const cos::Array& destination);
// The number of values a destination view takes; none for unknown names.
std::optional<std::size_t> view_arity(std::string_view name);

// The outline in reading order, `limit` entries from `offset`. Never fails:
// damaged parts are skipped.
FlatOutline flatten_outline(const cos::Document& document, std::size_t max_depth, std::size_t offset,
                            std::size_t limit);

// One bookmark of a tree, as read for export and accepted for import.
struct BookmarkNode {
  std::optional<std::uint64_t> page;
  std::string title;
  std::vector<BookmarkNode> children;
  std::optional<std::string> view;
  std::vector<std::optional<double>> values;
  std::optional<std::array<float, 3>> colour;
  bool italic = false;
  bool bold = false;
  bool open = false;

  friend bool operator==(const BookmarkNode&, const BookmarkNode&) = default;
};

struct BookmarkTree {
  std::vector<BookmarkNode> roots;
  // Items deeper than the levels read, or past the walk's item limit, were
  // left out.
  bool truncated = false;
};

// The whole outline (empty path) or one bookmark's subtree as a tree.
std::expected<BookmarkTree, Error> read_bookmarks(const cos::Document& document, const BookmarkPath& subtree);

// ---- Import and generation ----

// One heading to turn into a bookmark.
struct Heading {
  std::optional<double> top;
  std::string title;
  std::uint64_t page = 0;
  std::optional<cos::ObjectId> structure_element;
  // A larger number nests deeper.
  std::uint8_t level = 0;
};

// Adds the trees under the parent at `index` (replace: in place of every
// top-level bookmark; the parent must then be the root). The whole list is
// checked before anything is written. Answers the first new bookmark's path.
std::expected<BookmarkPath, Error> import_bookmarks(cos::Document& document, const BookmarkPath& parent,
                                                    std::size_t index, const std::vector<BookmarkNode>& nodes,
                                                    bool replace);
// Writes the items of the trees, linked among themselves; answers the new
// top-level ids in order. `page_ids` are the document's pages in order.
std::expected<std::vector<cos::ObjectId>, Error> create_bookmark_items(
    cos::Document& document, const std::vector<cos::ObjectId>& page_ids,
    const std::vector<BookmarkNode>& nodes);
// The paths (within the given trees, pre-order) of the nodes whose page is
// at or past the page count.
std::vector<BookmarkPath> measure_bookmark_tree(const std::vector<BookmarkNode>& nodes,
                                                std::uint64_t page_count);
// Makes the headings a nested tree under a new first top-level bookmark
// with the title; answers its path, [0].
std::expected<BookmarkPath, Error> generate_bookmarks(cos::Document& document, std::string_view title,
                                                      const std::vector<Heading>& headings);

}  // namespace outline
}  // namespace vexa::organize

template <>
struct fmt::formatter<vexa::organize::outline::Error> : fmt::formatter<std::string_view> {
  template <class Ctx>
  auto format(const vexa::organize::outline::Error& e, Ctx& ctx) const {
    return fmt::formatter<std::string_view>::format(e.fmt(), ctx);
  }
};
