#include "forms/author/widgets.hpp"

#include <algorithm>
#include <utility>

#include "forms/field_dicts.hpp"
#include "forms/object_access.hpp"
#include "forms/read.hpp"
#include "forms/writers.hpp"

namespace vexa::forms::author {
namespace {

using detail::dict_of;
using detail::object_at;

// Enter, exit, mouse down and up; focus, blur and page open, close,
// visible and invisible.
bool is_widget_trigger(std::string_view key) {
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

std::expected<ObjRef, FormError> new_widget(cos::Document& document, const Field& field,
                                            std::optional<std::uint64_t> page) {
  const std::vector<ObjRef> pages = page_refs(document);
  const cos::Dictionary before = object_dictionary(object_at(document, field.object)).value_or(cos::Dictionary());

  cos::Dictionary widget;
  for (const std::string_view key : widget_keys) {
    if (const cos::Object* value = before.get(key)) dict_set(widget, key, *value);
  }
  std::optional<SplitTriggers> triggers;
  if (before.contains("AA")) {
    cos::ObjectPtr holder;
    if (const cos::Dictionary* aa = dict_of(detail::follow_key(document, before, "AA", holder))) {
      triggers = split_triggers(*aa);
      if (triggers->widget) dict_set(widget, "AA", cos::Object::dictionary(*triggers->widget));
    }
  }
  dict_set(widget, "Parent", cos::Object::reference(field.object.id()));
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

  if (page && *page < pages.size()) {
    if (auto switched = switch_annotation(document, pages[*page], field.object, added); !switched) {
      return std::unexpected(switched.error());
    }
  }
  return added;
}

}  // namespace vexa::forms::author
