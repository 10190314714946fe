/*
 * Returns a copy of the stored value, whatever the format or name set.
 */
#include "forms/appearance/display_format.hpp"

namespace vexa::forms::appearance::detail {

std::string format_display(const af::FormatSpec&, std::string_view value, DateNameSet) {
  return std::string(value);
}

}  // namespace vexa::forms::appearance::detail
