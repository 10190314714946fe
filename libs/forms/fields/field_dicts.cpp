#include "forms/fields/field_dicts.hpp"

#include <utility>
#include <vector>

#include "forms/appearance/readers.hpp"
#include "forms/fields/object_access.hpp"

namespace vexa::forms {

cos::Object js_action_dict(std::string_view script) {
  cos::Dictionary action;
  dict_set(action, "S", cos::Object::name("JavaScript"));
  dict_set(action, "JS", cos::Object::string(cos::encode_text_string(script)));
  return cos::Object::dictionary(std::move(action));
}

cos::Object js_action_dict_2(std::string_view script) { return js_action_dict(script); }

ObjRef add_js_action(cos::Document& document, std::string_view script) {
  return {add_object(document, js_action_dict(script)), 0};
}

std::optional<cos::Dictionary> widget_aa(const cos::Document& document, std::uint32_t number,
                                         std::uint16_t generation) {
  const cos::ObjectPtr object = document.get_object(number, generation);
  const cos::Dictionary* dict = detail::dict_of(object);
  if (!dict) return std::nullopt;
  cos::ObjectPtr holder;
  const cos::Dictionary* aa = detail::dict_of(detail::follow_key(document, *dict, "AA", holder));
  if (!aa) return std::nullopt;
  return *aa;
}

std::optional<cos::Object> dict_aa(const cos::Dictionary& dict) {
  const cos::Object* value = dict.get("AA");
  return value ? std::optional<cos::Object>(*value) : std::nullopt;
}

std::optional<cos::Object> dict_da(const cos::Dictionary& dict) {
  const cos::Object* value = dict.get("DA");
  return value ? std::optional<cos::Object>(*value) : std::nullopt;
}

cos::ObjectPtr make_object(const cos::Document& document, const cos::Object& value) {
  return document.resolve(value);
}

std::optional<std::string> string_object_text(const cos::ObjectPtr& value) {
  return detail::string_text(value.get());
}

std::optional<cos::Dictionary> object_dictionary(const cos::ObjectPtr& value) {
  const cos::Dictionary* dict = detail::dict_of(value);
  if (!dict) return std::nullopt;
  return *dict;
}

double da_font_size(std::string_view da) { return appearance::parse_da(da).font_size; }

std::optional<std::string> mk_colour_text(const cos::Dictionary& dict, std::string_view key) {
  const cos::Object* value = dict.get(key);
  const cos::Array* items = value ? value->as_array() : nullptr;
  if (!items) return std::nullopt;
  std::vector<double> numbers;
  for (const cos::Object& item : *items) {
    if (auto n = item.as_number()) numbers.push_back(*n);
  }
  if (numbers.size() != 3) return std::nullopt;
  return appearance::fmt_number(numbers[0]) + " " + appearance::fmt_number(numbers[1]) + " " +
         appearance::fmt_number(numbers[2]);
}

WriteResult remove_child_reference(ObjRef child, cos::Document& document, std::uint32_t parent_number,
                                   std::uint16_t parent_generation, std::string_view key) {
  cos::Object copy = document.get_object(parent_number, parent_generation)->clone();
  cos::Dictionary* dict = copy.as_dictionary();
  if (!dict && copy.as_stream()) dict = &copy.as_stream()->dict;
  if (!dict) return std::unexpected(cos::Error::not_dictionary({parent_number, parent_generation}));
  cos::Array kept;
  if (const cos::Object* value = dict->get(key)) {
    const cos::ObjectPtr resolved = document.resolve(*value);
    if (const cos::Array* items = resolved->as_array()) {
      for (const cos::Object& item : *items) {
        if (item.as_reference() != child.id()) kept.push_back(item);
      }
    }
  }
  dict_set(*dict, key, cos::Object::array(std::move(kept)));
  set_object(document, parent_number, parent_generation, std::move(copy));
  return {};
}

}  // namespace vexa::forms
