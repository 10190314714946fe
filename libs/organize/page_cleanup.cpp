// The clean-up after deleting pages. Widget unlinking collects, for each
// array that lists a removed field, which references leave it, and writes
// each changed array once at the end, so that removing many fields from one
// long /Fields or /Kids array costs one pass over it, not one per field.
#include "organize/page_cleanup.hpp"

#include <string_view>
#include <unordered_map>
#include <utility>

#include "organize/catalog.hpp"

namespace vexa::organize {

namespace {

// Two passes clear what still points at deleted pages, both testing object ids by number and
// generation together. The widget pass climbs from each deleted page's widgets up the field tree,
// notes which references leave which array, and writes the arrays after the climb is done. The
// destination pass prunes named destinations first and gathers their names, because the later look
// at outline items, links and the open action needs those names to recognise a destination given
// by name. A failed store ends a pass with its error, and what was stored before that stays
// stored.
std::uint64_t key_of(cos::ObjectId id) { return (std::uint64_t{id.number} << 16) | id.generation; }

// The bytes of a resolved string or name.
std::optional<std::string_view> name_bytes(const cos::Object& value) {
  // The view points into the object passed in, so the caller has to keep that object alive while
  // using it.
  if (const cos::StringValue* s = value.as_string()) return s->bytes;
  return value.as_name();
}

}  // namespace

// The parameter is moved from here, so the body has to read the member and not the parameter.
DeletedPages::DeletedPages(std::vector<cos::ObjectId> ids) : ids_(std::move(ids)) {
  keys_.reserve(ids_.size());
  // The key is the number shifted up by 16 bits with the generation below it: object 12 generation
  // 0 gives 786432, generation 1 gives 786433, so a reused number with another generation does not
  // match.
  for (const cos::ObjectId id : ids_) keys_.insert(key_of(id));
}

bool DeletedPages::contains(cos::ObjectId id) const { return keys_.contains(key_of(id)); }

void RemovedNames::add(std::string name) {
  // The set takes a copy before the original is moved into the list. A name that was added before
  // leaves both unchanged, so the list holds each name once.
  if (set_.insert(name).second) names_.push_back(std::move(name));
}

// The set is keyed by std::string and has no lookup by view, hence the temporary string.
bool RemovedNames::contains(std::string_view name) const { return set_.contains(std::string(name)); }

// With page 12 0 deleted, [12 0 R /Fit] gives true, while [3 /Fit] gives false because its first
// element is a number and not a reference.
bool destination_page_in(const cos::Document& document, const cos::Object& destination,
                         const DeletedPages& deleted) {
  cos::ObjectPtr value = document.resolve(destination);
  if (const cos::Dictionary* dict = dictionary_of(*value)) {
    const cos::Object* d = dict->get("D");
    if (d == nullptr) return false;
    // One /D is followed and no more: if it resolves to another dictionary, or to a name, the
    // array test below answers false.
    value = document.resolve(*d);
  }
  const cos::Array* items = value->as_array();
  if (items == nullptr || items->empty()) return false;
  const auto page = items->front().as_reference();
  return page && deleted.contains(*page);
}

// Names match only after the pruning step has filled `removed`; before that, a destination given
// by name gives false even if its page is deleted.
bool leads_to_deleted_page(const cos::Document& document, const cos::Object* destination,
                           const DeletedPages& deleted, const RemovedNames& removed) {
  if (destination == nullptr) return false;
  const cos::ObjectPtr value = document.resolve(*destination);
  // Names and strings share one set, so /Intro and (Intro) are looked up as the same bytes. The
  // view stays valid because `value` is held until the return.
  if (auto bytes = name_bytes(*value)) return removed.contains(*bytes);
  return destination_page_in(document, *value, deleted);
}

// Every occurrence goes and the order of the rest stays: [5 0 R 7 0 R 5 0 R] without 5 0 becomes
// [7 0 R]. An array that held just that reference comes back empty, which differs from no result.
std::optional<cos::Array> array_without_reference(const cos::Object& value, cos::ObjectId id) {
  const cos::Array* items = value.as_array();
  if (items == nullptr) return std::nullopt;
  cos::Array kept;
  bool found = false;
  for (const cos::Object& item : *items) {
    // An item that is not a reference yields an empty optional, which equals no id, so it is kept.
    if (item.as_reference() == id) {
      found = true;
    } else {
      kept.push_back(item);
    }
  }
  if (!found) return std::nullopt;
  return kept;
}

// ---- Unlinking widgets ----

namespace {

// One array of field references that loses entries: a field's /Kids, the
// /Fields of a referenced form dictionary, or the /Fields of a form
// dictionary written in the catalog.
struct FieldArray {
  // The holder decides where the finished array is written, and it is part of the lookup key,
  // because one object could own arrays of more than one kind.
  enum class Holder : std::uint8_t { Kids, FormFields, CatalogFormFields };
  Holder holder = Holder::Kids;
  cos::ObjectId id;  // the field, the form dictionary, or the catalog
  // Stays unchanged while references are taken out; result() filters it once at the end.
  cos::Array items;  // as first read
  // How often each reference occurs, so that taking one out needs no scan of the array.
  std::unordered_map<std::uint64_t, std::size_t> counts;
  // Keys taken out so far. If this is still empty at the end, the array is not written back.
  std::unordered_set<std::uint64_t> removed;
  // Entries left, counting repeats and items that are not references; zero means the holder has
  // lost all of its kids.
  std::size_t remaining = 0;

  FieldArray(Holder holder, cos::ObjectId id, cos::Array read)
      : holder(holder), id(id), items(std::move(read)) {
    // Counts all items, not just references, so a /Kids array with a directly written item does
    // not reach zero and its field stays linked.
    remaining = items.size();
    for (const cos::Object& item : items) {
      if (auto ref = item.as_reference()) ++counts[key_of(*ref)];
    }
  }

  // Takes the references to `id` out; false when the array holds none (or
  // no more).
  bool take(cos::ObjectId field) {
    const std::uint64_t key = key_of(field);
    auto count = counts.find(key);
    // Answering false for a key already taken keeps `remaining` from being reduced twice when a
    // widget is met again.
    if (count == counts.end() || removed.contains(key)) return false;
    removed.insert(key);
    // All repeats leave together: for [5 0 R 5 0 R 7 0 R] `remaining` starts at 3, taking 5 0
    // leaves 1, and taking 7 0 leaves 0.
    remaining -= count->second;
    return true;
  }

  // Rebuilds the array from the first reading in its old order. Items that are not references pass
  // through, and `remaining` is exactly the size of the result.
  cos::Array result() const {
    cos::Array kept;
    kept.reserve(remaining);
    for (const cos::Object& item : items) {
      auto ref = item.as_reference();
      if (!ref || !removed.contains(key_of(*ref))) kept.push_back(item);
    }
    return kept;
  }
};

// While the work list runs, removals are recorded in arrays_ and the document is just read, so
// each step sees the field tree as it was at the start. Writing happens in commit().
class WidgetUnlinker {
 public:
  explicit WidgetUnlinker(cos::Document& document) : document_(document) {}

  std::expected<void, Error> run(const DeletedPages& deleted) {
    std::vector<cos::ObjectId> work;
    for (const cos::ObjectId page : deleted.ids()) collect_widgets(page, work);
    // The list grows while it is drained, since unlink() adds a parent that has lost its last kid.
    // It still ends, even if /Parent links form a loop, because a parent is added only when a take
    // succeeds and each reference can be taken from an array once.
    while (!work.empty()) {
      const cos::ObjectId id = work.back();
      work.pop_back();
      unlink(id, work);
    }
    return commit();
  }

 private:
  // The page is fetched by its id, so it need not hang in the page tree any more. A missing or
  // malformed /Annots, or an entry that does not fit, adds nothing and is no error.
  void collect_widgets(cos::ObjectId page, std::vector<cos::ObjectId>& work) const {
    const cos::ObjectPtr object = document_.get_object(page.number, page.generation);
    const cos::Dictionary* dict = dictionary_of(*object);
    const cos::Object* annots = dict != nullptr ? dict->get("Annots") : nullptr;
    if (annots == nullptr) return;
    const cos::ObjectPtr list = document_.resolve(*annots);
    const cos::Array* items = list->as_array();
    if (items == nullptr) return;
    for (const cos::Object& item : *items) {
      const auto ref = item.as_reference();
      // An annotation written directly in the array has no id by which a /Kids or /Fields array
      // could refer to it.
      if (!ref) continue;
      const cos::ObjectPtr annot = document_.get_object(ref->number, ref->generation);
      const cos::Dictionary* annot_dict = dictionary_of(*annot);
      if (annot_dict == nullptr) continue;
      const cos::Object* subtype = annot_dict->get("Subtype");
      if (subtype != nullptr && subtype->is_name("Widget")) work.push_back(*ref);
    }
  }

  // The array of the holder, read on first use; null when it is not an array.
  FieldArray* field_array(FieldArray::Holder holder, cos::ObjectId id, const cos::Object* value) {
    // The two low bits hold the holder kind (0, 1 or 2), so a /Kids and a /Fields array of the
    // same object get separate keys.
    const std::uint64_t key = (key_of(id) << 2) | static_cast<std::uint64_t>(holder);
    // Later calls get the array with its earlier removals, not a fresh reading. The pointer is
    // good until the next array is added, as growth of the vector may move the elements.
    if (auto found = index_.find(key); found != index_.end()) return &arrays_[found->second];
    if (value == nullptr) return nullptr;
    const cos::ObjectPtr resolved = document_.resolve(*value);
    const cos::Array* items = resolved->as_array();
    if (items == nullptr) return nullptr;
    // The index keeps a position and not a pointer, because positions survive the growth of
    // arrays_. It is taken before the append, so it equals the new element's place.
    index_.emplace(key, arrays_.size());
    arrays_.emplace_back(holder, id, *items);
    return &arrays_.back();
  }

  // Takes one field or widget out of the array that lists it. For widget 20 as the single kid of
  // field 15, which has no parent, the first call empties the /Kids of 15 and queues 15; the next
  // call takes 15 out of the form's /Fields.
  void unlink(cos::ObjectId id, std::vector<cos::ObjectId>& work) {
    const cos::ObjectPtr object = document_.get_object(id.number, id.generation);
    const cos::Dictionary* dict = object->as_dictionary();
    const auto parent = dict != nullptr ? dict->get_reference("Parent") : std::nullopt;
    if (parent) {
      const cos::ObjectPtr node = document_.get_object(parent->number, parent->generation);
      const cos::Dictionary* parent_dict = dictionary_of(*node);
      if (parent_dict == nullptr) return;
      FieldArray* kids = field_array(FieldArray::Holder::Kids, *parent, parent_dict->get("Kids"));
      // A field left without kids leaves its own parent in turn.
      if (kids != nullptr && kids->take(id) && kids->remaining == 0) work.push_back(*parent);
      // A field that names a parent is not looked for in the form's /Fields, even if the parent
      // has no usable /Kids.
      return;
    }
    auto catalog = catalog_copy(document_);
    if (!catalog) return;
    const cos::Object* form = catalog->second.get("AcroForm");
    if (form == nullptr) return;
    // A form written in the catalog has no id of its own, so its array is recorded under the
    // catalog's id with a holder kind that tells commit() to go one level deeper.
    if (const cos::Dictionary* direct = form->as_dictionary()) {
      FieldArray* fields =
          field_array(FieldArray::Holder::CatalogFormFields, catalog->first, direct->get("Fields"));
      // The result is not needed: the form itself is not unlinked, and a /Fields that loses every
      // entry is written as an empty array.
      if (fields != nullptr) fields->take(id);
    } else if (const auto form_id = form->as_reference()) {
      const cos::ObjectPtr form_object = document_.get_object(form_id->number, form_id->generation);
      const cos::Dictionary* form_dict = dictionary_of(*form_object);
      if (form_dict == nullptr) return;
      FieldArray* fields = field_array(FieldArray::Holder::FormFields, *form_id, form_dict->get("Fields"));
      if (fields != nullptr) fields->take(id);
    }
  }

  // The first failure ends the loop; arrays stored before it are not put back.
  std::expected<void, Error> commit() {
    for (const FieldArray& array : arrays_) {
      if (array.removed.empty()) continue;
      // The object is fetched anew for each array, so when two arrays belong to one object the
      // second write builds on the first instead of undoing it.
      auto object = editable_object(document_, array.id);
      if (!object) return std::unexpected(object.error());
      cos::Dictionary& dict = *dictionary_of(*object);
      if (array.holder == FieldArray::Holder::CatalogFormFields) {
        cos::Object* form = dict.get("AcroForm");
        cos::Dictionary* form_dict = form != nullptr ? form->as_dictionary() : nullptr;
        if (form_dict == nullptr) continue;
        // The new array is written directly into the dictionary. If /Fields was a reference
        // before, the array object it pointed to is left as it was, and the same holds for /Kids
        // below.
        form_dict->set("Fields", cos::Object::array(array.result()));
      } else {
        dict.set(array.holder == FieldArray::Holder::Kids ? "Kids" : "Fields",
                 cos::Object::array(array.result()));
      }
      if (auto stored = store_object(document_, array.id, std::move(*object)); !stored) return stored;
    }
    return {};
  }

  cos::Document& document_;
  // In order of first use, which is also the order in which commit() writes them.
  std::vector<FieldArray> arrays_;
  // From object id and holder kind to the position in arrays_.
  std::unordered_map<std::uint64_t, std::size_t> index_;
};

}  // namespace

// The unlinker lives for this one call, so its recorded arrays cannot be carried over to a
// document that has changed since.
std::expected<void, Error> unlink_widgets(cos::Document& document, const DeletedPages& deleted) {
  return WidgetUnlinker(document).run(deleted);
}

// ---- Named destinations ----

bool prune_dests_dictionary(const cos::Document& document, cos::Dictionary& dests,
                            const DeletedPages& deleted, RemovedNames& removed) {
  // Keys are gathered first, because removing entries while looping over them would disturb the
  // loop.
  std::vector<std::string> doomed;
  for (const auto& entry : dests.entries()) {
    if (destination_page_in(document, entry.value, deleted)) doomed.push_back(entry.key);
  }
  for (std::string& key : doomed) {
    // The removal has to come before the next line, which moves the key's text away.
    dests.remove(key);
    removed.add(std::move(key));
  }
  // The strings were moved from, but the vector still has its elements, so this still tells
  // whether any entry was removed.
  return !doomed.empty();
}

bool prune_name_tree_node(const cos::Document& document, cos::Dictionary& node, const DeletedPages& deleted,
                          RemovedNames& removed, std::vector<cos::ObjectId>& work) {
  bool changed = false;
  if (const cos::Object* names = node.get("Names")) {
    const cos::ObjectPtr resolved = document.resolve(*names);
    const cos::Array* items = resolved->as_array();
    if (items != nullptr && !items->empty()) {
      cos::Array kept;
      kept.reserve(items->size());
      std::size_t i = 0;
      // /Names lists keys and values in turn, and the bound i + 1 keeps a last key without a value
      // from being read as a pair.
      for (; i + 1 < items->size(); i += 2) {
        const cos::Object& key = (*items)[i];
        const cos::Object& value = (*items)[i + 1];
        if (destination_page_in(document, value, deleted)) {
          changed = true;
          const cos::ObjectPtr key_value = document.resolve(key);
          // A pair whose key is no string is dropped all the same, but gives no name to match
          // against later.
          if (const cos::StringValue* s = key_value->as_string()) removed.add(s->bytes);
        } else {
          kept.push_back(key);
          kept.push_back(value);
        }
      }
      // With five items the loop handles two pairs and stops at i = 4; the odd fifth item is
      // carried over unchanged.
      if (i < items->size()) kept.push_back((*items)[i]);
      if (changed) node.set("Names", cos::Object::array(std::move(kept)));
    }
  }
  // Kids are queued whether or not this node changed, since a node's own pairs say nothing about
  // those further down.
  if (const cos::Object* kids = node.get("Kids")) {
    const cos::ObjectPtr resolved = document.resolve(*kids);
    if (const cos::Array* items = resolved->as_array()) {
      for (auto it = items->rbegin(); it != items->rend(); ++it) {
        if (auto ref = it->as_reference()) work.push_back(*ref);
      }
    }
  }
  return changed;
}

std::expected<std::optional<cos::Dictionary>, Error> prune_dests_name_tree(cos::Document& document,
                                                                           const cos::Object& dests,
                                                                           const DeletedPages& deleted,
                                                                           RemovedNames& removed) {
  // Set only for a changed root that has no id to store under; the caller has to write it into the
  // dictionary that holds it. A root given by reference is stored here like any other node.
  std::optional<cos::Dictionary> direct_root;
  std::vector<cos::ObjectId> work;
  if (const cos::Dictionary* root = dests.as_dictionary()) {
    cos::Dictionary copy = *root;
    if (prune_name_tree_node(document, copy, deleted, removed, work)) direct_root = std::move(copy);
  } else if (auto ref = dests.as_reference()) {
    work.push_back(*ref);
  }
  std::unordered_set<std::uint64_t> taken;
  while (!work.empty()) {
    const cos::ObjectId id = work.back();
    work.pop_back();
    // A node listed twice, or one that leads back to an ancestor, is handled once, so a loop in
    // /Kids cannot keep this running.
    if (!taken.insert(key_of(id)).second) continue;
    // A copy is edited, so a node without dead destinations is dropped again without a store.
    cos::Object object = *document.get_object(id.number, id.generation);
    cos::Dictionary* node = dictionary_of(object);
    if (node == nullptr) continue;
    if (!prune_name_tree_node(document, *node, deleted, removed, work)) continue;
    if (auto stored = store_object(document, id, std::move(object)); !stored) {
      return std::unexpected(stored.error());
    }
  }
  return direct_root;
}

namespace {

// Covers both places for named destinations, the catalog's /Dests dictionary and the /Dests name
// tree under /Names, and gathers the removed names of both in one list. A document without a
// readable catalog, or without these entries, counts as success.
std::expected<void, Error> prune_named_destinations(cos::Document& document, const DeletedPages& deleted,
                                                    RemovedNames& removed) {
  auto catalog = catalog_copy(document);
  if (!catalog) return {};
  const cos::ObjectId catalog_id = catalog->first;

  if (const cos::Object* dests = catalog->second.get("Dests")) {
    if (const cos::Dictionary* direct = dests->as_dictionary()) {
      cos::Dictionary pruned = *direct;
      if (prune_dests_dictionary(document, pruned, deleted, removed)) {
        catalog->second.set("Dests", cos::Object::dictionary(std::move(pruned)));
        auto object = editable_object(document, catalog_id);
        if (!object) return std::unexpected(object.error());
        *dictionary_of(*object) = catalog->second;
        if (auto stored = store_object(document, catalog_id, std::move(*object)); !stored) return stored;
      }
    } else if (const auto ref = dests->as_reference()) {
      // The dictionary is an object of its own, so it is stored under its own id and the catalog
      // stays as it is.
      cos::Object object = *document.get_object(ref->number, ref->generation);
      if (cos::Dictionary* dict = dictionary_of(object)) {
        if (prune_dests_dictionary(document, *dict, deleted, removed)) {
          if (auto stored = store_object(document, *ref, std::move(object)); !stored) return stored;
        }
      }
    }
  }

  // Read again because the step above may have stored a new catalog; the /Names change below has
  // to build on that one.
  catalog = catalog_copy(document);
  if (!catalog) return {};
  const cos::Object* names = catalog->second.get("Names");
  if (names == nullptr) return {};
  if (const cos::Dictionary* direct = names->as_dictionary()) {
    const cos::Object* tree = direct->get("Dests");
    if (tree == nullptr) return {};
    auto root = prune_dests_name_tree(document, *tree, deleted, removed);
    if (!root) return std::unexpected(root.error());
    // No root to write back: either nothing in it changed or it was stored under its own id
    // already.
    if (!*root) return {};
    cos::Dictionary changed = *direct;
    changed.set("Dests", cos::Object::dictionary(std::move(**root)));
    // Both the tree root and /Names are written directly here, so the change has to travel up
    // through the /Names dictionary into the catalog.
    return set_names_entry(document, catalog_id, std::move(changed));
  }
  if (const auto ref = names->as_reference()) {
    const cos::ObjectPtr object = document.get_object(ref->number, ref->generation);
    const cos::Dictionary* dict = dictionary_of(*object);
    const cos::Object* tree = dict != nullptr ? dict->get("Dests") : nullptr;
    if (tree == nullptr) return {};
    auto root = prune_dests_name_tree(document, *tree, deleted, removed);
    if (!root) return std::unexpected(root.error());
    if (!*root) return {};
    // /Names is an object of its own, so the changed root goes into that object and the catalog
    // needs no change.
    return set_dests_entry(document, *ref, std::move(**root));
  }
  return {};
}

// Every outline item under the root, each once: the root's kids first, then
// the kids of the most recently listed item whose kids were not read yet.
std::vector<cos::ObjectId> outline_items(const cos::Document& document, cos::ObjectId root) {
  std::vector<cos::ObjectId> items;
  // Starts with the root, so a /First or /Next that leads back to the root or to a listed item
  // ends that chain instead of looping.
  std::unordered_set<std::uint64_t> met{key_of(root)};
  std::vector<cos::ObjectId> unread{root};
  while (!unread.empty()) {
    const cos::ObjectId parent = unread.back();
    unread.pop_back();
    const cos::ObjectPtr node = document.get_object(parent.number, parent.generation);
    const cos::Dictionary* dict = dictionary_of(*node);
    if (dict == nullptr) continue;
    std::optional<cos::ObjectId> next = dict->get_reference("First");
    while (next && met.insert(key_of(*next)).second) {
      const cos::ObjectPtr item = document.get_object(next->number, next->generation);
      const cos::Dictionary* item_dict = dictionary_of(*item);
      // An item that is not a dictionary is not listed, and the siblings after it are out of reach
      // because its /Next cannot be read.
      if (item_dict == nullptr) break;
      items.push_back(*next);
      unread.push_back(*next);
      next = item_dict->get_reference("Next");
    }
  }
  return items;
}

// The link annotations of the pages, page by page.
void collect_links(const cos::Document& document, const std::vector<PageRef>& pages,
                   std::vector<cos::ObjectId>& items) {
  // Links are added behind the outline items already in the list, and a page or entry that cannot
  // be read is passed over.
  for (const PageRef& page : pages) {
    const cos::ObjectPtr object = document.get_object(page.id.number, page.id.generation);
    const cos::Dictionary* dict = dictionary_of(*object);
    const cos::Object* annots = dict != nullptr ? dict->get("Annots") : nullptr;
    if (annots == nullptr) continue;
    const cos::ObjectPtr list = document.resolve(*annots);
    const cos::Array* entries = list->as_array();
    if (entries == nullptr) continue;
    for (const cos::Object& entry : *entries) {
      const auto ref = entry.as_reference();
      if (!ref) continue;
      const cos::ObjectPtr annot = document.get_object(ref->number, ref->generation);
      const cos::Dictionary* annot_dict = dictionary_of(*annot);
      if (annot_dict == nullptr) continue;
      const cos::Object* subtype = annot_dict->get("Subtype");
      if (subtype != nullptr && subtype->is_name("Link")) items.push_back(*ref);
    }
  }
}

}  // namespace

// Works in three steps: prune the names, find what has gone dead, then remove it. The search
// changes nothing, so a removal cannot affect what a later item is judged by.
std::expected<void, Error> remove_dead_destinations(cos::Document& document, const DeletedPages& deleted,
                                                    const std::vector<PageRef>& remaining) {
  RemovedNames removed;
  if (auto pruned = prune_named_destinations(document, deleted, removed); !pruned) return pruned;

  // Taken after the pruning, so that it shows the catalog as that step left it.
  auto catalog = catalog_copy(document);
  std::vector<cos::ObjectId> items;
  if (catalog) {
    if (const auto outlines = catalog->second.get_reference("Outlines")) {
      items = outline_items(document, *outlines);
    }
  }
  collect_links(document, remaining, items);

  // The keys are string literals, so the views stay valid for the whole run. One object can appear
  // twice, once for /Dest and once for /A.
  std::vector<std::pair<cos::ObjectId, std::string_view>> removals;
  for (const cos::ObjectId id : items) {
    const cos::ObjectPtr object = document.get_object(id.number, id.generation);
    const cos::Dictionary* dict = dictionary_of(*object);
    if (dict == nullptr) continue;
    if (leads_to_deleted_page(document, dict->get("Dest"), deleted, removed))
      removals.emplace_back(id, "Dest");
    // Checked apart from /Dest, as an item may carry both. An action of another kind, such as one
    // that opens a web address, stays.
    if (const cos::Object* action = dict->get("A")) {
      const cos::ObjectPtr resolved = document.resolve(*action);
      const cos::Dictionary* action_dict = dictionary_of(*resolved);
      if (action_dict != nullptr && is_goto_action(*action_dict) &&
          leads_to_deleted_page(document, action_dict->get("D"), deleted, removed)) {
        removals.emplace_back(id, "A");
      }
    }
  }

  if (catalog) {
    if (const cos::Object* open = catalog->second.get("OpenAction")) {
      const cos::ObjectPtr resolved = document.resolve(*open);
      bool dead = false;
      // A dictionary is judged as an action and counts as dead only when it is a go-to action; an
      // array, name or string is judged as a destination itself.
      if (const cos::Dictionary* action = dictionary_of(*resolved)) {
        dead = is_goto_action(*action) && leads_to_deleted_page(document, action->get("D"), deleted, removed);
      } else {
        dead = leads_to_deleted_page(document, resolved.get(), deleted, removed);
      }
      if (dead) removals.emplace_back(catalog->first, "OpenAction");
    }
  }

  for (const auto& [id, key] : removals) {
    // Fetched for each removal, so when an item loses both /Dest and /A the second fetch starts
    // from the object stored by the first.
    auto object = editable_object(document, id);
    if (!object) return std::unexpected(object.error());
    dictionary_of(*object)->remove(key);
    if (auto stored = store_object(document, id, std::move(*object)); !stored) return stored;
  }
  return {};
}

}  // namespace vexa::organize
