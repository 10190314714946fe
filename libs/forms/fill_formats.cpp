/*
 * Checks a number against a range and passes text through the format functions as a copy, whatever
 * the format.
 */
#include "forms/fill_formats.hpp"

#include <fmt/format.h>

#include "cos/utf8.hpp"
#include "forms/af/evaluate.hpp"
#include "forms/af/numbers.hpp"

namespace vexa::forms::detail {

std::expected<std::string, std::string> check_text(const af::FormatSpec&, std::string_view,
                                                   std::string_view text) {
  return std::string(text);
}

std::string display_text(const af::FormatSpec&, std::string_view value) { return std::string(value); }

std::optional<std::string> check_range_text(const std::optional<af::Range>& range, std::string_view text) {
  // Blank text passes, so a range does not make a field required; text that does not parse as a
  // number passes too.
  if (!range || cos::trim_white_space(text).empty()) return std::nullopt;
  const std::optional<double> number = af::parse_number(text);
  if (!number) return std::nullopt;
  const bool low = range->min && *number < *range->min;
  const bool high = range->max && *number > *range->max;
  // With both bounds set, the message names both, whichever was broken. For 1 to 10, a value of 12
  // is refused and 10 passes, since the bounds belong to the range.
  if (range->min && range->max) {
    if (!low && !high) return std::nullopt;
    return fmt::format("Invalid value: must be greater than or equal to {} and less than or equal to {}.",
                       af::stored_number_text(*range->min), af::stored_number_text(*range->max));
  }
  // From here at most one bound is set.
  if (low) {
    return fmt::format("Invalid value: must be greater than or equal to {}.",
                       af::stored_number_text(*range->min));
  }
  if (high) {
    return fmt::format("Invalid value: must be less than or equal to {}.",
                       af::stored_number_text(*range->max));
  }
  return std::nullopt;
}

}  // namespace vexa::forms::detail
