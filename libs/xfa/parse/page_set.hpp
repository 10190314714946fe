// The reader of page sets: page areas with their paper size, content
// areas, fixed content and occurrence.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "xfa/model/template.hpp"
#include "xfa/xml.hpp"

namespace vexa::xfa::parse {

// Page sides are clamped to 1 to this many points.
inline constexpr double kMaxPageSide = 14'400;
// Nested page sets are read while the depth is below this.
inline constexpr std::size_t kMaxPageSetDepth = 64;

// The page areas of a page set: its own first, then those of the page sets
// nested in it.
std::vector<PageArea> parse_page_set(const xml::Node& element, std::vector<std::string>& notes,
                                     std::size_t depth);

}  // namespace vexa::xfa::parse
