// The global objects of a document or field run, installed one object
// family at a time. Internal (engine types).
#pragma once

#include "js/engine_api.hpp"

namespace vexa::js::globals {

// What the families need beyond the host state (which they reach through
// host::state) and what they hand back to the run.
struct Setup {
  const ScriptEvent& event;
  // The event object, set by the event family: the run reads rc, value and
  // change back from this object (the global `event` is a constant).
  JS::MutableHandleObject event_object;
};

// One object family: defines its globals on `global`. False with an
// exception pending when a definition fails.
using Installer = bool (*)(JSContext* cx, JS::HandleObject global, Setup& setup);

// The families, each in its own source.
bool install_document(JSContext* cx, JS::HandleObject global, Setup& setup);
bool install_app(JSContext* cx, JS::HandleObject global, Setup& setup);
bool install_util(JSContext* cx, JS::HandleObject global, Setup& setup);
bool install_console(JSContext* cx, JS::HandleObject global, Setup& setup);
bool install_display(JSContext* cx, JS::HandleObject global, Setup& setup);
bool install_color(JSContext* cx, JS::HandleObject global, Setup& setup);
bool install_event(JSContext* cx, JS::HandleObject global, Setup& setup);
// The AF functions of form scripts; they act on the event object, so they
// come after the event family.
bool install_af(JSContext* cx, JS::HandleObject global, Setup& setup);

// The four util natives (printf, printd, printx, scand) defined on `util`,
// as every run that has a util object registers them. scand keeps the
// engine's own Date constructor and methods as they are now, so this runs
// before any script can replace them.
bool define_util_natives(JSContext* cx, JS::HandleObject util);

// ---- Shared by app and by the message boxes and menus of other runs --------

// The message of a message box call: the named form ({cMsg, nIcon, nType,
// cTitle}) or the positional one (message, icon, buttons, title). Errors of
// reading and converting the texts pass through; an icon or button set that
// is not a whole number from 0 to 3 (or whose ToNumber throws) gives 0.
engine::Result<Message> message_box(JSContext* cx, const JS::CallArgs& args);

// An icon or button-set value of a message box: undefined and null give 0,
// a whole number from 0 to 3 itself, anything else 0 (also a ToNumber that
// throws: its exception is discarded). A stopped run stays stopped.
engine::Result<std::uint8_t> message_choice(JSContext* cx, JS::HandleValue value);

// The first argument as an object when the call uses the named-argument
// form: an object that is neither an array nor callable and has `key` (own
// or inherited). Null otherwise; an error of the has-property test passes
// through.
engine::Result<JSObject*> named_args(JSContext* cx, JS::HandleValue first, std::string_view key);

// The request of a menu item ("Save", "SaveAs", "Print", "ShowHide..."),
// matched exactly; nothing for any other name.
std::optional<HostRequest> menu_request(std::string_view item);

// Every family in the order the run installs them: the document's members,
// app, util, console, display, color, event, the AF functions. Stops at the
// first failure.
bool install_all(JSContext* cx, JS::HandleObject global, Setup& setup);

// A plain object defined on `global` as a fixed value (neither writable nor
// enumerable, configurable), as the scripting objects are. Null with an
// exception pending.
JSObject* define_object(JSContext* cx, JS::HandleObject global, std::string_view name,
                        unsigned attrs = engine::kFixedValue);

}  // namespace vexa::js::globals
