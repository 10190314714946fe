/*
 * Tests building blocks of widget appearances: the box of a turned widget, the stroke colour
 * derived from a fill operator, and the content that draws background and border. Expected values
 * are exact content text, so number format and operator order count too. The inset returned with a
 * border is the room it takes on a side.
 */
#include "forms/appearance/blocks.hpp"

#include <gtest/gtest.h>

#include "testing/object_fixture.hpp"

namespace vexa::forms::appearance {
namespace {

using vexa::testing::objects::parse_dict;
using vexa::testing::objects::written;

// For 90 and 270 the box swaps its sides, and the matrix maps it back onto the 20 x 100 rectangle:
// at 90 the corner (100, 20) goes to (-20 + 20, 100) = (0, 100). 45 is no quarter turn and is
// treated like 0.
TEST(AppearanceBox, RotationTurnsTheBoxAndSetsTheMatrix) {
  struct Case {
    int rotation;
    double bw, bh;
    bool rotated;
    std::array<double, 6> matrix;
  };
  // A widget 20 wide and 100 high.
  const Case cases[] = {
      {0, 20, 100, false, {1, 0, 0, 1, 0, 0}},       {90, 100, 20, true, {0, 1, -1, 0, 20, 0}},
      {180, 20, 100, true, {-1, 0, 0, -1, 20, 100}}, {270, 100, 20, true, {0, -1, 1, 0, 0, 100}},
      {45, 20, 100, false, {1, 0, 0, 1, 0, 0}},
  };
  for (const Case& c : cases) {
    const BoxGeometry g = BoxGeometry::of({10, 10, 30, 110}, c.rotation);
    EXPECT_EQ(g.bw, c.bw) << c.rotation;
    EXPECT_EQ(g.bh, c.bh) << c.rotation;
    EXPECT_EQ(g.rotated, c.rotated) << c.rotation;
    // An unturned box gets no /Matrix entry, so the matrix is compared just for turned ones.
    if (c.rotated) {
      EXPECT_EQ(g.matrix, c.matrix) << c.rotation;
    }

    cos::Dictionary dict = parse_dict("<< /Type /XObject /BBox [1 2 3 4] /Subtype /Form >>");
    form_xobject(dict, g);
    EXPECT_EQ(dict.entries()[1].key, "BBox");  // replaced where it was
    EXPECT_EQ(written(dict.get("BBox")), fmt::format("[0 0 {} {}]", c.bw, c.bh));
    EXPECT_EQ(dict.contains("Matrix"), c.rotated);
  }
  // Degenerate and unusable sides count as one point.
  const BoxGeometry flat = BoxGeometry::of({5, 5, 5, 5}, 0);
  EXPECT_EQ(flat.bw, 1);
  EXPECT_EQ(flat.bh, 1);
  const BoxGeometry wild = BoxGeometry::of({-INFINITY, 0, INFINITY, NAN}, 90);
  EXPECT_EQ(wild.w, 1);
  EXPECT_EQ(wild.h, 1);
}

// The operator becomes its stroke counterpart with the same operands. Without operands or without
// a colour operator the result is black, "0 G".
TEST(AppearanceBorder, StrokeColourFollowsTheFillOperator) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"0 0 0 1 k", "0 0 0 1 K"}, {"1 0 0 rg", "1 0 0 RG"},
      {"0.5 g", "0.5 G"},         {"rg", "0 G"},
      {"/Helv 12 Tf", "0 G"},     {"", "0 G"},
  };
  for (const auto& [fill, stroke] : cases) EXPECT_EQ(stroke_colour(fill), stroke) << fill;
}

TEST(AppearanceBorder, BackgroundsAndBorders) {
  const cos::Document doc = vexa::testing::objects::document({{1, "<< >>"}, {2, "<< /BC [0] >>"}});
  struct Case {
    std::string_view widget;
    double bw, bh;
    std::string_view content;
    double inset;
  };
  // A stroke is centred on its path, so the rectangle moves in by half the width: 1 gives 0.5 0.5
  // 99 19 in a 100 x 20 box. /B and /I add shaded edges one more width deep, which doubles the
  // inset: width 2 gives 4. Without /BC, /W has no effect; a width of 0 or less drops the border
  // but keeps the background.
  const Case cases[] = {
      {"<< /MK << /BC [0] >> >>", 100, 20, "0 G\n1 w\n0.5 0.5 99 19 re S\n[] 0 d\n", 1},
      {"<< /MK 2 0 R /BS << /W 2 /S /B >> >>", 100, 20,
       "0 G\n2 w\n1 1 98 18 re S\n[] 0 d\n"
       "1 g\n2 2 m 2 18 l 98 18 l 96 16 l 4 16 l 4 4 l f\n"
       "0.5 g\n98 18 m 98 2 l 2 2 l 4 4 l 96 4 l 96 16 l f\n",
       4},
      {"<< /MK << /BC [0] >> /BS << /W 1 /S /I >> >>", 10, 10,
       "0 G\n1 w\n0.5 0.5 9 9 re S\n[] 0 d\n"
       "0.5 g\n1 1 m 1 9 l 9 9 l 8 8 l 2 8 l 2 2 l f\n"
       "0.75 g\n9 9 m 9 1 l 1 1 l 2 2 l 8 2 l 8 8 l f\n",
       2},
      {"<< /MK << /BC [1 0 0] /BG [1] >> /BS << /S /D >> >>", 50, 10,
       "1 g\n0 0 50 10 re f\n1 0 0 RG\n1 w\n[3] 0 d\n0.5 0.5 49 9 re S\n[] 0 d\n", 1},
      {"<< /MK << /BC [0 0 0 1] >> /BS << /W 3 /S /U >> >>", 40, 10, "0 0 0 1 K\n3 w\n0 1.5 m 40 1.5 l S\n",
       3},
      // A style of more than one letter is solid.
      {"<< /MK << /BC [0] >> /BS << /S /Beveled >> >>", 10, 10, "0 G\n1 w\n0.5 0.5 9 9 re S\n[] 0 d\n", 1},
      {"<< /MK << /BC [0] >> /BS << /W 0 >> >>", 100, 20, "", 0},
      {"<< /MK << /BC [0] /BG [0.5] >> /BS << /W -1 >> >>", 100, 20, "0.5 g\n0 0 100 20 re f\n", 0},
      {"<< /BS << /W 2 >> >>", 100, 20, "", 0},
      {"<< /MK << /BG [1 0] >> >>", 100, 20, "", 0},
  };
  for (const Case& c : cases) {
    const BorderAp border = border_ap(doc, parse_dict(c.widget), c.bw, c.bh);
    EXPECT_EQ(border.content, c.content) << c.widget;
    EXPECT_EQ(border.inset, c.inset) << c.widget;
  }
}

TEST(AppearanceBorder, RoundWidgets) {
  const cos::Document doc = vexa::testing::objects::document({{1, "<< >>"}});
  // The control points lie 0.5523 of the radius from the axis points: 10 + 5.523 = 15.523 and 10 -
  // 5.523 = 4.477.
  EXPECT_EQ(circle_path(10, 10, 10),
            "20 10 m 20 15.523 15.523 20 10 20 c 4.477 20 0 15.523 0 10 c 0 4.477 4.477 0 10 0 c "
            "15.523 0 20 4.477 20 10 c ");

  BorderAp ring = border_ap(doc, parse_dict("<< /SVXfaRound true /MK << /BC [0] >> >>"), 20, 20);
  // The radius 9.5 is half the side less half the line width, 10 - 0.5.
  EXPECT_EQ(ring.content, "0 G\n1 w\n" + circle_path(10, 10, 9.5) + "S\n[] 0 d\n");
  EXPECT_EQ(ring.inset, 1);

  // A width of 20 fills the 20 x 20 box, so no ring is left to stroke: the border becomes a filled
  // disc, and its colour is set with rg instead of RG.
  BorderAp disc =
      border_ap(doc, parse_dict("<< /SVXfaRound true /MK << /BC [1 0 0] >> /BS << /W 20 >> >>"), 20, 20);
  EXPECT_EQ(disc.content, "1 0 0 rg\n" + circle_path(10, 10, 10) + "f\n");
  EXPECT_EQ(disc.inset, 20);

  // Beveled borders are drawn solid; the background is a disc.
  BorderAp filled = border_ap(
      doc, parse_dict("<< /SVXfaRound true /MK << /BC [0] /BG [1] >> /BS << /W 2 /S /B >> >>"), 30, 20);
  EXPECT_EQ(filled.content,
            "1 g\n" + circle_path(15, 10, 10) + "f\n0 G\n2 w\n" + circle_path(15, 10, 9) + "S\n[] 0 d\n");
  EXPECT_EQ(filled.inset, 2);

  // Only the boolean true makes a widget round.
  BorderAp square = border_ap(doc, parse_dict("<< /SVXfaRound 1 /MK << /BC [0] >> >>"), 20, 20);
  EXPECT_EQ(square.content, "0 G\n1 w\n0.5 0.5 19 19 re S\n[] 0 d\n");
}

}  // namespace
}  // namespace vexa::forms::appearance
