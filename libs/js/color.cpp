// The color object: the named colours in the array form of field colours (a
// colour space name, then its components). Each array is made once per run
// and shared, so a script that changes color.red sees its change on later
// reads within the run.
#include "js/globals.hpp"

namespace vexa::js::globals {

bool install_color(JSContext* cx, JS::HandleObject global, Setup&) {
  struct NamedColor {
    std::string_view name;
    std::vector<std::string> components;  // as field colours hold them
  };
  static const NamedColor kColors[] = {
      {"transparent", {"T"}},
      {"black", {"G", "0"}},
      {"white", {"G", "1"}},
      {"red", {"RGB", "1", "0", "0"}},
      {"green", {"RGB", "0", "1", "0"}},
      {"blue", {"RGB", "0", "0", "1"}},
      {"cyan", {"CMYK", "1", "0", "0", "0"}},
      {"magenta", {"CMYK", "0", "1", "0", "0"}},
      {"yellow", {"CMYK", "0", "0", "1", "0"}},
      {"dkGray", {"G", "0.25"}},
      {"gray", {"G", "0.5"}},
      {"ltGray", {"G", "0.75"}},
  };
  // The object stays; its named colours are data a script may change.
  JS::RootedObject color(cx, define_object(cx, global, "color", engine::kConstant));
  if (!color) return false;
  JS::RootedValue value(cx);
  for (const NamedColor& named : kColors) {
    JSObject* array = host::color_array(cx, named.components);
    if (array == nullptr) return false;
    value.setObject(*array);
    if (!engine::define_value(cx, color, named.name, value, engine::kOrdinary)) return false;
  }
  return true;
}

}  // namespace vexa::js::globals
