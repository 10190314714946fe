/*
 * Draws ruled tables on small white pages at known pixel positions and checks that the table
 * search gives those positions back. Each test fills its own Page, so tests share no state. Some
 * send the page image through the whole of detect_ruled_tables; others stop at one stage, turning
 * the page into an ink mask with mask_of and handing that to the skew estimate, the deskewing or
 * the rule finder. Expected numbers follow from the drawing coordinates, so moving a line means
 * changing the expectation with it.
 */
#include "ocr/table_lines.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace vexa::ocr {
namespace {

// A white RGBA page the tests draw black lines on.
struct Page {
  std::uint32_t w, h;
  // Four bytes a pixel, all 255 at first. Drawing changes only the first three, so alpha stays
  // opaque.
  std::vector<std::uint8_t> px;
  Page(std::uint32_t width, std::uint32_t height) : w(width), h(height), px(std::size_t{width} * height * 4, 255) {}
  // Coordinates are signed and checked before the index is computed, so a rounded point that falls
  // off the page, even a negative one, is dropped.
  void dot(std::int64_t x, std::int64_t y, std::uint8_t grey = 0) {
    if (x < 0 || y < 0 || x >= w || y >= h) return;
    const std::size_t at = (std::size_t(y) * w + std::size_t(x)) * 4;
    px[at] = px[at + 1] = px[at + 2] = grey;
  }
  // The end is exclusive here and in vline: 50 to 350 inks columns 50 to 349.
  void hline(std::uint32_t y, std::uint32_t x0, std::uint32_t x1) {
    for (std::uint32_t x = x0; x < x1; ++x) dot(x, y);
  }
  void vline(std::uint32_t x, std::uint32_t y0, std::uint32_t y1) {
    for (std::uint32_t y = y0; y < y1; ++y) dot(x, y);
  }
  // A ruled table with column lines at xs and row lines at ys.
  void table(const std::vector<std::uint32_t>& xs, const std::vector<std::uint32_t>& ys) {
    // The + 1 makes the last line part of the stroke; without it the bottom right corner pixel
    // would stay white.
    for (std::uint32_t y : ys) hline(y, xs.front(), xs.back() + 1);
    for (std::uint32_t x : xs) vline(x, ys.front(), ys.back() + 1);
  }
  // The result of create is dereferenced unchecked, which relies on px holding exactly w * h * 4
  // bytes, as the constructor sets it up.
  Image image() const { return *Image::create(px, w, h); }
};

InkMask mask_of(const Page& page) { return table_ink_mask(page.image(), {}, {}); }

TEST(DetectRuledTables, FindsOneTableWithItsLines) {
  Page page(600, 800);
  page.table({100, 250, 400, 500}, {200, 260, 320, 380});
  const auto grids = detect_ruled_tables(page.image(), {}, {});
  ASSERT_EQ(grids.size(), 1u);
  EXPECT_EQ(grids[0].columns, (std::vector<std::uint32_t>{100, 250, 400, 500}));
  EXPECT_EQ(grids[0].rows, (std::vector<std::uint32_t>{200, 260, 320, 380}));
  // Four lines each way enclose 3 × 3 cells, and with no separator missing each cell is a span of
  // its own.
  EXPECT_EQ(grids[0].spans.size(), 9u);
  EXPECT_EQ(grids[0].angle, 0.0f);
}

TEST(DetectRuledTables, NothingWithoutATable) {
  Page blank(400, 400);
  Page one_line(400, 400);
  one_line.hline(200, 50, 350);
  Page no_verticals(400, 400);
  for (std::uint32_t y : {100u, 150u, 200u}) no_verticals.hline(y, 50, 350);
  Page excluded(400, 400);
  excluded.table({50, 150, 250}, {100, 160, 220});
  Page grey(400, 400);  // light grey lines (grey level 129) are not ink
  // Both loops include their last pixel, so this is the same table as the one on the excluded page
  // and only the shade differs.
  for (std::uint32_t y : {100u, 160u, 220u}) {
    for (std::uint32_t x = 50; x <= 250; ++x) grey.dot(x, y, 129);
  }
  for (std::uint32_t x : {50u, 150u, 250u}) {
    for (std::uint32_t y = 100; y <= 220; ++y) grey.dot(x, y, 129);
  }
  EXPECT_TRUE(detect_ruled_tables(blank.image(), {}, {}).empty());
  EXPECT_TRUE(detect_ruled_tables(one_line.image(), {}, {}).empty());
  EXPECT_TRUE(detect_ruled_tables(no_verticals.image(), {}, {}).empty());
  // The box is left, top, right, bottom and encloses the whole table, which spans 50 to 250 by 100
  // to 220. In the next check left and right are swapped and the table is found again.
  EXPECT_TRUE(detect_ruled_tables(excluded.image(), {}, {{40, 90, 260, 230}}).empty());
  EXPECT_FALSE(detect_ruled_tables(excluded.image(), {}, {{260, 90, 40, 230}}).empty());  // blanks nothing
  EXPECT_TRUE(detect_ruled_tables(grey.image(), {}, {}).empty());
}

TEST(DetectRuledTables, TablesSideBySideAndStackedComeLargestFirst) {
  Page side(800, 600);
  // The smaller table is drawn first and lies further left, so neither drawing order nor position
  // could produce the expected order, only size.
  side.table({40, 140, 240}, {165, 225, 285});            // 200 × 120
  side.table({420, 540, 660, 760}, {150, 210, 270, 330});  // 340 × 180
  const auto beside = detect_ruled_tables(side.image(), {}, {});
  ASSERT_EQ(beside.size(), 2u);
  EXPECT_EQ(beside[0].columns.front(), 420u);
  EXPECT_EQ(beside[1].columns.front(), 40u);

  Page stacked(600, 800);
  stacked.table({120, 270, 420}, {120, 180, 240});            // 300 × 120
  stacked.table({100, 250, 400, 500}, {400, 460, 520, 580});  // 400 × 180, no line joins them
  const auto above = detect_ruled_tables(stacked.image(), {}, {});
  ASSERT_EQ(above.size(), 2u);
  EXPECT_EQ(above[0].rows.front(), 400u);
  EXPECT_EQ(above[1].rows.front(), 120u);

  // Lines on the same pixel rows (or columns) still belong to their own
  // tables.
  Page level(800, 600);
  level.table({40, 140, 240, 340}, {150, 210, 270, 330});
  level.table({420, 540, 660}, {150, 210, 270, 330});
  const auto same_rows = detect_ruled_tables(level.image(), {}, {});
  ASSERT_EQ(same_rows.size(), 2u);
  EXPECT_EQ(same_rows[0].columns, (std::vector<std::uint32_t>{40, 140, 240, 340}));
  EXPECT_EQ(same_rows[1].columns, (std::vector<std::uint32_t>{420, 540, 660}));
  EXPECT_EQ(same_rows[1].rows, same_rows[0].rows);

  Page column(600, 800);
  column.table({100, 250, 400, 500}, {120, 180, 240});
  column.table({100, 250, 400, 500}, {400, 460, 520, 580});
  const auto same_columns = detect_ruled_tables(column.image(), {}, {});
  ASSERT_EQ(same_columns.size(), 2u);
  EXPECT_EQ(same_columns[0].rows.front(), 400u);
  EXPECT_EQ(same_columns[1].rows, (std::vector<std::uint32_t>{120, 180, 240}));
  EXPECT_EQ(same_columns[1].columns, same_columns[0].columns);
}

TEST(DetectRuledTables, PageBordersAreNotTables) {
  // Full-width lines within a twelfth of the page height of an edge are a
  // scanner's border; the table between them still counts.
  Page page(600, 600);
  // A twelfth of 600 rows is 50: row 20 lies within that of the top and row 585 within that of the
  // bottom, while the table's rows 200 to 400 are well clear of both.
  page.hline(20, 0, 600);
  page.hline(585, 0, 600);
  page.table({100, 300, 500}, {200, 300, 400});
  const auto grids = detect_ruled_tables(page.image(), {}, {});
  ASSERT_EQ(grids.size(), 1u);
  EXPECT_EQ(grids[0].rows, (std::vector<std::uint32_t>{200, 300, 400}));

  const InkMask mask = deskew_ink_mask(mask_of(page), 0);
  const auto rules = find_rules(mask, true, 100);
  EXPECT_EQ(rules.front().position, 20u);  // found as a rule, dropped only by detection
}

TEST(DetectRuledTables, RegionLimitsTheSearch) {
  Page page(800, 600);
  page.table({40, 140, 240}, {165, 225, 285});
  page.table({420, 540, 660, 760}, {150, 210, 270, 330});
  TableSearch search;
  search.in_region = 1;
  // The region ends at column 300, between the first table's right edge at 240 and the second's
  // left edge at 420.
  search.region = {0, 0, 300, 600};
  const auto grids = detect_ruled_tables(page.image(), search, {});
  ASSERT_EQ(grids.size(), 1u);
  EXPECT_EQ(grids[0].columns.front(), 40u);
  search.in_region = 2;  // only 1 switches the region on
  EXPECT_EQ(detect_ruled_tables(page.image(), search, {}).size(), 2u);
}

TEST(DetectRuledTables, MeasuresAndCorrectsSkew) {
  // A table of lines 5 pixels thick drawn turned by 0.8 degrees (falling
  // to the right).
  Page page(800, 800);
  const double cx = 400, cy = 400;
  const auto turned = [&](double x, double y) {
    const double s = std::sin(0.8 * 3.14159265358979 / 180.0), c = std::cos(0.8 * 3.14159265358979 / 180.0);
    return std::pair{c * (x - cx) - s * (y - cy) + cx, s * (x - cx) + c * (y - cy) + cy};
  };
  // Offsets of -2 to 2 across the stroke give the five pixels of thickness. They are added before
  // turning, so the stroke is widened at right angles to itself, and steps under a pixel leave no
  // holes after rounding.
  for (double t = -2; t <= 2; t += 0.5) {
    for (double y : {250.0, 330.0, 410.0, 490.0}) {
      for (double x = 150; x <= 650; x += 0.25) {
        const auto [tx, ty] = turned(x, y + t);
        page.dot(std::lround(tx), std::lround(ty));
      }
    }
    for (double x : {150.0, 320.0, 490.0, 650.0}) {
      for (double y = 250; y <= 490; y += 0.25) {
        const auto [tx, ty] = turned(x + t, y);
        page.dot(std::lround(tx), std::lround(ty));
      }
    }
  }
  const float angle = estimate_table_skew(mask_of(page), 3.0f);
  EXPECT_NEAR(angle, 0.8f, 0.1f);
  // A slope over the limit gives 0 and is not cut down to 0.5.
  EXPECT_EQ(estimate_table_skew(mask_of(page), 0.5f), 0.0f);  // beyond the largest correction
  const auto grids = detect_ruled_tables(page.image(), {}, {});
  ASSERT_EQ(grids.size(), 1u);
  EXPECT_EQ(grids[0].angle, angle);
  EXPECT_EQ(grids[0].columns.size(), 4u);
  EXPECT_EQ(grids[0].rows.size(), 4u);
  // Rows are given in the straightened picture. On the page this line runs from about row 246.5 at
  // its left end to 253.5 at its right.
  EXPECT_NEAR(grids[0].rows.front(), 250.0, 3.0);
}

// Angles are rounded to two decimals, the limit itself is still accepted (-3.0), and a slope above
// it, a tiny one or NaN becomes 0.
TEST(TableSkew, SettlesMeasuredSlopes) {
  struct Case {
    float measured, max_skew, angle;
  } cases[] = {
      {0.015f, 3, 0},     {1.234f, 3, 1.23f}, {-1.235f, 3, -1.24f}, {3.5f, 3, 0},
      {-3.0f, 3, -3.0f},  {NAN, 3, 0},        {0.02f, 3, 0.02f},
  };
  for (const Case& c : cases) EXPECT_FLOAT_EQ(settle_table_skew(c.measured, c.max_skew), c.angle) << c.measured;
}

TEST(TableSkew, NoAngleWhenTheTopLineCoversLessThanHalfThePage) {
  // A tilted line over a third of the width: too few sample columns.
  Page page(900, 400);
  // Integer division drops the line one row every 150 columns, a slope of 1/150 or about 0.38
  // degrees. Both pages use it, so only the width covered differs.
  for (std::uint32_t x = 0; x < 300; ++x) page.dot(x, 100 + x / 150);
  EXPECT_EQ(estimate_table_skew(mask_of(page), 3.0f), 0.0f);
  Page wide(900, 400);
  for (std::uint32_t x = 0; x < 900; ++x) wide.dot(x, 100 + x / 150);
  EXPECT_NEAR(estimate_table_skew(mask_of(wide), 3.0f), 0.38f, 0.03f);
}

TEST(FindRules, NeighbouringLinesMakeOneRule) {
  struct Case {
    std::vector<std::uint32_t> ys;
    std::vector<std::uint32_t> positions;
  } cases[] = {
      {{50}, {50}},            // one pixel thick, thickened to 49..51: the middle hit
      {{50, 54}, {53}},        // 4 rows apart: one band of hits 49..51, 53..55
      {{50, 55}, {50, 55}},    // 5 rows apart: two
      {{10, 50, 90}, {10, 50, 90}},
  };
  for (const Case& c : cases) {
    Page page(200, 120);
    for (std::uint32_t y : c.ys) page.hline(y, 20, 180);
    const InkMask mask = deskew_ink_mask(mask_of(page), 0);
    std::vector<std::uint32_t> positions;
    for (const Rule& r : find_rules(mask, true, 24)) positions.push_back(r.position);
    EXPECT_EQ(positions, c.positions) << c.ys.front();
  }
  Page page(200, 120);
  page.hline(60, 20, 180);
  page.hline(61, 10, 40);  // the band's middle hit gives the row, all its hits the extent
  // This mask is not thickened, so the hits are just rows 60 and 61, and the second of two counts
  // as the middle.
  const auto rules = find_rules(mask_of(page), true, 24);
  ASSERT_EQ(rules.size(), 1u);
  EXPECT_EQ(rules[0], (Rule{61, 10, 180}));
  EXPECT_TRUE(find_rules(InkMask{}, true, 1).empty());
  // The minimum length applies to a stroke within one row: the longest is 180 - 20 = 160, so 161
  // finds nothing although the joined extent above is 170.
  EXPECT_TRUE(find_rules(mask_of(page), true, 161).empty());
  EXPECT_EQ(find_rules(mask_of(page), true, 160).size(), 1u);
}

TEST(DeskewInkMask, ThickensByOnePixelAtAngleZero) {
  Page page(9, 9);
  page.dot(4, 4);
  const InkMask out = deskew_ink_mask(mask_of(page), 0);
  std::vector<std::pair<int, int>> ink;
  for (int y = 0; y < 9; ++y) {
    for (int x = 0; x < 9; ++x) {
      if (out.ink(x, y)) ink.emplace_back(x, y);
    }
  }
  // A dot grows into a plus, without the diagonal neighbours. The pairs are x, y in reading order,
  // because the outer loop runs over rows.
  EXPECT_EQ(ink, (std::vector<std::pair<int, int>>{{4, 3}, {3, 4}, {4, 4}, {5, 4}, {4, 5}}));
}

}  // namespace
}  // namespace vexa::ocr
