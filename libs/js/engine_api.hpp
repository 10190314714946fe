// The script host's side of the ECMAScript engine: the run context with its
// guards, the helpers with which native functions are defined and convert
// script values, and the host helpers that reach the run's HostState.
// Internal: included only by this module's sources (and its tests); the
// module's public headers stay free of engine types.
//
// A native, as the scripting objects write them:
//
//   bool app_alert(JSContext* cx, JS::CallArgs& args) {
//     VEXA_JS_TRY(text, host::display_text(cx, args.get(0)));  // may throw into the script
//     {
//       VEXA_JS_TRY(state, host::state(cx));  // borrowed for this block only
//       host::push_message(*state, Message{std::move(text), std::nullopt, 0, 0});
//     }
//     args.rval().setInt32(1);
//     return true;
//   }
//   ...
//   engine::define_function(cx, app, "alert", engine::native<&app_alert>, 1);
//
// Misuse is reported with `return engine::throw_type_error(cx, "...")`.
#pragma once

#include <jsapi.h>
#include <jsfriendapi.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "js/host.hpp"
#include "js/records.hpp"
#include "js/run.hpp"

namespace vexa::js::engine {

// An exception is pending on the context, or the run was stopped: the native
// that sees it returns false at once.
struct Pending {};
template <class T>
using Result = std::expected<T, Pending>;

// Unwraps a Result inside a native (or any function returning bool):
// returns false on Pending, else binds the value.
#define VEXA_JS_TRY(name, expr)      \
  auto name##_result_ = (expr);      \
  if (!name##_result_) return false; \
  auto name = std::move(*name##_result_)

// ---- Throwing into the script --------------------------------------------

// Throw a TypeError or RangeError whose message is exactly `message`. Both
// always answer false, so a native ends with `return throw_type_error(...)`.
bool throw_type_error(JSContext* cx, std::string_view message);
bool throw_range_error(JSContext* cx, std::string_view message);

// Ends the run with "the script stopped with an internal error": no
// exception the script could catch, nothing of the run is returned. Answers
// false.
bool fail_internal(JSContext* cx);

// ---- Strings ---------------------------------------------------------------

// A new engine string from UTF-8 (invalid bytes become U+FFFD); null with an
// exception pending.
JSString* new_string(JSContext* cx, std::string_view utf8);
bool set_string(JSContext* cx, JS::MutableHandleValue out, std::string_view utf8);
// The string as UTF-8; unpaired surrogates become U+FFFD. Embedded NULs kept.
Result<std::string> string_utf8(JSContext* cx, JS::HandleString str);
// UTF-16 code units to UTF-8, unpaired surrogates as U+FFFD.
std::string utf16_to_utf8(std::u16string_view units);

// ---- Defining properties and natives -------------------------------------

// Attributes: a method (writable, configurable, not enumerable); a fixed
// value (neither writable nor enumerable, configurable); an ordinary
// property (writable, enumerable, configurable); a constant (neither
// writable, enumerable nor configurable); a kept accessor (not
// configurable: scripts can't redefine or delete it).
//
// The scripting objects of a document run are installed before the
// document's own scripts run, with their methods and values as constants
// and their objects frozen where scripts have no reason to add to them, so
// that a document script can't replace app.alert, getField and the rest and
// change what a later script's run reports.
inline constexpr unsigned kMethod = 0;
inline constexpr unsigned kFixedValue = JSPROP_READONLY;
inline constexpr unsigned kOrdinary = JSPROP_ENUMERATE;
inline constexpr unsigned kConstant = JSPROP_READONLY | JSPROP_PERMANENT;
inline constexpr unsigned kKeptAccessor = JSPROP_PERMANENT;

// `name` may be any UTF-8 text.
bool define_value(JSContext* cx, JS::HandleObject obj, std::string_view name, JS::HandleValue value,
                  unsigned attrs = kFixedValue);
bool define_function(JSContext* cx, JS::HandleObject obj, std::string_view name, JSNative native,
                     unsigned length, unsigned attrs = kMethod);
// `setter` may be null for a getter-only accessor.
bool define_accessor(JSContext* cx, JS::HandleObject obj, std::string_view name, JSNative getter,
                     JSNative setter, unsigned attrs = kMethod);

// A native function with up to two captured values, which the native reads
// back with captured(args, i). Null with an exception pending.
inline constexpr std::size_t kMaxCaptures = 2;
JSFunction* new_function(JSContext* cx, std::string_view name, JSNative native, unsigned length,
                         std::span<const JS::Value> captures = {});
JS::Value captured(const JS::CallArgs& args, std::size_t slot);

// Native entry points: wraps `bool f(JSContext*, JS::CallArgs&)` so that no
// C++ exception ever crosses the engine's frames (one becomes an internal
// error of the run). Define natives as engine::native<&my_function>.
template <bool (*F)(JSContext*, JS::CallArgs&)>
bool native(JSContext* cx, unsigned argc, JS::Value* vp) noexcept {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  try {
    return F(cx, args);
  } catch (...) {
    return fail_internal(cx);
  }
}

// ---- Per-context data, keyed by type ---------------------------------------

namespace detail {
template <class T>
inline constexpr char kTypeKey = 0;
void* find_slot(JSContext* cx, const void* key);
void set_slot(JSContext* cx, const void* key, void* value);
void own(JSContext* cx, void* value, void (*release)(void*));
}  // namespace detail

// The T the run put into the context, or null. The pointee is owned by
// whoever put it there and must outlive its registration.
template <class T>
T* data(JSContext* cx) {
  return static_cast<T*>(detail::find_slot(cx, &detail::kTypeKey<T>));
}
template <class T>
void set_data(JSContext* cx, T* value) {
  detail::set_slot(cx, &detail::kTypeKey<T>, value);
}
// A new T owned by the context (it goes with the context), registered
// under its type.
template <class T>
T& own_data(JSContext* cx) {
  T* value = new T();
  detail::own(cx, value, [](void* p) { delete static_cast<T*>(p); });
  set_data<T>(cx, value);
  return *value;
}

// ---- The run context -----------------------------------------------------

// How a context answers code compiled from strings (eval, Function and its
// generator and async relatives).
enum class CodeFromStrings : std::uint8_t {
  Refuse,   // the TypeError of msg::kNoCodeFromStrings, always
  Limited,  // allowed within the source limits (RangeError otherwise)
};

struct Settings {
  CodeFromStrings code = CodeFromStrings::Refuse;
  std::uint64_t loop_limit = 1'000'000;
  std::uint64_t recursion_limit = 256;
  run::RunOptions options;
};

// One engine context for one run, on the thread that creates it: a runtime
// (the one this thread kept from its last clean run, or a new one), a global object of its own compartment with the standard classes,
// the code hooks, a job queue that never runs, and the guards (stack quota,
// watchdog deadline, processor-time budget, memory cap). No object is
// shared with other runs.
class Context {
 public:
  // The reason text when the engine could not start.
  static std::expected<std::unique_ptr<Context>, std::string> create(const Settings& settings);
  ~Context();
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  JSContext* cx() const { return cx_; }
  JS::HandleObject global() const;

  // Evaluates a script in the global scope (its top-level declarations stay
  // visible to later scripts). True with the completion value; false with an
  // exception pending or the run stopped.
  bool evaluate(std::string_view source, const char* file_name, JS::MutableHandleValue result);

  // After a failure: the text of the failure, clearing a pending exception
  // (its display text), or the reason of a stop.
  std::string take_error();

  // A guard stopped the run or a native failed internally; nothing more may
  // run in this context.
  bool stopped() const;
  bool internal_error() const;

  // Whether what the run did depends only on what its natives handed it:
  // false once it looked up a standard class that may answer differently
  // another time (Date, Math, ...; see engine.cpp) or a native said so
  // through note_unrepeatable.
  bool repeatable() const;

  struct State;  // engine.cpp's

 private:
  explicit Context(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
  JSContext* cx_ = nullptr;
};

// Collects the garbage of earlier runs from the runtime this thread keeps,
// if there is more than the next run may be lent with, so that the next run
// on the thread need not: called by a thread that runs scripts when it has
// handed its answer back.
void tidy_kept_runtime();

// Marks the run of the context on `cx` as one that may answer differently
// another time (a native that read the clock, say).
void note_unrepeatable(JSContext* cx);

// Called after the global made a standard class on a lookup of its name,
// before the lookup returns to the script; false with an exception pending
// fails the lookup.
using ClassListener = bool (*)(JSContext* cx);
bool add_class_listener(JSContext* cx, ClassListener listener);

// The display text of an exception value (or any value): the engine's
// ToString of it, cut like host::display_text. Falls back to a fixed text
// when the conversion throws.
std::string exception_text(JSContext* cx, JS::HandleValue exception);

}  // namespace vexa::js::engine

namespace vexa::js::host {

// The run's host state inside the context, one borrower at a time.
struct StateCell {
  HostState state;
  bool borrowed = false;
};

// A borrow of the host state for one operation; released when it goes.
// Never call back into script code while holding one.
class StateBorrow {
 public:
  explicit StateBorrow(StateCell& cell) : cell_(&cell) { cell.borrowed = true; }
  StateBorrow(StateBorrow&& other) noexcept : cell_(std::exchange(other.cell_, nullptr)) {}
  StateBorrow& operator=(StateBorrow&&) = delete;
  ~StateBorrow() {
    if (cell_) cell_->borrowed = false;
  }
  HostState& operator*() const { return cell_->state; }
  HostState* operator->() const { return &cell_->state; }

 private:
  StateCell* cell_;
};

// The run's host state, or the TypeError "the script host is not set up"
// when the context holds none. A second borrow while one is held ends the
// run with an internal error.
engine::Result<StateBorrow> state(JSContext* cx);

// undefined and null give ""; anything else the engine's ToString as UTF-8
// (its exception passes through).
engine::Result<std::string> value_text(JSContext* cx, JS::HandleValue value);

// Text for showing: as value_text, but only the first kMaxDisplayUnits
// UTF-16 units of the string are converted and the result is cut by
// clip_shown (4,096 characters and "…").
inline constexpr std::size_t kMaxDisplayUnits = 8'194;
engine::Result<std::string> display_text(JSContext* cx, JS::HandleValue value);

// undefined and null give no texts; an array the value_text of each element
// (at most kMaxListLength, else a TypeError); anything else one text.
inline constexpr std::uint64_t kMaxListLength = 1'048'576;
engine::Result<std::vector<std::string>> text_list(JSContext* cx, JS::HandleValue value);

// The position of the first field named exactly `name`, or the TypeError
// "no field named {}".
engine::Result<std::size_t> find_field(JSContext* cx, std::string_view name);
// A copy of that field's current record.
engine::Result<FieldSnapshot> field_snapshot(JSContext* cx, std::string_view name);

// A colour as a script array: ["T"] for none, else the colour space name
// followed by each component read by color_component (an empty colour
// gives an empty array). Null with an exception pending.
JSObject* color_array(JSContext* cx, const std::optional<std::vector<std::string>>& color);
// A component text as a number: an optional sign and a decimal number, or
// inf, infinity or nan in any case, with no white space; anything else is 0.
double color_component(std::string_view text);

}  // namespace vexa::js::host

namespace vexa::js::run {

// The hook of refusing contexts: throws the TypeError
// "scripts can't compile code from strings (eval, Function)" and answers
// false, whatever the code.
bool refuse_code_from_strings(JSContext* cx);

// Extra globals installed after the scripting objects; a seam for tests.
using ExtraGlobals = bool (*)(JSContext* cx, JS::HandleObject global);

// run_script with extra globals.
ScriptOutcome run_script_with(std::string_view script, const ScriptEvent& event, const DocumentInfo& info,
                              SharedFields fields, const std::vector<PositionedScript>& to_run,
                              const std::vector<PositionedScript>& refused, std::uint64_t loop_limit,
                              std::uint64_t recursion_limit, const RunOptions& options,
                              ExtraGlobals extra_globals);

}  // namespace vexa::js::run

namespace vexa::js::xfa {

// The limited decision on code from strings: nothing when the parameter
// texts and the body may be compiled, else the RangeError message: "the code
// is too long to compile" past kMaxSourceBytes UTF-16 units in all, or the
// pre-check's refusal of the parameters joined by ",", a line feed and the
// body (for eval: a line feed and the body).
std::optional<std::string> code_from_strings_refusal(std::span<const std::u16string_view> parameters,
                                                     std::u16string_view body);
// The same as a hook: true when allowed; else false with the RangeError
// pending. `direct` (a direct eval) does not change the decision.
bool check_code_from_strings(JSContext* cx, std::span<const std::u16string_view> parameters,
                             std::u16string_view body, bool direct);

}  // namespace vexa::js::xfa
