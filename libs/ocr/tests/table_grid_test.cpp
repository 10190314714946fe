#include "ocr/table_grid.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace vexa::ocr {
namespace {

// A mask the tests draw lines on.
struct MaskCanvas {
  InkMask mask;
  MaskCanvas(std::uint32_t w, std::uint32_t h) {
    mask.width = w;
    mask.height = h;
    mask.pixels.assign(std::size_t{w} * h, 0);
  }
  void set(std::uint32_t x, std::uint32_t y) {
    if (x < mask.width && y < mask.height) mask.pixels[std::size_t{y} * mask.width + x] = 1;
  }
  void hline(std::uint32_t y, std::uint32_t x0, std::uint32_t x1) {
    for (std::uint32_t x = x0; x < x1; ++x) set(x, y);
  }
  void vline(std::uint32_t x, std::uint32_t y0, std::uint32_t y1) {
    for (std::uint32_t y = y0; y < y1; ++y) set(x, y);
  }
};

// A ruled table with lines at the given positions, each from the first to
// the last line of the other direction (inclusive).
MaskCanvas ruled(std::uint32_t w, std::uint32_t h, const std::vector<std::uint32_t>& xs,
                 const std::vector<std::uint32_t>& ys) {
  MaskCanvas canvas(w, h);
  for (std::uint32_t y : ys) canvas.hline(y, xs.front(), xs.back() + 1);
  for (std::uint32_t x : xs) canvas.vline(x, ys.front(), ys.back() + 1);
  return canvas;
}

std::vector<Rule> rules_at(const std::vector<std::uint32_t>& ys, std::uint32_t start, std::uint32_t end) {
  std::vector<Rule> rules;
  for (std::uint32_t y : ys) rules.push_back({y, start, end});
  return rules;
}

TEST(TableEdges, CollapseAdjacentAndMergeCloseEdges) {
  struct Case {
    std::vector<std::uint32_t> in, collapsed, merged;
  } cases[] = {
      {{}, {}, {}},
      {{5}, {5}, {5}},
      {{10, 11, 12}, {11}, {11}},            // a line three pixels thick
      {{10, 11, 20, 21, 22}, {10, 21}, {10, 21}},
      {{10, 17}, {10, 17}, {13}},            // 7 apart: one line at the average
      {{10, 18}, {10, 18}, {10, 18}},        // 8 apart: two lines
      {{10, 14, 16, 40}, {10, 14, 16, 40}, {14, 40}},  // each edge against the one kept before it
  };
  for (const Case& c : cases) {
    const std::vector<std::uint32_t> collapsed = collapse_adjacent(c.in);
    EXPECT_EQ(collapsed, c.collapsed);
    std::vector<std::uint32_t> merged = collapsed;
    merge_close_edges(merged);
    EXPECT_EQ(merged, c.merged);
  }
}

TEST(TableGridCellAt, InnerLinesBelongLeftAndAboveAndSpansAnswerWhole) {
  TableGrid grid;
  grid.columns = {10, 50, 90};
  grid.rows = {5, 25};
  struct Case {
    std::uint32_t x, y;
    std::optional<TableSpan> cell;
  } cases[] = {
      {10, 5, TableSpan{0, 0, 1, 1}},  {50, 10, TableSpan{0, 0, 1, 1}}, {51, 10, TableSpan{1, 0, 1, 1}},
      {90, 25, TableSpan{1, 0, 1, 1}}, {91, 10, std::nullopt},          {9, 10, std::nullopt},
      {30, 4, std::nullopt},           {30, 26, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(grid.cell_at(c.x, c.y), c.cell) << c.x << "," << c.y;

  grid.spans = {TableSpan{0, 0, 2, 1}};
  EXPECT_EQ(grid.cell_at(20, 10), (TableSpan{0, 0, 2, 1}));
  EXPECT_EQ(grid.cell_at(80, 10), (TableSpan{0, 0, 2, 1}));
  EXPECT_EQ(TableGrid{}.cell_at(0, 0), std::nullopt);
}

TEST(BuildTableGrid, FullGridGivesOneSpanPerCell) {
  const std::vector<std::uint32_t> xs{20, 120, 220}, ys{30, 80, 130};
  const MaskCanvas c = ruled(300, 200, xs, ys);
  const auto grid = build_table_grid(rules_at(ys, 20, 221), {}, c.mask, 0.55f, false, 0.5f, 300 * 200);
  ASSERT_TRUE(grid.has_value());
  EXPECT_EQ(grid->columns, xs);
  EXPECT_EQ(grid->rows, ys);
  EXPECT_EQ(grid->angle, 0.5f);
  EXPECT_EQ(grid->spans, (std::vector<TableSpan>{{0, 0, 1, 1}, {1, 0, 1, 1}, {0, 1, 1, 1}, {1, 1, 1, 1}}));
}

TEST(BuildTableGrid, BrokenInnerColumnLinesLeaveTheTopRowsInTheTable) {
  // Five rows; the inner column line starts only at the second row line (a
  // heading row spans the columns above it), and a scan broke it into three
  // pieces. The median start of all the column lines' pieces lies at the
  // second row line; the frame's lines run the table's whole height.
  const std::vector<std::uint32_t> xs{20, 120, 220}, ys{20, 60, 100, 140, 180};
  MaskCanvas c(300, 220);
  for (std::uint32_t y : ys) c.hline(y, xs.front(), xs.back() + 1);
  c.vline(20, 20, 181);
  c.vline(220, 20, 181);
  c.vline(120, 60, 181);
  const std::vector<Rule> vertical{{20, 20, 181}, {220, 20, 181}, {120, 60, 100}, {120, 101, 140}, {120, 141, 181}};
  const auto grid = build_table_grid(rules_at(ys, 20, 221), vertical, c.mask, 0.55f, false, 0, 300 * 220);
  ASSERT_TRUE(grid.has_value());
  EXPECT_EQ(grid->rows, ys);
  EXPECT_EQ(grid->columns, xs);
  // The heading row's two cells are one.
  EXPECT_EQ(grid->spans.front(), (TableSpan{0, 0, 2, 1}));
}

TEST(BuildTableGrid, MissingInnerSeparatorMergesOnlyThoseCells) {
  const std::vector<std::uint32_t> xs{20, 90, 160, 230}, ys{30, 70, 110, 150};
  MaskCanvas c = ruled(300, 200, xs, ys);
  // Column line 1 is missing in the middle row.
  for (std::uint32_t y = ys[1] + 1; y < ys[2]; ++y) c.mask.pixels[std::size_t{y} * 300 + xs[1]] = 0;
  const auto grid = build_table_grid(rules_at(ys, 20, 231), {}, c.mask, 0.55f, false, 0, 300 * 200);
  ASSERT_TRUE(grid.has_value());
  ASSERT_EQ(grid->columns, xs);
  std::vector<TableSpan> expected{{0, 0, 1, 1}, {1, 0, 1, 1}, {2, 0, 1, 1}, {0, 1, 2, 1},
                                  {2, 1, 1, 1}, {0, 2, 1, 1}, {1, 2, 1, 1}, {2, 2, 1, 1}};
  EXPECT_EQ(grid->spans, expected);
  EXPECT_EQ(grid->cell_at(100, 90), (TableSpan{0, 1, 2, 1}));
}

TEST(BuildTableGrid, GapsInTheOuterFrameJoinNothing) {
  const std::vector<std::uint32_t> xs{20, 120, 220}, ys{30, 80, 130};
  MaskCanvas c = ruled(300, 200, xs, ys);
  // A short gap in the left border and in the bottom line.
  for (std::uint32_t y = 90; y < 100; ++y) c.mask.pixels[std::size_t{y} * 300 + 20] = 0;
  for (std::uint32_t x = 150; x < 160; ++x) c.mask.pixels[std::size_t{130} * 300 + x] = 0;
  const auto grid = build_table_grid(rules_at(ys, 20, 221), {}, c.mask, 0.55f, false, 0, 300 * 200);
  ASSERT_TRUE(grid.has_value());
  EXPECT_EQ(grid->spans.size(), 4u);
}

TEST(BuildTableGrid, ThickLinesGiveOneLineAtTheirMiddle) {
  const std::vector<std::uint32_t> xs{20, 120, 220}, ys{30, 80, 130};
  MaskCanvas c = ruled(300, 200, xs, ys);
  c.hline(79, 20, 221);
  c.hline(81, 20, 221);
  const auto grid = build_table_grid(rules_at(ys, 20, 221), {}, c.mask, 0.55f, false, 0, 300 * 200);
  ASSERT_TRUE(grid.has_value());
  EXPECT_EQ(grid->rows, ys);
}

TEST(BuildTableGrid, RefusesWhatIsNoTable) {
  const std::vector<std::uint32_t> xs{20, 120, 220}, ys{30, 80, 130};
  const MaskCanvas full = ruled(300, 200, xs, ys);
  const MaskCanvas one_row = ruled(300, 200, xs, {30, 80});
  struct Case {
    const char* what;
    std::vector<Rule> run;
    const InkMask* mask;
    std::uint64_t reference;
  } cases[] = {
      {"one rule", rules_at({30}, 20, 221), &full.mask, 300 * 200},
      {"only one rule reaches across", {{30, 20, 221}, {80, 20, 100}, {130, 150, 221}}, &full.mask, 300 * 200},
      {"sides 8 apart", rules_at(ys, 20, 28), &full.mask, 300 * 200},
      {"one cell row", rules_at({30, 80}, 20, 221), &one_row.mask, 300 * 200},
      {"under a hundredth of the area", rules_at(ys, 20, 221), &full.mask, 200ull * 100 * 100 + 1},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(build_table_grid(c.run, {}, *c.mask, 0.55f, false, 0, c.reference).has_value()) << c.what;
  }
  EXPECT_TRUE(build_table_grid(rules_at(ys, 20, 221), {}, full.mask, 0.55f, false, 0, 200ull * 100 * 100).has_value());
}

TEST(BuildTableGrid, VerticalRulesSetTheTopAndBottom) {
  // Horizontal lines reach further down than the verticals: only the rows
  // between the verticals' median ends are table rows.
  const std::vector<std::uint32_t> xs{20, 120, 220};
  MaskCanvas c(300, 260);
  for (std::uint32_t y : {30u, 80u, 130u, 200u}) c.hline(y, 20, 221);
  for (std::uint32_t x : xs) c.vline(x, 30, 131);
  const std::vector<Rule> vertical{{20, 30, 131}, {120, 30, 131}, {220, 30, 131}};
  const auto grid =
      build_table_grid(rules_at({30, 80, 130, 200}, 20, 221), vertical, c.mask, 0.55f, false, 0, 300 * 260);
  ASSERT_TRUE(grid.has_value());
  EXPECT_EQ(grid->rows, (std::vector<std::uint32_t>{30, 80, 130}));
}

TEST(IsColumnLine, ScansNeedAnUnbrokenStroke) {
  MaskCanvas c(50, 100);
  for (std::uint32_t y = 0; y < 100; ++y) {
    if (y % 3 != 2) c.set(10, y);  // dots: two of three pixels inked
  }
  c.vline(30, 0, 100);
  EXPECT_TRUE(is_column_line(c.mask, 10, 0, 100, 0.55f, false));
  EXPECT_FALSE(is_column_line(c.mask, 10, 0, 100, 0.55f, true));
  EXPECT_TRUE(is_column_line(c.mask, 30, 0, 100, 0.55f, true));
  EXPECT_TRUE(is_column_line(c.mask, 28, 0, 100, 0.0f, true));   // the stroke two pixels off counts
  EXPECT_FALSE(is_column_line(c.mask, 20, 0, 100, 0.55f, false));
  EXPECT_FALSE(is_column_line(c.mask, 30, 50, 50, 0.0f, false));  // no height
}

}  // namespace
}  // namespace vexa::ocr
