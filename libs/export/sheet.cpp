/*
 * Places recognised words in the cells of a table grid and builds a Sheet from them. A word's
 * centre is turned into grid coordinates, looked up with cell_at and gathered under the span
 * found; each group is then put into reading order and joined into one cell text. Cells are sorted
 * afterwards, since groups arise in the order their first words came. The groups hold pointers
 * into the caller's word list, which must stay unchanged during the call.
 */
#include "export/sheet.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "cos/utf8.hpp"
#include "render/text/order.hpp"

namespace vexa::exporting::sheet {

namespace {

using render::text::max_ignoring_nan;
using render::text::min_ignoring_nan;
using render::text::total_less;

// Converting a float outside the target's range is undefined, so NaN and large values are caught
// first. Negative values are the caller's to reject; NaN passes its "< 0" test and ends up here as
// 0.
std::uint32_t sheet_pixel(float v) {
  if (std::isnan(v)) return 0;
  if (v >= 4294967295.0f) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(v);
}

struct SheetGathered {
  ocr::TableSpan span;
  std::vector<const ocr::Word*> words;
};

// The words of one cell in reading order: lines top to bottom, each line
// left to right.
std::vector<const ocr::Word*> sheet_reading_order(std::vector<const ocr::Word*> words) {
  std::stable_sort(words.begin(), words.end(), [](const ocr::Word* a, const ocr::Word* b) {
    const float ca = (a->y0 + a->y1) * 0.5f;
    const float cb = (b->y0 + b->y1) * 0.5f;
    if (total_less(ca, cb)) return true;
    if (total_less(cb, ca)) return false;
    return total_less(a->x0, b->x0);
  });
  std::vector<const ocr::Word*> order;
  std::vector<const ocr::Word*> line;
  const auto close_line = [&] {
    std::stable_sort(line.begin(), line.end(),
                     [](const ocr::Word* a, const ocr::Word* b) { return total_less(a->x0, b->x0); });
    order.insert(order.end(), line.begin(), line.end());
    line.clear();
  };
  for (const ocr::Word* w : words) {
    if (!line.empty()) {
      const ocr::Word* last = line.back();
      const float overlap = min_ignoring_nan(last->y1, w->y1) - max_ignoring_nan(last->y0, w->y0);
      // Words share a line when they overlap by more than half the smaller height, taken as at
      // least 1 pixel. Against a word at y 10 to 20, one at 13 to 23 overlaps by 7 > 5 and stays;
      // one at 16 to 26 overlaps by 4 and starts a new line.
      const float limit = 0.5f * max_ignoring_nan(min_ignoring_nan(last->y1 - last->y0, w->y1 - w->y0), 1.0f);
      // Negated so that a NaN overlap closes the line as well.
      if (!(overlap > limit)) close_line();
    }
    line.push_back(w);
  }
  close_line();
  return order;
}

}  // namespace

std::string_view trim_white_space(std::string_view text) { return cos::trim_white_space(text); }

Sheet build_grid(const ocr::TableGrid& grid, const std::vector<ocr::Word>& words, std::uint32_t width,
                 std::uint32_t height, float threshold, std::string name, const std::vector<AreaF>& excluded,
                 bool highlight) {
  // Degrees to radians, negated to undo the grid's tilt. At 90 degrees in a 200 by 200 image, the
  // point (150, 100) moves to about (100, 50).
  const float theta = grid.angle * -0.017453292f;
  const float s = std::sin(theta);
  const float c = std::cos(theta);
  const float ox = static_cast<float>(width) * 0.5f;
  const float oy = static_cast<float>(height) * 0.5f;

  std::vector<SheetGathered> gathered;
  for (const ocr::Word& word : words) {
    const float cx = (word.x0 + word.x1) * 0.5f;
    const float cy = (word.y0 + word.y1) * 0.5f;
    // Checked before the rotation, because the areas are in page pixels; a centre right on an edge
    // counts as inside.
    const bool out = std::any_of(excluded.begin(), excluded.end(), [&](const AreaF& r) {
      return r.x0 <= cx && cx <= r.x1 && r.y0 <= cy && cy <= r.y1;
    });
    if (out) continue;
    const float dx = cx - ox;
    const float dy = cy - oy;
    const float gx = c * dx + ox - s * dy;
    const float gy = s * dx + oy + c * dy;
    if (gx < 0 || gy < 0) continue;
    const auto span = grid.cell_at(sheet_pixel(gx), sheet_pixel(gy));
    if (!span) continue;
    auto home = std::find_if(gathered.begin(), gathered.end(),
                             [&](const SheetGathered& g) { return g.span == *span; });
    if (home == gathered.end()) {
      gathered.push_back({*span, {}});
      // push_back may have moved the elements, so the iterator is taken afresh.
      home = gathered.end() - 1;
    }
    home->words.push_back(&word);
  }

  Sheet sheet;
  sheet.name = std::move(name);
  for (const SheetGathered& g : gathered) {
    SheetCell cell;
    cell.col = g.span.column;
    cell.row = g.span.row;
    cell.col_span = g.span.columns;
    cell.row_span = g.span.rows;
    const ocr::Word* previous = nullptr;
    for (const ocr::Word* w : sheet_reading_order(g.words)) {
      const std::string_view text = trim_white_space(w->text);
      if (text.empty()) continue;
      if (previous != nullptr) {
        // A line feed needs tops more than 0.6 of the taller word's height apart: for words 10
        // high, 5 apart gives a space and 7 a line feed.
        const float limit = 0.6f * max_ignoring_nan(max_ignoring_nan(previous->y1 - previous->y0, w->y1 - w->y0), 1.0f);
        cell.text.push_back(std::fabs(w->y0 - previous->y0) > limit ? '\n' : ' ');
      }
      cell.text.append(text);
      previous = w;
    }
    if (highlight) {
      // Words without a confidence never mark the cell, while blank words left out of the text
      // still can.
      cell.uncertain = std::any_of(g.words.begin(), g.words.end(), [&](const ocr::Word* w) {
        return w->confidence.has_value() && threshold > *w->confidence;
      });
    }
    sheet.cells.push_back(std::move(cell));
  }
  std::stable_sort(sheet.cells.begin(), sheet.cells.end(), [](const SheetCell& a, const SheetCell& b) {
    return a.row != b.row ? a.row < b.row : a.col < b.col;
  });

  if (grid.columns.size() >= 2) {
    for (std::size_t i = 0; i + 1 < grid.columns.size(); ++i) {
      const std::uint32_t a = grid.columns[i];
      const std::uint32_t b = grid.columns[i + 1];
      // Guards the unsigned subtraction when boundaries do not ascend. Boundaries 10, 60, 200 give
      // widths 50 and 140, and two columns.
      sheet.col_widths.push_back(b > a ? static_cast<float>(b - a) : 0.0f);
    }
  }
  sheet.cols = grid.columns.empty() ? 0 : grid.columns.size() - 1;
  sheet.rows = grid.rows.empty() ? 0 : grid.rows.size() - 1;
  const auto filled_first_row = std::count_if(sheet.cells.begin(), sheet.cells.end(),
                                              [](const SheetCell& cell) { return cell.row == 0 && !cell.text.empty(); });
  sheet.header_rows = static_cast<std::uint64_t>(std::min<std::ptrdiff_t>(filled_first_row, 2));
  return sheet;
}

}  // namespace vexa::exporting::sheet
