// The AF functions of form scripts (AFNumber_Format, AFDate_KeystrokeEx,
// AFSimple_Calculate, AFRange_Validate, AFMakeNumber, ...) as globals, for
// custom scripts that call them among their own code. Each is a thin native
// over the form code that evaluates the same calls without a script engine:
// its arguments are written back as the literal call that a field script
// would hold and read by the same reader, so a call gives in a script
// exactly what form filling gives for it natively. The functions act on the
// run's event object: a format call sets event.value to the display text, a
// keystroke call checks the value when it is committed, a validate call
// checks the range, a calculate call sets event.value to the result. A
// refused value sets event.rc to false and shows the refusal as a message,
// as an alert would. A call whose arguments are not literals the reader
// knows (undefined, null, objects, numbers that are not finite) does
// nothing.
#include <fmt/format.h>
#include <js/Array.h>
#include <js/Conversions.h>
#include <js/PropertyAndElement.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>

#include "forms/af/calls.hpp"
#include "forms/af/date_names.hpp"
#include "forms/af/evaluate.hpp"
#include "forms/af/formats.hpp"
#include "forms/af/literals.hpp"
#include "forms/af/numbers.hpp"
#include "js/globals.hpp"
#include "js/messages.hpp"
#include "js/run.hpp"

namespace vexa::js::globals {

namespace {

namespace af = vexa::forms::af;

// The call text of one AF call may be as long as a field script, no longer:
// the text is made outside the engine's memory cap.
constexpr std::size_t kMaxCallTextBytes = run::kMaxSourceBytes;

enum class AfRole : std::uint8_t { Format, Keystroke, Validate, Calculate, MakeNumber };

struct AfFunction {
  std::string_view name;
  // The call whose reading gives the function's format, range or
  // calculation (a keystroke function reads as its format function).
  std::string_view reads_as;
  AfRole role;
  unsigned length;
};

constexpr std::array kAfFunctions = std::to_array<AfFunction>({
    {"AFNumber_Format", "AFNumber_Format", AfRole::Format, 6},
    {"AFNumber_Keystroke", "AFNumber_Format", AfRole::Keystroke, 6},
    {"AFPercent_Format", "AFPercent_Format", AfRole::Format, 2},
    {"AFPercent_Keystroke", "AFPercent_Format", AfRole::Keystroke, 2},
    {"AFDate_FormatEx", "AFDate_FormatEx", AfRole::Format, 1},
    {"AFDate_KeystrokeEx", "AFDate_FormatEx", AfRole::Keystroke, 1},
    {"AFDate_Format", "AFDate_Format", AfRole::Format, 1},
    {"AFDate_Keystroke", "AFDate_Format", AfRole::Keystroke, 1},
    {"AFTime_FormatEx", "AFTime_FormatEx", AfRole::Format, 1},
    {"AFTime_KeystrokeEx", "AFTime_FormatEx", AfRole::Keystroke, 1},
    {"AFTime_Format", "AFTime_Format", AfRole::Format, 1},
    {"AFTime_Keystroke", "AFTime_Format", AfRole::Keystroke, 1},
    {"AFSpecial_Format", "AFSpecial_Format", AfRole::Format, 1},
    {"AFSpecial_Keystroke", "AFSpecial_Format", AfRole::Keystroke, 1},
    {"AFSpecial_KeystrokeEx", "AFSpecial_KeystrokeEx", AfRole::Keystroke, 1},
    {"AFRange_Validate", "AFRange_Validate", AfRole::Validate, 4},
    {"AFSimple_Calculate", "AFSimple_Calculate", AfRole::Calculate, 2},
    {"AFMakeNumber", "AFMakeNumber", AfRole::MakeNumber, 1},
});

// ---- The arguments as literal text -----------------------------------------

// Appends the literal of one argument; false in `readable` when the value
// has no literal the reader takes. Arrays nest at most as deep as the
// reader reads them; the text stays within `limit` bytes (a RangeError
// naming `function` otherwise).
bool append_literal(JSContext* cx, std::string_view function, JS::HandleValue value, std::uint32_t depth,
                    std::string& out, bool& readable) {
  const auto too_long = [&] {
    return engine::throw_range_error(cx, msg::af_arguments_too_long(function, kMaxCallTextBytes));
  };
  if (value.isNumber()) {
    const double number = value.toNumber();
    if (!std::isfinite(number)) {
      readable = false;
      return true;
    }
    out += af::number_text(number);
    return true;
  }
  if (value.isBoolean()) {
    out += value.toBoolean() ? "true" : "false";
    return true;
  }
  if (value.isString()) {
    JS::RootedString str(cx, value.toString());
    // Every unit takes a byte at least, so a longer string is refused
    // before it is copied.
    if (JS_GetStringLength(str) > kMaxCallTextBytes - std::min(out.size(), kMaxCallTextBytes))
      return too_long();
    VEXA_JS_TRY(text, engine::string_utf8(cx, str));
    out += vexa::forms::js_quote(text);
    return out.size() <= kMaxCallTextBytes || too_long();
  }
  bool is_array = false;
  if (!value.isObject() || !JS::IsArrayObject(cx, value, &is_array) || !is_array ||
      depth >= af::kMaxArgumentDepth) {
    if (JS_IsExceptionPending(cx)) return false;
    readable = false;
    return true;
  }
  JS::RootedObject array(cx, &value.toObject());
  std::uint32_t length = 0;
  if (!JS::GetArrayLength(cx, array, &length)) return false;
  if (length > host::kMaxListLength)
    return engine::throw_type_error(cx, fmt::format("array length exceeds {}", host::kMaxListLength));
  out += '[';
  JS::RootedValue item(cx);
  for (std::uint32_t i = 0; i < length && readable; ++i) {
    if (!JS_GetElement(cx, array, i, &item)) return false;
    if (i > 0) out += ", ";
    if (!append_literal(cx, function, item, depth + 1, out, readable)) return false;
    if (out.size() > kMaxCallTextBytes) return too_long();
  }
  out += ']';
  return true;
}

// The call `name(arguments)` as a field script would hold it, or none when
// an argument has no literal.
engine::Result<std::optional<std::string>> call_text(JSContext* cx, std::string_view name,
                                                     std::string_view function, const JS::CallArgs& args) {
  std::string text(name);
  text += '(';
  bool readable = true;
  JS::RootedValue argument(cx);
  for (unsigned i = 0; i < args.length() && readable; ++i) {
    if (i > 0) text += ", ";
    argument.set(args[i]);
    if (!append_literal(cx, function, argument, 0, text, readable)) return std::unexpected(engine::Pending{});
  }
  text += ");";
  if (!readable) return std::optional<std::string>();
  return std::optional<std::string>(std::move(text));
}

// ---- The event -------------------------------------------------------------

engine::Result<std::string> event_text(JSContext* cx, JS::HandleObject event, const char* key) {
  JS::RootedValue value(cx);
  if (!JS_GetProperty(cx, event, key, &value)) return std::unexpected(engine::Pending{});
  return host::value_text(cx, value);
}

bool set_event_value(JSContext* cx, JS::HandleObject event, std::string_view text) {
  JS::RootedValue value(cx);
  return engine::set_string(cx, &value, text) && JS_SetProperty(cx, event, "value", value);
}

// The refusal of a value: event.rc false, and the message shown.
bool refuse(JSContext* cx, JS::HandleObject event, std::string message) {
  JS::RootedValue rc(cx, JS::FalseValue());
  if (!JS_SetProperty(cx, event, "rc", rc)) return false;
  VEXA_JS_TRY(state, host::state(cx));
  host::push_message(*state, Message{std::move(message), std::nullopt, 0, 0});
  return true;
}

// ---- The roles -------------------------------------------------------------

bool af_format(JSContext* cx, JS::HandleObject event, const af::FormatSpec& format) {
  VEXA_JS_TRY(value, event_text(cx, event, "value"));
  return set_event_value(cx, event, af::format_value(format, value, af::english_date_names()));
}

// A keystroke checks only the committed value; what it stores is what
// filling stores for the typed text.
bool af_keystroke(JSContext* cx, JS::HandleObject event, const af::FormatSpec& format) {
  JS::RootedValue commit(cx);
  if (!JS_GetProperty(cx, event, "willCommit", &commit)) return false;
  if (!JS::ToBoolean(commit)) return true;
  VEXA_JS_TRY(value, event_text(cx, event, "value"));
  VEXA_JS_TRY(target, event_text(cx, event, "targetName"));
  std::expected<std::string, af::Refusal> stored = af::check_value(format, target, value);
  if (!stored) return refuse(cx, event, std::move(stored.error().message));
  return set_event_value(cx, event, *stored);
}

bool af_validate(JSContext* cx, JS::HandleObject event, const af::Range& range) {
  VEXA_JS_TRY(value, event_text(cx, event, "value"));
  if (std::optional<af::Refusal> refusal = af::check_range(range, value))
    return refuse(cx, event, std::move(refusal->message));
  return true;
}

// The values of the fields by name, as recalculation reads them: a name
// stands for the field of that name and every field below it, in form
// order, each giving every value it holds (a multi-select list may hold
// several); fields without a value are left out. Sorted once, so that a call
// over many names costs a search per name.
class CalculationValues {
 public:
  explicit CalculationValues(const std::vector<FieldSnapshot>& fields) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (!fields[i].value.empty()) entries_.push_back({fields[i].name, i, &fields[i].value});
    }
    std::ranges::sort(entries_, [](const Entry& a, const Entry& b) {
      return a.name != b.name ? a.name < b.name : a.position < b.position;
    });
  }

  std::vector<std::string> operator()(std::string_view name) const {
    std::vector<const Entry*> found;
    const std::string below = std::string(name) + '.';
    for (const std::string_view key : {name, std::string_view(below)}) {
      auto it = std::ranges::lower_bound(entries_, key, {}, &Entry::name);
      for (; it != entries_.end() && it->name.starts_with(key); ++it) {
        if (key == name && it->name != name) break;
        found.push_back(&*it);
      }
    }
    std::ranges::sort(found, {}, &Entry::position);
    std::vector<std::string> values;
    values.reserve(found.size());
    for (const Entry* entry : found) values.insert(values.end(), entry->values->begin(), entry->values->end());
    return values;
  }

 private:
  struct Entry {
    std::string_view name;
    std::size_t position;
    const std::vector<std::string>* values;
  };
  std::vector<Entry> entries_;
};

bool af_calculate(JSContext* cx, JS::HandleObject event, const af::Calculation& calculation) {
  std::optional<std::string> result;
  {
    VEXA_JS_TRY(state, host::state(cx));
    const SharedFields fields = state->fields;
    static const std::vector<FieldSnapshot> kNoFields;
    const CalculationValues values(fields ? *fields : kNoFields);
    result = af::evaluate_calculation(calculation, std::cref(values));
  }
  if (!result) return true;
  return set_event_value(cx, event, *result);
}

// A number, or null for a value that reads as none; a number stays itself.
bool af_make_number(JSContext* cx, JS::CallArgs& args) {
  JS::HandleValue value = args.get(0);
  if (value.isNumber()) {
    args.rval().set(value);
    return true;
  }
  if (value.isNullOrUndefined()) {
    args.rval().setNull();
    return true;
  }
  VEXA_JS_TRY(text, host::value_text(cx, value));
  const std::optional<double> number = af::parse_number(text);
  if (number)
    args.rval().setNumber(*number);
  else
    args.rval().setNull();
  return true;
}

bool af_call(JSContext* cx, JS::CallArgs& args) {
  // The captured slots are read through the callee, which the return value
  // overwrites: both are read first.
  const std::int32_t index = engine::captured(args, 1).toInt32();
  JS::RootedObject event(cx, &engine::captured(args, 0).toObject());
  const AfFunction& function = kAfFunctions[static_cast<std::size_t>(index)];
  if (function.role == AfRole::MakeNumber) return af_make_number(cx, args);
  args.rval().setUndefined();
  VEXA_JS_TRY(text, call_text(cx, function.reads_as, function.name, args));
  if (!text) return true;
  switch (function.role) {
    case AfRole::Format:
      if (const auto format = af::parse_format(*text)) return af_format(cx, event, *format);
      return true;
    case AfRole::Keystroke:
      if (const auto format = af::parse_format(*text)) return af_keystroke(cx, event, *format);
      return true;
    case AfRole::Validate:
      if (const auto range = af::parse_range(*text)) return af_validate(cx, event, *range);
      return true;
    case AfRole::Calculate:
      if (const auto calculation = af::parse_simple_calculate(*text))
        return af_calculate(cx, event, *calculation);
      return true;
    case AfRole::MakeNumber:
      break;
  }
  return true;
}

}  // namespace

bool install_af(JSContext* cx, JS::HandleObject global, Setup& setup) {
  // The event family comes first and sets the object every call acts on.
  if (!setup.event_object) return engine::fail_internal(cx);
  for (std::size_t i = 0; i < kAfFunctions.size(); ++i) {
    const AfFunction& function = kAfFunctions[i];
    // Rooted, so that a moving collection while the function is made
    // keeps the captured event object current.
    JS::RootedValueArray<2> captures(cx);
    captures[0].setObject(*setup.event_object.get());
    captures[1].setInt32(static_cast<std::int32_t>(i));
    JSFunction* made = engine::new_function(cx, function.name, engine::native<&af_call>, function.length,
                                            std::span<const JS::Value>(captures.begin(), 2));
    if (made == nullptr) return false;
    JS::RootedValue value(cx, JS::ObjectValue(*JS_GetFunctionObject(made)));
    // Unlike the viewer's objects, the AF functions stay replaceable: forms
    // made by older tools carry their own copies of them in document
    // scripts, whose declarations would fail on constants.
    if (!engine::define_value(cx, global, function.name, value, engine::kMethod)) return false;
  }
  return true;
}

}  // namespace vexa::js::globals
