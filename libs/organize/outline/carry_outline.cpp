/*
 * Carries bookmarks from source documents into a target document made from their pages. Reading
 * walks a source's outline into a tree of OutlineItem values, with destinations mapped through the
 * page map and other values freed of references, since object numbers of the source mean nothing
 * in the target. Pruning then drops the branches that lead nowhere. Writing turns such trees into
 * linked outline objects, with one top-level entry per source, and hooks the result into the
 * target's catalog last. Items are plain values between these steps, so the writing half needs no
 * source document.
 */
#include "organize/outline/carry_outline.hpp"

#include <algorithm>
#include <array>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "organize/catalog.hpp"
#include "organize/named_destinations.hpp"

namespace vexa::organize {
namespace {

using VisitedIds = std::unordered_set<cos::ObjectId, cos::ObjectIdHash>;

// Values nested deeper than this are treated as if they held a reference:
// a carried title, colour or style is never that deep.
constexpr std::size_t kMaxCheckedNesting = 32;

bool holds_reference(const cos::Object& value, std::size_t depth = 0) {
  // Giving up with true makes the callers drop the value, and it also bounds the recursion.
  if (depth > kMaxCheckedNesting) return true;
  if (value.as_reference()) return true;
  if (const cos::Array* array = value.as_array()) {
    for (const cos::Object& item : *array) {
      if (holds_reference(item, depth + 1)) return true;
    }
  }
  if (const cos::Dictionary* dict = dictionary_of(value)) {
    for (const auto& entry : dict->entries()) {
      if (holds_reference(entry.value, depth + 1)) return true;
    }
  }
  return false;
}

// An item's Title, C or F resolved, with an array's elements resolved too.
// A value that still refers to other objects is dropped: its references
// would name objects of the source's numbering in the target.
std::optional<cos::Object> carried_value(const cos::Document& source, const cos::Dictionary& item,
                                         std::string_view key) {
  const cos::Object* stored = item.get(key);
  if (stored == nullptr) return std::nullopt;
  // This is a copy, so replacing elements below leaves the source document untouched.
  cos::Object value = *source.resolve(*stored);
  if (cos::Array* array = value.as_array()) {
    for (cos::Object& element : *array) {
      // Only one level is resolved: a colour [5 0 R 0 0] whose object 5 is the number 1 becomes [1
      // 0 0]. A reference inside a nested array or dictionary stays and gets the whole value
      // dropped by the check that follows.
      if (element.as_reference()) element = *source.resolve(element);
    }
  }
  if (holds_reference(value)) return std::nullopt;
  return value;
}

// The destination as mapped onto a copied page, with every later element
// that refers to a source object replaced by its value. A view takes only
// names, numbers and nulls; any other element becomes null, so that nothing
// of the source's numbering reaches the target.
cos::Object target_destination(const cos::Document& source, cos::Object destination) {
  cos::Array* array = destination.as_array();
  if (array == nullptr) return destination;
  // Starts at 1 because element 0 is the page, which map_destination has already dealt with;
  // resolving it here would replace the page reference with the page itself.
  for (std::size_t i = 1; i < array->size(); ++i) {
    cos::Object& element = (*array)[i];
    if (element.as_reference()) element = *source.resolve(element);
    // Replacing with null instead of erasing keeps the later elements in their positions, which is
    // what gives them their meaning. In [page /XYZ 7 0 R 700 0], an object 7 holding 100 yields
    // 100, while one holding a string yields null and leaves 700 in its place.
    if (!element.is_number() && !element.as_name() && !element.as_bool()) element = cos::Object::null();
  }
  return destination;
}

// Dest takes precedence: once it is present the action is not looked at, even if the destination
// then cannot be mapped. Otherwise only a GoTo action with a D entry supplies a target.
std::optional<cos::Object> item_destination(const import::CopyContext& context, const cos::Dictionary& item) {
  const cos::Document& source = *context.source;
  std::optional<cos::Object> found;
  if (const cos::Object* dest = item.get("Dest")) {
    found = *dest;
  } else if (const cos::Object* action = item.get("A")) {
    const cos::ObjectPtr resolved = source.resolve(*action);
    if (const cos::Dictionary* dict = dictionary_of(*resolved)) {
      const cos::Object* kind = dict->get("S");
      const cos::Object* target = dict->get("D");
      if (kind != nullptr && kind->is_name("GoTo") && target != nullptr) found = *target;
    }
  }
  if (!found) return std::nullopt;
  auto mapped = import::map_destination(context, *found, 0);
  // No mapping means the item has no destination in the target. It may still survive pruning as a
  // heading over children that have one.
  if (!mapped) return std::nullopt;
  return target_destination(source, std::move(*mapped));
}

// The kinds of action a bookmark carries to any document made of some of
// its source's pages: none of them names a page.
constexpr std::array<std::string_view, 4> kPagelessActions{"URI", "Launch", "Named", "GoToR"};

// The item's action when it is one of the pageless kinds, its values
// resolved; none when a value still refers to other objects (a file named
// by a dictionary object of its own, a chain of further actions), whose
// numbers are the source's.
std::optional<cos::Object> pageless_action(const cos::Document& source, const cos::Dictionary& item) {
  // An item reaches this point with a Dest only when that Dest could not be mapped; its action is
  // not used as a substitute.
  if (item.get("Dest") != nullptr) return std::nullopt;
  const cos::Object* stored = item.get("A");
  if (stored == nullptr) return std::nullopt;
  cos::Object action = *source.resolve(*stored);
  cos::Dictionary* dict = action.as_dictionary();
  if (dict == nullptr) return std::nullopt;
  const cos::Object* kind = dict->get("S");
  if (kind == nullptr ||
      std::ranges::none_of(kPagelessActions, [&](std::string_view k) { return kind->is_name(k); }))
    return std::nullopt;
  cos::Dictionary copied;
  for (const auto& entry : dict->entries()) {
    cos::Object value = *source.resolve(entry.value);
    // One entry that still holds a reference rejects the whole action, not just that entry, so an
    // action is carried complete or not at all.
    if (holds_reference(value)) return std::nullopt;
    copied.set(entry.key, std::move(value));
  }
  return cos::Object::dictionary(std::move(copied));
}

// Adds the forward link to an item that is already stored. An item's successor has no id yet when
// the item is written, so the link is filled in once the next one has been allocated.
std::expected<void, Error> set_next(cos::Document& target, cos::ObjectId id, cos::ObjectId next) {
  auto object = editable_object(target, id);
  if (!object) return std::unexpected(std::move(object.error()));
  dictionary_of(*object)->set("Next", cos::Object::reference(next));
  if (auto replaced = target.replace_object(id.number, id.generation, std::move(*object)); !replaced) {
    return std::unexpected(Error::cos(std::move(replaced.error())));
  }
  return {};
}

// The sign of an outline item's Count tells whether it is shown expanded: three children give 3
// when open and -3 when closed. read_outline_chain takes the open flag from the same sign.
std::int64_t signed_count(std::size_t count, bool open) {
  const auto value = static_cast<std::int64_t>(count);
  return open ? value : -value;
}

}  // namespace

// Any missing or mistyped link from the trailer down to the outline's First gives an empty list,
// not an error: a document without bookmarks is an ordinary case.
std::vector<OutlineItem> read_outline_items(const cos::Document& source, const import::IdMap& page_map) {
  const auto root = source.root_id();
  if (!root) return {};
  const cos::ObjectPtr catalog_object = source.get_object(root->number, root->generation);
  const cos::Dictionary* catalog = catalog_object->as_dictionary();
  if (catalog == nullptr) return {};
  const cos::Object* outlines = catalog->get("Outlines");
  if (outlines == nullptr) return {};
  const cos::ObjectPtr outline_root = source.resolve(*outlines);
  const cos::Dictionary* root_dict = outline_root->as_dictionary();
  if (root_dict == nullptr) return {};
  const auto first = root_dict->get_reference("First");
  if (!first) return {};

  import::CopyContext context = import::new_copy_context(source, &page_map);
  NamedDestinationTable destinations;
  // The context keeps only a pointer, so the table has to outlive the whole read. Sharing it lets
  // all bookmarks of this source use one reading of the name tree.
  context.destinations = &destinations;
  // One budget covers the whole outline. It is passed by reference, so items at every level draw
  // on the same count.
  std::size_t budget = kMaxCarriedOutlineItems;
  return read_outline_chain(context, first, 0, budget);
}

std::vector<OutlineItem> read_outline_chain(const import::CopyContext& context,
                                            std::optional<cos::ObjectId> first, std::uint8_t depth,
                                            std::size_t& budget) {
  std::vector<OutlineItem> items;
  if (depth > kMaxCarriedOutlineDepth || context.source == nullptr) return items;
  const cos::Document& source = *context.source;
  // The set belongs to this chain alone and stops a Next link that leads back to an earlier
  // sibling. A loop through First starts a new chain with a new set; the depth limit and the
  // budget end that one.
  VisitedIds visited;
  std::optional<cos::ObjectId> current = first;
  while (current) {
    const cos::ObjectId id = *current;
    current.reset();
    // Running out of budget or meeting a repeated id ends the chain quietly, and the items read so
    // far are kept.
    if (!visited.insert(id).second || budget == 0) break;
    --budget;
    const cos::ObjectPtr object = source.get_object(id.number, id.generation);
    const cos::Dictionary* dict = dictionary_of(*object);
    // Without a dictionary there is no Next to follow, so the rest of the chain cannot be reached.
    if (dict == nullptr) break;
    current = dict->get_reference("Next");

    OutlineItem item;
    item.title = carried_value(source, *dict, "Title");
    item.colour = carried_value(source, *dict, "C");
    item.style = carried_value(source, *dict, "F");
    item.destination = item_destination(context, *dict);
    if (!item.destination) item.action = pageless_action(source, *dict);
    const auto count = dict->get_integer("Count");
    // A missing, zero or negative Count reads as closed.
    item.open = count && *count > 0;
    // Children are read before the next sibling, so they spend the shared budget first: a large
    // early branch can leave nothing for later siblings.
    item.children = read_outline_chain(context, dict->get_reference("First"),
                                       static_cast<std::uint8_t>(depth + 1), budget);
    items.push_back(std::move(item));
  }
  return items;
}

std::vector<OutlineItem> prune_outline_items(std::vector<OutlineItem> items) {
  std::vector<OutlineItem> kept;
  for (OutlineItem& item : items) {
    // Children are pruned first, so the test below sees only survivors. A chapter with no
    // destination of its own stays if one section beneath it still has a destination or an action,
    // and goes if none does.
    item.children = prune_outline_items(std::move(item.children));
    if (item.destination || item.action || !item.children.empty()) kept.push_back(std::move(item));
  }
  return kept;
}

std::expected<std::optional<WrittenOutlineLevel>, Error> write_outline_items(
    cos::Document& target, cos::ObjectId parent, const std::vector<OutlineItem>& items) {
  std::optional<WrittenOutlineLevel> level;
  for (const OutlineItem& item : items) {
    // The null object only reserves an id: the children need it as their Parent, and the previous
    // sibling as its Next, before this item's dictionary is complete.
    const cos::ObjectId id = target.add_object(cos::Object::null());
    cos::Dictionary dict;
    if (item.title) dict.set("Title", *item.title);
    if (item.colour) dict.set("C", *item.colour);
    if (item.style) dict.set("F", *item.style);
    if (item.destination) dict.set("Dest", *item.destination);
    if (item.action) dict.set("A", *item.action);
    dict.set("Parent", cos::Object::reference(parent));
    if (level) {
      dict.set("Prev", cos::Object::reference(level->last));
      // The previous item was stored at the end of its own pass, so it can be edited here. The
      // last item of a level never gets a Next.
      if (auto linked = set_next(target, level->last, id); !linked) return std::unexpected(linked.error());
    }
    auto children = write_outline_items(target, id, item.children);
    if (!children) return std::unexpected(std::move(children.error()));
    // An item without children gets no First, Last or Count, because an empty list yields no
    // level.
    if (*children) {
      dict.set("First", cos::Object::reference((*children)->first));
      dict.set("Last", cos::Object::reference((*children)->last));
      dict.set("Count", cos::Object::integer(signed_count((*children)->count, item.open)));
    }
    target.set_object(id.number, id.generation, cos::Object::dictionary(std::move(dict)));
    // The first pass fixes `first` and starts the count at 0; every pass then moves `last` and
    // adds one. Three items end with the first id, the third id and a count of 3. Grandchildren
    // are not included.
    if (!level) level = WrittenOutlineLevel{id, id, 0};
    level->last = id;
    ++level->count;
  }
  return level;
}

std::expected<void, Error> write_combined_outline(cos::Document& target,
                                                  const std::vector<SourceOutline>& entries) {
  if (entries.empty()) return {};
  // The catalog is checked before anything is written, so that a target
  // without one is left as it was.
  const auto catalog_id = target.root_id();
  if (!catalog_id) return std::unexpected(Error::no_page_tree());
  // The object obtained here is only a test and is discarded; the catalog is fetched again after
  // the outline has been written.
  if (auto catalog = editable_object(target, *catalog_id); !catalog) {
    return std::unexpected(std::move(catalog.error()));
  }

  const cos::ObjectId root = target.add_object(cos::Object::null());
  std::vector<cos::ObjectId> ids;
  ids.reserve(entries.size());
  // Reserving all the ids up front lets each entry name both its neighbours at once, so this level
  // does not need set_next.
  for (std::size_t i = 0; i < entries.size(); ++i) ids.push_back(target.add_object(cos::Object::null()));

  for (std::size_t i = 0; i < entries.size(); ++i) {
    const SourceOutline& entry = entries[i];
    cos::Dictionary dict;
    dict.set("Title", cos::Object::string(cos::encode_text_string(entry.title)));
    dict.set("Parent", cos::Object::reference(root));
    // The page reference is written as given, so first_page must already be an id of the target,
    // not of the source.
    dict.set("Dest",
             cos::Object::array({cos::Object::reference(entry.first_page), cos::Object::name("Fit")}));
    if (i > 0) dict.set("Prev", cos::Object::reference(ids[i - 1]));
    if (i + 1 < ids.size()) dict.set("Next", cos::Object::reference(ids[i + 1]));
    auto children = write_outline_items(target, ids[i], entry.items);
    if (!children) return std::unexpected(std::move(children.error()));
    if (*children) {
      dict.set("First", cos::Object::reference((*children)->first));
      dict.set("Last", cos::Object::reference((*children)->last));
      // Source entries are written closed: one with three top-level bookmarks gets -3.
      dict.set("Count", cos::Object::integer(signed_count((*children)->count, false)));
    }
    target.set_object(ids[i].number, ids[i].generation, cos::Object::dictionary(std::move(dict)));
  }

  cos::Dictionary root_dict;
  root_dict.set("Type", cos::Object::name("Outlines"));
  root_dict.set("First", cos::Object::reference(ids.front()));
  root_dict.set("Last", cos::Object::reference(ids.back()));
  // As every entry is closed, only the entries themselves are visible at first, so the root's
  // count is simply their number.
  root_dict.set("Count", cos::Object::integer(static_cast<std::int64_t>(ids.size())));
  target.set_object(root.number, root.generation, cos::Object::dictionary(std::move(root_dict)));

  auto catalog = editable_object(target, *catalog_id);
  if (!catalog) return std::unexpected(std::move(catalog.error()));
  cos::Dictionary* dict = dictionary_of(*catalog);
  // The catalog is changed last, so it comes to point at an outline whose objects are all in
  // place. An Outlines entry already there is replaced, and UseOutlines asks viewers to open with
  // the bookmarks panel showing.
  dict->set("Outlines", cos::Object::reference(root));
  dict->set("PageMode", cos::Object::name("UseOutlines"));
  return store_object(target, *catalog_id, std::move(*catalog));
}

}  // namespace vexa::organize
