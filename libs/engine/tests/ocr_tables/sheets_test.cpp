// What a tables run does with its sheets: the tables of a page joined side
// by side, and tables with the same header gathered on a summary sheet.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/ocr/tables/sheets.hpp"

namespace vexa::engine::ocr::tables {
namespace {

namespace sh = exporting::sheet;

// A sheet of rows of texts; an empty text leaves its cell out.
sh::Sheet text_sheet(std::string name, const std::vector<std::vector<std::string>>& rows) {
  sh::Sheet sheet;
  sheet.name = std::move(name);
  // Counts empty rows too, so a blank row keeps its place even though it adds no cell.
  sheet.rows = rows.size();
  for (std::uint64_t r = 0; r < rows.size(); ++r) {
    // The widest row sets the column count; shorter rows just have no cells at their end.
    sheet.cols = std::max<std::uint64_t>(sheet.cols, rows[r].size());
    for (std::uint64_t c = 0; c < rows[r].size(); ++c)
      if (!rows[r][c].empty()) sheet.cells.push_back({rows[r][c], r, c, 1, 1, false});
  }
  sheet.col_widths.assign(sheet.cols, 10.0F);
  // Set to 1 whatever the rows hold, which lets the joining test see the count go back to 0.
  sheet.header_rows = 1;
  return sheet;
}

// Builds a one-row table with its own name in each column, so that a cell still tells which table
// it came from after joining. The box is set apart from the sheet, as joining is tested on
// positions alone.
PageTable page_table(std::string name, std::uint64_t cols, std::uint32_t left, std::uint32_t top, std::uint32_t right,
                     std::uint32_t bottom) {
  PageTable table;
  table.sheet = text_sheet(name, {std::vector<std::string>(cols, name)});
  table.left = left;
  table.top = top;
  table.right = right;
  table.bottom = bottom;
  return table;
}

// The overlap is measured against the lower of the two tables. In "exactly half", 0 to 100 and 50
// to 250 share 50 of 100 pixels and join; moved down by one pixel they share 49 and do not. One
// pair that fails leaves the whole page unjoined, as the case with three tables shows.
TEST(JoinPageTables, NeighboursMustOverlapByHalfTheShorterHeight) {
  struct Case {
    const char* name;
    std::vector<PageTable> tables;
    std::vector<std::string> order;  // empty: not joined
  };
  const std::vector<Case> cases = {
      {"side by side", {page_table("a", 2, 0, 100, 200, 300), page_table("b", 3, 300, 100, 500, 300)}, {"a", "b"}},
      {"one above the other", {page_table("a", 2, 0, 0, 200, 100), page_table("b", 2, 300, 100, 500, 200)}, {}},
      {"exactly half", {page_table("a", 2, 0, 0, 200, 100), page_table("b", 2, 300, 50, 500, 250)}, {"a", "b"}},
      {"just under half", {page_table("a", 2, 0, 0, 200, 100), page_table("b", 2, 300, 51, 500, 251)}, {}},
      // A table of no height counts as one pixel high, but overlaps nothing.
      {"no height", {page_table("a", 1, 0, 10, 100, 10), page_table("b", 1, 200, 0, 300, 11)}, {}},
      {"only the first two line up",
       {page_table("a", 1, 0, 0, 100, 100), page_table("b", 1, 200, 0, 300, 100), page_table("c", 1, 400, 500, 500, 600)},
       {}},
      {"handed over right to left", {page_table("b", 2, 300, 0, 500, 100), page_table("a", 2, 0, 0, 200, 100)}, {"a", "b"}},
      {"equal left edges keep their order", {page_table("b", 1, 0, 0, 100, 100), page_table("a", 1, 0, 0, 100, 100)}, {"b", "a"}},
  };
  for (const Case& c : cases) {
    const auto joined = join_page_tables(c.tables);
    ASSERT_EQ(joined.has_value(), !c.order.empty()) << c.name;
    if (!joined) continue;
    // The joined sheet takes the name of its leftmost table, not of the one handed over first.
    EXPECT_EQ(joined->name, c.order.front()) << c.name;
    std::vector<std::string> seen;
    // Runs of the same text shrink to one entry, which turns the cells into the order of the
    // tables.
    for (const sh::SheetCell& cell : joined->cells)
      if (seen.empty() || seen.back() != cell.text) seen.push_back(cell.text);
    EXPECT_EQ(seen, c.order) << c.name;
  }
}

TEST(JoinPageTables, SpacerColumnsOffsetsAndRowCounts) {
  // The left table gets three rows against one on the right, so that the row count of the join can
  // be told from either a sum or the right table's own.
  PageTable left = page_table("p4", 2, 0, 0, 200, 100);
  left.sheet = text_sheet("p4", {{"a", "b"}, {"c", "d"}, {"e", "f"}});
  left.sheet.header_rows = 1;
  left.sheet.cells[0].col_span = 2;
  // Cell 3 is "d", the second cell of the second row.
  left.sheet.cells[3].uncertain = true;
  PageTable right = page_table("p4-2", 3, 300, 0, 500, 100);
  right.sheet.col_widths = {5, 6, 7};
  const auto joined = join_page_tables(std::vector{left, right});
  ASSERT_TRUE(joined);
  // Two columns, one spacer and three columns.
  EXPECT_EQ(joined->cols, 6u);
  EXPECT_EQ(joined->rows, 3u);
  // Both tables came with one header row, but the joined sheet claims none.
  EXPECT_EQ(joined->header_rows, 0u);
  // The spacer has width 2; the other widths are carried over from their tables.
  EXPECT_EQ(joined->col_widths, (std::vector<float>{10, 10, 2, 5, 6, 7}));
  // Six cells from the left and three from the right: the spacer adds none.
  ASSERT_EQ(joined->cells.size(), 9u);
  EXPECT_EQ(joined->cells[0].col_span, 2u);
  EXPECT_TRUE(joined->cells[3].uncertain);
  EXPECT_EQ(joined->cells[6].col, 3u);  // the right table's first column after the spacer
  EXPECT_EQ(joined->cells[8].col, 5u);

  // A table alone on its page also yields a sheet, with the same cells but its header count
  // cleared.
  const auto single = join_page_tables(std::vector{left});
  ASSERT_TRUE(single);
  EXPECT_EQ(single->cells, left.sheet.cells);
  EXPECT_EQ(single->header_rows, 0u);
}

// Counting starts at the first row that holds text and stops at the first row that does not
// qualify, or after three. The result is at least 1, even when that first row is all numbers or
// the sheet has no text.
TEST(HeaderRows, TextRowsOfTwoOrMoreShortNonNumbers) {
  struct Case {
    const char* name;
    std::vector<std::vector<std::string>> rows;
    std::uint64_t first;
    std::uint64_t header;
  };
  const std::string sixty(60, 'x');
  const std::vector<Case> cases = {
      {"one header row", {{"Name", "Qty"}, {"bolt", "3"}}, 0, 1},
      {"two header rows", {{"Part", "Count"}, {"name", "pieces"}, {"bolt", "3"}}, 0, 2},
      {"at most three", {{"a", "b"}, {"c", "d"}, {"e", "f"}, {"g", "h"}}, 0, 3},
      {"numbers are no header", {{"1", "2", "3"}, {"x", "y", "z"}}, 0, 1},
      {"nan and exponents are numbers", {{"a", "b"}, {"NaN", "1e5"}}, 0, 1},
      {"one text is no header row", {{"Title", ""}, {"a", "b"}}, 0, 1},
      {"60 characters pass", {{sixty, "b"}, {sixty, "d"}}, 0, 2},
      {"61 characters end the count", {{"a", "b"}, {sixty + "x", "d"}}, 0, 1},
      {"first row empty", {{"", ""}, {"Name", "Qty"}, {"Unit", "Size"}, {"bolt", "3"}}, 1, 2},
      {"no text at all", {{"", ""}}, 0, 1},
  };
  for (const Case& c : cases) {
    const sh::Sheet sheet = text_sheet("s", c.rows);
    EXPECT_EQ(first_row(sheet), c.first) << c.name;
    EXPECT_EQ(header_rows(sheet), c.header) << c.name;
  }
  // Header comparison works on these texts: trimmed, with the inner tab turned into a space, and
  // in lower case for Cyrillic as well. A missing cell gives an empty text, so the columns stay
  // aligned.
  EXPECT_EQ(row_texts(text_sheet("s", {{"  Total\tSUM ", "", "Ёлка"}}), 0),
            (std::vector<std::string>{"total sum", "", "ёлка"}));
}

TEST(MergeSimilar, GroupsByHeaderAndColumnCount) {
  // The first three differ only in case and spacing and belong together. p4 is kept apart by its
  // third column and p7 by its second heading.
  const std::vector<sh::Sheet> sheets = {
      text_sheet("p1", {{"Name", "Qty"}, {"bolt", "3"}, {"nut", "4"}}),
      text_sheet("p2", {{"NAME", "qty"}, {"washer", "9"}, {"Name", "Qty"}, {"qty", "name"}}),
      text_sheet("p3", {{"Name ", "  Qty"}, {"screw", "1"}}),
      text_sheet("p4", {{"Name", "Qty", "Note"}, {"pin", "2", "x"}}),
      text_sheet("p5", {{"Code", "Label"}, {"7", "seven"}}),
      text_sheet("p6", {{"Code", "Label"}, {"8", "eight"}}),
      text_sheet("p7", {{"Name", "Price"}, {"bolt", "1.50"}}),
  };
  const auto merged = merge_similar(sheets);
  ASSERT_TRUE(merged);
  const auto& [summary, groups] = *merged;
  EXPECT_EQ(summary.name, "Сводная");
  EXPECT_EQ(summary.cols, 3u);
  // The third column has width 0 and no cells, as both groups are two columns wide.
  EXPECT_EQ(summary.col_widths, (std::vector<float>{10, 10, 0}));
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0].sheets, (std::vector<std::string>{"p1", "p2", "p3"}));
  EXPECT_EQ(groups[0].header, (std::vector<std::vector<std::string>>{{"name", "qty"}}));
  // p2 repeats its header further down: left out; a row of the same words in
  // another order is kept.
  EXPECT_EQ(groups[0].rows, 5u);
  EXPECT_EQ(groups[1].sheets, (std::vector<std::string>{"p5", "p6"}));
  EXPECT_EQ(groups[1].rows, 2u);
  // Puts the cells of each summary row together, so the blank row between the two groups shows as
  // an empty text. The heading keeps the spelling of the group's first sheet.
  std::vector<std::string> rows(summary.rows);
  for (const sh::SheetCell& cell : summary.cells) rows[cell.row] += (rows[cell.row].empty() ? "" : "|") + cell.text;
  EXPECT_EQ(rows, (std::vector<std::string>{"Name|Qty", "bolt|3", "nut|4", "washer|9", "qty|name", "screw|1", "",
                                            "Code|Label", "7|seven", "8|eight"}));

  // No two of these share both header and column count, so there is nothing to gather and no
  // summary.
  EXPECT_FALSE(merge_similar(std::vector{sheets[0], sheets[3], sheets[6]}));
}

TEST(MergeSimilar, VerticalSpansBecomeOneRowAndLaterHeadersStart) {
  sh::Sheet first = text_sheet("p1", {{"", ""}, {"Name", "Qty"}, {"bolt", "3"}, {"", ""}});
  // The empty first row adds no cells, so index 2 is "bolt", after the two headings.
  first.cells[2].row_span = 2;  // "bolt" spans two rows
  sh::Sheet second = text_sheet("p2", {{"Name", "Qty"}, {"nut", ""}});
  // Added by hand because text_sheet marks no cell as uncertain.
  second.cells.push_back({"5", 1, 1, 1, 1, true});
  const auto merged = merge_similar(std::vector{first, second});
  ASSERT_TRUE(merged);
  const sh::Sheet& summary = merged->first;
  // Two headings and two cells from each sheet; the second sheet's header is not repeated.
  ASSERT_EQ(summary.cells.size(), 6u);
  EXPECT_EQ(summary.cells[0].row, 0u);  // the header starts at the top, without the empty row
  EXPECT_EQ(summary.cells[2].text, "bolt");
  // A span of two would reach into the row of "nut", which now follows directly.
  EXPECT_EQ(summary.cells[2].row_span, 1u);
  EXPECT_TRUE(summary.cells[5].uncertain);
  // The header, "bolt" and "nut": the empty last row of the first sheet is dropped as well.
  EXPECT_EQ(summary.rows, 3u);
}

}  // namespace
}  // namespace vexa::engine::ocr::tables
