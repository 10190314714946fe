// Where the ruled table detector looks on a page raster and which of its
// grids a tables run keeps: the user's table zones and stamp zones, the
// fixed zones of a printed form's frame that keep words out of the sheets,
// and whether a page is a scan.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "engine/ocr/tables/options.hpp"
#include "engine/session.hpp"
#include "ocr/records.hpp"
#include "ocr/table_grid.hpp"
#include "ocr/table_lines.hpp"

namespace vexa::engine::ocr::tables {

struct RuledGrids {
  std::vector<::vexa::ocr::TableGrid> grids;
  // The single table zone in raster pixels, when there is one and it keeps
  // an area on the raster.
  std::optional<::vexa::ocr::PixelRect> region;
};

// Whether page `page` of the open document is a scan: its images and
// Form placements together cover at least half of it. False for a page
// past the end, a document without an object model or a page whose
// placements cannot be listed.
bool page_is_scan(const OpenDocument& document, std::uint64_t page);

// The zones whose words the sheets leave out, in raster pixels: with
// `ignore_stamp` the title block, the lower side column and the four frame
// strips of a printed form, then every stamp zone scaled (not clamped).
std::vector<Zone> exclusion_zones(const TableOptions& options, std::uint32_t width, std::uint32_t height,
                                  float scale);

// A zone in pixels as whole pixels: negative values raised to 0, fractions
// dropped, values past the 32-bit range saturated.
::vexa::ocr::PixelRect whole_pixels(const Zone& zone);

// The ruled tables of a page raster of `width` × `height` pixels drawn at
// `scale` pixels per point, the ink of `stamp_pixels` (raster pixels)
// ignored. With several table zones, the largest table of each zone that
// keeps an area on the raster, in zone order; otherwise every table of the
// page (or of its single zone), largest first.
RuledGrids ruled_grids(const ::vexa::ocr::Image& image, const TableOptions& options, std::uint32_t width,
                       std::uint32_t height, bool scanned, float scale, const std::vector<Zone>& stamp_pixels);

}  // namespace vexa::engine::ocr::tables
