// Tables of text fields: a grid of cells laid over a rectangle of a page,
// each cell named from its column's name pattern, and the errors of such a
// table with their messages.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vexa::forms {

// Why a table of fields cannot be laid out or added. The first six come
// from laying the table out, the last three from checking the cell names
// against each other and against the form.
class FieldTableError {
 public:
  enum class Kind : std::uint8_t {
    Rows,
    Columns,
    FirstRow,
    BadGeometry,
    RowsTooShort,
    ColumnTooNarrow,
    PeriodInName,
    DuplicateCell,
    NameExists,
  };

  explicit FieldTableError(Kind kind, std::string name = {}) : kind_(kind), name_(std::move(name)) {}

  Kind kind() const { return kind_; }
  // The cell name of PeriodInName, DuplicateCell and NameExists.
  const std::string& name() const { return name_; }

  // The error's text, with its limit or its name filled in.
  std::string message() const;

  // The text with every "{max}" replaced by the number in decimal.
  static std::string fill_max(std::string_view text, std::uint64_t max);
  // The text with every "{name}" replaced by the name in quoted form.
  static std::string fill_name(std::string_view text, std::string_view name);

  friend bool operator==(const FieldTableError&, const FieldTableError&) = default;

 private:
  Kind kind_;
  std::string name_;
};

}  // namespace vexa::forms

namespace vexa::forms::author {

inline constexpr std::uint64_t kMaxTableRows = 100;
inline constexpr std::uint64_t kMaxTableColumns = 50;
inline constexpr std::uint64_t kMaxFirstRow = 99999;
// No cell is lower or narrower than this, in points.
inline constexpr double kMinCellSide = 4;

struct FieldTableColumn {
  std::string pattern;  // the name pattern of the column's cells
  double width = 1;     // a weight: columns share the width by their weights
  friend bool operator==(const FieldTableColumn&, const FieldTableColumn&) = default;
};

struct FieldTableSpec {
  std::vector<FieldTableColumn> columns;
  // The area; its corners may come in either order.
  double x0 = 0;
  double y0 = 0;
  double x1 = 0;
  double y1 = 0;
  std::uint64_t rows = 0;
  double row_gap = 0;
  double column_gap = 0;
  std::uint64_t first_row = 1;
};

struct FieldTableCell {
  std::string name;
  double x0 = 0;  // x0 < x1, y0 < y1
  double y0 = 0;
  double x1 = 0;
  double y1 = 0;
  friend bool operator==(const FieldTableCell&, const FieldTableCell&) = default;
};

// The cells of the table, row by row from the lowest y (the top row in the
// tools' page coordinates, whose y grows downward), each row from the first
// column to the last; or the first check that fails. Gaps take their full
// size and the columns share what is left by their weights; the last
// column and the last row end exactly at the area's edge.
std::expected<std::vector<FieldTableCell>, FieldTableError> plan_field_table(const FieldTableSpec& spec);

// The name of one cell from its column's pattern: "#", and "{n}", "{r}",
// "{row}", "{c}", "{col}", "{seq}" (letters in any case; in square brackets
// the brackets stay) become the row number, column number (from 1) or
// running number. Without a row number placed, a lone "N" (or "n") between
// the separators _ - / : or at the end after one becomes the row number,
// or the row number is appended.
std::string column_names(std::string_view pattern, std::uint64_t row, std::uint64_t column,
                         std::uint64_t running);

}  // namespace vexa::forms::author
