/*
 * These tests check how a table of form fields is planned: a spec with an area, row count, spacing
 * and weighted columns becomes a list of named cells with coordinates, or an error with a kind and
 * a message. column_names is tested alone first, because it turns a column's pattern into each
 * cell's name. Later tests pass whole specs to plan_field_table, covering refusals, the arithmetic
 * of gaps and shares, corner order and the accepted limits. Coordinates are compared exactly, so
 * the inputs are mostly chosen to divide evenly.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "forms/author/field_table.hpp"

namespace vexa::forms::author {
namespace {

using Kind = FieldTableError::Kind;

TEST(FieldTable, CellNamesFollowTheColumnPattern) {
  struct Case {
    std::string_view pattern;
    // The three numbers are given independently, so a result shows which one a key picked: with 3,
    // 2 and 8, "Cell8" can only come from the running number.
    std::uint64_t row, column, running;
    std::string_view name;
  };
  // Keys are replaced first; the lone-N rule and the appended row number are for patterns that
  // have not placed the row yet. "Price{col}" at row 3, column 2 becomes Price2 and then gets the
  // row, giving Price23. "{c}_N" at row 5, column 2 gives 2_5, because the N still counts. An
  // unknown key such as {x} stays as text, so the row is appended after it. In "N_total" the N has
  // no separator before it and stays a letter, while a pattern that is just N is the number.
  const Case cases[] = {
      {"Name", 3, 1, 7, "Name3"},
      {"Name_N", 3, 1, 7, "Name_3"},
      {"Item-N-qty", 3, 2, 8, "Item-3-qty"},
      {"N_total", 3, 1, 7, "N_total3"},
      {"N", 3, 1, 7, "3"},
      {"n", 3, 1, 7, "3"},
      {"Row#", 3, 1, 7, "Row3"},
      {"cell{row}_{col}", 3, 2, 8, "cell3_2"},
      {"Price{col}", 3, 2, 8, "Price23"},
      {"Line[row]", 3, 1, 7, "Line[3]"},
      {"Cell{SEQ}", 3, 2, 8, "Cell8"},
      {"Amount{x}", 3, 1, 7, "Amount{x}3"},
      {"", 3, 1, 7, "3"},
      // White space around the pattern goes; inside it stays.
      {"  Unit price_N \t", 3, 1, 7, "Unit price_3"},
      {"   ", 3, 1, 7, "3"},
      // Every lone N after a separator, up to the next separator or the end.
      {"a_N/n:N", 12, 1, 1, "a_12/12:12"},
      {"x:n", 4, 1, 1, "x:4"},
      // An N inside a word, or before a letter, is a letter.
      {"Qty_No", 3, 1, 7, "Qty_No3"},
      {"Amount_Nx", 3, 1, 7, "Amount_Nx3"},
      // A key placing only the column leaves the lone-N rule to run.
      {"{c}_N", 5, 2, 9, "2_5"},
      // Keys in any letter case, brackets kept around a bracketed key.
      {"{R}{Col}[Seq]", 3, 2, 8, "32[8]"},
      // A brace with no closing one, or no key inside, is a character.
      {"{row", 3, 1, 7, "{row3"},
      {"[col}", 3, 2, 8, "[col}3"},
      {"{{row}}", 3, 1, 7, "{3}"},
      {"{#}", 3, 1, 7, "{3}"},
      // The running number places the row number, so nothing is appended.
      {"Seq{seq}", 3, 2, 8, "Seq8"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(column_names(c.pattern, c.row, c.column, c.running), c.name) << '"' << c.pattern << '"';
  }
}

// Builds a spec that is valid unless a test passes bad values. Column patterns are c1_N, c2_N and
// so on, so names differ between columns and show the row. The area is given as x0, y0, x1, y1, by
// default 200 wide and 100 high. Gaps and first row keep the defaults of FieldTableSpec.
FieldTableSpec table(std::uint64_t rows, std::vector<double> widths,
                     std::array<double, 4> area = {0, 0, 200, 100}) {
  FieldTableSpec spec;
  for (std::size_t i = 0; i < widths.size(); ++i)
    spec.columns.push_back({"c" + std::to_string(i + 1) + "_N", widths[i]});
  spec.x0 = area[0];
  spec.y0 = area[1];
  spec.x1 = area[2];
  spec.y1 = area[3];
  spec.rows = rows;
  return spec;
}

// Each spec is refused with one kind even when several things are wrong, so the order of the
// checks is part of the contract. The count cases sit one step outside the limits: 0 and 101 rows,
// 0 and 51 columns, first row 100000.
TEST(FieldTable, RefusedRequestsNameTheirFirstProblem) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    std::string_view what;
    FieldTableSpec spec;
    Kind kind;
  };
  std::vector<Case> cases;
  cases.push_back({"no rows", table(0, {1}), Kind::Rows});
  cases.push_back({"101 rows", table(101, {1}), Kind::Rows});
  cases.push_back({"no columns", table(1, {}), Kind::Columns});
  cases.push_back({"51 columns", table(1, std::vector<double>(51, 1.0)), Kind::Columns});
  {
    FieldTableSpec spec = table(1, {1});
    spec.first_row = 100000;
    cases.push_back({"first row 100000", spec, Kind::FirstRow});
  }
  {
    // The count checks come before the geometry.
    FieldTableSpec spec = table(0, {0});
    // Rows, first row and column width are all bad here, and the row count is the one reported.
    spec.first_row = 100000;
    cases.push_back({"rows before geometry", spec, Kind::Rows});
  }
  cases.push_back({"zero width", table(1, {1, 0}), Kind::BadGeometry});
  cases.push_back({"negative width", table(1, {-1}), Kind::BadGeometry});
  // NaN compares false with everything, so a plain "width <= 0" test would let it through; it has
  // to be refused explicitly or by a check written the other way round.
  cases.push_back({"NaN width", table(1, {nan}), Kind::BadGeometry});
  cases.push_back({"infinite width", table(1, {inf}), Kind::BadGeometry});
  cases.push_back({"infinite area", table(1, {1}, {0, 0, inf, 100}), Kind::BadGeometry});
  cases.push_back({"NaN area", table(1, {1}, {nan, 0, 100, 100}), Kind::BadGeometry});
  {
    FieldTableSpec spec = table(2, {1});
    spec.row_gap = -1;
    cases.push_back({"negative row gap", spec, Kind::BadGeometry});
  }
  {
    FieldTableSpec spec = table(1, {1, 1});
    spec.column_gap = nan;
    cases.push_back({"NaN column gap", spec, Kind::BadGeometry});
  }
  {
    // Widths each finite whose sum is not.
    cases.push_back({"width total overflows", table(1, {1e308, 1e308}), Kind::BadGeometry});
  }
  {
    // 100 high, 10 rows, gaps of 7: rows of 3.7 points.
    FieldTableSpec spec = table(10, {1});
    // Ten rows have nine gaps between them: (100 - 9 * 7) / 10 = 3.7, just under the 4 points that
    // are still accepted.
    spec.row_gap = 7;
    cases.push_back({"rows of 3.7", spec, Kind::RowsTooShort});
  }
  // Both y values are 50. These are valid numbers, so the complaint is about row height and not
  // bad geometry.
  cases.push_back({"area of no height", table(1, {1}, {0, 50, 100, 50}), Kind::RowsTooShort});
  {
    // 200 wide: the thin column gets 200 / 101 < 4 points.
    cases.push_back({"thin column", table(1, {100, 1}), Kind::ColumnTooNarrow});
  }
  {
    // The gaps eat the whole width.
    FieldTableSpec spec = table(1, {1, 1});
    // One gap of 250 in an area 200 wide leaves -50 to share out, which must end as a narrow
    // column and not as cells running backwards.
    spec.column_gap = 250;
    cases.push_back({"gaps wider than the area", spec, Kind::ColumnTooNarrow});
  }
  for (const Case& c : cases) {
    const auto planned = plan_field_table(c.spec);
    // Stops the test if a plan was made, because error() may only be read when there is no value.
    ASSERT_FALSE(planned.has_value()) << c.what;
    EXPECT_EQ(planned.error().kind(), c.kind) << c.what;
  }
}

TEST(FieldTable, GapsComeFirstAndColumnsShareTheRestByWeight) {
  FieldTableSpec spec = table(1, {1, 3}, {10, 0, 110, 20});
  // The area is 100 wide, and 100 - 4 = 96 is shared 1 to 3 as 24 and 72. The first cell runs from
  // 10 to 34, the gap takes it to 38, and the second ends at 110.
  spec.column_gap = 4;
  const auto cells = plan_field_table(spec);
  ASSERT_TRUE(cells.has_value()) << cells.error().message();
  ASSERT_EQ(cells->size(), 2u);
  EXPECT_EQ((*cells)[0], (FieldTableCell{"c1_1", 10, 0, 34, 20}));
  EXPECT_EQ((*cells)[1], (FieldTableCell{"c2_1", 38, 0, 110, 20}));
}

TEST(FieldTable, CellsGoRowByRowAndEndAtTheAreaEdges) {
  // Three rows of (100 - 2 * 5) / 3 = 30, numbered from 4; three columns
  // of equal weight over 100 - 2 * 2 = 96.
  FieldTableSpec spec = table(3, {1, 1, 1}, {0, 0, 100, 100});
  spec.row_gap = 5;
  spec.column_gap = 2;
  spec.first_row = 4;
  // The running number starts at the first row number and grows by one per cell across all
  // columns. The third cell is 4 + 2 = 6, and with three columns the next ones in this column are
  // 9 and 12.
  spec.columns[2].pattern = "s{seq}";
  const auto cells = plan_field_table(spec);
  ASSERT_TRUE(cells.has_value()) << cells.error().message();
  ASSERT_EQ(cells->size(), 9u);
  std::vector<std::string> names;
  for (const FieldTableCell& cell : *cells) names.push_back(cell.name);
  EXPECT_EQ(names,
            (std::vector<std::string>{"c1_4", "c2_4", "s6", "c1_5", "c2_5", "s9", "c1_6", "c2_6", "s12"}));
  EXPECT_EQ((*cells)[0], (FieldTableCell{"c1_4", 0, 0, 32, 30}));
  // Index 4 is the second row and second column: x starts at 32 + 2 = 34 and y at 30 + 5 = 35.
  // Later rows have larger y values.
  EXPECT_EQ((*cells)[4], (FieldTableCell{"c2_5", 34, 35, 66, 65}));
  // The last column and the last row end on the area's edges exactly.
  EXPECT_EQ((*cells)[8].x1, 100);
  EXPECT_EQ((*cells)[8].y1, 100);
  for (const FieldTableCell& cell : *cells) {
    EXPECT_LT(cell.x0, cell.x1) << cell.name;
    EXPECT_LT(cell.y0, cell.y1) << cell.name;
  }
}

TEST(FieldTable, CornersInEitherOrderGiveTheSameCells) {
  const FieldTableSpec forward = table(4, {2, 1}, {30, 40, 230, 140});
  const auto expected = plan_field_table(forward);
  ASSERT_TRUE(expected.has_value());
  // The first area swaps both axes, the second only y and the third only x. The row order must not
  // flip either, since the cell lists are compared in order, names included.
  for (const std::array<double, 4>& area :
       {std::array<double, 4>{230, 140, 30, 40}, {30, 140, 230, 40}, {230, 40, 30, 140}}) {
    const auto cells = plan_field_table(table(4, {2, 1}, area));
    ASSERT_TRUE(cells.has_value());
    EXPECT_EQ(*cells, *expected) << area[0] << " " << area[1];
  }
}

TEST(FieldTable, LimitsThemselvesAreAccepted) {
  FieldTableSpec spec = table(1, {1}, {0, 0, 100, 20});
  spec.first_row = 99999;
  // Negative zero is not less than 0, so it passes as a gap of nothing; a check on the sign bit
  // would refuse it.
  spec.row_gap = -0.0;
  spec.column_gap = -0.0;
  auto cells = plan_field_table(spec);
  ASSERT_TRUE(cells.has_value());
  ASSERT_EQ(cells->size(), 1u);
  EXPECT_EQ((*cells)[0].name, "c1_99999");

  // 100 rows of exactly 4 points, 50 columns of exactly 4 points.
  cells = plan_field_table(table(100, std::vector<double>(50, 1.0), {0, 0, 200, 400}));
  ASSERT_TRUE(cells.has_value()) << cells.error().message();
  EXPECT_EQ(cells->size(), 5000u);
}

TEST(FieldTable, MessagesFillTheirLimitOrName) {
  struct Case {
    FieldTableError error;
    std::string_view message;
  };
  // Kinds about a limit carry no name, and the last three carry the field name. The name is quoted
  // with quotes, backslashes and tabs escaped, so a real tab character shows as \t in the message.
  const Case cases[] = {
      {FieldTableError(Kind::Rows), "a table has 1 to 100 rows"},
      {FieldTableError(Kind::Columns), "a table has 1 to 50 columns"},
      {FieldTableError(Kind::FirstRow), "the first row number can be at most 99999"},
      {FieldTableError(Kind::BadGeometry),
       "the area, the spacing and the column widths must be numbers, the spacing 0 or more and each width "
       "more "
       "than 0"},
      {FieldTableError(Kind::RowsTooShort),
       "the rows are too short: make the area taller, or use fewer rows or less row spacing"},
      {FieldTableError(Kind::ColumnTooNarrow),
       "a column is too narrow: make the area wider, give the column more of it, or use fewer columns or "
       "less "
       "column spacing"},
      {FieldTableError(Kind::PeriodInName, "a.b_1"), "field names can't contain a period: \"a.b_1\""},
      {FieldTableError(Kind::DuplicateCell, "say \"hi\"\\"),
       "two cells would both be named \"say \\\"hi\\\"\\\\\""},
      {FieldTableError(Kind::NameExists, "tab\there"), "a field named \"tab\\there\" already exists"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.error.message(), c.message);
  // A brace group of the name is not filled again.
  EXPECT_EQ(FieldTableError(Kind::NameExists, "{max}").message(), "a field named \"{max}\" already exists");
  // Each {max} is filled, not just the first, and other brace groups are left as they are.
  EXPECT_EQ(FieldTableError::fill_max("{max} of {max}, not {name}", 7), "7 of 7, not {name}");
}

}  // namespace
}  // namespace vexa::forms::author
