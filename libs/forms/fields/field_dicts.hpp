// Small readers and builders of field and widget dictionaries: JavaScript
// action dictionaries, copies of a few entries, colour and font-size texts,
// and taking a field's reference out of its parent.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "cos/document.hpp"
#include "cos/object.hpp"
#include "forms/fields/model.hpp"
#include "forms/writers.hpp"

namespace vexa::forms {

// << /S /JavaScript /JS (script) >>, the script as a text string, added
// as a new object; its reference.
ObjRef add_js_action(cos::Document& document, std::string_view script);
// The same dictionary as a direct value, for /AA entries and new fields.
cos::Object js_action_dict(std::string_view script);
cos::Object js_action_dict_2(std::string_view script);

// A copy of the object's /AA, resolved, when the object and /AA are
// dictionaries (or streams).
std::optional<cos::Dictionary> widget_aa(const cos::Document& document, std::uint32_t number,
                                         std::uint16_t generation);
// Copies of the values under /AA and /DA, as found.
std::optional<cos::Object> dict_aa(const cos::Dictionary& dict);
std::optional<cos::Object> dict_da(const cos::Dictionary& dict);

// The value with a reference followed.
cos::ObjectPtr make_object(const cos::Document& document, const cos::Object& value);
// A string decoded as a text string; none for other values.
std::optional<std::string> string_object_text(const cos::ObjectPtr& value);
// A copy of the dictionary of a dictionary or stream.
std::optional<cos::Dictionary> object_dictionary(const cos::ObjectPtr& value);

// The font size a default appearance string sets (0 when none).
double da_font_size(std::string_view da);

// "r g b" from a direct array under `key` holding exactly three numbers
// (other items skipped), each written with appearance::fmt_number.
std::optional<std::string> mk_colour_text(const cos::Dictionary& dict, std::string_view key);

// Removes every reference to `child` from the parent's array under `key`
// (/Kids, or /Fields of the form dictionary) and stores the parent; an
// absent key or one that is no array becomes an empty array.
WriteResult remove_child_reference(ObjRef child, cos::Document& document, std::uint32_t parent_number,
                                   std::uint16_t parent_generation, std::string_view key);

}  // namespace vexa::forms
