// A script that lists an object's own properties in definition order, one
// line each: the name, then "function/<length>" for a function or the JSON of
// the value, then the attributes as "wec" (writable, enumerable,
// configurable) with "-" for each one missing.
#pragma once

#include <fmt/format.h>

#include <string>
#include <string_view>

namespace vexa::js::testing {

inline std::string members_of(std::string_view expression) {
  return fmt::format(
      "(function (o) {{ return Object.getOwnPropertyNames(o).map(function (k) {{"
      " var d = Object.getOwnPropertyDescriptor(o, k);"
      " var v = typeof d.value === 'function' ? 'function/' + d.value.length : JSON.stringify(d.value);"
      " return k + ' ' + v + ' ' + (d.writable ? 'w' : '-') + (d.enumerable ? 'e' : '-') +"
      " (d.configurable ? 'c' : '-'); }}).join('\\n'); }})({})",
      expression);
}

}  // namespace vexa::js::testing
