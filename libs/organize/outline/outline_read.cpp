// Reading the outline: the walk in reading order, destinations through
// named destinations and actions, the flat listing a page at a time, and the
// tree read for export.
#include <algorithm>
#include <cmath>
#include <limits>

#include "cos/utf8.hpp"
#include "organize/catalog.hpp"
#include "organize/outline/outline.hpp"
#include "organize/outline/outline_internal.hpp"
#include "organize/page_list.hpp"

namespace vexa::organize::outline {

using detail::read_item;

// ---- The walk ----

LinkWalker::LinkWalker(const cos::Document& document, cos::ObjectId root, std::size_t max_depth,
                       std::size_t max_items)
    : document_(document), max_depth_(max_depth), max_items_(max_items), visited_{root} {
  // visited_ already holds the root, so a link back to it ends a chain like other repeats. With no
  // root dictionary or no First, levels_ stays empty and the first step returns nothing.
  const auto node = read_item(document, root);
  if (node.dict == nullptr) return;
  if (auto first = node.dict->get_reference("First")) levels_.push_back({*first, 0});
}

// levels_ is a stack with one entry per depth, holding the next item's id and its position among
// its siblings. An item's First is pushed on top after its Next is stored, so children come out
// before the next sibling.
std::optional<std::pair<cos::ObjectId, cos::ObjectPtr>> LinkWalker::step(BookmarkPath* path) {
  while (!levels_.empty()) {
    Level& level = levels_.back();
    if (!level.pending) {
      levels_.pop_back();
      continue;
    }
    const cos::ObjectId id = *level.pending;
    // Cleared before the checks below: after either `continue` the loop finds no pending id and
    // drops the level, so the walk resumes with the parent's next sibling.
    level.pending.reset();
    if (!visited_.insert(id).second) continue;  // a repeat ends its chain
    auto item = read_item(document_, id);
    if (item.dict == nullptr) continue;  // so does an item that is no dictionary
    // Tested only once another readable item is at hand, so an outline of exactly max_items_ items
    // does not count as cut. Clearing levels_ makes later calls return nothing too.
    if (yielded_ >= max_items_) {
      cut_ = true;
      levels_.clear();
      return std::nullopt;
    }
    if (path != nullptr) {
      path->reserve(levels_.size());
      // Ancestor levels have already moved on, hence the minus one; the current level has not. For
      // the second child of the third top item, positions 3 and 1 give {2, 1}.
      for (std::size_t i = 0; i + 1 < levels_.size(); ++i) path->push_back(levels_[i].position - 1);
      path->push_back(level.position);
    }
    ++level.position;
    // Stored before the push below, which may move the levels and leave the reference `level`
    // dangling.
    level.pending = item.dict->get_reference("Next");
    // levels_.size() is this item's depth, so the deepest items returned are at max_depth_ + 1: a
    // max_depth_ of 0 still lists the top level.
    if (levels_.size() <= max_depth_) {
      if (auto first = item.dict->get_reference("First")) levels_.push_back({*first, 0});
    }
    ++yielded_;
    return std::pair{id, std::move(item.object)};
  }
  return std::nullopt;
}

std::optional<WalkItem> LinkWalker::next() {
  WalkItem out;
  auto item = step(&out.path);
  if (!item) return std::nullopt;
  out.id = item->first;
  out.object = std::move(item->second);
  return out;
}

bool LinkWalker::skip() { return step(nullptr).has_value(); }

LinkWalker walk_links(const cos::Document& document, cos::ObjectId root, std::size_t max_depth) {
  return LinkWalker(document, root, max_depth);
}

// ---- Destinations ----

DestinationResolver::DestinationResolver(const cos::Document& document) {
  auto list = pages(document);
  if (!list) return;
  pages_.reserve(list->size());
  for (std::size_t i = 0; i < list->size(); ++i) pages_[(*list)[i].id] = i;
  page_count_ = pages_.size();
}

std::optional<std::uint64_t> DestinationResolver::page_index(cos::ObjectId page) const {
  const auto found = pages_.find(page);
  if (found == pages_.end()) return std::nullopt;
  return found->second;
}

void DestinationResolver::gather_names(const cos::Document& document) {
  // Set before the early returns so that a document without a name tree is not searched for one
  // again at each lookup.
  names_gathered_ = true;
  const auto catalog = catalog_copy(document);
  if (!catalog) return;
  const cos::Object* names = catalog->second.get("Names");
  if (names == nullptr) return;
  const auto names_dict = document.resolve_dictionary(*names);
  const cos::Object* tree = names_dict ? names_dict->get("Dests") : nullptr;
  if (tree == nullptr) return;

  // The tree's nodes, each once (a node reached twice is skipped), without
  // recursion; nodes given directly have no id and cannot repeat.
  VisitedSet visited;
  std::vector<cos::Object> work{*tree};
  while (!work.empty()) {
    const cos::Object value = std::move(work.back());
    work.pop_back();
    if (auto id = value.as_reference(); id && !visited.insert(*id).second) continue;
    const auto node = document.resolve_dictionary(value);
    if (!node) continue;
    if (const cos::Object* pairs = node->get("Names")) {
      const cos::ObjectPtr list = document.resolve(*pairs);
      if (const cos::Array* items = list->as_array()) {
        for (std::size_t i = 0; i + 1 < items->size(); i += 2) {
          const cos::ObjectPtr key = document.resolve((*items)[i]);
          // The first of two equal keys wins. The value is kept as stored, and resolve_destination
          // follows it when the name is used.
          if (const cos::StringValue* s = key->as_string()) names_.try_emplace(s->bytes, (*items)[i + 1]);
        }
      }
    }
    if (const cos::Object* kids = node->get("Kids")) {
      const cos::ObjectPtr list = document.resolve(*kids);
      if (const cos::Array* items = list->as_array()) {
        // Pushed backwards so that kids are popped in their stored order, which decides which of
        // two equal keys is met first.
        for (auto it = items->rbegin(); it != items->rend(); ++it) work.push_back(*it);
      }
    }
  }
}

// Looks in the name tree first and falls back to the catalog's own Dests dictionary. The tree is
// gathered at the first call, which is why this method changes the resolver.
std::optional<cos::Object> DestinationResolver::named(const cos::Document& document, std::string_view name) {
  if (!names_gathered_) gather_names(document);
  if (const auto found = names_.find(std::string(name)); found != names_.end()) return found->second;
  const auto catalog = catalog_copy(document);
  if (!catalog) return std::nullopt;
  const cos::Object* dests = catalog->second.get("Dests");
  if (dests == nullptr) return std::nullopt;
  const auto dict = document.resolve_dictionary(*dests);
  if (!dict) return std::nullopt;
  if (const cos::Object* value = dict->get(name)) return *value;
  return std::nullopt;
}

std::optional<cos::Array> resolve_destination(const cos::Document& document, DestinationResolver& resolver,
                                              const cos::Object& value, std::size_t step) {
  // A name may lead to another name or back to itself, so the steps are bounded. A name leading to
  // a dictionary whose D is an array takes steps 0, 1 and 2.
  if (step >= kMaxDestinationSteps) return std::nullopt;
  const Resolved resolved(document, value);
  std::optional<std::string_view> name;
  if (const cos::StringValue* s = resolved->as_string()) name = s->bytes;
  if (auto n = resolved->as_name()) name = *n;
  if (name) {
    auto found = resolver.named(document, *name);
    if (!found) return std::nullopt;
    return resolve_destination(document, resolver, *found, step + 1);
  }
  if (const cos::Array* array = resolved->as_array()) return *array;
  if (const cos::Dictionary* dict = resolved->as_dictionary()) {
    const cos::Object* d = dict->get("D");
    if (d == nullptr) return std::nullopt;
    return resolve_destination(document, resolver, *d, step + 1);
  }
  return std::nullopt;
}

std::optional<std::uint64_t> destination_page(const DestinationResolver& resolver,
                                              const cos::Array& destination) {
  if (destination.empty()) return std::nullopt;
  const cos::Object& first = destination.front();
  if (auto ref = first.as_reference()) return resolver.page_index(*ref);
  // A page may also be given as a zero-based index: with 5 pages, 4 is accepted, while 5 and -1
  // are not.
  if (auto index = first.as_integer();
      index && *index >= 0 && static_cast<std::uint64_t>(*index) < resolver.page_count()) {
    return static_cast<std::uint64_t>(*index);
  }
  return std::nullopt;
}

// Also serves as the test for a known view name: view_is_known refuses, and to_node drops, a name
// that yields nothing here.
std::optional<std::size_t> view_arity(std::string_view name) {
  struct View {
    std::string_view name;
    std::size_t arity;
  };
  static constexpr View kViews[] = {{"XYZ", 3},  {"Fit", 0},  {"FitH", 1},  {"FitV", 1},
                                    {"FitR", 4}, {"FitB", 0}, {"FitBH", 1}, {"FitBV", 1}};
  for (const View& view : kViews) {
    if (view.name == name) return view.arity;
  }
  return std::nullopt;
}

// ---- Listing ----

namespace {

// Most values listed after a destination's view name.
constexpr std::size_t kMaxViewValues = 4;

std::string read_title(const cos::Document& document, const cos::Dictionary& item) {
  const cos::Object* value = item.get("Title");
  if (value == nullptr) return {};
  const Resolved resolved(document, *value);
  std::string text;
  if (const cos::StringValue* s = resolved->as_string()) {
    text = cos::decode_text_string(s->bytes);
  } else if (auto name = resolved->as_name()) {
    text = cos::utf8_lossy(*name);
  } else {
    return {};
  }
  // NULs and white space go from both ends, in any mix ("Title\0\0 ").
  std::string_view view = text;
  // Starting at size + 1 forces a first pass, and the loop ends when a pass removes nothing.
  // "Title\0 \0" loses its last NUL and the space in pass one and the other NUL in pass two; pass
  // three finds no change.
  for (std::size_t before = view.size() + 1; view.size() != before;) {
    before = view.size();
    while (!view.empty() && view.front() == '\0') view.remove_prefix(1);
    while (!view.empty() && view.back() == '\0') view.remove_suffix(1);
    view = detail::trim_white_space(view);
  }
  return std::string(view);
}

std::optional<std::array<float, 3>> read_colour(const cos::Document& document, const cos::Dictionary& item) {
  const cos::Object* value = item.get("C");
  if (value == nullptr) return std::nullopt;
  const Resolved resolved(document, *value);
  const cos::Array* array = resolved->as_array();
  if (array == nullptr || array->size() != 3) return std::nullopt;
  std::array<float, 3> colour{};
  for (std::size_t i = 0; i < 3; ++i) {
    auto number = (*array)[i].as_number();
    if (!number) return std::nullopt;
    // NaN is mapped first because clamp would pass it through. 1.5 becomes 1 and -0.2 becomes 0.
    const double c = std::isnan(*number) ? 0.0 : std::clamp(*number, 0.0, 1.0);
    colour[i] = static_cast<float>(c);
  }
  if (colour[0] == 0.0F && colour[1] == 0.0F && colour[2] == 0.0F) return std::nullopt;
  return colour;
}

std::optional<double> view_value(const cos::Document& document, const cos::Object& element) {
  const Resolved resolved(document, element);
  if (auto integer = resolved->as_integer()) return static_cast<double>(*integer);
  // A null, a non-finite real or another type gives an empty optional, which still holds its place
  // in the entry's values.
  if (auto real = resolved->as_real(); real && std::isfinite(*real)) return *real;
  return std::nullopt;
}

FlatBookmark build_entry(const cos::Document& document, DestinationResolver& resolver,
                         const WalkItem& walked) {
  FlatBookmark entry;
  entry.id = walked.id;
  entry.path = walked.path;
  const cos::Dictionary* item = walked.object ? dictionary_of(*walked.object) : nullptr;
  if (item == nullptr) return entry;
  const cos::Dictionary& dict = *item;
  entry.title = read_title(document, dict);
  entry.colour = read_colour(document, dict);
  const auto count = detail::integral_value(&dict, "Count");
  entry.open = count && *count > 0;
  if (const cos::Object* f = dict.get("F")) {
    const std::int64_t flags = Resolved(document, *f)->as_integral().value_or(0);
    entry.italic = (flags & detail::kItalicFlag) != 0;
    entry.bold = (flags & detail::kBoldFlag) != 0;
  }

  std::optional<cos::Array> destination;
  // Sets the page and the destination together, and only when the destination leads to a page of
  // this document. The dereference of `destination` further down relies on that.
  const auto target = [&](const cos::Object& value) {
    auto explicit_destination = resolve_destination(document, resolver, value, 0);
    if (!explicit_destination) return false;
    auto page = destination_page(resolver, *explicit_destination);
    if (!page) return false;
    entry.page = page;
    destination = std::move(explicit_destination);
    return true;
  };
  bool found = false;
  if (const cos::Object* dest = dict.get("Dest")) found = target(*dest);
  // The action is tried when Dest is missing and also when it leads to no page.
  if (!found) {
    if (const cos::Object* action = dict.get("A")) {
      const auto action_dict = document.resolve_dictionary(*action);
      const cos::Object* d = action_dict ? action_dict->get("D") : nullptr;
      if (d != nullptr) target(*d);
    }
  }
  if (entry.page && destination->size() >= 2) {
    if (auto view = (*destination)[1].as_name()) {
      entry.view = std::string(*view);
      for (std::size_t i = 2; i < destination->size() && entry.values.size() < kMaxViewValues; ++i) {
        entry.values.push_back(view_value(document, (*destination)[i]));
      }
    }
  }
  return entry;
}

}  // namespace

FlatOutline flatten_outline(const cos::Document& document, std::size_t max_depth, std::size_t offset,
                            std::size_t limit) {
  FlatOutline out;
  const auto root = outline_root(document);
  if (!root) return out;
  LinkWalker walker = walk_links(document, *root, max_depth);
  for (std::size_t skipped = 0; skipped < offset; ++skipped) {
    if (!walker.skip()) {
      out.truncated = walker.cut();
      return out;
    }
  }
  DestinationResolver resolver(document);
  while (out.bookmarks.size() < limit) {
    auto walked = walker.next();
    if (!walked) break;
    out.bookmarks.push_back(build_entry(document, resolver, *walked));
  }
  // A full page takes one more step to learn whether anything follows: offset 4 and limit 2 give
  // next 6 if a seventh item exists. That step can also cut the walk, so truncated is read after
  // it.
  if (out.bookmarks.size() == limit && walker.skip()) {
    out.next = offset > std::numeric_limits<std::size_t>::max() - limit
                   ? std::numeric_limits<std::size_t>::max()
                   : offset + limit;
  }
  out.truncated = walker.cut();
  return out;
}

// ---- Trees ----

namespace {

// The levels read for export: depths 1 to 33.
constexpr std::size_t kReadDepth = 32;

BookmarkNode to_node(FlatBookmark entry) {
  BookmarkNode node;
  node.page = entry.page;
  node.title = std::move(entry.title);
  node.colour = entry.colour;
  node.italic = entry.italic;
  node.bold = entry.bold;
  node.open = entry.open;
  if (entry.view) {
    if (auto arity = view_arity(*entry.view)) {
      // Fits the values to the view: XYZ read with two values gets an empty third, and surplus
      // ones are dropped. A FitR with a gap loses its view altogether. What remains passes
      // view_is_known when the tree is imported again.
      entry.values.resize(*arity);
      const bool complete = std::ranges::all_of(entry.values, [](const auto& v) { return v.has_value(); });
      if (*entry.view != "FitR" || complete) {
        node.view = std::move(entry.view);
        node.values = std::move(entry.values);
      }
    }
  }
  return node;
}

}  // namespace

std::expected<BookmarkTree, Error> read_bookmarks(const cos::Document& document,
                                                  const BookmarkPath& subtree) {
  FlatOutline flat = flatten_outline(document, kReadDepth, 0, std::numeric_limits<std::size_t>::max());
  BookmarkTree tree;
  tree.truncated = flat.truncated;
  const std::size_t n = subtree.size();

  struct Open {
    std::size_t level;
    BookmarkNode node;
  };
  std::vector<Open> stack;
  const auto pop = [&] {
    BookmarkNode node = std::move(stack.back().node);
    stack.pop_back();
    // A node is popped after its descendants, so its children are complete when it moves into its
    // parent or the roots.
    if (stack.empty()) {
      tree.roots.push_back(std::move(node));
    } else {
      stack.back().node.children.push_back(std::move(node));
    }
  };

  for (FlatBookmark& entry : flat.bookmarks) {
    // Keeps the subtree's own item and its descendants. The size test comes first so that
    // std::equal does not read past a shorter path.
    if (entry.path.size() < n || !std::equal(subtree.begin(), subtree.end(), entry.path.begin())) continue;
    const std::size_t depth = entry.path.size();
    // Items at depth 33 come from the walk without their children, so a First there means that
    // levels were left out.
    if (depth > kReadDepth) {
      const auto item = read_item(document, entry.id);
      if (item.dict != nullptr && item.dict->get_reference("First")) tree.truncated = true;
    }
    // Levels count from the returned roots: for subtree {2, 1} the item itself, at depth 2, is
    // level 0 and its children are level 1. With no subtree, depth 1 is level 0.
    const std::size_t level = depth - (n == 0 ? 1 : n);
    while (!stack.empty() && stack.back().level >= level) pop();
    stack.push_back({level, to_node(std::move(entry))});
  }
  while (!stack.empty()) pop();

  // An empty outline read without a subtree gives an empty tree; finding nothing is an error only
  // for a requested path.
  if (n != 0 && tree.roots.empty()) return std::unexpected(Error::no_bookmark_at(subtree));
  return tree;
}

}  // namespace vexa::organize::outline
