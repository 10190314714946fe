// The ink of a photographed signature: how much ink each pixel of a grey
// picture holds, judged against the paper around it (estimated by a grey
// closing, so shadows and tinted paper stay paper), with a two-level
// threshold that keeps a region only when enough of it is clearly dark.
// Also the plane operations it is built from. Pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace vexa::engine::signature_scan {

struct InkOptions {
  // The expected stroke radius in pixels; 1.2 % of the longer side when
  // absent.
  std::optional<std::size_t> radius;
  // Drop regions with few confident pixels (a count that grows with the
  // picture).
  bool drop_specks = false;
  std::uint8_t sensitivity = 50;  // 0..100, higher keeps fainter ink
};

struct InkMask {
  bool found = false;
  // The pixels with alpha 128 or more lie in this rectangle (when found).
  std::size_t x = 0, y = 0, width = 0, height = 0;
  std::vector<std::uint8_t> alpha;  // one byte a pixel of the plane
};

// A grey plane (0 black .. 255 white, rows top to bottom) as ink opacity.
InkMask ink_mask(std::span<const std::uint8_t> grey, std::size_t width, std::size_t height,
                 const InkOptions& options);

// round(0.299 R + 0.587 G + 0.114 B) of an RGB raster.
std::vector<std::uint8_t> to_gray(std::span<const std::uint8_t> rgb, std::size_t width, std::size_t height);

// Every value replaced, in place, by the mean within r places along its row,
// then along its column; windows are clipped at the edges.
void box_blur(std::vector<float>& plane, std::size_t width, std::size_t height, std::size_t radius);

// The windowed maximum (or minimum) of one line, the ends repeated beyond
// the line.
std::vector<std::uint8_t> minmax_filter_line(std::span<const std::uint8_t> line, std::size_t radius, bool maximum);

// The maximum (or minimum) of the (2r + 1) x (2r + 1) square around every
// pixel, rows first, then columns.
std::vector<std::uint8_t> minmax_filter(std::span<const std::uint8_t> plane, std::size_t width, std::size_t height,
                                        std::size_t radius, bool maximum);

// The 8-connected regions of the set (non-zero) pixels, numbered from 1 in
// scan order; 0 outside them. With the region count.
std::pair<std::vector<std::uint32_t>, std::uint32_t> label_regions(std::span<const std::uint8_t> plane,
                                                                   std::size_t width, std::size_t height);

}  // namespace vexa::engine::signature_scan
