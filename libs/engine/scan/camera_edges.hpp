// Finding the four corners of a photographed sheet of paper in a page
// raster: a coarse brightness grid, gradients, a Hough transform of the
// strong edges, and the quadrilateral of near-horizontal and near-vertical
// lines with the best area and edge support. Pure functions.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace vexa::engine::camera_edges {

// One float per cell, row-major; x = column, y = row, y downwards.
struct CellGrid {
  std::size_t width = 0;
  std::size_t height = 0;
  std::vector<float> values;
};

struct EdgeCell {
  bool is_edge = false;
  float magnitude = 0;
  float angle = 0;  // radians, as atan2 gives them
};

// The line x cos(theta) + y sin(theta) = rho in grid cells.
struct HoughLine {
  double theta = 0;
  double rho = 0;
};

using Corners = std::array<std::pair<double, double>, 4>;

// The sheet's corners in raster pixels, ordered top-left, top-right,
// bottom-right, bottom-left for an ordinary sheet; none when the raster is
// too small, its length does not match, or no sheet stands out. The raster
// is RGBA with colour premultiplied by alpha.
std::optional<Corners> find_edges(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                  std::uint32_t height);

// The grid smoothed with the 3 x 3 binomial kernel, border cells repeated.
CellGrid blur_grid(const CellGrid& grid);

}  // namespace vexa::engine::camera_edges
