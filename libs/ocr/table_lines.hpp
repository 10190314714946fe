// Ruled table detection on page images: binarise the page, blank excluded
// areas and everything outside an optional region, measure and correct the
// page's skew, find the straight horizontal and vertical lines, group the
// horizontal ones into the tables that stand side by side and one above the
// other, and build one grid per table (table_grid.hpp). Pixels only: this
// knows nothing of PDF, text or recognition.
#pragma once

#include <cstdint>
#include <vector>

#include "ocr/records.hpp"
#include "ocr/table_grid.hpp"

namespace vexa::ocr {

// A pixel rectangle, x1 and y1 exclusive.
struct PixelRect {
  std::uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

struct TableSearch {
  std::uint32_t in_region = 0;  // 1: search only `region`
  PixelRect region;
  float max_skew = 3.0f;       // degrees; larger skews are left alone
  float min_coverage = 0.55f;  // share of a line that must be ink
  bool scanned = false;        // column lines must be unbroken strokes
};

// The ruled tables on `image`, largest area first; none when there are
// none. Ink inside `excluded` (stamps and the like) is ignored.
std::vector<TableGrid> detect_ruled_tables(const Image& image, const TableSearch& search,
                                           const std::vector<PixelRect>& excluded);

// The straight lines of `mask` along rows (`horizontal`) or columns: every
// unbroken ink run of at least `min_length`; runs that overlap on
// neighbouring rows (at most 2 lines apart) make one rule at the middle hit,
// so lines of tables side by side (or one above the other) on the same rows
// stay apart. Ascending position, then start.
std::vector<Rule> find_rules(const InkMask& mask, bool horizontal, std::uint32_t min_length);

// The steps of detection, for callers and tests that look at one of them.
// The ink mask of the image (grey below 129), with the exclusions and the
// region blanked.
InkMask table_ink_mask(const Image& image, const TableSearch& search, const std::vector<PixelRect>& excluded);
// The skew of the topmost long horizontal line in degrees, rounded to two
// decimals; 0 when none can be measured or it is beyond `max_skew`.
float estimate_table_skew(const InkMask& mask, float max_skew);
// The mask turned by −`angle` about its centre, each ink pixel thickened by
// one pixel in the four axis directions.
InkMask deskew_ink_mask(const InkMask& mask, float angle);
// The skew of a measured slope `degrees`: 0 below 0.02, beyond `max_skew`
// or when not finite, else rounded to two decimals (halves away from zero).
float settle_table_skew(float degrees, float max_skew);

}  // namespace vexa::ocr
