// The form fields that come with imported widgets: splitting a merged
// field/widget dictionary, adding kids to fields, giving imported fields
// whose names are taken in the target new names, and listing the imported
// root fields in the target's /AcroForm.
#include <fmt/format.h>

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "organize/catalog.hpp"
#include "organize/import/import.hpp"
#include "organize/page_list.hpp"

namespace vexa::organize::import {

namespace {

// Field trees are walked from depth 0 to this depth; deeper nodes are cut.
constexpr std::uint32_t kMaxFieldDepth = 32;
// At most this many /Parent steps lead from a widget to its root field.
constexpr std::uint32_t kMaxParentSteps = 32;

// Entries of a merged field/widget that belong to the widget annotation.
constexpr std::array<std::string_view, 25> kWidgetKeys = {"A",
                                                          "C",
                                                          "F",
                                                          "H",
                                                          "M",
                                                          "P",
                                                          "R",
                                                          "AP",
                                                          "AS",
                                                          "MK",
                                                          "BS",
                                                          "CA",
                                                          "NM",
                                                          "OC",
                                                          "BM",
                                                          "AF",
                                                          "Type",
                                                          "Rect",
                                                          "Tabs",
                                                          "Lang",
                                                          "Border",
                                                          "Subtype",
                                                          "Contents",
                                                          "StructParent",
                                                          "StructParents"};

// Triggers of an /AA dictionary that belong to the widget annotation.
constexpr std::array<std::string_view, 10> kWidgetTriggers = {"E",  "X",  "D",  "U",  "Fo",
                                                              "Bl", "PO", "PV", "PI", "PC"};

// Compares whole keys exactly, case included, so "D" does not match "Dest". The size is a template
// parameter because the two tables it serves, widget keys and widget triggers, differ in length.
template <std::size_t N>
bool listed(const std::array<std::string_view, N>& keys, std::string_view key) {
  for (std::string_view k : keys) {
    if (k == key) return true;
  }
  return false;
}

using NameSet = std::unordered_set<std::string>;
using IdSet = std::unordered_set<cos::ObjectId, cos::ObjectIdHash>;

// The decoded /T of a field; empty when missing, not a string or empty.
std::string partial_name(const cos::Document& document, const cos::Dictionary& field) {
  const cos::Object* value = field.get("T");
  if (value == nullptr) return {};
  // /T may be a reference to a string elsewhere in the document, so it is resolved before its kind
  // is tested.
  const cos::ObjectPtr resolved = document.resolve(*value);
  const cos::StringValue* text = resolved->as_string();
  if (text == nullptr || text->bytes.empty()) return {};
  return cos::decode_text_string(text->bytes);
}

// The references of a field's /Kids array (resolved), in order.
std::vector<cos::ObjectId> kid_references(const cos::Document& document, const cos::Dictionary& field) {
  std::vector<cos::ObjectId> kids;
  const cos::Object* value = field.get("Kids");
  if (value == nullptr) return kids;
  const cos::ObjectPtr resolved = document.resolve(*value);
  if (const cos::Array* items = resolved->as_array()) {
    for (const cos::Object& item : *items) {
      // Items that are not references are skipped: the tree walks track and rename nodes by object
      // id, which a direct value lacks. Repeated references are kept here, and the walks' visited
      // sets drop them.
      if (auto ref = item.as_reference()) kids.push_back(*ref);
    }
  }
  return kids;
}

// Adds the fully qualified names of the field tree under `id` to `names`.
// Each node is visited once across all calls that share `visited`.
void collect_field_names(const cos::Document& document, cos::ObjectId id, const std::string& parent,
                         std::uint32_t depth, IdSet& visited, NameSet& names) {
  // The visited test ends cycles in /Kids and the depth test bounds the recursion. A node cut for
  // its depth is not marked, so it can still be read if a shorter path reaches it later.
  if (depth > kMaxFieldDepth || visited.contains(id)) return;
  visited.insert(id);
  const cos::ObjectPtr node = document.get_object(id.number, id.generation);
  const cos::Dictionary* field = node->as_dictionary();
  if (field == nullptr) return;
  const std::string partial = partial_name(document, *field);
  // A node without a name of its own, such as a bare widget under its field, stands for its parent
  // and hands the parent's name on. With root "order", kid "total" and an unnamed widget below it,
  // the set gains "order" and "order.total", and the widget adds nothing.
  const std::string name = partial.empty() ? parent : join_field_name(parent, partial);
  if (!partial.empty()) names.insert(name);
  for (cos::ObjectId kid : kid_references(document, *field)) {
    collect_field_names(document, kid, name, depth + 1, visited, names);
  }
}

// One field to be given a new partial name.
struct RenameRecord {
  // The new last part of the name, the text that goes into /T.
  std::string partial;
  // The full name that clashed. It is built on the new names of the ancestors: when two kids "b"
  // sit under a root renamed to "a-1", the second has "a-1.b" here, "b-1" as its partial name and
  // "a-1.b-1" as its new full name.
  std::string before;
  cos::ObjectId id;
  std::string after;
};

// State of one renaming pass. The taken names and counters are borrowed, so what the walk adds to
// them outlives it. The document is read and never written during the walk; the changes gather in
// the records and are applied afterwards.
struct RenameWalk {
  const cos::Document& document;
  NameSet& taken;
  // Fully qualified name to the next suffix number to try for it.
  std::unordered_map<std::string, std::uint32_t>& counters;
  IdSet visited;
  std::vector<RenameRecord> records;
};

// Stays at the largest value, since wrapping to 0 would restart the search at suffixes that were
// tried long ago.
std::uint32_t saturating_next(std::uint32_t n) {
  return n == std::numeric_limits<std::uint32_t>::max() ? n : n + 1;
}

// Gives every node of the tree under `id` whose full name is taken a new
// "{partial}-{n}" name; the names met join the taken set.
void rename_field_tree(RenameWalk& walk, cos::ObjectId id, const std::string& parent, std::uint32_t depth) {
  if (depth > kMaxFieldDepth || walk.visited.contains(id)) return;
  walk.visited.insert(id);
  const cos::ObjectPtr node = walk.document.get_object(id.number, id.generation);
  const cos::Dictionary* field = node->as_dictionary();
  if (field == nullptr) return;
  const std::string partial = partial_name(walk.document, *field);
  std::string name = parent;
  // An unnamed node cannot clash: it keeps the parent's name and its kids are checked directly
  // under that.
  if (!partial.empty()) {
    name = join_field_name(parent, partial);
    if (!walk.taken.contains(name)) {
      // A free name is claimed at once, so a later node of the same import with the same full name
      // is the one that gets a suffix.
      walk.taken.insert(name);
    } else {
      // The suffix goes on the last part, while the test and the counter use full names. With
      // "a.total" and "a.total-1" taken, n starts at 1, moves to 2, and the field becomes
      // "a.total-2". The counter for "a.total" is then 3, so the next clash starts there and does
      // not retry 1 and 2.
      const auto counter = walk.counters.find(name);
      std::uint32_t n = counter == walk.counters.end() ? 1 : counter->second;
      std::string renamed = fmt::format("{}-{}", partial, n);
      std::string full = join_field_name(parent, renamed);
      // The taken set is finite, so a free suffix comes before the counter
      // saturates; at the top it stays rather than wrapping round.
      while (walk.taken.contains(full) && n != std::numeric_limits<std::uint32_t>::max()) {
        ++n;
        renamed = fmt::format("{}-{}", partial, n);
        full = join_field_name(parent, renamed);
      }
      walk.counters[name] = saturating_next(n);
      walk.taken.insert(full);
      walk.records.push_back(RenameRecord{std::move(renamed), name, id, full});
      // The kids are named below the new name. Once "a" has become "a-1", its kid "b" is tested as
      // "a-1.b", which is usually free, so the kid can keep its /T.
      name = std::move(full);
    }
  }
  for (cos::ObjectId kid : kid_references(walk.document, *field)) {
    rename_field_tree(walk, kid, name, depth + 1);
  }
}

// The root fields the target's /AcroForm lists.
std::vector<cos::ObjectId> form_root_fields(const cos::Document& target) {
  // A catalog that cannot be read gives an empty list here, not an error, as does a missing form
  // or a /Fields that is not an array.
  std::vector<cos::ObjectId> roots;
  auto catalog = catalog_copy(target);
  if (!catalog) return roots;
  const cos::Object* form_value = catalog->second.get("AcroForm");
  const auto form = form_value ? target.resolve_dictionary(*form_value) : std::nullopt;
  const cos::Object* fields = form ? form->get("Fields") : nullptr;
  if (fields == nullptr) return roots;
  const cos::ObjectPtr resolved = target.resolve(*fields);
  if (const cos::Array* items = resolved->as_array()) {
    for (const cos::Object& item : *items) {
      if (auto ref = item.as_reference()) roots.push_back(*ref);
    }
  }
  return roots;
}

// The root field of every widget on the pages, in page order.
std::vector<cos::ObjectId> widget_root_fields(const cos::Document& target,
                                              std::span<const cos::ObjectId> pages) {
  // Finds fields through their widgets, including those that /AcroForm does not list. A field with
  // several widgets appears once for each of them, so callers need a visited set or must accept
  // repeats.
  std::vector<cos::ObjectId> roots;
  for (const cos::ObjectId page : pages) {
    const cos::ObjectPtr page_object = target.get_object(page.number, page.generation);
    const cos::Dictionary* page_dict = dictionary_of(*page_object);
    if (page_dict == nullptr) continue;
    const cos::Object* annots = page_dict->get("Annots");
    if (annots == nullptr) continue;
    const cos::ObjectPtr resolved = target.resolve(*annots);
    const cos::Array* items = resolved->as_array();
    if (items == nullptr) continue;
    for (const cos::Object& item : *items) {
      const auto ref = item.as_reference();
      if (!ref) continue;
      const cos::ObjectPtr annotation = target.get_object(ref->number, ref->generation);
      const cos::Dictionary* widget = annotation->as_dictionary();
      const cos::Object* subtype = widget != nullptr ? widget->get("Subtype") : nullptr;
      if (subtype == nullptr || !subtype->is_name("Widget")) continue;
      cos::ObjectId node = *ref;
      // Climbs from the widget to the topmost field. A merged field/widget without /Parent is its
      // own root. A node that names itself as parent stops the climb at once, and a longer cycle
      // stops it at the step limit, with the node reached then taken as the root.
      for (std::uint32_t step = 0; step < kMaxParentSteps; ++step) {
        const cos::ObjectPtr value = target.get_object(node.number, node.generation);
        const cos::Dictionary* dict = value->as_dictionary();
        if (dict == nullptr) break;
        const auto parent = dict->get_reference("Parent");
        if (!parent || *parent == node) break;
        node = *parent;
      }
      roots.push_back(node);
    }
  }
  return roots;
}

}  // namespace

// An empty side adds no dot: "order" and "total" give "order.total", while an empty parent and
// "total" give "total".
std::string join_field_name(std::string_view parent, std::string_view partial) {
  if (parent.empty()) return std::string(partial);
  if (partial.empty()) return std::string(parent);
  return fmt::format("{}.{}", parent, partial);
}

// Sorts each entry into one of the two halves. Keys not listed as widget keys, unknown ones and
// /Kids and /Parent included, go to the field. The halves are not linked to each other here, and
// the source entries stay unchanged.
std::pair<cos::Dictionary, cos::Dictionary> split_field_widget(const cos::Document& document,
                                                               const cos::Dictionary& entries) {
  cos::Dictionary field;
  cos::Dictionary widget;
  for (const auto& entry : entries.entries()) {
    if (entry.key == "AA") {
      const cos::ObjectPtr actions = document.resolve(entry.value);
      const cos::Dictionary* triggers = actions->as_dictionary();
      // An /AA that does not resolve to a dictionary cannot be divided, so it goes to the field as
      // it stands.
      if (triggers == nullptr) {
        field.set(entry.key, entry.value.clone());
        continue;
      }
      // /AA is the one entry that may end up in both halves. With the triggers K and Fo, the
      // field's /AA holds K and the widget's holds Fo. A half left without triggers gets no /AA.
      cos::Dictionary field_actions;
      cos::Dictionary widget_actions;
      for (const auto& trigger : triggers->entries()) {
        (listed(kWidgetTriggers, trigger.key) ? widget_actions : field_actions)
            .set(trigger.key, trigger.value.clone());
      }
      if (!field_actions.empty()) field.set("AA", cos::Object::dictionary(std::move(field_actions)));
      if (!widget_actions.empty()) widget.set("AA", cos::Object::dictionary(std::move(widget_actions)));
      continue;
    }
    (listed(kWidgetKeys, entry.key) ? widget : field).set(entry.key, entry.value.clone());
  }
  return {std::move(field), std::move(widget)};
}

std::expected<void, Error> add_field_kid(cos::Document& target, cos::ObjectId parent,
                                         std::uint32_t kid_number) {
  // The reference is written with generation 0, so the kid must be an object of generation 0.
  // Nothing checks whether it is listed already: adding the same kid twice lists it twice.
  const cos::Object kid = cos::Object::reference(kid_number, 0);
  const cos::ObjectPtr current = target.get_object(parent.number, parent.generation);
  if (const cos::Dictionary* dict = current->as_dictionary()) {
    if (auto kids_id = dict->get_reference("Kids")) {
      // A shared /Kids array is changed where it lives; the parent stays.
      const cos::ObjectPtr kids = target.get_object(kids_id->number, kids_id->generation);
      cos::Array items;
      // When the reference does not lead to an array, the object it names is replaced by an array
      // holding just the new kid.
      if (const cos::Array* existing = kids->as_array()) items = *existing;
      items.push_back(kid);
      target.set_object(kids_id->number, kids_id->generation, cos::Object::array(std::move(items)));
      return {};
    }
  }
  // The object read from the document is const, so the change is made on a copy that is stored
  // back at the end. This path serves a /Kids held directly in the parent and a parent that has
  // none yet.
  cos::Object changed = *current;
  cos::Dictionary* dict = changed.as_dictionary();
  if (dict == nullptr) return std::unexpected(not_dictionary(parent));
  cos::Object* kids = dict->get("Kids");
  if (kids != nullptr && kids->as_array() != nullptr) {
    kids->as_array()->push_back(kid);
  } else {
    // Also replaces a direct /Kids that is not an array.
    dict->set("Kids", cos::Object::array({kid}));
  }
  return store_object(target, parent, std::move(changed));
}

// Gathers names from two sources, the fields the form lists and the root fields of widgets on the
// pages. Both share one visited set, so a tree reached both ways is read once. The page list is
// read first, so its failure leaves the names untouched.
std::expected<void, Error> add_field_names(const cos::Document& target, FieldNames& names) {
  auto listed_pages = pages(target);
  if (!listed_pages) return std::unexpected(listed_pages.error());
  std::vector<cos::ObjectId> page_ids;
  page_ids.reserve(listed_pages->size());
  for (const PageRef& page : *listed_pages) page_ids.push_back(page.id);

  for (cos::ObjectId root : form_root_fields(target)) {
    collect_field_names(target, root, {}, 0, names.visited, names.taken);
  }
  add_widget_field_names(target, page_ids, names);
  return {};
}

// Reads just the pages given, without the page list or the form, and adds to the names already
// gathered.
void add_widget_field_names(const cos::Document& target, std::span<const cos::ObjectId> pages,
                            FieldNames& names) {
  for (cos::ObjectId root : widget_root_fields(target, pages)) {
    collect_field_names(target, root, {}, 0, names.visited, names.taken);
  }
}

// Call this before the new roots can be reached from the target's form or pages. Their own names
// would otherwise be gathered as taken, and they would be given suffixes for clashing with
// themselves.
std::expected<std::vector<FieldRename>, Error> rename_clashing_fields(
    cos::Document& target, std::span<const cos::ObjectId> new_roots) {
  FieldNames names;
  if (auto added = add_field_names(target, names); !added) return std::unexpected(added.error());
  return rename_clashing_fields(target, new_roots, names);
}

std::expected<std::vector<FieldRename>, Error> rename_clashing_fields(cos::Document& target,
                                                                      std::span<const cos::ObjectId> new_roots,
                                                                      FieldNames& names) {
  // One visited set serves every imported tree, so a root listed twice, or
  // a node that two trees share, is renamed once and not again against its
  // own new name.
  RenameWalk walk{target, names.taken, names.counters, {}, {}};
  // The order of the roots decides who keeps a name: of two new roots called "total", with that
  // name free in the target, the first keeps it and the second becomes "total-1".
  for (cos::ObjectId root : new_roots) rename_field_tree(walk, root, {}, 0);
  // The imported trees were read with their new names in mind; later
  // imports need not read them again.
  names.visited.insert(walk.visited.begin(), walk.visited.end());

  // Writing starts after all trees are walked, so the walk sees the original /T values throughout.
  // An error below ends the loop, and the fields stored before it keep their new names.
  std::vector<FieldRename> renames;
  renames.reserve(walk.records.size());
  for (RenameRecord& record : walk.records) {
    if (!target.has_object(record.id.number, record.id.generation)) {
      return std::unexpected(Error::cos(cos::Error::missing(record.id.number)));
    }
    cos::Object field = *target.get_object(record.id.number, record.id.generation);
    cos::Dictionary* dict = field.as_dictionary();
    if (dict == nullptr) return std::unexpected(not_dictionary(record.id));
    // Just the last part is written, because a field's full name follows from the /T values on the
    // path down from its root.
    dict->set("T", cos::Object::string(cos::encode_text_string(record.partial)));
    if (auto stored = store_object(target, record.id, std::move(field)); !stored) {
      return std::unexpected(stored.error());
    }
    renames.push_back(FieldRename{std::move(record.before), std::move(record.after)});
  }
  return renames;
}

// Adding ids that are listed already does not list them again. With no ids it returns before
// anything is touched, so a document without a form does not gain an empty one.
std::expected<void, Error> add_root_fields(cos::Document& target, std::span<const cos::ObjectId> ids) {
  if (ids.empty()) return {};
  auto catalog = catalog_copy(target);
  if (!catalog) return std::unexpected(catalog.error());
  auto& [catalog_id, catalog_dict] = *catalog;

  // The form may be an object of its own, a dictionary inside the catalog, or absent. The id is
  // kept in the first case alone, and it decides below how the result is stored.
  cos::Dictionary form;
  std::optional<cos::ObjectId> form_id;
  if (const cos::Object* value = catalog_dict.get("AcroForm")) {
    if (auto ref = value->as_reference()) {
      form_id = *ref;
      const cos::ObjectPtr object = target.get_object(ref->number, ref->generation);
      if (const cos::Dictionary* dict = object->as_dictionary()) form = *dict;
    } else if (const cos::Dictionary* dict = value->as_dictionary()) {
      form = *dict;
    }
  }

  // Starts from a copy of the present list, so its order and any items that are not references
  // survive. The list is written back as a direct array in the form, even if it was an indirect
  // object before.
  cos::Array fields;
  if (const cos::Object* value = form.get("Fields")) {
    const cos::ObjectPtr resolved = target.resolve(*value);
    if (const cos::Array* items = resolved->as_array()) fields = *items;
  }
  IdSet listed_ids;
  for (const cos::Object& item : fields) {
    if (auto ref = item.as_reference()) listed_ids.insert(*ref);
  }
  for (cos::ObjectId id : ids) {
    // The insert fails both for ids the form had and for repeats among the new ones: a list of 5
    // and 7 given 7, 9 and 9 becomes 5, 7, 9.
    if (listed_ids.insert(id).second) fields.push_back(cos::Object::reference(id));
  }
  form.set("Fields", cos::Object::array(std::move(fields)));

  // A form with its own object is replaced under the same number, so the catalog's reference stays
  // valid and the catalog need not change.
  if (form_id) {
    target.set_object(form_id->number, form_id->generation, cos::Object::dictionary(std::move(form)));
    return {};
  }
  // A form that was direct or absent becomes a new object, and the catalog is then changed to
  // refer to it. The object has to be added first, since its number is what the catalog entry
  // holds.
  const cos::ObjectId new_form = target.add_object(cos::Object::dictionary(std::move(form)));
  auto catalog_object = editable_object(target, catalog_id);
  if (!catalog_object) return std::unexpected(catalog_object.error());
  dictionary_of(*catalog_object)->set("AcroForm", cos::Object::reference(new_form));
  return store_object(target, catalog_id, std::move(*catalog_object));
}

}  // namespace vexa::organize::import
