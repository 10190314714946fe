// The event object: the event that started the run, as ordinary data
// properties that scripts read and assign; the run reads rc, value and
// change back afterwards.
#include "js/document.hpp"
#include "js/globals.hpp"

namespace vexa::js::globals {

namespace {

bool define_text(JSContext* cx, JS::HandleObject object, std::string_view name, std::string_view text) {
  JS::RootedValue value(cx);
  return engine::set_string(cx, &value, text) &&
         engine::define_value(cx, object, name, value, engine::kOrdinary);
}

bool define_plain(JSContext* cx, JS::HandleObject object, std::string_view name, JS::Value plain) {
  JS::RootedValue value(cx, plain);
  return engine::define_value(cx, object, name, value, engine::kOrdinary);
}

}  // namespace

bool install_event(JSContext* cx, JS::HandleObject global, Setup& setup) {
  const ScriptEvent& event = setup.event;
  JS::RootedObject object(cx, define_object(cx, global, "event", engine::kConstant | JSPROP_ENUMERATE));
  if (!object) return false;
  // The target field's Field object, or null for an event without one.
  JS::RootedValue target(cx, JS::NullValue());
  if (event.target_name) {
    JSObject* field = document::field_object(cx, *event.target_name);
    if (field == nullptr) return false;
    target.setObject(*field);
  }
  if (!define_text(cx, object, "name", event.name) || !define_text(cx, object, "type", event.type) ||
      !define_text(cx, object, "value", event.value) || !define_text(cx, object, "change", event.change) ||
      !define_text(cx, object, "changeEx", event.change) ||
      !define_plain(cx, object, "willCommit", JS::BooleanValue(event.will_commit)) ||
      !define_plain(cx, object, "rc", JS::TrueValue()) ||
      !define_plain(cx, object, "target", target) ||
      !define_text(cx, object, "targetName", event.target_name.value_or("")) ||
      !define_plain(cx, object, "selStart", JS::Int32Value(0)) ||
      !define_plain(cx, object, "selEnd", JS::Int32Value(0)) ||
      !define_plain(cx, object, "commitKey", JS::Int32Value(0)) ||
      !define_plain(cx, object, "modifier", JS::FalseValue()) ||
      !define_plain(cx, object, "shift", JS::FalseValue()))
    return false;
  setup.event_object.set(object);
  return true;
}

}  // namespace vexa::js::globals
