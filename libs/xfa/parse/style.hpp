// Readers of measurements, percentages, colours and presence, and of the
// font, para and margin elements. None fails or reports anything.
#pragma once

#include <optional>
#include <string_view>

#include "xfa/style.hpp"
#include "xfa/xml.hpp"

namespace vexa::xfa::parse {

// Measurements are clamped to this many points either side of 0.
inline constexpr double kMaxMeasurement = 100'000;

// A number with an optional unit (pt, mm, cm, in, px, pc; none is points),
// in points.
std::optional<double> measurement(std::string_view text);
// A per-cent value as a factor from 0.01 to 10.
std::optional<double> percentage(std::string_view text);
// "r,g,b" with components from 0 to 255.
std::optional<Color> rgb(std::string_view text);
// The value attribute of a color element read by rgb.
std::optional<Color> color(const xml::Node& element);
Presence presence(std::optional<std::string_view> text);

Font font(const xml::Node& element);
Para para(const xml::Node& element);
Margin margin(const xml::Node& element);

}  // namespace vexa::xfa::parse
