// Recognised tables as sheets: the words of a page placed in the cells of
// one table grid, ordered into lines and joined into each cell's text, the
// cells where recognition was unsure marked. The workbook writers
// (workbook.hpp) write one sheet per table.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ocr/records.hpp"
#include "ocr/table_grid.hpp"

namespace vexa::exporting::sheet {

struct SheetCell {
  std::string text;  // words joined by a space, lines by a line feed
  std::uint64_t row = 0;
  std::uint64_t col = 0;
  std::uint64_t col_span = 1;
  std::uint64_t row_span = 1;
  bool uncertain = false;  // a word's confidence was below the threshold
  friend bool operator==(const SheetCell&, const SheetCell&) = default;
};

struct Sheet {
  std::string name;              // as the caller gave it; the writers make it safe
  std::vector<SheetCell> cells;  // by row, then column; only cells with words
  std::vector<float> col_widths; // pixels, one a grid column
  std::uint64_t cols = 0;
  std::uint64_t rows = 0;
  std::uint64_t header_rows = 0;  // 0, 1 or 2 bold (and frozen) rows at the top
};

// A rectangle of the page image in pixels (floats): x0, y0, x1, y1.
struct AreaF {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// The text without Unicode White_Space at either end (invalid UTF-8 is
// never white space).
std::string_view trim_white_space(std::string_view text);

// The sheet of one table: every word whose box centre lies outside the
// excluded areas is turned into the grid's deskewed coordinates (about the
// centre of the `width` × `height` image) and placed in its cell. With
// `highlight`, a cell holding a word of confidence below `threshold` is
// marked unsure.
Sheet build_grid(const ocr::TableGrid& grid, const std::vector<ocr::Word>& words, std::uint32_t width,
                 std::uint32_t height, float threshold, std::string name, const std::vector<AreaF>& excluded,
                 bool highlight);

}  // namespace vexa::exporting::sheet
