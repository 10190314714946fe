// Blank places on a page, found from a rendering of it: empty enclosed boxes
// and horizontal rules, seen from the pixels alone (no text, vectors or
// images). Check-box squares and comb cells come out as boxes, underscores
// whose strokes join as rules; telling them apart is the planner's work.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace vexa::forms::detect {

// (x0, y0, x1, y1) in points.
using Rect = std::array<double, 4>;

// What a page offers for new fields, in points from the page's lower left
// corner, y growing upwards.
struct Blanks {
  // Empty enclosed boxes (left, bottom, right, top).
  std::vector<Rect> boxes;
  // Horizontal rules (left, y, right, y).
  std::vector<Rect> lines;

  friend bool operator==(const Blanks&, const Blanks&) = default;
};

// Most boxes and most rules find_blanks reports.
inline constexpr std::size_t kMaxBlankBoxes = 4000;
inline constexpr std::size_t kMaxBlankLines = 4000;
// Most pixels find_blanks looks at; a larger raster gives nothing.
inline constexpr std::uint64_t kMaxBlankPixels = 12'000'000;
// Smallest raster side in pixels, and the range of scales (pixels per point)
// that find_blanks accepts.
inline constexpr std::uint32_t kMinBlankSide = 8;
inline constexpr double kMinBlankScale = 0.25;
inline constexpr double kMaxBlankScale = 20;

// The boxes and rules of an RGBA raster (4 bytes a pixel, rows from the top
// down) of `width` × `height` pixels rendered at `scale` pixels per point.
// Boxes come in the raster order of their inner region's first pixel, rules
// in the raster order of their first pixel. A raster outside the limits
// above, or whose byte count is not 4 × width × height, gives both lists
// empty.
Blanks find_blanks(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height,
                   double scale);

// The long runs of an ink mask (1 = ink) of width × height pixels, along
// rows (`along_rows`) or columns: a run joins ink pixels at most `gap` paper
// pixels apart, and counts when it is at least `min_run` long and at least
// three quarters ink. Every position of a run that counts, its gaps
// included, is 1 in the result, everything else 0. A mask whose size is not
// width × height gives all zeros.
std::vector<std::uint8_t> line_mask(std::span<const std::uint8_t> ink, std::uint32_t width,
                                    std::uint32_t height, std::uint32_t min_run, std::uint32_t gap,
                                    bool along_rows);

}  // namespace vexa::forms::detect
