// Table grids from ruled lines: the binarised page image the table reader
// measures, the straight ink lines (rules) found on it, and the grid of
// column and row lines with its merged cells that one run of rules gives.
//
// All geometry is integer pixels of a mask whose origin is the top-left
// pixel, y growing downwards.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace vexa::ocr {

// A binarised image: one byte a pixel, rows top to bottom, 1 ink, 0 not.
// A pixel outside the mask, or beyond the end of `pixels`, reads as 0.
struct InkMask {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;

  bool ink(std::int64_t x, std::int64_t y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return false;
    const std::uint64_t at = static_cast<std::uint64_t>(y) * width + static_cast<std::uint64_t>(x);
    return at < pixels.size() && pixels[at] != 0;
  }
};

// One straight ink line: `position` is the row of a horizontal rule or the
// column of a vertical one; `start`..`end` (end exclusive) runs along it.
struct Rule {
  std::uint32_t position = 0;
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  friend bool operator==(const Rule&, const Rule&) = default;
};

// One cell of a grid, merged from `columns` × `rows` grid cells when larger
// than one.
struct TableSpan {
  std::uint64_t column = 0;
  std::uint64_t row = 0;
  std::uint64_t columns = 1;
  std::uint64_t rows = 1;
  friend bool operator==(const TableSpan&, const TableSpan&) = default;
};

// A table found on a page image. Positions are pixels of the image after
// the skew `angle` (degrees, positive falling to the right) was corrected by
// turning it about its centre.
struct TableGrid {
  std::vector<std::uint32_t> columns;  // x of the column lines, ascending
  std::vector<std::uint32_t> rows;     // y of the row lines, ascending
  std::vector<TableSpan> spans;        // every group of joined cells
  float angle = 0;

  // The cell holding pixel (x, y): nothing outside the outer lines (which
  // belong to the table); a point on an inner line belongs to the cell left
  // of (above) it; inside a merged span, that whole span.
  std::optional<TableSpan> cell_at(std::uint32_t x, std::uint32_t y) const;
  // (last column − first column) × (last row − first row), 0 when empty.
  std::uint64_t area() const;
  friend bool operator==(const TableGrid&, const TableGrid&) = default;
};

// Whether pixel column `x` is a column line of a table from `top` to
// `bottom`: enough of it is ink and, on a scan, an unbroken stroke of a
// fifth of the height lies within two pixels of it.
bool is_column_line(const InkMask& mask, std::uint32_t x, std::uint32_t top, std::uint32_t bottom,
                    float min_coverage, bool scanned);

// Each group of consecutive values (each at most 1 above the one before)
// becomes its middle value, (first + last) / 2.
std::vector<std::uint32_t> collapse_adjacent(const std::vector<std::uint32_t>& values);

// Joins edges at most 7 pixels beyond the edge kept before them into their
// average.
void merge_close_edges(std::vector<std::uint32_t>& edges);

// The grid of one run of horizontal rules (ascending position), with the
// page's vertical rules, measured on `mask`; nothing when the run does not
// make a table of at least two columns and two rows covering a hundredth of
// `reference_area`.
std::optional<TableGrid> build_table_grid(const std::vector<Rule>& run, const std::vector<Rule>& vertical,
                                          const InkMask& mask, float min_coverage, bool scanned, float angle,
                                          std::uint64_t reference_area);

}  // namespace vexa::ocr
