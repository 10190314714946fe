/*
 * Turns object-layer errors into message errors and renders either alternative of the variant as
 * text.
 */
#include "measure/error.hpp"

namespace vexa::measure {

Error Error::cos(const cos::Error& error) { return Error(error.fmt()); }

std::string error_to_string(const Error& error) {
  if (const auto* annotation = std::get_if<annot::Error>(&error.value_)) return annotation->fmt();
  return std::get<std::string>(error.value_);
}

}  // namespace vexa::measure
