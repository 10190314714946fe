/*
 * Deletes by rewriting the lists that mention a field or widget. The public deletes read the form
 * into a snapshot, pick the field there and, as a rule, pass it to remove_field_objects, which
 * clears page annotations, the parent's list and the calculation order, then climbs through
 * emptied ancestors. delete_widget goes its own way when the field keeps other widgets: it unlinks
 * one widget and then repairs the field's dictionary. The snapshot is not refreshed by these
 * writes, so steps that depend on an earlier write read the document again.
 */
#include "forms/author/delete.hpp"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "forms/fill/calc_order.hpp"
#include "forms/fields/field_dicts.hpp"
#include "forms/fields/field_values.hpp"
#include "forms/fields/form_pages.hpp"
#include "forms/messages.hpp"
#include "forms/fields/object_access.hpp"
#include "forms/writers.hpp"

namespace vexa::forms::author {
namespace {

using detail::dict_of;
using detail::follow;
using detail::object_at;

std::unexpected<FormError> object_error(cos::Error error) {
  return std::unexpected(FormError::object(std::move(error)));
}

// The /Parent of an object, when it is a dictionary holding a reference there.
std::optional<ObjRef> parent_of(const cos::Document& document, ObjRef object) {
  // An object that is missing or no dictionary ends up here as a null dictionary and counts as
  // having no parent.
  const cos::Dictionary* dict = dict_of(object_at(document, object));
  if (!dict) return std::nullopt;
  const std::optional<cos::ObjectId> parent = dict->get_reference("Parent");
  if (!parent) return std::nullopt;
  return ObjRef::of(*parent);
}

// The items of an array without the references to `object`; `dropped` tells
// whether there were any.
cos::Array without(const cos::Array& items, ObjRef object, bool& dropped) {
  cos::Array kept;
  kept.reserve(items.size());
  for (const cos::Object& item : items) {
    // A direct item yields an empty optional, which equals no id, so it is kept. Repeated
    // references all go: [5 0 R, 6 0 R, 5 0 R] without object 5 becomes [6 0 R].
    if (item.as_reference() == object.id()) {
      dropped = true;
    } else {
      kept.push_back(item);
    }
  }
  return kept;
}

// Whether the array under `key` (followed once) holds a reference to the object.
bool lists(const cos::Document& document, const cos::Dictionary& dict, std::string_view key, ObjRef object) {
  // The value found may live inside the object that holder owns, so holder has to stay in scope as
  // long as the pointer is used.
  cos::ObjectPtr holder;
  const cos::Object* value = detail::follow_key(document, dict, key, holder);
  const cos::Array* items = value ? value->as_array() : nullptr;
  return items && std::ranges::any_of(*items, [&](const cos::Object& item) { return item.as_reference() == object.id(); });
}

// Whether the node's /Kids resolves to an array with no items.
bool has_no_children(const cos::Document& document, const cos::Dictionary& node) {
  cos::ObjectPtr holder;
  const cos::Object* kids = detail::follow_key(document, node, "Kids", holder);
  const cos::Array* items = kids ? kids->as_array() : nullptr;
  // A missing /Kids gives false, not true. Otherwise an ordinary terminal field, which has no
  // /Kids, would pass for an emptied node and be removed.
  return items && items->empty();
}

// Gives a pointer into form.fields, so the form must outlive it. When several fields share the
// name the first one wins; null means there is none.
const Field* field_named(const Form& form, std::string_view name) {
  const auto found = std::ranges::find(form.fields, name, &Field::name);
  return found == form.fields.end() ? nullptr : &*found;
}

}  // namespace

// Works in two stages: the page layout narrows the search to pages that list one of the objects,
// then the page's current /Annots is read from the document and filtered.
std::expected<void, FormError> remove_from_annots(cos::Document& document, const RefSet& objects) {
  if (objects.empty()) return {};
  // Only the pages whose /Annots list one of the objects are read and
  // written; the kept page list tells which they are.
  const std::shared_ptr<const FormPages> layout = form_pages(document);
  // The shared pointer keeps this list alive for the whole loop, even though the writes below
  // change the document it was made from.
  for (const auto& [index, entry] : layout->annotated) {
    if (std::ranges::none_of(entry->items,
                             [&](const PageAnnot& annot) { return objects.contains(annot.ref); }))
      continue;
    const ObjRef page = layout->pages()[index];
    const cos::ObjectPtr page_object = object_at(document, page);
    const cos::Dictionary* dict = dict_of(page_object);
    if (!dict) continue;
    const cos::Object* annots = dict->get("Annots");
    if (!annots) continue;
    cos::ObjectPtr holder;
    const cos::Object* resolved = follow(document, annots, holder);
    const cos::Array* items = resolved ? resolved->as_array() : nullptr;
    if (!items) continue;
    cos::Array kept;
    kept.reserve(items->size());
    for (const cos::Object& item : *items) {
      const std::optional<cos::ObjectId> id = item.as_reference();
      // An annotation written directly in the array has no id to compare and is kept.
      if (!id || !objects.contains(ObjRef::of(*id))) kept.push_back(item);
    }
    // Equal sizes mean nothing was dropped, so nothing is written. This also covers two pages
    // sharing one array object: the first page rewrites it, and the second then finds the
    // references gone.
    if (kept.size() == items->size()) continue;
    if (const std::optional<cos::ObjectId> array_id = annots->as_reference()) {
      // The array lives in an object of its own: only that object changes.
      set_object(document, array_id->number, array_id->generation, cos::Object::array(std::move(kept)));
      continue;
    }
    if (auto stored = store_annots(document, page, std::move(kept)); !stored) return object_error(stored.error());
  }
  return {};
}

// Tries the parent's /Kids first and the form's /Fields second, and changes at most one of them.
// An object listed in neither place counts as success, so callers can unlink without checking
// first.
std::expected<void, FormError> unlink_field(cos::Document& document, ObjRef object) {
  if (const std::optional<ObjRef> parent = parent_of(document, object)) {
    // A parent that does not list the object in its /Kids array is left
    // alone (an empty /Kids would make it look like a node whose last child
    // went), and the object is taken from the top of the tree instead,
    // where a damaged file may list it.
    const cos::ObjectPtr parent_object = object_at(document, *parent);
    const cos::Dictionary* parent_dict = dict_of(parent_object);
    if (parent_dict && lists(document, *parent_dict, "Kids", object)) {
      auto removed = remove_child_reference(object, document, parent->num, parent->generation, "Kids");
      if (!removed) return object_error(removed.error());
      return {};
    }
  }

  const std::optional<cos::ObjectId> root = document.trailer.get_reference("Root");
  if (!root) return std::unexpected(FormError::no_fields());
  const cos::ObjectPtr catalog_holder = document.get_object(root->number, root->generation);
  const cos::Dictionary* catalog = dict_of(catalog_holder);
  const cos::Object* form_value = catalog ? catalog->get("AcroForm") : nullptr;
  // Without an /AcroForm there is no field list that could hold the object, so there is nothing to
  // do.
  if (!form_value) return {};
  // A form dictionary in an object of its own can be edited by its object number. A direct one has
  // no number, so it is changed below as a copy and stored back through the catalog.
  if (const std::optional<cos::ObjectId> form_id = form_value->as_reference()) {
    const cos::ObjectPtr form_object = document.get_object(form_id->number, form_id->generation);
    const cos::Dictionary* form = dict_of(form_object);
    if (!form || !lists(document, *form, "Fields", object)) return {};
    auto removed = remove_child_reference(object, document, form_id->number, form_id->generation, "Fields");
    if (!removed) return object_error(removed.error());
    return {};
  }
  const cos::Dictionary* direct = form_value->as_dictionary();
  if (!direct) return {};
  // The edit is made on a copy because direct points into the catalog object, which stays as it is
  // until store_acroform succeeds.
  cos::Dictionary form = *direct;
  cos::ObjectPtr holder;
  const cos::Object* fields = detail::follow_key(document, form, "Fields", holder);
  bool dropped = false;
  cos::Array kept;
  if (const cos::Array* items = fields ? fields->as_array() : nullptr) kept = without(*items, object, dropped);
  // Also the way out when /Fields is missing or no array: kept is then empty, and storing it would
  // write a list that was not there.
  if (!dropped) return {};
  // The filtered list goes in as a direct array, even if /Fields was a reference before.
  dict_set(form, "Fields", cos::Object::array(std::move(kept)));
  auto stored = store_acroform(document, root->number, root->generation, form);
  if (!stored) return object_error(stored.error());
  return {};
}

// Climbs from the given node while nodes are empty. With A holding only B, and B holding only a
// deleted field, B is found empty and unlinked from A, which empties A, so A goes too. Had A
// another child, the climb would stop there and A would stay.
std::expected<void, FormError> remove_emptied_ancestors(cos::Document& document, ObjRef ancestor) {
  RefSet removed;
  // The set answers whether a node was seen and serves the page walk; the vector keeps the
  // climbing order, child before parent, for the calculation order pass.
  std::vector<ObjRef> order;
  std::optional<ObjRef> next = ancestor;
  // A damaged file may have /Parent links that form a ring. Unlinked nodes keep their empty /Kids,
  // so without the check against removed the loop would go round until the limit.
  while (next && removed.size() < kMaxRemovedAncestors && !removed.contains(*next)) {
    const ObjRef node = *next;
    const cos::ObjectPtr object = object_at(document, node);
    const cos::Dictionary* dict = dict_of(object);
    // Emptiness is judged from the document as it now stands, so the child must already be
    // unlinked when its parent is looked at.
    if (!dict || !has_no_children(document, *dict)) break;
    // Clearing next first makes a node without a /Parent reference end the loop after its own
    // removal.
    next.reset();
    if (const std::optional<cos::ObjectId> parent = dict->get_reference("Parent")) next = ObjRef::of(*parent);
    removed.insert(node);
    order.push_back(node);
    if (auto unlinked = unlink_field(document, node); !unlinked) return unlinked;
  }
  if (removed.empty()) return {};
  // An empty node is rarely a page annotation as well; one walk over the
  // pages serves every node removed.
  if (auto taken = remove_from_annots(document, removed); !taken) return taken;
  for (const ObjRef node : order) {
    if (auto out = calc_order::remove_ref(document, node.num, node.generation); !out) return out;
  }
  return {};
}

// Uses the field's object and widget references from the snapshot. For a field that is its own
// widget both are the same object, which then leaves the page and the field tree in turn.
std::expected<void, FormError> remove_field_objects(cos::Document& document, const Field& field) {
  RefSet widgets;
  for (const Widget& widget : field.widgets) widgets.insert(widget.object);
  if (auto taken = remove_from_annots(document, widgets); !taken) return taken;
  const std::optional<ObjRef> parent = parent_of(document, field.object);
  if (auto unlinked = unlink_field(document, field.object); !unlinked) return unlinked;
  if (auto out = calc_order::remove_ref(document, field.object.num, field.object.generation); !out) return out;
  // Has to follow unlink_field: until the field has left its parent's /Kids, the parent does not
  // look empty and would be kept.
  if (parent) return remove_emptied_ancestors(document, *parent);
  return {};
}

// The found field points into the local form, which therefore has to live until the removal
// returns.
std::expected<void, FormError> delete_field(cos::Document& document, std::string_view name) {
  const Form form = read_form(document);
  const Field* field = field_named(form, name);
  if (!field) return std::unexpected(FormError::no_such_field(quoted(name)));
  return remove_field_objects(document, *field);
}

// Matching by object reaches a field that delete_field cannot when an earlier field has the same
// name.
std::expected<void, FormError> delete_field_by_ref(cos::Document& document, ObjRef object) {
  const Form form = read_form(document);
  const auto found = std::ranges::find(form.fields, object, &Field::object);
  if (found == form.fields.end()) return std::unexpected(FormError::no_such_field(object));
  return remove_field_objects(document, *found);
}

std::expected<void, FormError> delete_widget(cos::Document& document, std::string_view name,
                                             std::uint64_t position) {
  const Form form = read_form(document);
  const Field* found = field_named(form, name);
  if (!found) return std::unexpected(FormError::no_such_field(quoted(name)));
  const Field& field = *found;
  if (position >= field.widgets.size()) {
    // Positions count from 0 but the message counts from 1: position 2 in a field of two widgets
    // is reported as widget 3.
    return std::unexpected(FormError::invalid(msg::has_no_widget(name, position + 1)));
  }
  const Widget& widget = field.widgets[position];
  // Taking the only widget would leave a field with nothing on any page, and a widget that is the
  // field's own dictionary cannot be unlinked without the field. Past this line the field has
  // another widget and an object separate from this one.
  if (field.widgets.size() < 2 || widget.object == field.object) return remove_field_objects(document, field);

  // What the field keeps of the widget is decided from the form as read,
  // before anything changes.
  const std::size_t count = field.widgets.size();
  const bool button = field.kind == FieldKind::CheckBox || field.kind == FieldKind::Radio;
  // Only for check boxes and radio buttons with one option per widget does an option's index match
  // a widget's position. In a choice field the options are the choices and must stay.
  const bool per_widget_options = button && field.options.size() == count;
  const auto state_elsewhere = [&](std::string_view state) {
    for (std::size_t i = 0; i < count; ++i) {
      if (i != position && field.widgets[i].on_state == state) return true;
    }
    return false;
  };
  const std::optional<std::string>& state = widget.on_state;
  // The value is reset only if no remaining widget can show it. With states A, B, B and value B,
  // deleting position 1 keeps the value because position 2 still has B; with value A, deleting
  // position 0 resets it.
  const bool reset_value =
      state && std::ranges::find(field.values, *state) != field.values.end() && !state_elsewhere(*state);

  if (auto taken = remove_from_annots(document, RefSet{widget.object}); !taken) return taken;
  if (auto unlinked = unlink_field(document, widget.object); !unlinked) return unlinked;
  if (auto out = calc_order::remove_ref(document, widget.object.num, widget.object.generation); !out) return out;

  // Read after unlink_field, which may just have rewritten this object's /Kids. Storing a
  // dictionary copied before that would bring the widget's reference back.
  const cos::ObjectPtr object = object_at(document, field.object);
  cos::Dictionary dict = object_dictionary(object).value_or(cos::Dictionary());
  bool changed = false;
  {
    cos::ObjectPtr holder;
    const cos::Object* kids = detail::follow_key(document, dict, "Kids", holder);
    if (const cos::Array* items = kids ? kids->as_array() : nullptr) {
      bool dropped = false;
      // Catches a reference that unlink_field left here, as when the widget's /Parent does not
      // lead to this field. If it is already gone, dropped stays false and /Kids is not touched.
      cos::Array kept = without(*items, widget.object, dropped);
      if (dropped) {
        dict_set(dict, "Kids", cos::Object::array(std::move(kept)));
        changed = true;
      }
    }
  }
  if (per_widget_options) {
    cos::ObjectPtr holder;
    const cos::Object* opt = detail::follow_key(document, dict, "Opt", holder);
    // The stored array is measured again, since the check above used the options as read. Equal
    // length keeps the erase in range and the rest aligned: [a b c] without position 1 becomes [a
    // c], matching the two widgets left.
    if (const cos::Array* items = opt ? opt->as_array() : nullptr; items && items->size() == count) {
      cos::Array kept = *items;
      kept.erase(kept.begin() + static_cast<std::ptrdiff_t>(position));
      dict_set(dict, "Opt", cos::Object::array(std::move(kept)));
      changed = true;
    }
  }
  // A /V is replaced but not added: if this dictionary has none, it stays without. /Off is the PDF
  // state name for a button that is not selected.
  if (reset_value && dict.contains("V")) {
    dict_set(dict, "V", cos::Object::name("Off"));
    changed = true;
  }
  // The widget list still includes the removed widget, so position is passed along to tell it from
  // those that stay.
  if (state && default_state_orphaned(document, dict, field.widgets, position, *state)) {
    dict_set(dict, "DV", cos::Object::name("Off"));
    changed = true;
  }
  if (!changed) return {};
  // Cloning keeps the object's own form: a stream gets the new dictionary and keeps its data, and
  // anything else is replaced by a plain dictionary.
  cos::Object stored = object->clone();
  if (cos::Stream* stream = stored.as_stream()) {
    stream->dict = std::move(dict);
  } else {
    stored = cos::Object::dictionary(std::move(dict));
  }
  set_object(document, field.object.num, field.object.generation, std::move(stored));
  return {};
}

}  // namespace vexa::forms::author
