// The display object: the numbers of the field display states, as Field
// objects read and write them.
#include "js/globals.hpp"

namespace vexa::js::globals {

bool install_display(JSContext* cx, JS::HandleObject global, Setup&) {
  struct State {
    std::string_view name;
    FieldDisplay display;
  };
  static constexpr State kStates[] = {
      {"visible", FieldDisplay::Visible},
      {"hidden", FieldDisplay::Hidden},
      {"noPrint", FieldDisplay::NoPrint},
      {"noView", FieldDisplay::NoView},
  };
  JS::RootedObject display(cx, define_object(cx, global, "display", engine::kConstant));
  if (!display) return false;
  JS::RootedValue value(cx);
  for (const State& state : kStates) {
    value.setInt32(static_cast<std::int32_t>(state.display));
    if (!engine::define_value(cx, display, state.name, value, engine::kConstant)) return false;
  }
  return JS_FreezeObject(cx, display);
}

}  // namespace vexa::js::globals
