// The text a field shows for its value under its native display format:
// the one place where the appearance builders ask for it.
#pragma once

#include <string>
#include <string_view>

#include "forms/af/records.hpp"

namespace vexa::forms::appearance::detail {

// Which month and weekday names dates are written with: the names in force,
// or the built-in English ones (for a font that cannot show the others).
enum class DateNameSet : std::uint8_t { InForce, English };

// The value as the format shows it. The AF display formats are not
// evaluated here yet, so every value is shown as it is stored.
std::string format_display(const af::FormatSpec& format, std::string_view value, DateNameSet names);

}  // namespace vexa::forms::appearance::detail
