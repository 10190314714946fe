// The order in which a run installs its global objects. A new object family
// is one installer in its own source, listed here in its place.
#include "js/globals.hpp"

#include <array>

namespace vexa::js::globals {

namespace {

constexpr std::array kFamilies = std::to_array<Installer>({
    install_document,
    install_app,
    install_util,
    install_console,
    install_display,
    install_color,
    install_event,
    install_af,
});

}  // namespace

bool install_all(JSContext* cx, JS::HandleObject global, Setup& setup) {
  for (Installer install : kFamilies)
    if (!install(cx, global, setup)) return false;
  return true;
}

JSObject* define_object(JSContext* cx, JS::HandleObject global, std::string_view name, unsigned attrs) {
  JS::RootedObject object(cx, JS_NewPlainObject(cx));
  if (!object) return nullptr;
  JS::RootedValue value(cx, JS::ObjectValue(*object));
  if (!engine::define_value(cx, global, name, value, attrs)) return nullptr;
  return object;
}

}  // namespace vexa::js::globals
