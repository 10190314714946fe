// The sRGB ICC profile (colord-data's sRGB.icc) built into the program: the
// destination profile of the output intent that conversion to PDF/A adds.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace vexa::preflight {

inline constexpr std::string_view kSrgbCondition = "sRGB IEC61966-2.1";

std::span<const std::uint8_t> srgb_profile();

}  // namespace vexa::preflight
