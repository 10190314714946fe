#include "forms/detect/blanks.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace vexa::forms::detect {
namespace {

// An RGBA picture drawn in pixels, y downwards, on white paper.
struct Raster {
  std::uint32_t width;
  std::uint32_t height;
  std::vector<std::uint8_t> pixels;

  Raster(std::uint32_t w, std::uint32_t h, std::array<std::uint8_t, 4> paper = {255, 255, 255, 255})
      : width(w), height(h), pixels(std::size_t{w} * h * 4) {
    for (std::size_t i = 0; i < pixels.size(); i += 4)
      std::copy(paper.begin(), paper.end(), pixels.begin() + i);
  }

  void set(std::uint32_t x, std::uint32_t y, std::array<std::uint8_t, 4> ink = {0, 0, 0, 255}) {
    std::copy(ink.begin(), ink.end(), pixels.begin() + (std::size_t{y} * width + x) * 4);
  }
  // Fills [x0, x1) × [y0, y1).
  void fill(std::uint32_t x0, std::uint32_t y0, std::uint32_t x1, std::uint32_t y1,
            std::array<std::uint8_t, 4> ink = {0, 0, 0, 255}) {
    for (std::uint32_t y = y0; y < y1; ++y) {
      for (std::uint32_t x = x0; x < x1; ++x) set(x, y, ink);
    }
  }
  // The outline of [x0, x1) × [y0, y1), `t` pixels thick.
  void frame(std::uint32_t x0, std::uint32_t y0, std::uint32_t x1, std::uint32_t y1, std::uint32_t t = 1,
             std::array<std::uint8_t, 4> ink = {0, 0, 0, 255}) {
    fill(x0, y0, x1, y0 + t, ink);
    fill(x0, y1 - t, x1, y1, ink);
    fill(x0, y0, x0 + t, y1, ink);
    fill(x1 - t, y0, x1, y1, ink);
  }

  Blanks find(double scale) const { return find_blanks(pixels, width, height, scale); }
  // A pixel box (left, top, right, bottom) in points, as find_blanks reports it.
  Rect points(double x0, double y0, double x1, double y1, double scale) const {
    return {x0 / scale, (height - y1) / scale, x1 / scale, (height - y0) / scale};
  }
};

TEST(FindBlanks, InvalidRastersGiveNothing) {
  // A ruled box that every valid variant below finds.
  Raster valid(120, 60);
  valid.frame(10, 10, 110, 40);
  ASSERT_EQ(valid.find(1).boxes.size(), 1u);

  struct Case {
    const char* what;
    std::uint32_t width;
    std::uint32_t height;
    std::size_t bytes;
    double scale;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {"7 pixels wide", 7, 100, 7 * 100 * 4, 1},
      {"7 pixels high", 100, 7, 7 * 100 * 4, 1},
      {"scale 0.2", 120, 60, 120 * 60 * 4, 0.2},
      {"scale 25", 120, 60, 120 * 60 * 4, 25},
      {"NaN scale", 120, 60, 120 * 60 * 4, nan},
      {"infinite scale", 120, 60, 120 * 60 * 4, std::numeric_limits<double>::infinity()},
      {"one byte short", 120, 60, 120 * 60 * 4 - 1, 1},
      {"one byte over", 120, 60, 120 * 60 * 4 + 1, 1},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> bytes(c.bytes, 255);
    std::copy_n(valid.pixels.begin(), std::min(bytes.size(), valid.pixels.size()), bytes.begin());
    const Blanks found = find_blanks(bytes, c.width, c.height, c.scale);
    EXPECT_TRUE(found.boxes.empty() && found.lines.empty()) << c.what;
  }

  // One pixel past the pixel cap, though every byte is there.
  const std::uint32_t w = 4000;
  const std::uint32_t h = static_cast<std::uint32_t>(kMaxBlankPixels / w) + 1;
  std::vector<std::uint8_t> big(std::size_t{w} * h * 4, 0);
  EXPECT_EQ(find_blanks(big, w, h, 1), Blanks{});
}

TEST(FindBlanks, EmptyPagesGiveNothing) {
  struct Case {
    const char* what;
    std::array<std::uint8_t, 4> paper;
  };
  const Case cases[] = {
      {"white", {255, 255, 255, 255}},
      {"transparent black", {0, 0, 0, 0}},
      {"mid grey", {128, 128, 128, 255}},
  };
  for (const Case& c : cases) EXPECT_EQ(Raster(80, 60, c.paper).find(1), Blanks{}) << c.what;
}

TEST(FindBlanks, TransparentPaperWithOpaqueRulesHoldsTheBox) {
  Raster r(120, 60, {0, 0, 0, 0});
  r.frame(10, 10, 110, 40);
  EXPECT_EQ(r.find(1).boxes, (std::vector<Rect>{r.points(10, 10, 110, 40, 1)}));
}

TEST(FindBlanks, EmptyRuledBoxIsItsInnerRegionGrownByTheMargin) {
  // 100 × 20 points with one-point rules at 2 pixels per point: the inner
  // region (past the rules and the barrier's one-pixel growth) is
  // [23, 217) × [23, 57), grown by 2 pixels.
  Raster r(260, 100);
  r.frame(20, 20, 220, 60, 2);
  const Blanks found = r.find(2);
  EXPECT_EQ(found.boxes, (std::vector<Rect>{r.points(21, 21, 219, 59, 2)}));
  // Its top and bottom edges have uprights at both ends: no rules.
  EXPECT_TRUE(found.lines.empty());
}

TEST(FindBlanks, RegionsTouchingTheEdgeAreNoBoxes) {
  // Closed on three sides by rules and on the fourth by the raster's edge.
  Raster r(120, 60);
  r.fill(0, 10, 100, 11);
  r.fill(0, 40, 100, 41);
  r.fill(99, 10, 100, 41);
  EXPECT_TRUE(r.find(1).boxes.empty());
  // A frame drawn along the raster's border still encloses its inside,
  // which touches no edge; its growth is clipped to the raster.
  Raster edge(60, 30);
  edge.frame(0, 0, 60, 30);
  EXPECT_EQ(edge.find(1).boxes, (std::vector<Rect>{edge.points(0, 0, 60, 30, 1)}));
}

TEST(FindBlanks, RaggedRegionsAreNoBoxes) {
  // A frame whose top right is filled in: the L-shaped region left inside
  // fills about 69 % of its bounds, though its lower band is empty and wide.
  Raster r(130, 90);
  r.frame(10, 10, 110, 70);
  r.fill(60, 10, 110, 45);
  EXPECT_TRUE(r.find(1).boxes.empty());
}

TEST(FindBlanks, BoxesComeInRasterOrderOfTheirInside) {
  Raster r(200, 100);
  r.frame(10, 50, 90, 80);    // lower left
  r.frame(100, 10, 190, 40);  // upper right: its inside is reached first
  const Blanks found = r.find(1);
  EXPECT_EQ(found.boxes, (std::vector<Rect>{r.points(100, 10, 190, 40, 1), r.points(10, 50, 90, 80, 1)}));
}

TEST(FindBlanks, ABoxWithALabelGivesItsLargestEmptyBand) {
  struct Case {
    const char* what;
    std::uint32_t box_height;
    std::array<std::uint32_t, 4> label;  // filled pixels
    std::array<double, 4> expected;      // pixel box
  };
  // At 1 pixel per point: margin m = 1, grown by p = 2. The inner region
  // of a frame at x 10..310 is x 12..307.
  const Case cases[] = {
      // 300 × 20: the empty column run after the label starts at x 61,
      // so the box starts m past it and runs to the right edge grown by p.
      {"label in the left quarter", 20, {20, 16, 61, 24}, {62, 10, 310, 30}},
      // 300 × 40: the empty rows below the label start at y 21 (relative
      // run start 9); the band spans the whole width grown by p, though
      // the column band right of the label would qualify too.
      {"label at the top left", 40, {20, 15, 61, 21}, {10, 22, 310, 50}},
  };
  for (const Case& c : cases) {
    Raster r(330, c.box_height + 30);
    r.frame(10, 10, 310, 10 + c.box_height);
    r.fill(c.label[0], c.label[1], c.label[2], c.label[3]);
    const auto& e = c.expected;
    EXPECT_EQ(r.find(1).boxes, (std::vector<Rect>{r.points(e[0], e[1], e[2], e[3], 1)})) << c.what;
  }
}

TEST(FindBlanks, SmallSquaresAreBoxesOnlyWhenEmpty) {
  Raster empty(40, 40);
  empty.frame(10, 10, 22, 22);
  EXPECT_EQ(empty.find(1).boxes, (std::vector<Rect>{empty.points(10, 10, 22, 22, 1)}));

  Raster ticked(40, 40);
  ticked.frame(10, 10, 22, 22);
  // A tick: short strokes, none long enough to be a wall.
  ticked.fill(13, 15, 16, 16);
  ticked.fill(15, 16, 18, 17);
  ticked.fill(17, 14, 19, 15);
  EXPECT_TRUE(ticked.find(1).boxes.empty());

  // Single dots, one a row, are no mark.
  Raster dotted(40, 40);
  dotted.frame(10, 10, 22, 22);
  dotted.set(13, 13);
  dotted.set(17, 16);
  EXPECT_EQ(dotted.find(1).boxes, empty.find(1).boxes);
}

TEST(FindBlanks, BoxHeightIsLimitedButWidthIsNot) {
  Raster tall(60, 150);
  tall.frame(10, 6, 44, 140);  // inner region 130 pixels tall
  EXPECT_TRUE(tall.find(1).boxes.empty());

  Raster wide(530, 40);
  wide.frame(10, 10, 514, 34);  // inner region 500 × 20
  EXPECT_EQ(wide.find(1).boxes, (std::vector<Rect>{wide.points(10, 10, 514, 34, 1)}));
}

TEST(FindBlanks, FaintRulesOnATintedPageStillEnclose) {
  // Too light for the fixed ink threshold; darker than four fifths of the
  // surroundings.
  Raster r(120, 60, {200, 200, 200, 255});
  r.frame(10, 10, 110, 40, 1, {140, 140, 140, 255});
  EXPECT_EQ(r.find(1).boxes, (std::vector<Rect>{r.points(10, 10, 110, 40, 1)}));
}

TEST(FindBlanks, UnderlinesThatAreRules) {
  struct Case {
    const char* what;
    std::uint32_t length;
    std::uint32_t thickness;
    bool rule;
  };
  const Case cases[] = {
      {"100 long, 1 thick", 100, 1, true},
      {"100 long, 3 thick", 100, 3, true},
      {"15 long", 15, 1, false},
      {"100 long, 5 thick", 100, 5, false},
  };
  for (const Case& c : cases) {
    Raster r(140, 100);
    r.fill(20, 50, 20 + c.length, 50 + c.thickness);
    const Blanks found = r.find(1);
    EXPECT_TRUE(found.boxes.empty()) << c.what;
    if (!c.rule) {
      EXPECT_TRUE(found.lines.empty()) << c.what;
      continue;
    }
    // y is the mean row of the stroke's pixels, measured from the bottom.
    const double y = 100 - (50 + (c.thickness - 1) / 2.0);
    EXPECT_EQ(found.lines, (std::vector<Rect>{{20, y, 20.0 + c.length, y}})) << c.what;
  }
}

TEST(FindBlanks, RulesInPointsAtTwoPixelsAPoint) {
  Raster r(300, 100);
  r.fill(40, 60, 240, 62);  // 100 points at y pixel rows 60 and 61
  EXPECT_EQ(r.find(2).lines, (std::vector<Rect>{{20, (100 - 60.5) / 2, 120, (100 - 60.5) / 2}}));
}

TEST(FindBlanks, RulesAtTheTopOrBottomEdgeAreSkipped) {
  // At 1 pixel per point the margin is 2 pixels: rules on rows 0, 1 and 59
  // of 60 lie at the edge, rules on rows 2 and 58 do not.
  struct Case {
    std::uint32_t row;
    std::size_t rules;
  };
  for (const Case c : {Case{0, 0}, Case{1, 0}, Case{2, 1}, Case{58, 1}, Case{59, 0}}) {
    Raster r(140, 60);
    r.fill(20, c.row, 120, c.row + 1);
    EXPECT_EQ(r.find(1).lines.size(), c.rules) << c.row;
  }
}

TEST(FindBlanks, BoxEdgesAreNoRulesButALineWithOneUprightIs) {
  Raster both(160, 80);
  both.fill(20, 20, 120, 21);   // rule
  both.fill(20, 21, 21, 40);    // upright at the left end
  both.fill(119, 21, 120, 40);  // and at the right end
  EXPECT_TRUE(both.find(1).lines.empty());

  Raster left(160, 80);
  left.fill(20, 20, 120, 21);
  left.fill(20, 21, 21, 40);
  EXPECT_EQ(left.find(1).lines, (std::vector<Rect>{{20, 60, 120, 60}}));
}

TEST(FindBlanks, DashedUnderlinesJoinAcrossGapsOfTheBridgedWidth) {
  // At 1 pixel per point the bridged gap is 1 pixel.
  struct Case {
    std::uint32_t gap;
    std::size_t rules;
  };
  for (const Case c : {Case{1, 1}, Case{2, 4}}) {
    Raster r(160, 60);
    for (std::uint32_t dash = 0; dash < 4; ++dash) {
      const std::uint32_t x = 20 + dash * (24 + c.gap);
      r.fill(x, 30, x + 24, 31);
    }
    const Blanks found = r.find(1);
    ASSERT_EQ(found.lines.size(), c.rules) << c.gap;
    if (c.rules == 1) {
      EXPECT_EQ(found.lines[0], (Rect{20, 30, 20 + 4 * 24 + 3, 30}));
    }
  }
}

TEST(FindBlanks, ScatteredDotsGiveNothing) {
  Raster r(200, 120);
  std::mt19937 random(7);
  std::uniform_int_distribution<std::uint32_t> x(0, 199), y(0, 119);
  for (int i = 0; i < 600; ++i) r.set(x(random), y(random));
  EXPECT_EQ(r.find(1), Blanks{});
}

TEST(LineMask, RunsNeedThreeQuartersInk) {
  struct Case {
    const char* pattern;  // one line of the mask; '#' ink
    const char* expected;
  };
  // min_run 4, gap 2.
  const Case cases[] = {
      {"##.###.###..", "##########.."},  // 10 long, 8 ink (80 %)
      {"##.#..#.##..", "............"},  // 10 long, 6 ink, with a bridged gap of 2
      {"#.##.#.##.#.", "............"},  // 11 long, 7 ink: less than three quarters
      {"###.........", "............"},  // shorter than min_run
      {"..####...###", "..####......"},  // a gap of 3 ends the run
      {"############", "############"},
  };
  for (const Case& c : cases) {
    const std::uint32_t n = 12;
    std::vector<std::uint8_t> ink(n), expected(n);
    for (std::uint32_t i = 0; i < n; ++i) {
      ink[i] = c.pattern[i] == '#';
      expected[i] = c.expected[i] == '#';
    }
    EXPECT_EQ(line_mask(ink, n, 1, 4, 2, true), expected) << c.pattern;
    // The same line as a column.
    EXPECT_EQ(line_mask(ink, 1, n, 4, 2, false), expected) << c.pattern << " as a column";
  }
}

TEST(LineMask, SeventyPercentIsNotEnoughEightyIs) {
  // 10 positions with 7 and with 8 ink pixels, gaps of at most one.
  const std::vector<std::uint8_t> seven = {1, 1, 0, 1, 1, 0, 1, 0, 1, 1};
  const std::vector<std::uint8_t> eight = {1, 1, 0, 1, 1, 1, 0, 1, 1, 1};
  EXPECT_EQ(line_mask(seven, 10, 1, 4, 1, true), std::vector<std::uint8_t>(10, 0));
  EXPECT_EQ(line_mask(eight, 10, 1, 4, 1, true), std::vector<std::uint8_t>(10, 1));
}

TEST(LineMask, RowsAndColumnsOfAGridAreSeparate) {
  // 4 × 3, row-major: only the middle row is a run along rows, only the
  // last column a run along columns.
  const std::vector<std::uint8_t> ink = {
      1, 0, 0, 1,  //
      1, 1, 1, 1,  //
      0, 0, 0, 1,  //
  };
  EXPECT_EQ(line_mask(ink, 4, 3, 3, 0, true),
            (std::vector<std::uint8_t>{0, 0, 0, 0, 1, 1, 1, 1, 0, 0, 0, 0}));
  EXPECT_EQ(line_mask(ink, 4, 3, 3, 0, false),
            (std::vector<std::uint8_t>{0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1}));
  // A mask of the wrong size gives zeros.
  EXPECT_EQ(line_mask(ink, 4, 4, 3, 0, true), std::vector<std::uint8_t>(12, 0));
}

}  // namespace
}  // namespace vexa::forms::detect
