// The util object: printf, printd, printx and scand as thin natives over the
// formatting code in format/, which knows nothing of the engine. The natives
// convert the arguments, hand them over, and turn the format errors into
// TypeErrors (a conversion that threw keeps its own exception).
//
// The format/ headers are free of ICU, so this engine source may include
// them (the engine's include folder carries an ICU of its own).
#include <js/Array.h>
#include <js/Conversions.h>
#include <js/Date.h>
#include <js/PropertyAndElement.h>

#include <cmath>
#include <limits>

#include "js/format/errors.hpp"
#include "js/format/printd.hpp"
#include "js/format/printf.hpp"
#include "js/format/printx.hpp"
#include "js/format/scand.hpp"
#include "js/globals.hpp"

namespace vexa::js::globals {

namespace {

// A format error thrown into the script: the conversion's own exception is
// pending already, every other error becomes a TypeError.
bool throw_format_error(JSContext* cx, format::Error error) {
  if (error == format::Error::ConversionThrew) return false;
  return engine::throw_type_error(cx, format::message(error));
}

// The run's date names in the shape the formatting code takes.
format::DateNames format_names() {
  host::DateNames names = host::date_names();
  return format::DateNames{std::move(names.months), std::move(names.short_months), std::move(names.weekdays),
                           std::move(names.short_weekdays)};
}

bool return_text(JSContext* cx, JS::CallArgs& args, const std::expected<std::string, format::Error>& text) {
  if (!text) return throw_format_error(cx, text.error());
  return engine::set_string(cx, args.rval(), *text);
}

// ---- printf ------------------------------------------------------------------

// The arguments after the format, one per conversion; past the last one
// they read as undefined does.
class CallArguments final : public format::PrintfArguments {
 public:
  CallArguments(JSContext* cx, const JS::CallArgs& args) : cx_(cx), args_(args), value_(cx) {}

  std::optional<double> next_number() override {
    if (!take()) return std::numeric_limits<double>::quiet_NaN();
    double number = 0;
    if (!JS::ToNumber(cx_, value_, &number)) return std::nullopt;
    return number;
  }

  std::optional<std::string> next_text() override {
    if (!take()) return std::string();
    auto text = host::value_text(cx_, value_);
    if (!text) return std::nullopt;
    return std::move(*text);
  }

 private:
  // Moves to the next argument; false past the last one.
  bool take() {
    if (next_ >= args_.length()) return false;
    value_.set(args_[next_++]);
    return true;
  }

  JSContext* cx_;
  const JS::CallArgs& args_;
  unsigned next_ = 1;
  JS::RootedValue value_;
};

bool util_printf(JSContext* cx, JS::CallArgs& args) {
  VEXA_JS_TRY(format_text, host::value_text(cx, args.get(0)));
  CallArguments arguments(cx, args);
  return return_text(cx, args, format::util_printf(format_text, arguments));
}

// ---- printd ------------------------------------------------------------------

// One part of the date: the named method, looked up through the prototype
// chain and called on the date with no arguments.
bool read_date_part(JSContext* cx, JS::HandleObject date, std::string_view name, std::int64_t& part) {
  JS::RootedValue method(cx);
  const std::string key(name);
  if (!JS_GetProperty(cx, date, key.c_str(), &method)) return false;
  if (!method.isObject() || !JS::IsCallable(&method.toObject()))
    return throw_format_error(cx, format::Error::NeedsDate);
  JS::RootedValue result(cx);
  if (!JS_CallFunctionValue(cx, date, method, JS::HandleValueArray::empty(), &result)) return false;
  double number = 0;
  if (!JS::ToNumber(cx, result, &number)) return false;
  const auto value = format::date_part_from_number(number);
  if (!value) return throw_format_error(cx, value.error());
  part = *value;
  return true;
}

bool util_printd(JSContext* cx, JS::CallArgs& args) {
  std::string picture;
  if (args.get(0).isNumber()) {
    picture = format::builtin_picture(args.get(0).toNumber());
  } else {
    VEXA_JS_TRY(text, host::value_text(cx, args.get(0)));
    picture = std::move(text);
  }
  if (!args.get(1).isObject()) return throw_format_error(cx, format::Error::NeedsDate);
  JS::RootedObject date(cx, &args.get(1).toObject());
  format::DateParts parts;
  for (const format::DateMethod& method : format::kDateMethods)
    if (!read_date_part(cx, date, method.name, parts.*method.part)) return false;
  return return_text(cx, args, format::util_printd(picture, parts, format_names()));
}

// ---- printx ------------------------------------------------------------------

bool util_printx(JSContext* cx, JS::CallArgs& args) {
  VEXA_JS_TRY(mask, host::value_text(cx, args.get(0)));
  VEXA_JS_TRY(source, host::value_text(cx, args.get(1)));
  return return_text(cx, args, format::util_printx(mask, source));
}

// ---- scand -------------------------------------------------------------------

// The engine's own Date pieces, kept so that a script that replaces Date or
// its methods changes nothing scand returns. Making the Date class costs a
// good part of a short run, so they are taken only once the run has Date:
// right after the global's Date binding is made (before the lookup that
// made it returns to the script), or by the first scand of a run that never
// looked Date up, which makes the class itself.
enum DateOriginal : std::uint32_t { kDateConstructor, kGetFullYear, kSetFullYear, kSetHours, kDateOriginals };

struct DateOriginals {
  JS::PersistentRootedObject pieces;
  bool taken = false;
};

bool take_date_originals(JSContext* cx, DateOriginals& kept) {
  JS::RootedObject constructor(cx);
  JS::RootedObject prototype(cx);
  if (!JS_GetClassObject(cx, JSProto_Date, &constructor) ||
      !JS_GetClassPrototype(cx, JSProto_Date, &prototype))
    return false;
  JS::RootedObject originals(cx, JS::NewArrayObject(cx, kDateOriginals));
  if (!originals) return false;
  JS::RootedValue value(cx, JS::ObjectValue(*constructor));
  if (!JS_DefineElement(cx, originals, kDateConstructor, value, 0)) return false;
  constexpr std::pair<DateOriginal, const char*> kMethods[] = {
      {kGetFullYear, "getFullYear"}, {kSetFullYear, "setFullYear"}, {kSetHours, "setHours"}};
  for (const auto& [slot, name] : kMethods) {
    if (!JS_GetProperty(cx, prototype, name, &value) || !JS_DefineElement(cx, originals, slot, value, 0))
      return false;
  }
  kept.pieces = originals;
  kept.taken = true;
  return true;
}

// Whether the global already has its Date binding; looking does not make it.
bool has_date_binding(JSContext* cx, bool& has) {
  JS::RootedObject global(cx, JS::CurrentGlobalOrNull(cx));
  return global && JS_AlreadyHasOwnProperty(cx, global, "Date", &has);
}

// Told of every standard class the global makes on a lookup.
bool take_date_originals_once_made(JSContext* cx) {
  DateOriginals* kept = engine::data<DateOriginals>(cx);
  if (kept == nullptr || kept->taken) return true;
  bool has = false;
  if (!has_date_binding(cx, has)) return false;
  return !has || take_date_originals(cx, *kept);
}

// The kept pieces; taken now when the run never had Date. A Date binding
// made without the listener seeing it could hold a script's methods:
// scand then fails rather than call them.
JSObject* date_originals(JSContext* cx) {
  DateOriginals* kept = engine::data<DateOriginals>(cx);
  if (kept == nullptr) return nullptr;
  if (!kept->taken) {
    bool has = false;
    if (!has_date_binding(cx, has)) return nullptr;
    if (has || !take_date_originals(cx, *kept)) return nullptr;
  }
  return kept->pieces;
}

// Calls the kept Date method `which` on `date` with numeric arguments.
bool call_date_method(JSContext* cx, JS::HandleObject originals, DateOriginal which, JS::HandleObject date,
                      std::initializer_list<double> numbers, JS::MutableHandleValue result) {
  JS::RootedValue method(cx);
  if (!JS_GetElement(cx, originals, which, &method)) return false;
  JS::RootedValueVector call_args(cx);
  for (double number : numbers)
    if (!call_args.append(JS::NumberValue(number))) return false;
  return JS_CallFunctionValue(cx, date, method, call_args, result);
}

bool util_scand(JSContext* cx, JS::CallArgs& args) {
  if (args.length() < 2 || !args[1].isString()) {
    args.rval().setNull();
    return true;
  }
  JS::RootedString text_string(cx, args[1].toString());
  VEXA_JS_TRY(text, engine::string_utf8(cx, text_string));
  VEXA_JS_TRY(picture, host::value_text(cx, args.get(0)));

  // Today's date: another run may answer differently.
  engine::note_unrepeatable(cx);
  JS::RootedObject originals(cx, date_originals(cx));
  if (!originals) {
    if (!JS_IsExceptionPending(cx)) return engine::fail_internal(cx);
    return false;
  }
  JS::RootedValue constructor(cx);
  if (!JS_GetElement(cx, originals, kDateConstructor, &constructor)) return false;
  JS::RootedObject now(cx);
  if (!JS::Construct(cx, constructor, JS::HandleValueArray::empty(), &now)) return false;
  JS::RootedValue result(cx);
  if (!call_date_method(cx, originals, kGetFullYear, now, {}, &result)) return false;
  double year = 0;
  if (!JS::ToNumber(cx, result, &year)) return false;

  const format::ScanResult scanned = format::util_scand(picture, text, format_names(), year);
  switch (scanned.outcome) {
    case format::ScanOutcome::NoDate:
      args.rval().setNull();
      return true;
    case format::ScanOutcome::TodayAtNoon:
      if (!call_date_method(cx, originals, kSetHours, now, {12, 0, 0, 0}, &result)) return false;
      break;
    case format::ScanOutcome::Date: {
      const format::ScannedDate& date = scanned.date;
      if (!call_date_method(cx, originals, kSetFullYear, now,
                            {double(date.year), double(date.month - 1), double(date.day)}, &result) ||
          !call_date_method(cx, originals, kSetHours, now,
                            {double(date.hour), double(date.minute), double(date.second), 0}, &result))
        return false;
      break;
    }
  }
  args.rval().setObject(*now);
  return true;
}

}  // namespace

bool define_util_natives(JSContext* cx, JS::HandleObject util) {
  if (!engine::define_function(cx, util, "printf", engine::native<&util_printf>, 1) ||
      !engine::define_function(cx, util, "printd", engine::native<&util_printd>, 2) ||
      !engine::define_function(cx, util, "printx", engine::native<&util_printx>, 2))
    return false;
  if (engine::data<DateOriginals>(cx) == nullptr) {
    DateOriginals& kept = engine::own_data<DateOriginals>(cx);
    kept.pieces.init(cx);
    // A run that made Date before util (none does today) takes them now.
    if (!engine::add_class_listener(cx, &take_date_originals_once_made) || !take_date_originals_once_made(cx))
      return false;
  }
  return engine::define_function(cx, util, "scand", engine::native<&util_scand>, 2);
}

bool install_util(JSContext* cx, JS::HandleObject global, Setup&) {
  JS::RootedObject util(cx, define_object(cx, global, "util", engine::kConstant));
  return util && define_util_natives(cx, util) && JS_FreezeObject(cx, util);
}

}  // namespace vexa::js::globals
