/*
 * Decides where the ruled table detector searches and which areas are kept from it or from the
 * sheets. Zones given in points are scaled to raster pixels here, then cut to whole pixels for the
 * detector. ruled_grids returns the single search region along with the grids, so a caller that
 * gets no grid can search the same area by other means. page_is_scan supplies the flag that
 * ruled_grids passes on to the detector as `scanned`.
 */
#include "engine/ocr/tables/ruled_grids.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "edit/images/images.hpp"

namespace vexa::engine::ocr::tables {

namespace vo = ::vexa::ocr;

namespace {

// The detector's settings for a tables run.
constexpr float kRuledMaxSkew = 3.0F;
// find_table_pages in run.cpp sets the same skew and coverage by itself; a change here needs one
// there for both to find the same tables.
constexpr float kRuledMinCoverage = 0.55F;

// A float as a whole pixel: negatives and NaN to 0, fraction dropped,
// saturating at the 32-bit maximum.
std::uint32_t ruled_pixel(float value) {
  // Written as a negation so that NaN, which fails every such comparison, leaves here; casting it
  // to an integer is undefined.
  if (!(value > 0)) return 0;
  // As a float this limit rounds to 4294967296, the first value too large for the cast.
  if (value >= 4294967295.0F) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(value);
}

// A product cut to a whole pixel, for the fixed zones.
std::uint32_t ruled_share(float share, std::uint32_t side) {
  return ruled_pixel(share * static_cast<float>(side));
}

// A user zone (points) scaled onto a raster of width × height and clamped;
// none when nothing of it is left.
std::optional<vo::PixelRect> ruled_clamp(const Zone& zone, float scale, std::uint32_t width, std::uint32_t height) {
  const auto clamp_to = [](float value, std::uint32_t limit) {
    // NaN passes through both bounds unchanged and becomes 0 in ruled_pixel.
    return ruled_pixel(std::min(std::max(value, 0.0F), static_cast<float>(limit)));
  };
  const vo::PixelRect rect{clamp_to(zone[0] * scale, width), clamp_to(zone[1] * scale, height),
                           clamp_to(zone[2] * scale, width), clamp_to(zone[3] * scale, height)};
  // Tested after the fractions are dropped, so a sliver from 10.2 to 10.9 becomes 10 to 10 and
  // counts as nothing.
  if (rect.x0 >= rect.x1 || rect.y0 >= rect.y1) return std::nullopt;
  return rect;
}

}  // namespace

bool page_is_scan(const OpenDocument& document, std::uint64_t page) {
  if (page >= document.page_count() || !document.object_model) return false;
  auto placements = edit::images::list_page_images(*document.object_model, static_cast<std::size_t>(page));
  if (!placements) return false;
  const render::PageInfo& info = document.pages()[page];
  const double page_area =
      std::max(static_cast<double>(info.width) * static_cast<double>(info.height), 1.0);
  double covered = 0;
  for (const edit::ImagePlacement& placement : *placements) {
    const auto& box = placement.bounds;
    const double area = std::abs((box[2] - box[0]) * (box[3] - box[1]));
    // An image reaching far beyond the page counts for one page area at most.
    covered += std::min(area, page_area);
  }
  return covered >= 0.5 * page_area;
}

std::vector<Zone> exclusion_zones(const TableOptions& options, std::uint32_t width, std::uint32_t height,
                                  float scale) {
  std::vector<Zone> zones;
  if (options.ignore_stamp) {
    const auto f = [](std::uint32_t v) { return static_cast<float>(v); };
    const float w = f(width);
    const float h = f(height);
    const std::uint32_t frame_side = ruled_share(0.025F, width);
    // Guards the unsigned subtraction, and holds only for a raster of no width.
    const float right_frame = frame_side >= width ? 0.0F : f(width - frame_side);
    // Shares of the raster: at 1000 by 2000 pixels the title block begins at x 720, y 1500.
    zones.push_back({f(ruled_share(0.72F, width)), f(ruled_share(0.75F, height)), w, h});
    zones.push_back({0, f(ruled_share(0.75F, height)), f(ruled_share(0.06F, width)), h});
    zones.push_back({0, 0, w, f(ruled_share(0.05F, height))});
    zones.push_back({0, f(ruled_share(0.97F, height)), w, h});
    zones.push_back({0, 0, f(frame_side), h});
    zones.push_back({right_frame, 0, w, h});
  }
  // The user's stamp zones are added whether or not `ignore_stamp` is set.
  for (const Zone& zone : options.stamp_zones)
    zones.push_back({zone[0] * scale, zone[1] * scale, zone[2] * scale, zone[3] * scale});
  return zones;
}

vo::PixelRect whole_pixels(const Zone& zone) {
  return {ruled_pixel(zone[0]), ruled_pixel(zone[1]), ruled_pixel(zone[2]), ruled_pixel(zone[3])};
}

RuledGrids ruled_grids(const vo::Image& image, const TableOptions& options, std::uint32_t width, std::uint32_t height,
                       bool scanned, float scale, const std::vector<Zone>& stamp_pixels) {
  RuledGrids result;
  // A zone that lies off the raster leaves `region` empty, and the search below then takes in the
  // whole page.
  if (options.table_zone) result.region = ruled_clamp(*options.table_zone, scale, width, height);
  std::vector<vo::PixelRect> excluded;
  excluded.reserve(stamp_pixels.size());
  for (const Zone& zone : stamp_pixels) excluded.push_back(whole_pixels(zone));

  vo::TableSearch search;
  search.max_skew = kRuledMaxSkew;
  search.min_coverage = kRuledMinCoverage;
  search.scanned = scanned;
  if (options.table_zones.size() > 1) {
    search.in_region = 1;
    for (const Zone& zone : options.table_zones) {
      const auto clamped = ruled_clamp(zone, scale, width, height);
      if (!clamped) continue;
      search.region = *clamped;
      auto found = vo::detect_ruled_tables(image, search, excluded);
      // The detector lists its tables largest first, so the front one is the zone's largest. A
      // zone without a table adds nothing, so grid positions need not match zone positions.
      if (!found.empty()) result.grids.push_back(std::move(found.front()));
    }
    return result;
  }
  if (result.region) {
    search.in_region = 1;
    search.region = *result.region;
  }
  result.grids = vo::detect_ruled_tables(image, search, excluded);
  return result;
}

}  // namespace vexa::engine::ocr::tables
