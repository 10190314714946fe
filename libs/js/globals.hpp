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
  // change back from this object, whatever the script binds to `event`.
  JS::MutableHandleObject event_object;
};

// One object family: defines its globals on `global`. False with an
// exception pending when a definition fails.
using Installer = bool (*)(JSContext* cx, JS::HandleObject global, Setup& setup);

// The families, each in its own source.
bool install_document(JSContext* cx, JS::HandleObject global, Setup& setup);
bool install_console(JSContext* cx, JS::HandleObject global, Setup& setup);
bool install_event(JSContext* cx, JS::HandleObject global, Setup& setup);

// Every family in the order the run installs them: the document's members,
// app, util, console, display, color, event. Stops at the first failure.
bool install_all(JSContext* cx, JS::HandleObject global, Setup& setup);

// A plain object defined on `global` as a fixed value (neither writable nor
// enumerable, configurable), as the scripting objects are. Null with an
// exception pending.
JSObject* define_object(JSContext* cx, JS::HandleObject global, std::string_view name,
                        unsigned attrs = engine::kFixedValue);

}  // namespace vexa::js::globals
