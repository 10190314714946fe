// Choosing pages of a list by their number and their shape, as the page
// tools narrow a selection ("only the even pages", "only landscape pages").
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "engine/session.hpp"

namespace vexa::engine::review {

// Which page numbers (1-based) pass: every one, the even or the odd ones.
enum class PageSubset : std::uint8_t { All, Even, Odd };
// Which displayed shapes pass: every one, wider than high, or at least as
// high as wide (a square page counts as portrait).
enum class PageOrientation : std::uint8_t { All, Landscape, Portrait };

// "all", "even", "odd"; compared exactly.
std::optional<PageSubset> parse_page_subset(std::string_view word);
// "all", "landscape", "portrait"; compared exactly.
std::optional<PageOrientation> parse_page_orientation(std::string_view word);

// The 0-based page indexes of `pages` that pass both filters, in the given
// order (repeats kept); indexes at or beyond the page count are dropped.
// Shapes are the displayed sizes of the loaded document (after rotation).
std::vector<std::uint64_t> filter_pages(const OpenDocument& document, const std::vector<std::uint64_t>& pages,
                                        PageSubset subset, PageOrientation orientation);

}  // namespace vexa::engine::review
