/*
 * Lays a grid of cells over a rectangle and names them, without touching a document.
 * plan_field_table checks the input, works out the column spans and the row bands separately, then
 * pairs them cell by cell and has column_names build each name. Names come out unchecked: two
 * columns with the same pattern can give the same name, and finding that is left to the caller.
 * The error class turns a failed check into text, taking limits from the same constants the checks
 * use.
 */
#include "forms/author/field_table.hpp"

#include <fmt/format.h>

#include <array>
#include <cmath>
#include <optional>

#include "cos/utf8.hpp"
#include "forms/fields/model.hpp"
#include "forms/fields/text_lists.hpp"

namespace vexa::forms {

std::string FieldTableError::fill_max(std::string_view text, std::uint64_t max) {
  return fill_placeholder(text, "{max}", fmt::format("{}", max));
}

std::string FieldTableError::fill_name(std::string_view text, std::string_view name) {
  return fill_placeholder(text, "{name}", quoted(name));
}

std::string FieldTableError::message() const {
  switch (kind_) {
    case Kind::Rows:
      return fill_max("a table has 1 to {max} rows", author::kMaxTableRows);
    case Kind::Columns:
      return fill_max("a table has 1 to {max} columns", author::kMaxTableColumns);
    case Kind::FirstRow:
      return fill_max("the first row number can be at most {max}", author::kMaxFirstRow);
    case Kind::BadGeometry:
      return "the area, the spacing and the column widths must be numbers, the spacing 0 or more and each "
             "width more than 0";
    case Kind::RowsTooShort:
      return "the rows are too short: make the area taller, or use fewer rows or less row spacing";
    case Kind::ColumnTooNarrow:
      return "a column is too narrow: make the area wider, give the column more of it, or use fewer columns "
             "or less column spacing";
    case Kind::PeriodInName:
      return fill_name("field names can't contain a period: {name}", name_);
    case Kind::DuplicateCell:
      return fill_name("two cells would both be named {name}", name_);
    case Kind::NameExists:
      return fill_name("a field named {name} already exists", name_);
  }
  // Reached only by a value outside the enumeration, as each kind returns above.
  return {};
}

}  // namespace vexa::forms

namespace vexa::forms::author {

namespace {

using Kind = FieldTableError::Kind;

// A gap is 0 (of either sign) or a positive finite number.
bool gap_ok(double gap) { return gap == 0 || (gap > 0 && std::isfinite(gap)); }

// Changes ASCII capitals only, so the bytes of other UTF-8 characters pass through and the result
// does not depend on the locale.
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Only text is folded; the second argument must already be in lower case or it cannot match.
bool equals_lower(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (ascii_lower(text[i]) != lower[i]) return false;
  }
  return true;
}

enum class Key : std::uint8_t { Row, Column, Running };

// The whole text between the brackets must match, spaces included, so "{ r }" is no placeholder.
// An empty result tells column_names to leave the brackets as written.
std::optional<Key> key_of(std::string_view inside) {
  for (std::string_view word : {"n", "r", "row"}) {
    if (equals_lower(inside, word)) return Key::Row;
  }
  for (std::string_view word : {"c", "col"}) {
    if (equals_lower(inside, word)) return Key::Column;
  }
  if (equals_lower(inside, "seq")) return Key::Running;
  return std::nullopt;
}

bool is_separator(char c) { return c == '_' || c == '-' || c == '/' || c == ':'; }

}  // namespace

// Works in two passes. The first replaces explicit placeholders; the second runs only if none of
// them told rows apart, and makes sure the row number gets in. For row 3 and column 2, "Qty#"
// gives "Qty3", while "Item_{c}" first gives "Item_2" and then "Item_23".
std::string column_names(std::string_view pattern, std::uint64_t row, std::uint64_t column,
                         std::uint64_t running) {
  const std::string row_text = fmt::format("{}", row);
  const std::string_view text = cos::trim_white_space(pattern);
  std::string out;
  out.reserve(text.size() + 8);
  bool row_placed = false;
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (c == '#') {
      out += row_text;
      row_placed = true;
      ++i;
      continue;
    }
    if (c == '{' || c == '[') {
      const char close = c == '{' ? '}' : ']';
      const std::size_t end = text.find(close, i + 1);
      if (end != std::string_view::npos) {
        // With no closing bracket or an unknown word, just the opening bracket is copied and the
        // scan goes on inside it. In row 3, "{x#}" therefore becomes "{x3}".
        if (const std::optional<Key> key = key_of(text.substr(i + 1, end - i - 1))) {
          std::string value;
          switch (*key) {
            case Key::Row:
              value = row_text;
              row_placed = true;
              break;
            case Key::Column:
              value = fmt::format("{}", column);
              break;
            case Key::Running:
              value = fmt::format("{}", running);
              // The running number differs from row to row, so it counts as a row number and none
              // is appended. A column number does not, as it repeats in each row.
              row_placed = true;
              break;
          }
          if (c == '[') {
            out += '[';
            out += value;
            out += ']';
          } else {
            out += value;
          }
          i = end + 1;
          continue;
        }
      }
    }
    out += c;
    ++i;
  }
  if (row_placed) return out;
  // A pattern that is just N becomes the bare number. The loop below would not replace it, since
  // it needs a separator before the letter, and would give "N3".
  if (out == "N" || out == "n") return row_text;

  // A lone N between separators, or after one at the end, stands for the
  // row number; the first character never does.
  std::string named;
  named.reserve(out.size() + row_text.size());
  bool replaced = false;
  for (std::size_t i = 0; i < out.size(); ++i) {
    const char c = out[i];
    // In row 4, "Line_N_Qty" becomes "Line_4_Qty", but "Total_Net" has a letter after its N and
    // ends as "Total_Net4". Neighbours are read from out, not from named, so earlier replacements
    // do not shift the test.
    const bool lone_n = (c == 'N' || c == 'n') && i > 0 && is_separator(out[i - 1]) &&
                        (i + 1 == out.size() || is_separator(out[i + 1]));
    if (lone_n) {
      named += row_text;
      replaced = true;
    } else {
      named += c;
    }
  }
  // An empty pattern also ends here and yields the row number alone.
  if (!replaced) named += row_text;
  return named;
}

std::expected<std::vector<FieldTableCell>, FieldTableError> plan_field_table(const FieldTableSpec& spec) {
  const auto fail = [](Kind kind) { return std::unexpected(FieldTableError(kind)); };
  const std::uint64_t rows = spec.rows;
  const std::uint64_t columns = spec.columns.size();
  if (rows < 1 || rows > kMaxTableRows) return fail(Kind::Rows);
  if (columns < 1 || columns > kMaxTableColumns) return fail(Kind::Columns);
  if (spec.first_row > kMaxFirstRow) return fail(Kind::FirstRow);

  const std::array<double, 4> area{spec.x0, spec.y0, spec.x1, spec.y1};
  for (double value : area) {
    if (!std::isfinite(value)) return fail(Kind::BadGeometry);
  }
  if (!gap_ok(spec.row_gap) || !gap_ok(spec.column_gap)) return fail(Kind::BadGeometry);
  for (const FieldTableColumn& column : spec.columns) {
    // Written as a negated comparison so that NaN, for which every ordering test is false, is
    // refused too.
    if (!(column.width > 0) || !std::isfinite(column.width)) return fail(Kind::BadGeometry);
  }

  const double x0 = std::fmin(spec.x0, spec.x1);
  const double x1 = std::fmax(spec.x0, spec.x1);
  const double y0 = std::fmin(spec.y0, spec.y1);
  const double y1 = std::fmax(spec.y0, spec.y1);
  const auto column_count = static_cast<double>(columns);
  const auto row_count = static_cast<double>(rows);
  // Columns have one gap fewer than their count. An area 200 wide with three columns and a gap of
  // 10 leaves 180 to share. Gaps wider than the area make this negative, which the column width
  // check below turns into an error.
  const double available = x1 - x0 - (column_count - 1) * spec.column_gap;
  const double height = (y1 - y0 - (row_count - 1) * spec.row_gap) / row_count;
  double total = 0;
  for (const FieldTableColumn& column : spec.columns) total += column.width;
  // Finite inputs can still overflow when subtracted, multiplied or added up, so the results are
  // tested again before they are used.
  if (!std::isfinite(available) || !std::isfinite(height) || !std::isfinite(total)) {
    return fail(Kind::BadGeometry);
  }
  if (height < kMinCellSide) return fail(Kind::RowsTooShort);

  std::vector<std::array<double, 2>> spans(columns);
  double before = 0;
  for (std::uint64_t j = 0; j < columns; ++j) {
    const double width = spec.columns[j].width;
    const double start = x0 + static_cast<double>(j) * spec.column_gap;
    // Edges come from the sum of the weights before the column, not from the previous right edge.
    // With 180 to share and weights 1, 1, 2 from x0 = 0, the spans are 0 to 45, 55 to 100 and 110
    // to 200.
    const double left = start + before * available / total;
    const double right = j + 1 == columns ? x1 : start + (before + width) * available / total;
    if (right - left < kMinCellSide) return fail(Kind::ColumnTooNarrow);
    spans[j] = {left, right};
    before += width;
  }

  std::vector<std::array<double, 2>> bands(rows);
  for (std::uint64_t r = 0; r < rows; ++r) {
    // An area 100 high with four rows and a gap of 4 gives a height of 22 and bands 0 to 22, 26 to
    // 48, 52 to 74 and 78 to 100.
    const double low = y0 + static_cast<double>(r) * (spec.row_gap + height);
    const double high = r + 1 == rows ? y1 : low + height;
    // Tested again although the height passed, because rounding in the two edges can bring a band
    // below the minimum.
    if (high - low < kMinCellSide) return fail(Kind::RowsTooShort);
    bands[r] = {low, high};
  }

  std::vector<FieldTableCell> cells;
  cells.reserve(rows * columns);
  for (std::uint64_t r = 0; r < rows; ++r) {
    for (std::uint64_t j = 0; j < columns; ++j) {
      const std::uint64_t row_number = spec.first_row + r;
      // Counts on across rows from first_row: with first_row 1 and three columns, the last cell of
      // the second row has r = 1 and j = 2 and gets 1 + 3 + 2 = 6. The limits checked at the top
      // keep this at or below 104998.
      const std::uint64_t running = spec.first_row + r * columns + j;
      cells.push_back({column_names(spec.columns[j].pattern, row_number, j + 1, running), spans[j][0],
                       bands[r][0], spans[j][1], bands[r][1]});
    }
  }
  return cells;
}

}  // namespace vexa::forms::author
