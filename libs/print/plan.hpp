// Sheet planning: which sheets a print request gives and where each source
// page lands on them (one per sheet, n-up grids with cut-and-stack order,
// folded booklets, posters tiled over several sheets). Only page sizes are
// read; geometry is in points, origin at the sheet's lower-left corner.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "print/error.hpp"
#include "print/settings.hpp"

namespace vexa::print {

// [x0 y0 x1 y1].
using Rect = std::array<double, 4>;
// [a b c d e f]: (x, y) maps to (a·x + c·y + e, b·x + d·y + f).
using Matrix = std::array<double, 6>;

// The displayed width and height of a page.
struct PageSize {
  double width = 0;
  double height = 0;
};

struct Placement {
  Rect clip{};      // in the page's displayed coordinates
  Matrix matrix{};  // displayed page coordinates onto the sheet
  std::uint64_t page = 0;
  friend bool operator==(const Placement&, const Placement&) = default;
};

struct Sheet {
  std::vector<Placement> placements;
  std::vector<Rect> borders;
  std::vector<Rect> marks;  // segments [x0 y0 x1 y1]
  double width = 0;
  double height = 0;
};

// The margin kept on each side of a sheet, the gap between grid cells.
inline constexpr double kSheetMargin = 18;
inline constexpr double kCellGap = 6;
// The most cells of one grid, and the most tiles one poster request takes.
inline constexpr std::uint64_t kMaxGridCells = 256;
inline constexpr std::uint64_t kMaxPosterTiles = 1024;
// Paper smaller than an inch on a side is refused.
inline constexpr double kMinPaperSide = 72;

// The most sheets one job may print (TooManySheets past it).
inline constexpr std::uint64_t kMaxJobSheets = 100'000;

std::expected<std::vector<Sheet>, PrintError> plan_sheets(std::span<const PageSize> page_sizes,
                                                          const PrintSettings& settings);

}  // namespace vexa::print
