#include "engine/ocr/tables/cell_ocr.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>

#include "cos/utf8.hpp"
#include "engine/ocr/backend.hpp"
#include "engine/ocr/pages.hpp"
#include "ocr/script_twins.hpp"

namespace vexa::engine::ocr::tables {

namespace vo = ::vexa::ocr;

namespace {

constexpr std::uint32_t kCellMargin = 2;   // pixels kept away from the cell's lines
constexpr std::uint32_t kCellMinSide = 8;  // the smallest crop read
constexpr double kCellMinInk = 0.004;      // share of ink below which a cell is empty
constexpr double kCellMaxInk = 0.32;       // share above which it is filled or dark
constexpr double kCellRuleShare = 0.6;     // a row this inked is a rule
// A column is a rule only when one unbroken stroke runs through nearly the
// whole crop: the stems of digits and capitals in a snug cell reach well
// over half its height, a leftover of a cell line reaches from edge to edge.
constexpr double kCellColumnRuleShare = 0.9;
constexpr std::uint32_t kCellBandGap = 2;  // blank rows that part two text lines
constexpr float kCellDegrees = 0.017453292F;

struct CellBox {
  std::uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

std::uint32_t cell_pixel(float value, std::uint32_t limit) {
  const float clamped = std::min(std::max(value, 0.0F), static_cast<float>(limit));
  return std::isnan(clamped) ? 0 : static_cast<std::uint32_t>(clamped);
}

// The cell of `span` turned back onto the raster as rendered, clamped to
// it; none when the span's lines are missing or it has no area.
std::optional<CellBox> cell_box(const vo::TableGrid& grid, const vo::TableSpan& span, std::uint32_t width,
                                std::uint32_t height) {
  const std::uint64_t last_column = span.column + span.columns;
  const std::uint64_t last_row = span.row + span.rows;
  if (span.column >= grid.columns.size() || last_column >= grid.columns.size() ||
      span.row >= grid.rows.size() || last_row >= grid.rows.size())
    return std::nullopt;
  const auto x0 = static_cast<float>(grid.columns[span.column]);
  const auto x1 = static_cast<float>(grid.columns[last_column]);
  const auto y0 = static_cast<float>(grid.rows[span.row]);
  const auto y1 = static_cast<float>(grid.rows[last_row]);
  if (!(x0 < x1) || !(y0 < y1)) return std::nullopt;
  const float a = grid.angle * kCellDegrees;
  const float cx = static_cast<float>(width) * 0.5F;
  const float cy = static_cast<float>(height) * 0.5F;
  const float c = std::cos(a);
  const float s = std::sin(a);
  float min_x = INFINITY, min_y = INFINITY, max_x = -INFINITY, max_y = -INFINITY;
  for (const auto& [x, y] :
       std::array<std::pair<float, float>, 4>{{{x0, y0}, {x1, y0}, {x0, y1}, {x1, y1}}}) {
    const float X = cx + (x - cx) * c - (y - cy) * s;
    const float Y = cy + (x - cx) * s + (y - cy) * c;
    min_x = std::min(min_x, X);
    max_x = std::max(max_x, X);
    min_y = std::min(min_y, Y);
    max_y = std::max(max_y, Y);
  }
  return CellBox{cell_pixel(min_x, width), cell_pixel(min_y, height), cell_pixel(max_x, width),
                 cell_pixel(max_y, height)};
}

bool cell_dark(const vo::Image& raster, std::uint32_t x, std::uint32_t y) {
  const std::size_t at = (std::size_t{y} * raster.width() + x) * 4;
  const std::vector<std::uint8_t>& px = raster.bytes();
  return (299U * px[at] + 587U * px[at + 1] + 114U * px[at + 2]) / 1000U < 128;
}

// The crop x0..x1, y0..y1 of the raster without the rows and columns at its
// edges that still belong to the cell's lines: a thick line drawn about its
// detected position reaches past the margin kept from it. An edge row is a
// line when 60% of it is ink; an edge column when one unbroken stroke runs
// through 60% of the crop. At most a quarter of each side is taken.
void cell_trim_lines(const vo::Image& raster, std::uint32_t& x0, std::uint32_t& y0, std::uint32_t& x1,
                     std::uint32_t& y1) {
  const auto row_is_line = [&](std::uint32_t y) {
    std::uint32_t ink = 0;
    for (std::uint32_t x = x0; x < x1; ++x) ink += cell_dark(raster, x, y) ? 1 : 0;
    return ink >= kCellRuleShare * (x1 - x0);
  };
  const auto column_is_line = [&](std::uint32_t x) {
    std::uint32_t run = 0, longest = 0;
    for (std::uint32_t y = y0; y < y1; ++y) {
      run = cell_dark(raster, x, y) ? run + 1 : 0;
      longest = std::max(longest, run);
    }
    return longest >= kCellRuleShare * (y1 - y0);
  };
  const std::uint32_t rows = (y1 - y0) / 4;
  const std::uint32_t columns = (x1 - x0) / 4;
  for (std::uint32_t n = 0; n < rows && y1 > y0 && row_is_line(y0); ++n) ++y0;
  for (std::uint32_t n = 0; n < rows && y1 > y0 && row_is_line(y1 - 1); ++n) --y1;
  for (std::uint32_t n = 0; n < columns && x1 > x0 && column_is_line(x0); ++n) ++x0;
  for (std::uint32_t n = 0; n < columns && x1 > x0 && column_is_line(x1 - 1); ++n) --x1;
}

struct CellInk {
  bool readable = false;
  std::size_t bands = 0;
  std::array<float, 4> box{};  // within the crop
};

// Whether the crop holds text worth reading, how many lines of it, and
// where its ink lies.
CellInk cell_ink(const vo::Image& crop) {
  const std::uint32_t w = crop.width();
  const std::uint32_t h = crop.height();
  std::vector<std::uint32_t> per_row(h, 0);
  std::vector<std::uint32_t> per_column(w, 0);
  std::vector<std::uint32_t> run(w, 0);  // the unbroken ink above, per column
  std::vector<std::uint32_t> longest_run(w, 0);
  const std::vector<std::uint8_t>& px = crop.bytes();
  std::uint64_t total = 0;
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      const std::size_t at = (std::size_t{y} * w + x) * 4;
      const std::uint32_t grey = (299U * px[at] + 587U * px[at + 1] + 114U * px[at + 2]) / 1000U;
      if (grey >= 128) {
        run[x] = 0;
        continue;
      }
      longest_run[x] = std::max(longest_run[x], ++run[x]);
      ++per_row[y];
      ++per_column[x];
      ++total;
    }
  }
  CellInk ink;
  const double share = static_cast<double>(total) / (static_cast<double>(w) * static_cast<double>(h));
  if (share < kCellMinInk || share > kCellMaxInk) return ink;
  for (std::uint32_t count : per_row)
    if (count >= kCellRuleShare * w) return ink;
  for (std::uint32_t count : longest_run)
    if (count >= kCellColumnRuleShare * h) return ink;
  std::uint32_t first_x = w, last_x = 0, first_y = h, last_y = 0;
  for (std::uint32_t x = 0; x < w; ++x) {
    if (per_column[x] == 0) continue;
    first_x = std::min(first_x, x);
    last_x = x;
  }
  std::uint32_t blank = 0;
  for (std::uint32_t y = 0; y < h; ++y) {
    if (per_row[y] == 0) {
      ++blank;
      continue;
    }
    if (ink.bands == 0 || blank >= kCellBandGap) ++ink.bands;
    blank = 0;
    first_y = std::min(first_y, y);
    last_y = y;
  }
  ink.readable = true;
  ink.box = {static_cast<float>(first_x), static_cast<float>(first_y), static_cast<float>(last_x + 1),
             static_cast<float>(last_y + 1)};
  return ink;
}

bool number_mark(char c) { return c == '.' || c == ','; }
bool number_sign(char c) { return c == '-' || c == '+'; }

// Whether the text is a number: an optional sign, digits in groups parted
// by single marks (or a mark first, ".5"), an optional final %.
bool reads_as_number(std::string_view text) {
  std::size_t i = 0;
  if (i < text.size() && number_sign(text[i])) ++i;
  if (!text.empty() && text.back() == '%') text.remove_suffix(1);
  bool digits = false, after_mark = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c >= '0' && c <= '9') {
      digits = true;
      after_mark = false;
    } else if (number_mark(c) && !after_mark) {
      after_mark = true;
    } else {
      return false;
    }
  }
  return digits && !after_mark;
}

// Splits words of a cell into pieces at white space and joins those that
// spell one number into one word: its box the union, its confidence the
// lowest. Words of other cells are not looked at.
void join_cell_number(std::vector<vo::Word>& cell) {
  std::vector<std::string> pieces;
  for (const vo::Word& word : cell) {
    std::string_view rest = word.text;
    while (!rest.empty()) {
      const std::size_t space = rest.find(' ');
      if (space != 0) pieces.emplace_back(rest.substr(0, space));
      if (space == std::string_view::npos) break;
      rest.remove_prefix(space + 1);
    }
  }
  if (pieces.size() < 2) return;
  const std::optional<std::string> number = number_from_pieces(pieces);
  if (!number) return;
  vo::Word joined = cell.front();
  joined.text = *number;
  for (const vo::Word& word : cell) {
    joined.x0 = std::min(joined.x0, word.x0);
    joined.y0 = std::min(joined.y0, word.y0);
    joined.x1 = std::max(joined.x1, word.x1);
    joined.y1 = std::max(joined.y1, word.y1);
    if (word.confidence && (!joined.confidence || *word.confidence < *joined.confidence))
      joined.confidence = word.confidence;
  }
  cell.assign(1, std::move(joined));
}

}  // namespace

std::optional<std::string> number_from_pieces(std::span<const std::string> pieces) {
  if (pieces.empty()) return std::nullopt;
  std::string joined;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const std::string& piece = pieces[i];
    if (piece.empty()) return std::nullopt;
    for (const char c : piece)
      if (!(c >= '0' && c <= '9') && !number_mark(c) && !number_sign(c) && c != '%') return std::nullopt;
    if (i > 0) {
      const char before = pieces[i - 1].back(), after = piece.front();
      const bool marked = number_mark(before) || number_mark(after) || number_sign(before);
      if (!marked) return std::nullopt;
    }
    joined += piece;
  }
  if (!reads_as_number(joined)) return std::nullopt;
  return joined;
}

void ocr_cells_with(const vo::Backend& backend, const vo::Image& raster, std::span<const vo::TableGrid> grids,
                    const TableOptions& options, std::vector<vo::Word>& words, std::string& source) {
  if (!options.ocr.ppocr_det) return;
  vo::RecognizeOptions recognize;
  recognize.language = options.ocr.language;
  recognize.language_named = options.ocr.language_named;
  recognize.ppocr_det = false;
  const std::uint32_t width = raster.width();
  const std::uint32_t height = raster.height();
  std::vector<vo::Word> added;
  for (const vo::TableGrid& grid : grids) {
    for (const vo::TableSpan& span : grid.spans) {
      const auto box = cell_box(grid, span, width, height);
      if (!box) continue;
      std::uint32_t cx0 = box->x0 + kCellMargin;
      std::uint32_t cy0 = box->y0 + kCellMargin;
      std::uint32_t cx1 = box->x1 >= kCellMargin ? box->x1 - kCellMargin : 0;
      std::uint32_t cy1 = box->y1 >= kCellMargin ? box->y1 - kCellMargin : 0;
      if (cx1 <= cx0 || cy1 <= cy0) continue;
      if (cx1 - cx0 >= kCellMinSide && cy1 - cy0 >= kCellMinSide && cx1 <= width && cy1 <= height)
        cell_trim_lines(raster, cx0, cy0, cx1, cy1);
      const auto crop = crop_rgba(raster, cx0, cy0, cx1, cy1);
      if (!crop || crop->width() < kCellMinSide || crop->height() < kCellMinSide) continue;
      const CellInk ink = cell_ink(*crop);
      if (!ink.readable) continue;
      const auto ox = static_cast<float>(cx0);
      const auto oy = static_cast<float>(cy0);
      if (ink.bands == 1) {
        const auto answer =
            backend.recognize_region(*crop, ink.box[0], ink.box[1], ink.box[2], ink.box[3], recognize);
        if (answer) {
          const std::string_view text = cos::trim_white_space(answer->first);
          if (!text.empty()) {
            vo::Word word;
            word.text = std::string(text);
            std::vector<vo::Word> one{word};
            join_cell_number(one);
            word.text = std::move(one.front().text);
            word.engine = "ppocr";
            if (!std::isnan(answer->second)) word.confidence = std::clamp(answer->second, 0.0F, 100.0F);
            word.x0 = ink.box[0] + ox;
            word.y0 = ink.box[1] + oy;
            word.x1 = ink.box[2] + ox;
            word.y1 = ink.box[3] + oy;
            added.push_back(std::move(word));
            continue;
          }
        }
      }
      auto lines = backend.recognize_page(*crop, recognize);
      if (!lines) continue;
      std::vector<vo::Word> cell;
      for (const vo::Line& line : *lines) {
        for (vo::Word word : line) {
          word.x0 += ox;
          word.x1 += ox;
          word.y0 += oy;
          word.y1 += oy;
          const float mx = (word.x0 + word.x1) * 0.5F;
          const float my = (word.y0 + word.y1) * 0.5F;
          if (mx >= static_cast<float>(box->x0) && mx <= static_cast<float>(box->x1) &&
              my >= static_cast<float>(box->y0) && my <= static_cast<float>(box->y1))
            cell.push_back(std::move(word));
        }
      }
      // A number the recogniser split at its mark keeps its digits together.
      join_cell_number(cell);
      for (vo::Word& word : cell) added.push_back(std::move(word));
    }
  }
  if (added.empty()) return;
  // The cells are read one by one, so a cell's word of letters that Latin
  // and Cyrillic share in shape alone tells no script of its own; where no
  // language was named it takes the script of the table's other words, as
  // the words of a page do.
  if (!options.ocr.language_named) {
    std::vector<vo::Line> cells;
    cells.reserve(added.size());
    for (vo::Word& word : added) cells.push_back(vo::Line{std::move(word)});
    vo::keep_one_script(cells);
    added.clear();
    for (vo::Line& cell : cells)
      for (vo::Word& word : cell) added.push_back(std::move(word));
  }
  words = std::move(added);
  source = "ocr-cells";
}

void ocr_cells(const vo::Image& raster, std::span<const vo::TableGrid> grids, const TableOptions& options,
               std::vector<vo::Word>& words, std::string& source) {
  if (!options.ocr.ppocr_det) return;
  auto shared = backend();
  if (!shared || !*shared) return;
  ocr_cells_with(**shared, raster, grids, options, words, source);
}

}  // namespace vexa::engine::ocr::tables
