// The integer conversions of script numbers that the util natives share.
#pragma once

#include <cstdint>
#include <limits>

namespace vexa::js::format {

// Truncated toward zero, saturated at the ends of the range; NaN gives 0.
constexpr std::int64_t truncate_to_int64(double value) {
  if (value != value) return 0;  // NaN
  if (value >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
  if (value <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(value);
}

constexpr std::int32_t truncate_to_int32(double value) {
  if (value != value) return 0;  // NaN
  if (value >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
  if (value <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(value);
}

}  // namespace vexa::js::format
