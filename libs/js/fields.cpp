// Field objects. Each member captures the field's full name and looks the
// field up again in the run's field list whenever it is used, so every
// Field object for a name shows the run's latest state of that field.
// Writes go through the host state's copy on first write and mark the field
// as changed; setFocus leaves a request for the engine.
#include <js/Array.h>
#include <js/Conversions.h>
#include <js/PropertyAndElement.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "js/document.hpp"
#include "js/messages.hpp"

namespace vexa::js::document {

namespace {

using engine::Pending;
using engine::Result;

bool is_check(std::uint8_t kind) {
  return kind == std::uint8_t(FieldKind::CheckBox) || kind == std::uint8_t(FieldKind::RadioButton);
}

bool is_list_box(std::uint8_t kind) { return kind == std::uint8_t(FieldKind::ListBox); }

// ---- Reading values as numbers or texts --------------------------------------

// The characters of Unicode's White_Space property, as UTF-8.
constexpr std::array<std::string_view, 25> kWhiteSpace = {
    "\t",     "\n",     "\v",     "\f",     "\r",     " ",      "\xC2\x85", "\u00A0", "\u1680",
    "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005", "\u2006",   "\u2007", "\u2008",
    "\u2009", "\u200A", "\u2028", "\u2029", "\u202F", "\u205F", "\u3000",
};

std::string_view trim_white_space(std::string_view text) {
  for (bool trimmed = true; trimmed && !text.empty();) {
    trimmed = false;
    for (std::string_view space : kWhiteSpace) {
      if (text.starts_with(space)) {
        text.remove_prefix(space.size());
        trimmed = true;
      }
      if (text.ends_with(space)) {
        text.remove_suffix(space.size());
        trimmed = true;
      }
    }
  }
  return text;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// An optional sign, digits with an optional decimal point (at least one
// digit), then an optional exponent with at least one digit; nothing else.
// (The words for infinities and NaN parse too, but never give a number
// value, so they are not looked for here.)
bool is_finite_decimal(std::string_view text) {
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < text.size() && is_digit(text[i])) ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && is_digit(text[i])) ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    const std::size_t start = i;
    while (i < text.size() && is_digit(text[i])) ++i;
    if (i == start) return false;
  }
  return i == text.size();
}

// The number a single value text reads as, or none when it stays a text:
// blank texts, texts with a leading plus sign or a leading zero that does
// not start a fraction (007, 0x1F), texts that are not decimal numbers and
// numbers too large for a double.
std::optional<double> value_number(std::string_view text) {
  const std::string_view trimmed = trim_white_space(text);
  if (trimmed.empty() || trimmed.front() == '+') return std::nullopt;
  if (trimmed.size() > 1 && trimmed[0] == '0' && trimmed[1] != '.') return std::nullopt;
  if (!is_finite_decimal(trimmed)) return std::nullopt;
  const double number = host::color_component(trimmed);
  if (!std::isfinite(number)) return std::nullopt;
  return number;
}

// ---- Engine values -------------------------------------------------------------

Result<double> to_number(JSContext* cx, JS::HandleValue value) {
  double number = 0;
  if (!JS::ToNumber(cx, value, &number)) return std::unexpected(Pending{});
  return number;
}

bool string_array(JSContext* cx, const std::vector<std::string>& texts, JS::MutableHandleValue out) {
  JS::RootedObject array(cx, JS::NewArrayObject(cx, texts.size()));
  if (!array) return false;
  JS::RootedValue element(cx);
  for (std::size_t i = 0; i < texts.size(); ++i)
    if (!engine::set_string(cx, &element, texts[i]) ||
        !JS_DefineElement(cx, array, std::uint32_t(i), element, JSPROP_ENUMERATE))
      return false;
  out.setObject(*array);
  return true;
}

bool number_array(JSContext* cx, const std::vector<double>& numbers, JS::MutableHandleValue out) {
  JS::RootedObject array(cx, JS::NewArrayObject(cx, numbers.size()));
  if (!array) return false;
  for (std::size_t i = 0; i < numbers.size(); ++i)
    if (!JS_DefineElement(cx, array, std::uint32_t(i), numbers[i], JSPROP_ENUMERATE)) return false;
  out.setObject(*array);
  return true;
}

// ---- Reaching the field --------------------------------------------------------

// The full name the member captured when its object was built.
Result<std::string> captured_name(JSContext* cx, const JS::CallArgs& args) {
  JS::RootedString name(cx, engine::captured(args, 0).toString());
  return engine::string_utf8(cx, name);
}

// A copy of the member's field as it is now.
Result<FieldSnapshot> read_field(JSContext* cx, const JS::CallArgs& args) {
  auto name = captured_name(cx, args);
  if (!name) return std::unexpected(Pending{});
  return host::field_snapshot(cx, *name);
}

// Looks the field up, takes write access to the field list and applies
// `change` to the field, which marks it as changed. Call only after every
// conversion of the arguments: no script code runs in between.
template <class Change>
bool write_field(JSContext* cx, std::string_view name, Change&& change) {
  VEXA_JS_TRY(index, host::find_field(cx, name));
  VEXA_JS_TRY(state, host::state(cx));
  change(state->field_for_write(index));
  return true;
}

// ---- Accessors -----------------------------------------------------------------

bool get_value(JSContext* cx, JS::CallArgs& args) {
  VEXA_JS_TRY(field, read_field(cx, args));
  if (is_check(field.kind))
    return engine::set_string(cx, args.rval(), field.value.empty() ? "Off" : field.value.front());
  if (is_list_box(field.kind) && field.value.size() >= 2) return string_array(cx, field.value, args.rval());
  const std::string text = field.value.empty() ? std::string() : field.value.front();
  if (const auto number = value_number(text)) {
    args.rval().setNumber(*number);
    return true;
  }
  return engine::set_string(cx, args.rval(), text);
}

bool set_value(JSContext* cx, JS::CallArgs& args) {
  VEXA_JS_TRY(name, captured_name(cx, args));
  VEXA_JS_TRY(texts, host::text_list(cx, args.get(0)));
  args.rval().setUndefined();
  return write_field(cx, name, [&texts](FieldSnapshot& field) {
    if (is_check(field.kind)) {
      // The box's on state: the first text that names one.
      const auto on = std::find_if(texts.begin(), texts.end(),
                                   [](const std::string& text) { return !text.empty() && text != "Off"; });
      field.value.clear();
      if (on != texts.end()) field.value.push_back(std::move(*on));
    } else if (is_list_box(field.kind)) {
      field.value = std::move(texts);
    } else {
      if (texts.size() > 1) texts.resize(1);
      field.value = std::move(texts);
    }
  });
}

bool get_value_as_string(JSContext* cx, JS::CallArgs& args) {
  VEXA_JS_TRY(field, read_field(cx, args));
  if (is_check(field.kind))
    return engine::set_string(cx, args.rval(), field.value.empty() ? "Off" : field.value.front());
  std::string joined;
  for (std::size_t i = 0; i < field.value.size(); ++i) {
    if (i > 0) joined += ',';
    joined += field.value[i];
  }
  return engine::set_string(cx, args.rval(), joined);
}

bool get_default_value(JSContext* cx, JS::CallArgs& args) {
  VEXA_JS_TRY(field, read_field(cx, args));
  return engine::set_string(cx, args.rval(), field.default_value.empty() ? "" : field.default_value.front());
}

std::string_view kind_text(std::uint8_t kind) {
  switch (FieldKind(kind)) {
    case FieldKind::Text:
      return "text";
    case FieldKind::CheckBox:
      return "checkbox";
    case FieldKind::RadioButton:
      return "radiobutton";
    case FieldKind::ComboBox:
      return "combobox";
    case FieldKind::ListBox:
      return "listbox";
    case FieldKind::Button:
      return "button";
    case FieldKind::Signature:
      return "signature";
  }
  return "text";  // no other kind is made; such a field holds one value like a text field
}

bool get_type(JSContext* cx, JS::CallArgs& args) {
  VEXA_JS_TRY(field, read_field(cx, args));
  return engine::set_string(cx, args.rval(), kind_text(field.kind));
}

bool get_name(JSContext* cx, JS::CallArgs& args) {
  VEXA_JS_TRY(field, read_field(cx, args));
  return engine::set_string(cx, args.rval(), field.name);
}

bool get_readonly(JSContext* cx, JS::CallArgs& args) {
  VEXA_JS_TRY(field, read_field(cx, args));
  args.rval().setBoolean(field.read_only);
  return true;
}

bool set_readonly(JSContext* cx, JS::CallArgs& args) {
  VEXA_JS_TRY(name, captured_name(cx, args));
  const bool flag = JS::ToBoolean(args.get(0));
  args.rval().setUndefined();
  return write_field(cx, name, [flag](FieldSnapshot& field) { field.read_only = flag; });
}

bool get_required(JSContext* cx, JS::CallArgs& args) {
  VEXA_JS_TRY(field, read_field(cx, args));
  args.rval().setBoolean(field.required);
  return true;
}

bool set_required(JSContext* cx, JS::CallArgs& args) {
  VEXA_JS_TRY(name, captured_name(cx, args));
  const bool flag = JS::ToBoolean(args.get(0));
  args.rval().setUndefined();
  return write_field(cx, name, [flag](FieldSnapshot& field) { field.required = flag; });
}

bool get_display(JSContext* cx, JS::CallArgs& args) {
  VEXA_JS_TRY(field, read_field(cx, args));
  args.rval().setNumber(field.display);
  return true;
}

// A display value: cut toward zero to a signed 32-bit integer (NaN gives 0,
// values beyond the range saturate), then held to the four display states.
std::uint32_t display_state(double number) {
  std::int32_t whole = 0;
  if (std::isnan(number))
    whole = 0;
  else if (number >= double(std::numeric_limits<std::int32_t>::max()))
    whole = std::numeric_limits<std::int32_t>::max();
  else if (number <= double(std::numeric_limits<std::int32_t>::min()))
    whole = std::numeric_limits<std::int32_t>::min();
  else
    whole = std::int32_t(number);
  return std::uint32_t(std::clamp(whole, 0, 3));
}

bool set_display(JSContext* cx, JS::CallArgs& args) {
  VEXA_JS_TRY(name, captured_name(cx, args));
  VEXA_JS_TRY(number, to_number(cx, args.get(0)));
  args.rval().setUndefined();
  const std::uint32_t display = display_state(number);
  return write_field(cx, name, [display](FieldSnapshot& field) { field.display = display; });
}

bool get_hidden(JSContext* cx, JS::CallArgs& args) {
  VEXA_JS_TRY(field, read_field(cx, args));
  args.rval().setBoolean(field.display == std::uint32_t(FieldDisplay::Hidden));
  return true;
}

bool set_hidden(JSContext* cx, JS::CallArgs& args) {
  VEXA_JS_TRY(name, captured_name(cx, args));
  const FieldDisplay display = JS::ToBoolean(args.get(0)) ? FieldDisplay::Hidden : FieldDisplay::Visible;
  args.rval().setUndefined();
  return write_field(cx, name, [display](FieldSnapshot& field) { field.display = std::uint32_t(display); });
}

bool get_num_items(JSContext* cx, JS::CallArgs& args) {
  VEXA_JS_TRY(field, read_field(cx, args));
  args.rval().setNumber(double(field.items.size()));
  return true;
}

bool get_char_limit(JSContext* cx, JS::CallArgs& args) {
  VEXA_JS_TRY(field, read_field(cx, args));
  args.rval().setNumber(double(field.char_limit.value_or(0)));
  return true;
}

bool get_export_values(JSContext* cx, JS::CallArgs& args) {
  VEXA_JS_TRY(field, read_field(cx, args));
  std::vector<std::string> exports;
  exports.reserve(field.items.size());
  for (const auto& item : field.items) exports.push_back(item.first);
  return string_array(cx, exports, args.rval());
}

bool get_current_value_indices(JSContext* cx, JS::CallArgs& args) {
  VEXA_JS_TRY(field, read_field(cx, args));
  std::vector<double> indices;
  for (std::size_t i = 0; i < field.items.size(); ++i)
    if (std::find(field.value.begin(), field.value.end(), field.items[i].first) != field.value.end())
      indices.push_back(double(i));
  if (indices.size() == 1) {
    args.rval().setNumber(indices.front());
    return true;
  }
  return number_array(cx, indices, args.rval());
}

bool color_value(JSContext* cx, const std::optional<std::vector<std::string>>& color,
                 JS::MutableHandleValue out) {
  JSObject* array = host::color_array(cx, color);
  if (array == nullptr) return false;
  out.setObject(*array);
  return true;
}

bool get_text_color(JSContext* cx, JS::CallArgs& args) {
  VEXA_JS_TRY(field, read_field(cx, args));
  return color_value(cx, field.text_color, args.rval());
}

bool set_text_color(JSContext* cx, JS::CallArgs& args) {
  VEXA_JS_TRY(name, captured_name(cx, args));
  VEXA_JS_TRY(color, host::text_list(cx, args.get(0)));
  args.rval().setUndefined();
  return write_field(cx, name, [&color](FieldSnapshot& field) { field.text_color = std::move(color); });
}

bool get_fill_color(JSContext* cx, JS::CallArgs& args) {
  VEXA_JS_TRY(field, read_field(cx, args));
  return color_value(cx, field.fill_color, args.rval());
}

bool set_fill_color(JSContext* cx, JS::CallArgs& args) {
  VEXA_JS_TRY(name, captured_name(cx, args));
  VEXA_JS_TRY(color, host::text_list(cx, args.get(0)));
  args.rval().setUndefined();
  return write_field(cx, name, [&color](FieldSnapshot& field) { field.fill_color = std::move(color); });
}

// ---- Methods -------------------------------------------------------------------

// A flag argument: true when fewer arguments were passed, else its truth
// value (an explicit undefined is false).
bool flag_argument(const JS::CallArgs& args, unsigned position) {
  return args.length() <= position || JS::ToBoolean(args[position]);
}

bool get_item_at(JSContext* cx, JS::CallArgs& args) {
  VEXA_JS_TRY(field, read_field(cx, args));
  VEXA_JS_TRY(number, to_number(cx, args.get(0)));
  const bool export_value = flag_argument(args, 1);
  const std::uint64_t count = field.items.size();
  // A negative index asks for the last item.
  const std::uint64_t index = number < 0 ? (count == 0 ? 0 : count - 1) : index_of_number(number);
  if (index >= count) return engine::throw_type_error(cx, msg::field_has_no_item(field.name, index));
  const auto& item = field.items[index];
  return engine::set_string(cx, args.rval(), export_value ? item.first : item.second);
}

bool is_box_checked(JSContext* cx, JS::CallArgs& args) {
  VEXA_JS_TRY(field, read_field(cx, args));
  VEXA_JS_TRY(number, to_number(cx, args.get(0)));
  const std::uint64_t index = index_of_number(number);
  args.rval().setBoolean(index < field.items.size() && !field.value.empty() &&
                         field.value.front() == field.items[index].first);
  return true;
}

bool check_this_box(JSContext* cx, JS::CallArgs& args) {
  VEXA_JS_TRY(field, read_field(cx, args));
  VEXA_JS_TRY(number, to_number(cx, args.get(0)));
  const bool check = flag_argument(args, 1);
  const std::uint64_t index = index_of_number(number);
  if (index >= field.items.size())
    return engine::throw_type_error(cx, msg::field_has_no_widget(field.name, index));
  const std::string on = field.items[index].first;
  args.rval().setUndefined();
  // The kind plays no part: on a choice field this selects the option.
  return write_field(cx, field.name, [&on, check](FieldSnapshot& target) {
    if (check)
      target.value = {on};
    else if (!target.value.empty() && target.value.front() == on)
      target.value.clear();
  });
}

bool set_focus(JSContext* cx, JS::CallArgs& args) {
  VEXA_JS_TRY(name, captured_name(cx, args));
  {
    VEXA_JS_TRY(state, host::state(cx));
    host::push_request(*state, HostRequest::set_focus(std::move(name)));
  }
  args.rval().setUndefined();
  return true;
}

// ---- The object ----------------------------------------------------------------

struct Accessor {
  const char* name;
  const char* getter_name;
  const char* setter_name;  // null for a read-only member
  JSNative get;
  JSNative set;
};

// In the order a Field object lists its properties.
const Accessor kAccessors[] = {
    {"value", "get value", "set value", engine::native<&get_value>, engine::native<&set_value>},
    {"valueAsString", "get valueAsString", nullptr, engine::native<&get_value_as_string>, nullptr},
    {"defaultValue", "get defaultValue", nullptr, engine::native<&get_default_value>, nullptr},
    {"type", "get type", nullptr, engine::native<&get_type>, nullptr},
    {"name", "get name", nullptr, engine::native<&get_name>, nullptr},
    {"readonly", "get readonly", "set readonly", engine::native<&get_readonly>,
     engine::native<&set_readonly>},
    {"required", "get required", "set required", engine::native<&get_required>,
     engine::native<&set_required>},
    {"display", "get display", "set display", engine::native<&get_display>, engine::native<&set_display>},
    {"hidden", "get hidden", "set hidden", engine::native<&get_hidden>, engine::native<&set_hidden>},
    {"numItems", "get numItems", nullptr, engine::native<&get_num_items>, nullptr},
    {"charLimit", "get charLimit", nullptr, engine::native<&get_char_limit>, nullptr},
    {"exportValues", "get exportValues", nullptr, engine::native<&get_export_values>, nullptr},
    {"currentValueIndices", "get currentValueIndices", nullptr, engine::native<&get_current_value_indices>,
     nullptr},
    {"textColor", "get textColor", "set textColor", engine::native<&get_text_color>,
     engine::native<&set_text_color>},
    {"fillColor", "get fillColor", "set fillColor", engine::native<&get_fill_color>,
     engine::native<&set_fill_color>},
};

struct Method {
  const char* name;
  JSNative call;
  unsigned length;
};

const Method kMethods[] = {
    {"getItemAt", engine::native<&get_item_at>, 2},
    {"isBoxChecked", engine::native<&is_box_checked>, 1},
    {"checkThisBox", engine::native<&check_this_box>, 2},
    {"setFocus", engine::native<&set_focus>, 0},
};

}  // namespace

JSObject* field_object(JSContext* cx, std::string_view name) {
  JS::RootedValue name_value(cx);
  if (!engine::set_string(cx, &name_value, name)) return nullptr;
  // Read through the root, so a moving collection keeps it current.
  const std::span<const JS::Value> captures(name_value.address(), 1);

  JS::RootedObject object(cx, JS_NewPlainObject(cx));
  if (!object) return nullptr;
  JS::RootedObject getter(cx);
  JS::RootedObject setter(cx);
  for (const Accessor& accessor : kAccessors) {
    JSFunction* get = engine::new_function(cx, accessor.getter_name, accessor.get, 0, captures);
    if (get == nullptr) return nullptr;
    getter = JS_GetFunctionObject(get);
    setter = nullptr;
    if (accessor.set != nullptr) {
      JSFunction* set = engine::new_function(cx, accessor.setter_name, accessor.set, 1, captures);
      if (set == nullptr) return nullptr;
      setter = JS_GetFunctionObject(set);
    }
    if (!JS_DefineProperty(cx, object, accessor.name, getter, setter,
                           JSPROP_ENUMERATE | engine::kKeptAccessor))
      return nullptr;
  }
  JS::RootedValue method(cx);
  for (const Method& entry : kMethods) {
    JSFunction* fn = engine::new_function(cx, entry.name, entry.call, entry.length, captures);
    if (fn == nullptr) return nullptr;
    method.setObject(*JS_GetFunctionObject(fn));
    if (!engine::define_value(cx, object, entry.name, method, engine::kConstant)) return nullptr;
  }
  return object;
}

}  // namespace vexa::js::document
