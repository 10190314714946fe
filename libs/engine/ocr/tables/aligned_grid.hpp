// A table read from the way a page's words line up, for pages without
// ruling: words whose vertical extents overlap make a row, and the
// corridors that no word of a row of several words touches part the
// columns.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "ocr/records.hpp"
#include "ocr/table_grid.hpp"
#include "ocr/table_lines.hpp"

namespace vexa::engine::ocr::tables {

inline constexpr std::size_t kAlignedMaxRows = 500;
inline constexpr std::size_t kAlignedMaxColumns = 200;

// The grid of the words (raster pixels) on a page of `width` × `height`
// pixels: no spans, angle 0. Only words whose centre lies on the page,
// within `region` when given and outside every stamp zone count (both
// bounds inclusive). Without a region it takes 6 words, 2 rows of two words
// and 2 columns; with one, 3 words, 2 rows and 1 column. None when the
// words make no such table.
std::optional<::vexa::ocr::TableGrid> detect_grid(std::span<const ::vexa::ocr::Word> words, std::uint32_t width,
                                                  std::uint32_t height,
                                                  const std::optional<::vexa::ocr::PixelRect>& region,
                                                  std::span<const ::vexa::ocr::PixelRect> stamp_zones);

}  // namespace vexa::engine::ocr::tables
