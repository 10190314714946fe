// What a context answers when a script compiles code from strings: eval,
// and Function with its generator and async relatives.
//
// The engine asks its host through a security callback, but when that
// callback refuses, the engine throws an EvalError of its own text in place
// of the host's answer. So the script-visible ways in are replaced as well:
// the global eval and the four function constructors (reached as globals and
// as the `constructor` of their prototypes) become natives that give the
// host's own answer, and the security callback stays as the backstop for
// any way in left. A limited context keeps the engine's eval, since only
// that one can run code in the caller's scope (its refusals then carry the
// engine's text), and wraps the constructors in natives that check the text
// before handing it on, as strings, to the engine's own constructors.
#include <js/CompilationAndEvaluation.h>
#include <js/Conversions.h>
#include <js/Principals.h>
#include <js/PropertyAndElement.h>
#include <js/SourceText.h>
#include <js/String.h>

#include <array>
#include <limits>

#include "js/engine_api.hpp"
#include "js/messages.hpp"

namespace vexa::js {

bool run::refuse_code_from_strings(JSContext* cx) {
  return engine::throw_type_error(cx, msg::kNoCodeFromStrings);
}

std::optional<std::string> xfa::code_from_strings_refusal(std::span<const std::u16string_view> parameters,
                                                          std::u16string_view body) {
  std::size_t units = body.size();
  for (const auto& parameter : parameters)
    units = parameter.size() > std::numeric_limits<std::size_t>::max() - units
                ? std::numeric_limits<std::size_t>::max()
                : units + parameter.size();
  if (units > run::kMaxSourceBytes) return std::string(msg::kCodeTooLong);
  std::string text;
  for (std::size_t i = 0; i < parameters.size(); ++i) {
    if (i > 0) text += ',';
    text += engine::utf16_to_utf8(parameters[i]);
  }
  text += '\n';
  text += engine::utf16_to_utf8(body);
  return run::precheck_source(text);
}

bool xfa::check_code_from_strings(JSContext* cx, std::span<const std::u16string_view> parameters,
                                  std::u16string_view body, bool /*direct*/) {
  if (auto refusal = code_from_strings_refusal(parameters, body))
    return engine::throw_range_error(cx, *refusal);
  return true;
}

namespace engine {

namespace {

// The constructors that compile code from strings, in this order, with the
// engine's keys for them.
constexpr std::array<const char*, 4> kConstructorNames = {"Function", "GeneratorFunction", "AsyncFunction",
                                                          "AsyncGeneratorFunction"};
constexpr std::array<JSProtoKey, 4> kConstructorKeys = {JSProto_Function, JSProto_GeneratorFunction,
                                                        JSProto_AsyncFunction, JSProto_AsyncGeneratorFunction};

// Per context: set by a limited constructor that has checked its text, so
// that the security callback lets the engine's constructor compile it.
struct CompileChecked {
  bool pending = false;
};

std::u16string copy_units(JSContext* cx, JSString* str, bool* ok) {
  std::u16string units(JS_GetStringLength(str), u'\0');
  *ok = JS_CopyStringChars(cx, mozilla::Range<char16_t>(units.data(), units.size()), str);
  return units;
}

bool refuse_all(JSContext* cx, JS::RuntimeCode, JS::HandleString) { return false; }

bool allow_limited(JSContext* cx, JS::RuntimeCode kind, JS::HandleString code) {
  if (kind != JS::RuntimeCode::JS) return false;
  if (auto* checked = data<CompileChecked>(cx); checked && checked->pending) {
    checked->pending = false;
    return true;
  }
  // Reached only by eval (the constructors check their texts themselves).
  if (JS_GetStringLength(code) > run::kMaxSourceBytes) return false;
  bool ok = false;
  const std::u16string body = copy_units(cx, code, &ok);
  if (!ok) return false;
  return !xfa::code_from_strings_refusal({}, body).has_value();
}

constexpr JSSecurityCallbacks kRefusing = {refuse_all, nullptr};
constexpr JSSecurityCallbacks kLimited = {allow_limited, nullptr};

bool refusing_native(JSContext* cx, JS::CallArgs&) { return run::refuse_code_from_strings(cx); }

// The engine's constructor this wrapper stands for is its first captured value.
bool limited_constructor(JSContext* cx, JS::CallArgs& args) {
  JS::RootedObject original(cx, &captured(args, 0).toObject());
  // The texts as the engine's constructor reads them, converted once here.
  JS::RootedValueVector texts(cx);
  std::vector<std::u16string> units;
  for (unsigned i = 0; i < args.length(); ++i) {
    JS::RootedString str(cx, JS::ToString(cx, args[i]));
    if (!str || !texts.append(JS::StringValue(str))) return false;
    bool ok = false;
    units.push_back(copy_units(cx, str, &ok));
    if (!ok) return false;
  }
  std::vector<std::u16string_view> parameters(units.begin(), units.end());
  std::u16string_view body;
  if (!parameters.empty()) {
    body = parameters.back();
    parameters.pop_back();
  }
  if (!xfa::check_code_from_strings(cx, parameters, body, false)) return false;

  CompileChecked* checked = data<CompileChecked>(cx);
  if (checked) checked->pending = true;
  JS::HandleValueArray call_args(texts);
  JS::RootedValue fn(cx, JS::ObjectValue(*original));
  bool ok = false;
  if (args.isConstructing()) {
    JS::RootedValue new_target(cx, args.newTarget());
    if (&new_target.toObject() == &args.callee()) new_target = fn;
    JS::RootedObject target(cx, &new_target.toObject());
    JS::RootedObject made(cx);
    ok = JS::Construct(cx, fn, target, call_args, &made);
    if (ok) args.rval().setObject(*made);
  } else {
    ok = JS::Call(cx, JS::UndefinedHandleValue, fn, call_args, args.rval());
  }
  if (checked) checked->pending = false;
  return ok;
}

bool replace_constructor(JSContext* cx, JS::HandleObject global, const char* name, JS::HandleObject original,
                         CodeFromStrings policy) {
  JS::RootedValue original_value(cx, JS::ObjectValue(*original));
  JSNative call = policy == CodeFromStrings::Refuse ? native<&refusing_native> : native<&limited_constructor>;
  JSFunction* fn = ::js::NewFunctionWithReserved(cx, call, 1, JSFUN_CONSTRUCTOR, name);
  if (fn == nullptr) return false;
  JS::RootedObject replacement(cx, JS_GetFunctionObject(fn));
  ::js::SetFunctionNativeReserved(replacement, 0, original_value);

  // The replacement shares the original's prototype, so instanceof and the
  // prototype's constructor keep their meaning.
  JS::RootedValue prototype(cx);
  if (!JS_GetProperty(cx, original, "prototype", &prototype) || !prototype.isObject()) return false;
  JS::RootedObject proto(cx, &prototype.toObject());
  if (!JS_DefineProperty(cx, replacement, "prototype", prototype, kConstant)) return false;
  JS::RootedValue replacement_value(cx, JS::ObjectValue(*replacement));
  const bool is_function = std::string_view(name) == "Function";
  if (!JS_DefineProperty(cx, proto, "constructor", replacement_value, is_function ? kMethod : kFixedValue))
    return false;
  return !is_function || JS_DefineProperty(cx, global, "Function", replacement_value, kMethod);
}

}  // namespace

bool install_code_hooks(JSContext* cx, JS::HandleObject global, CodeFromStrings policy) {
  // Object first: the global's own functions (eval among them) are made
  // with it, and must be in place before eval is replaced.
  JS::RootedObject original(cx);
  if (!JS_GetClassObject(cx, JSProto_Object, &original)) return false;
  for (std::size_t i = 0; i < kConstructorNames.size(); ++i) {
    if (!JS_GetClassObject(cx, kConstructorKeys[i], &original) || !original) return false;
    if (!replace_constructor(cx, global, kConstructorNames[i], original, policy)) return false;
  }
  if (policy == CodeFromStrings::Refuse) {
    if (!define_function(cx, global, "eval", native<&refusing_native>, 1, kMethod)) return false;
    JS_SetSecurityCallbacks(cx, &kRefusing);
  } else {
    own_data<CompileChecked>(cx);
    JS_SetSecurityCallbacks(cx, &kLimited);
  }
  return true;
}

}  // namespace engine

}  // namespace vexa::js
