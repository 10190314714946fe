/*
 * Gives a form field separate widget objects and puts copies of its first widget on further pages.
 * place_widget_copies checks its input, has new_widget split a field that is merged with its
 * widget, copies the model widget once for each new page and then redraws the field. A widget is
 * tied in from several sides, by its own Parent, the field's Kids and the page's Annots, and these
 * have to stay in step.
 */
#include "forms/author/widgets.hpp"

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "forms/author/create.hpp"
#include "forms/author/redraw.hpp"
#include "forms/author/rename.hpp"
#include "forms/fields/field_dicts.hpp"
#include "forms/messages.hpp"
#include "forms/fields/object_access.hpp"
#include "forms/fields/read.hpp"
#include "forms/writers.hpp"

namespace vexa::forms::author {
namespace {

using detail::dict_of;
using detail::object_at;

// Enter, exit, mouse down and up; focus, blur and page open, close,
// visible and invisible.
bool is_widget_trigger(std::string_view key) {
  // The length picks the table and the match is exact, case included. Keys in neither table, such
  // as K, F, V and C for keystroke, format, validate and calculate, belong to the field.
  constexpr std::string_view kOneByte[] = {"D", "E", "U", "X"};
  constexpr std::string_view kTwoBytes[] = {"Fo", "Bl", "PO", "PC", "PV", "PI"};
  if (key.size() == 1) return std::ranges::find(kOneByte, key) != std::end(kOneByte);
  if (key.size() == 2) return std::ranges::find(kTwoBytes, key) != std::end(kTwoBytes);
  return false;
}

// Replaces every reference to `from` among the items by one to `to`; true
// when one was replaced.
bool switch_reference(cos::Array& items, ObjRef from, ObjRef to) {
  bool switched = false;
  for (cos::Object& item : items) {
    // An item that is no reference compares unequal and stays as it is.
    if (item.as_reference() == from.id()) {
      item = cos::Object::reference(to.id());
      switched = true;
    }
  }
  return switched;
}

// Lists `widget` where the page's /Annots listed the field object. An
// /Annots held in an array object is stored anew there; one that leads to
// anything but an array is left alone.
std::expected<void, FormError> switch_annotation(cos::Document& document, ObjRef page, ObjRef field,
                                                 ObjRef widget) {
  const cos::ObjectPtr page_object = object_at(document, page);
  const cos::Dictionary* dict = dict_of(page_object);
  const cos::Object* annots = dict ? dict->get("Annots") : nullptr;
  if (!annots) return {};
  if (const std::optional<cos::ObjectId> array_id = annots->as_reference()) {
    const cos::ObjectPtr array = document.get_object(array_id->number, array_id->generation);
    const cos::Array* items = array->as_array();
    if (!items) return {};
    // The change is made on a copy, and the array object is stored again only when the field was
    // listed in it.
    cos::Array changed = *items;
    if (switch_reference(changed, field, widget)) {
      set_object(document, array_id->number, array_id->generation, cos::Object::array(std::move(changed)));
    }
    return {};
  }
  const cos::Array* items = annots->as_array();
  if (!items) return {};
  cos::Array changed = *items;
  if (!switch_reference(changed, field, widget)) return {};
  auto stored = store_annots(document, page, std::move(changed));
  if (!stored) return std::unexpected(FormError::object(std::move(stored.error())));
  return {};
}

}  // namespace

// Sends each entry to one side: E, K and Fo give a widget part with E and Fo and a field part with
// K. A side without entries stays unset, so that no empty AA is written.
SplitTriggers split_triggers(const cos::Dictionary& aa) {
  cos::Dictionary widget;
  cos::Dictionary field;
  for (const auto& entry : aa.entries()) {
    dict_set(is_widget_trigger(entry.key) ? widget : field, entry.key, entry.value);
  }
  SplitTriggers out;
  if (!widget.empty()) out.widget = std::move(widget);
  if (!field.empty()) out.field = std::move(field);
  return out;
}

// Splits a merged field: the widget keys move into a new object and the field keeps the rest. Kids
// is overwritten with the new widget alone, so this is meant for a field whose widget is the field
// object itself.
std::expected<ObjRef, FormError> new_widget(cos::Document& document, const Field& field,
                                            std::optional<std::uint64_t> page) {
  const std::vector<ObjRef> pages = page_refs(document);
  // Taken before any edit, because the keys copied from it are removed from the field further
  // down.
  const cos::Dictionary before = object_dictionary(object_at(document, field.object)).value_or(cos::Dictionary());

  cos::Dictionary widget;
  for (const std::string_view key : widget_keys) {
    if (const cos::Object* value = before.get(key)) dict_set(widget, key, *value);
  }
  std::optional<SplitTriggers> triggers;
  // The AA may be a reference and is followed. If it leads to no dictionary, `triggers` stays
  // empty and the steps for AA are skipped.
  if (before.contains("AA")) {
    cos::ObjectPtr holder;
    if (const cos::Dictionary* aa = dict_of(detail::follow_key(document, before, "AA", holder))) {
      triggers = split_triggers(*aa);
      if (triggers->widget) dict_set(widget, "AA", cos::Object::dictionary(*triggers->widget));
    }
  }
  dict_set(widget, "Parent", cos::Object::reference(field.object.id()));
  // The object is added before the field is edited, since Kids needs its number. New objects have
  // generation 0.
  const ObjRef added{add_object(document, cos::Object::dictionary(std::move(widget))), 0};

  auto stored = edit_dictionary(document, field.object.num, field.object.generation, [&](cos::Dictionary& dict) {
    for (const std::string_view key : widget_keys) dict.remove(key);
    if (triggers) {
      if (triggers->field) {
        dict_set(dict, "AA", cos::Object::dictionary(std::move(*triggers->field)));
      } else {
        dict.remove("AA");
      }
    }
    dict_set(dict, "Kids", cos::Object::array({cos::Object::reference(added.id())}));
  });
  if (!stored) return std::unexpected(FormError::object(std::move(stored.error())));

  // Without a usable page there is no Annots to switch, and the new widget is returned all the
  // same.
  if (page && *page < pages.size()) {
    if (auto switched = switch_annotation(document, pages[*page], field.object, added); !switched) {
      return std::unexpected(switched.error());
    }
  }
  return added;
}

std::expected<std::uint64_t, FormError> place_widget_copies(cos::Document& document, std::string_view name,
                                                            std::span<const std::uint64_t> pages) {
  const Form form = read_form(document);
  const auto found = std::ranges::find(form.fields, name, &Field::name);
  if (found == form.fields.end()) return std::unexpected(FormError::no_such_field(quoted(name)));
  const Field& field = *found;
  if (field.widgets.empty()) return std::unexpected(FormError::invalid(msg::field_has_no_widget(name)));

  const std::vector<ObjRef> page_list = page_refs(document);
  // Checks the whole list before the first write, so one bad page leaves the document unchanged.
  // The message counts pages from 1.
  for (const std::uint64_t page : pages) {
    if (page >= page_list.size()) {
      return std::unexpected(FormError::invalid(msg::page_does_not_exist(page + 1)));
    }
  }
  // Starts with the pages that already show the field; a failed insert then drops these and
  // repeated requests alike. With a widget on page 0, the request [0 2 2 3] leaves 2 and 3.
  std::unordered_set<std::uint64_t> shown;
  for (const Widget& widget : field.widgets) {
    if (widget.page) shown.insert(*widget.page);
  }
  std::vector<std::uint64_t> fresh;
  for (const std::uint64_t page : pages) {
    if (shown.insert(page).second) fresh.push_back(page);
  }
  if (fresh.empty()) return 0;

  ObjRef model = field.widgets.front().object;
  // Copying a merged object would duplicate the field's own entries in each copy, so it is split
  // first and the new widget becomes the model.
  if (model == field.object) {
    auto split = new_widget(document, field, field.widgets.front().page);
    if (!split) return std::unexpected(split.error());
    model = *split;
  }
  const cos::Dictionary copied = object_dictionary(object_at(document, model)).value_or(cos::Dictionary());

  // Read after the split, so that the list includes the widget it made; `field` still shows the
  // state before.
  std::vector<cos::Object> kids = array_items(document, field.object, "Kids");
  kids.reserve(kids.size() + fresh.size());
  for (const std::uint64_t page : fresh) {
    cos::Dictionary copy = copied;
    dict_set(copy, "P", cos::Object::reference(page_list[page].id()));
    dict_set(copy, "Parent", cos::Object::reference(field.object.id()));
    // StructParent is the widget's own key in the structure parent tree, and two objects must not
    // share it.
    copy.remove("StructParent");
    const std::uint32_t number = add_object(document, cos::Object::dictionary(std::move(copy)));
    if (auto listed = append_to_annots(document, page_list[page], number); !listed) {
      return std::unexpected(listed.error());
    }
    kids.push_back(cos::Object::reference(number, 0));
  }
  cos::Array kid_array(std::make_move_iterator(kids.begin()), std::make_move_iterator(kids.end()));
  auto stored = edit_dictionary(document, field.object.num, field.object.generation, [&](cos::Dictionary& dict) {
    dict_set(dict, "Kids", cos::Object::array(std::move(kid_array)));
  });
  if (!stored) return std::unexpected(FormError::object(std::move(stored.error())));
  // Comes last, because the redraw finds the field by name and needs the finished Kids to reach
  // the copies.
  if (auto drawn = redraw_field(document, name); !drawn) return std::unexpected(drawn.error());
  // Counts the copies made; a widget split off from the field is not included.
  return fresh.size();
}

}  // namespace vexa::forms::author
