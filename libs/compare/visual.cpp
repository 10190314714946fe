#include <algorithm>
#include <cstdlib>
#include <vector>

#include "compare/compare.hpp"

namespace vexa::compare {

namespace {

// Marks the cells of `a` holding a pixel that differs from its sample of b.
std::vector<std::uint8_t> marked_cells(const Raster& a, const Raster& b, std::uint8_t threshold,
                                       std::uint32_t columns, std::uint32_t rows) {
  std::vector<std::uint8_t> cells(static_cast<std::size_t>(columns) * rows, 0);
  for (std::uint32_t y = 0; y < a.height; ++y) {
    const std::uint64_t by = static_cast<std::uint64_t>(b.height) * y / a.height;
    for (std::uint32_t x = 0; x < a.width; ++x) {
      std::uint8_t& cell = cells[static_cast<std::size_t>(y / kVisualCell) * columns + x / kVisualCell];
      if (cell) continue;
      const std::uint64_t bx = static_cast<std::uint64_t>(b.width) * x / a.width;
      const std::uint64_t ia = (static_cast<std::uint64_t>(y) * a.width + x) * 4;
      const std::uint64_t ib = (by * b.width + bx) * 4;
      if (ia + 3 > a.rgba.size() || ib + 3 > b.rgba.size()) continue;
      for (int c = 0; c < 3; ++c) {
        if (std::abs(int{a.rgba[ia + c]} - int{b.rgba[ib + c]}) > threshold) {
          cell = 1;
          break;
        }
      }
    }
  }
  return cells;
}

}  // namespace

std::vector<VisualRegion> visual_diff(const Raster& a, const Raster& b, std::uint8_t threshold) {
  std::vector<VisualRegion> regions;
  if (a.width == 0 || a.height == 0 || b.width == 0 || b.height == 0) return regions;
  const std::uint32_t columns = (a.width + kVisualCell - 1) / kVisualCell;
  const std::uint32_t rows = (a.height + kVisualCell - 1) / kVisualCell;
  const std::vector<std::uint8_t> marked = marked_cells(a, b, threshold, columns, rows);
  std::vector<std::uint8_t> visited(marked.size(), 0);
  std::vector<std::pair<std::uint32_t, std::uint32_t>> stack;
  for (std::uint32_t row = 0; row < rows; ++row) {
    for (std::uint32_t col = 0; col < columns; ++col) {
      const std::size_t seed = static_cast<std::size_t>(row) * columns + col;
      if (!marked[seed] || visited[seed]) continue;
      visited[seed] = 1;
      std::uint32_t c0 = col, c1 = col, r0 = row, r1 = row;
      stack.assign(1, {col, row});
      while (!stack.empty()) {
        const auto [cx, cy] = stack.back();
        stack.pop_back();
        c0 = std::min(c0, cx);
        c1 = std::max(c1, cx);
        r0 = std::min(r0, cy);
        r1 = std::max(r1, cy);
        const std::uint32_t x_from = cx >= 2 ? cx - 2 : 0, y_from = cy >= 2 ? cy - 2 : 0;
        const std::uint32_t x_to = std::min(columns - 1, cx + 2), y_to = std::min(rows - 1, cy + 2);
        for (std::uint32_t ny = y_from; ny <= y_to; ++ny) {
          for (std::uint32_t nx = x_from; nx <= x_to; ++nx) {
            const std::size_t at = static_cast<std::size_t>(ny) * columns + nx;
            if (marked[at] && !visited[at]) {
              visited[at] = 1;
              stack.emplace_back(nx, ny);
            }
          }
        }
      }
      regions.push_back(VisualRegion{c0 * kVisualCell, r0 * kVisualCell,
                                     std::min(a.width, (c1 + 1) * kVisualCell),
                                     std::min(a.height, (r1 + 1) * kVisualCell)});
    }
  }
  return regions;
}

}  // namespace vexa::compare
