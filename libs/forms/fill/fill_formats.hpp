// The native format checks that setting a text value goes through: the
// field's AF format decides what text is stored (or refuses the text), and
// its AF range refuses numbers out of bounds. Filling calls them here only,
// so that the formats are connected in one place.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "forms/af/records.hpp"

namespace vexa::forms::detail {

// The text to store for a typed text under the field's format, or the
// message that refuses it.
std::expected<std::string, std::string> check_text(const af::FormatSpec& format, std::string_view field_name,
                                                   std::string_view text);

// The message refusing a number outside the range; none when there is no
// range, the text is blank or reads as no number, or the number lies within
// the bounds (a bound itself included).
std::optional<std::string> check_range_text(const std::optional<af::Range>& range, std::string_view text);

}  // namespace vexa::forms::detail
