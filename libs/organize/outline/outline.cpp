// The outline's addressing, the structural steps every outline change
// shares (finding items, linking a parent's children, recounting), and the
// bookmark edits.
#include "organize/outline/outline.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "cos/utf8.hpp"
#include "organize/catalog.hpp"
#include "organize/outline/outline_internal.hpp"
#include "organize/page_list.hpp"

namespace vexa::organize::outline {

// ---- Error ----

Error Error::no_bookmark_at(BookmarkPath path) {
  // The constructor is private and takes only a kind, so the factories that carry data fill in
  // their member afterwards. Members a kind does not use keep their defaults, and path() is then
  // empty.
  Error e(Kind::NoBookmarkAt);
  e.path_ = std::move(path);
  return e;
}

Error Error::unknown_view(BookmarkPath path) {
  Error e(Kind::UnknownView);
  e.path_ = std::move(path);
  return e;
}

Error Error::organize(organize::Error error) {
  Error e(Kind::Organize);
  e.organize_ = std::move(error);
  return e;
}

Error Error::cos(cos::Error error) {
  Error e(Kind::Cos);
  e.cos_ = std::move(error);
  return e;
}

// Only the two limit kinds have a number to report; 0 stands for "no limit applies", not for a
// limit of zero.
std::size_t Error::limit() const {
  if (kind_ == Kind::TooDeep) return kMaxOutlineDepth;
  if (kind_ == Kind::TooMany) return kMaxImportedBookmarks;
  return 0;
}

std::string format_path(const BookmarkPath& path) { return fmt::format("[{}]", fmt::join(path, ", ")); }

std::string Error::fmt() const {
  switch (kind_) {
    case Kind::NoBookmarkAt:
      return fmt::format("there is no bookmark at {}", format_path(path_));
    case Kind::MovedInsideItself:
      return "a bookmark cannot be moved inside itself";
    case Kind::EmptyTitle:
      return "the title must not be empty";
    case Kind::PositionNotFinite:
      return "a bookmark's position must be a finite number";
    case Kind::BadColour:
      return "a bookmark's colour must be three numbers from 0 to 1";
    case Kind::NoTaggedHeadings:
      return "this document has no tagged headings to make bookmarks from";
    case Kind::NothingToAdd:
      return "there are no bookmarks to add";
    case Kind::UnknownView:
      return fmt::format("the bookmark at {} has a view that is not a known destination type with its values",
                         format_path(path_));
    case Kind::TooDeep:
      return fmt::format("bookmarks may nest at most {} levels deep", kMaxOutlineDepth);
    case Kind::TooMany:
      return fmt::format("at most {} bookmarks can be added at once", kMaxImportedBookmarks);
    case Kind::Organize:
      return organize_.fmt();
    case Kind::Cos:
      return cos_.fmt();
  }
  // Reached only if kind_ holds a value outside the enumerators, since each case above returns.
  return {};
}

// The order matters for what callers can still inspect: the two wrapped kinds pass on the
// structured error, while the others are flattened to text and lose their kind and path.
organize::Error Error::to_string() const {
  if (kind_ == Kind::Organize) return organize_;
  if (kind_ == Kind::Cos) return organize::Error::cos(cos_);
  return organize::Error::other(fmt());
}

// ---- Shared helpers ----

namespace detail {

// The view keeps the object pointer beside the dictionary pointer because dict points into that
// object. Keep the view alive for as long as dict is used; dict is null when the object is not a
// dictionary.
ItemView read_item(const cos::Document& document, cos::ObjectId id) {
  ItemView view;
  view.object = document.get_object(id.number, id.generation);
  view.dict = dictionary_of(*view.object);
  return view;
}

// Accepts a null dictionary, so the result of read_item can be passed straight in. A missing key
// and a value that is not integral both give none.
std::optional<std::int64_t> integral_value(const cos::Dictionary* dict, std::string_view key) {
  if (dict == nullptr) return std::nullopt;
  const cos::Object* value = dict->get(key);
  return value != nullptr ? value->as_integral() : std::nullopt;
}

// Unwraps a Cos error carried by an organize error, so that kind() reports Cos rather than
// Organize and callers see one form whichever layer raised it.
Error lift(organize::Error error) {
  if (error.kind() == organize::Error::Kind::Cos) return Error::cos(error.cos_error());
  return Error::organize(std::move(error));
}

// Works in two passes: the first compares the requested values with the stored ones and stops at
// the first difference, the second applies the whole list to a copy. An edit that changes nothing
// therefore stores no object.
std::expected<void, Error> update_keys(cos::Document& document, cos::ObjectId id,
                                       std::vector<KeyChange> changes) {
  const ItemView item = read_item(document, id);
  bool changed = false;
  for (const auto& [key, value] : changes) {
    const cos::Object* current = item.dict != nullptr ? item.dict->get(key) : nullptr;
    // Removing a key that is not there counts as no change. This also lets a list of pure removals
    // succeed on an object that is not a dictionary, whereas setting a key on one gives the error
    // below.
    if (current == nullptr && !value) continue;
    if (current != nullptr && value && cos::Object::equals(*current, *value)) continue;
    changed = true;
    break;
  }
  if (!changed) return {};
  // The edit is made on a copy and stored as one replacement, so several keys of an object change
  // together or not at all.
  cos::Object copy = *item.object;
  cos::Dictionary* dict = dictionary_of(copy);
  if (dict == nullptr) return std::unexpected(Error::cos(cos::Error::not_dictionary(id)));
  for (auto& [key, value] : changes) {
    if (value) {
      dict->set(std::string(key), std::move(*value));
    } else {
      dict->remove(key);
    }
  }
  auto stored = document.replace_object(id.number, id.generation, std::move(copy));
  if (!stored) return std::unexpected(Error::cos(stored.error()));
  return {};
}

}  // namespace detail

using detail::read_item;
using detail::update_keys;

namespace {

// Saturating addition of non-negative totals.
std::int64_t add_saturating(std::int64_t a, std::int64_t b) {
  // The test is rearranged as a > max - b because computing a + b first could overflow, which is
  // undefined for signed integers. With a = max - 1 and b = 3 the result is max.
  if (b > 0 && a > std::numeric_limits<std::int64_t>::max() - b)
    return std::numeric_limits<std::int64_t>::max();
  return a + b;
}

// A title made only of white space counts as empty, but a title that passes is stored as given,
// without trimming.
bool is_blank(std::string_view title) { return detail::trim_white_space(title).empty(); }

cos::Object title_value(std::string_view title) {
  return cos::Object::string(cos::encode_text_string(title));
}

// Both ends are allowed, so 0.0 and 1.0 pass. NaN fails both comparisons and is refused as well.
bool colour_in_range(const std::array<double, 3>& colour) {
  return std::ranges::all_of(colour, [](double c) { return c >= 0.0 && c <= 1.0; });
}

}  // namespace

// ---- Structure ----

std::optional<cos::ObjectId> outline_root(const cos::Document& document) {
  const auto root = document.trailer.get_reference("Root");
  if (!root) return std::nullopt;
  const auto catalog = read_item(document, *root);
  if (catalog.dict == nullptr) return std::nullopt;
  return catalog.dict->get_reference("Outlines");
}

std::vector<cos::ObjectId> child_items(const cos::Document& document, cos::ObjectId parent,
                                       VisitedSet& visited) {
  std::vector<cos::ObjectId> children;
  const auto node = read_item(document, parent);
  if (node.dict == nullptr) return children;
  std::optional<cos::ObjectId> next = node.dict->get_reference("First");
  while (next) {
    const cos::ObjectId id = *next;
    // The id is marked before its object is read, so even an object that turns out not to be a
    // dictionary stays in the set. In a chain A, B, A the second A ends the walk with A and B
    // collected.
    if (!visited.insert(id).second) break;
    const auto item = read_item(document, id);
    if (item.dict == nullptr) break;
    children.push_back(id);
    next = item.dict->get_reference("Next");
  }
  return children;
}

std::vector<cos::ObjectId> children_of(const cos::Document& document, cos::ObjectId parent) {
  // Seeding the set with the parent ends the chain if a child's /Next leads back to the node
  // itself.
  VisitedSet visited{parent};
  return child_items(document, parent, visited);
}

// Descends one level per path element, with `parent` trailing one step behind `current`. For [1,
// 0] it takes the root's second child, then that item's first child, and answers the latter with
// the former as parent. The empty path is refused because the root is not a bookmark.
std::expected<FoundBookmark, Error> find_bookmark(const cos::Document& document, const BookmarkPath& path) {
  const auto root = outline_root(document);
  if (!root || path.empty()) return std::unexpected(Error::no_bookmark_at(path));
  // One set serves all levels, so an item whose children link back to an ancestor, or to an
  // ancestor's sibling, does not lead the descent round in a circle.
  VisitedSet visited{*root};
  cos::ObjectId parent = *root;
  cos::ObjectId current = *root;
  for (const std::size_t position : path) {
    const auto children = child_items(document, current, visited);
    if (position >= children.size()) return std::unexpected(Error::no_bookmark_at(path));
    parent = current;
    current = children[position];
  }
  return FoundBookmark{current, parent};
}

std::expected<cos::ObjectId, Error> resolve_parent(cos::Document& document, const BookmarkPath& path) {
  if (!path.empty()) {
    auto found = find_bookmark(document, path);
    if (!found) return std::unexpected(found.error());
    return found->item;
  }
  // An existing root is returned untouched; the steps below run only for the empty path in a
  // document without an outline root, and are the reason this function needs a mutable document.
  if (auto root = outline_root(document)) return *root;

  cos::Dictionary fresh;
  fresh.set("Type", cos::Object::name("Outlines"));
  const cos::ObjectId created = document.add_dictionary(std::move(fresh));
  const auto catalog_id = document.trailer.get_reference("Root");
  if (!catalog_id) return std::unexpected(Error::organize(organize::Error::no_page_tree()));
  // The catalog is copied, given the new /Outlines and stored back under its own number and
  // generation, so references to it stay valid.
  cos::Object catalog = *document.get_object(catalog_id->number, catalog_id->generation);
  cos::Dictionary* dict = dictionary_of(catalog);
  if (dict == nullptr) return std::unexpected(Error::cos(cos::Error::not_dictionary(*catalog_id)));
  dict->set("Outlines", cos::Object::reference(created.number, 0));
  auto stored = document.replace_object(catalog_id->number, catalog_id->generation, std::move(catalog));
  if (!stored) return std::unexpected(Error::cos(stored.error()));
  return cos::ObjectId{created.number, 0};
}

std::expected<void, Error> set_item_key(cos::Document& document, cos::ObjectId id, std::string_view key,
                                        const std::optional<cos::Object>& value) {
  return update_keys(document, id, {{key, value}});
}

std::expected<void, Error> link_bookmark(cos::Document& document, cos::ObjectId parent,
                                         const std::vector<cos::ObjectId>& children) {
  // A parent without children must have neither /First nor /Last, or a reader would still follow
  // the old links.
  if (children.empty())
    return update_keys(document, parent, {{"First", std::nullopt}, {"Last", std::nullopt}});
  const auto ref = [](cos::ObjectId id) { return std::optional(cos::Object::reference(id)); };
  // Ends are given as none, which removes the key. For children 5, 8, 9 item 5 loses any /Prev, 8
  // gets /Prev 5 and /Next 9, and 9 loses any /Next. Without this, links from a former position
  // would survive a move. Items no longer in the list are not rewritten; they are merely
  // unreachable from this parent.
  for (std::size_t i = 0; i < children.size(); ++i) {
    std::optional<cos::Object> prev = i > 0 ? ref(children[i - 1]) : std::nullopt;
    std::optional<cos::Object> next = i + 1 < children.size() ? ref(children[i + 1]) : std::nullopt;
    auto linked =
        update_keys(document, children[i],
                    {{"Parent", ref(parent)}, {"Prev", std::move(prev)}, {"Next", std::move(next)}});
    if (!linked) return linked;
  }
  return update_keys(document, parent, {{"First", ref(children.front())}, {"Last", ref(children.back())}});
}

// Call it before recount_outline, which takes only the sign of the old /Count as the open state
// and replaces the number. The 1 written here is thus a placeholder.
std::expected<void, Error> open_item(cos::Document& document, cos::ObjectId node, bool is_bookmark) {
  if (!is_bookmark) return {};
  const auto item = read_item(document, node);
  const auto count = detail::integral_value(item.dict, "Count");
  if (count && *count > 0) return {};
  return set_item_key(document, node, "Count", cos::Object::integer(1));
}

// A post-order walk: a node's /Count is settled after all its children have added to its total.
// The total is the number of descendants visible when the node is open. The explicit stack means
// that deep nesting uses heap memory instead of call depth.
std::expected<void, Error> recount_outline(cos::Document& document) {
  const auto root = outline_root(document);
  if (!root) return {};
  struct Frame {
    cos::ObjectId id;
    std::vector<cos::ObjectId> children;
    std::size_t next = 0;
    std::int64_t total = 0;
    bool is_root = false;
  };
  VisitedSet visited{*root};
  std::vector<Frame> stack;
  stack.push_back({*root, child_items(document, *root, visited), 0, 0, true});
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next < top.children.size()) {
      // The child id is copied and `next` advanced before the push, because push_back may
      // reallocate the stack and leave `top` dangling.
      const cos::ObjectId child = top.children[top.next++];
      stack.push_back({child, child_items(document, child, visited), 0, 0, false});
      continue;
    }
    Frame done = std::move(stack.back());
    stack.pop_back();
    // Stays none for a node without children, so its /Count is removed, including the root's when
    // the outline has become empty.
    std::optional<cos::Object> count;
    if (!done.children.empty()) {
      bool open = done.is_root;
      if (!open) {
        // The state comes from the /Count still stored from before this recount. A missing, zero
        // or negative value means closed, so an item that has just gained its first child stays
        // closed unless open_item ran first.
        const auto current = detail::integral_value(read_item(document, done.id).dict, "Count");
        open = current && *current > 0;
      }
      // The magnitude is the same either way; the sign alone tells open from closed. A closed item
      // with two visible-level children gets -2, an open one 2.
      count = cos::Object::integer(open ? done.total : -done.total);
    }
    auto written = set_item_key(document, done.id, "Count", count);
    if (!written) return written;
    if (stack.empty()) break;
    const auto settled = detail::integral_value(read_item(document, done.id).dict, "Count");
    // A leaf or closed item adds only itself; an open one adds itself and its total. If open A
    // holds leaf B and closed C with two leaves, C gets -2 and adds 1, A gets 2 and adds 3, and
    // the root gets 3.
    const std::int64_t adds = (!settled || *settled < 1) ? 1 : add_saturating(1, done.total);
    stack.back().total = add_saturating(stack.back().total, adds);
  }
  return {};
}

std::expected<void, Error> relink_and_recount(cos::Document& document, cos::ObjectId parent,
                                              const std::vector<cos::ObjectId>& children) {
  // Linking comes first because the recount finds the items by walking /First and /Next from the
  // root.
  auto linked = link_bookmark(document, parent, children);
  if (!linked) return linked;
  return recount_outline(document);
}

// In an XYZ destination a null coordinate tells the viewer to keep its current value. The last
// element is the zoom, which is always left null here.
cos::Object xyz_destination(cos::ObjectId page, std::optional<double> left, std::optional<double> top) {
  const auto coordinate = [](std::optional<double> v) {
    return v ? cos::Object::real(*v) : cos::Object::null();
  };
  return cos::Object::array({cos::Object::reference(page), cos::Object::name("XYZ"), coordinate(left),
                             coordinate(top), cos::Object::null()});
}

std::expected<cos::Object, Error> make_destination(const cos::Document& document, std::uint64_t page,
                                                   std::optional<double> left, std::optional<double> top) {
  // Infinity and NaN have no PDF number form, so they are refused before a destination is built.
  // An absent coordinate is fine.
  if ((left && !std::isfinite(*left)) || (top && !std::isfinite(*top))) {
    return std::unexpected(Error::position_not_finite());
  }
  auto list = pages(document);
  if (!list) return std::unexpected(Error::organize(list.error()));
  // Indexes are 0-based: a document of 3 pages accepts 0 to 2.
  if (page >= list->size())
    return std::unexpected(Error::organize(organize::Error::page_does_not_exist(page)));
  return xyz_destination((*list)[page].id, left, top);
}

// ---- Edits ----

std::expected<BookmarkPath, Error> add_bookmark(cos::Document& document, const BookmarkPath& parent,
                                                std::size_t index, std::string_view title, std::uint64_t page,
                                                std::optional<double> left, std::optional<double> top) {
  // Title and page are checked before resolve_parent, which may create an outline root, so a blank
  // title or a bad page leaves the document unchanged.
  if (is_blank(title)) return std::unexpected(Error::empty_title());
  auto destination = make_destination(document, page, left, top);
  if (!destination) return std::unexpected(destination.error());
  auto parent_id = resolve_parent(document, parent);
  if (!parent_id) return std::unexpected(parent_id.error());
  std::vector<cos::ObjectId> children = children_of(document, *parent_id);

  cos::Dictionary item;
  item.set("Title", title_value(title));
  item.set("Dest", std::move(*destination));
  const cos::ObjectId id = document.add_dictionary(std::move(item));

  // An index past the end appends: 9 among three children becomes 3. The returned path uses this
  // clamped position, so parent [2] answers [2, 3].
  const std::size_t position = std::min(index, children.size());
  children.insert(children.begin() + static_cast<std::ptrdiff_t>(position), id);
  if (auto linked = link_bookmark(document, *parent_id, children); !linked)
    return std::unexpected(linked.error());
  // Opens the parent so that the new bookmark is visible. It has to come between linking and
  // recounting; an empty parent path means the root, which is skipped.
  if (auto opened = open_item(document, *parent_id, !parent.empty()); !opened) {
    return std::unexpected(opened.error());
  }
  if (auto counted = recount_outline(document); !counted) return std::unexpected(counted.error());
  BookmarkPath path = parent;
  path.push_back(position);
  return path;
}

std::expected<void, Error> rename_bookmark(cos::Document& document, const BookmarkPath& path,
                                           std::string_view title) {
  if (is_blank(title)) return std::unexpected(Error::empty_title());
  auto found = find_bookmark(document, path);
  if (!found) return std::unexpected(found.error());
  // A title has no effect on links or counts, so no recount is needed.
  return set_item_key(document, found->item, "Title", title_value(title));
}

std::expected<void, Error> delete_bookmark(cos::Document& document, const BookmarkPath& path) {
  auto found = find_bookmark(document, path);
  if (!found) return std::unexpected(found.error());
  std::vector<cos::ObjectId> children = children_of(document, found->parent);
  // Only the bookmark itself leaves the sibling list. Its descendants go with it because they are
  // reachable only through it, and the recount no longer meets them.
  std::erase(children, found->item);
  auto done = relink_and_recount(document, found->parent, children);
  if (!done) return done;
  // The removed items stay readable in the file's earlier revisions; only a
  // full save leaves them out.
  document.needs_full_save = true;
  return {};
}

std::expected<BookmarkPath, Error> move_bookmark(cos::Document& document, const BookmarkPath& path,
                                                 const BookmarkPath& new_parent, std::size_t index) {
  // Refuses a new parent that is the bookmark itself or lies below it: path [1] rejects [1] and
  // [1, 0], but not [0] or []. An empty path is a prefix of everything and is refused here too, so
  // path.size() - 1 below cannot wrap around.
  if (new_parent.size() >= path.size() && std::equal(path.begin(), path.end(), new_parent.begin())) {
    return std::unexpected(Error::moved_inside_itself());
  }
  auto found = find_bookmark(document, path);
  if (!found) return std::unexpected(found.error());
  std::vector<cos::ObjectId> old_siblings = children_of(document, found->parent);
  std::erase(old_siblings, found->item);
  if (auto linked = link_bookmark(document, found->parent, old_siblings); !linked) {
    return std::unexpected(linked.error());
  }

  BookmarkPath target = new_parent;
  const std::size_t level = path.size() - 1;
  // Unlinking shifts later siblings down by one, so a new parent reached through one of them needs
  // its path adjusted. Moving [0] under [2, 1] makes the target [1, 1]; moving [1] under [0]
  // changes nothing. Equal positions were already refused above.
  if (target.size() >= path.size() && std::equal(path.begin(), path.end() - 1, target.begin()) &&
      path[level] < target[level]) {
    --target[level];
  }
  auto parent_id = resolve_parent(document, target);
  if (!parent_id) return std::unexpected(parent_id.error());
  // Read after the unlinking, so `index` counts the siblings without the moved item. Moving A to
  // index 2 of A, B, C gives B, C, A and the path [2].
  std::vector<cos::ObjectId> children = children_of(document, *parent_id);
  const std::size_t position = std::min(index, children.size());
  children.insert(children.begin() + static_cast<std::ptrdiff_t>(position), found->item);
  if (auto linked = link_bookmark(document, *parent_id, children); !linked)
    return std::unexpected(linked.error());
  // Reordering under the same parent keeps that parent's open or closed state; only a different
  // parent is opened to show the arrival.
  if (*parent_id != found->parent) {
    if (auto opened = open_item(document, *parent_id, !target.empty()); !opened) {
      return std::unexpected(opened.error());
    }
  }
  if (auto counted = recount_outline(document); !counted) return std::unexpected(counted.error());
  target.push_back(position);
  return target;
}

std::expected<void, Error> set_bookmark_destination(cos::Document& document, const BookmarkPath& path,
                                                    std::uint64_t page) {
  auto destination = make_destination(document, page, std::nullopt, std::nullopt);
  if (!destination) return std::unexpected(destination.error());
  auto found = find_bookmark(document, path);
  if (!found) return std::unexpected(found.error());
  // /A is removed in the same write because PDF does not allow an outline item to have both an
  // action and a destination. Both coordinates are none, so the destination names the page without
  // a position.
  return update_keys(document, found->item, {{"Dest", std::move(*destination)}, {"A", std::nullopt}});
}

std::expected<void, Error> set_bookmark_colour(cos::Document& document, const BookmarkPath& path,
                                               const std::optional<std::array<double, 3>>& colour) {
  if (colour && !colour_in_range(*colour)) return std::unexpected(Error::bad_colour());
  auto found = find_bookmark(document, path);
  if (!found) return std::unexpected(found.error());
  std::optional<cos::Object> value;
  // Black is the default colour in PDF, so 0, 0, 0 is stored as no key at all, and an earlier /C
  // is removed.
  if (colour && std::ranges::any_of(*colour, [](double c) { return c != 0.0; })) {
    value = cos::Object::array(
        {cos::Object::real((*colour)[0]), cos::Object::real((*colour)[1]), cos::Object::real((*colour)[2])});
  }
  return set_item_key(document, found->item, "C", value);
}

std::expected<void, Error> set_bookmark_style(cos::Document& document, const BookmarkPath& path,
                                              std::optional<bool> bold, std::optional<bool> italic) {
  auto found = find_bookmark(document, path);
  if (!found) return std::unexpected(found.error());
  const auto item = read_item(document, found->item);
  // Starts from the stored flags so that bits other than the two edited here survive. A missing or
  // non-integral value starts from 0.
  std::int64_t flags = 0;
  if (const cos::Object* f = item.dict != nullptr ? item.dict->get("F") : nullptr) {
    // The value may be an indirect reference, so it is resolved before it is read as a number.
    flags = document.resolve(*f)->as_integral().value_or(0);
  }
  const auto apply = [&flags](std::optional<bool> wanted, std::int64_t bit) {
    // None leaves the bit alone: bold true with italic none sets the bold bit and keeps italic as
    // it was.
    if (wanted) flags = *wanted ? (flags | bit) : (flags & ~bit);
  };
  apply(italic, detail::kItalicFlag);
  apply(bold, detail::kBoldFlag);
  // Zero is the default, so clearing the last flag removes /F instead of writing 0.
  return set_item_key(document, found->item, "F",
                      flags == 0 ? std::nullopt : std::optional(cos::Object::integer(flags)));
}

}  // namespace vexa::organize::outline
