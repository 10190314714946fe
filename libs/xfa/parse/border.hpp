// Readers of border, edge, corner and fill elements.
#pragma once

#include <optional>

#include "xfa/border.hpp"
#include "xfa/xml.hpp"

namespace vexa::xfa::parse {

// At most this many corner elements are read.
inline constexpr std::size_t kMaxCorners = 4;

// A border (or a rectangle value): none for a null element.
std::optional<Border> border(const xml::Node& element);
Edge edge(const xml::Node& element);
Corner corner(const xml::Node& element);
// None without a fill element or for a fill that is not shown; white when
// its colour is missing or does not read.
std::optional<Color> fill_color(const xml::Node& element);

}  // namespace vexa::xfa::parse
