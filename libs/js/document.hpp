// The document's side of a run: Field objects, a script's handle on one
// form field of the run's field list, and the reading of index arguments
// that the document's members and Field objects share. Internal (engine
// types).
#pragma once

#include <cstdint>
#include <string_view>

#include "js/engine_api.hpp"

namespace vexa::js::document {

// A new Field object for the field of full name `name`. The object keeps
// only the name: each member looks the field up again when it is used, so a
// missing name shows only then (as "no field named {}"). Null with an
// exception pending.
JSObject* field_object(JSContext* cx, std::string_view name);

// A number argument as an index: NaN and numbers below zero give 0,
// fractions are cut toward zero, and numbers of 2^64 and above give the
// largest unsigned 64-bit value.
inline std::uint64_t index_of_number(double number) {
  if (!(number > 0)) return 0;
  if (number >= 18446744073709551616.0) return UINT64_MAX;
  return static_cast<std::uint64_t>(number);
}

}  // namespace vexa::js::document
