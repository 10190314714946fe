#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <string_view>

#include "annot/appearance/draw.hpp"
#include "annot/appearance/shapes.hpp"
#include "drawing_fixture.hpp"

namespace vexa::annot::appearance {
namespace {

using test::Drawing;

TEST(SquareCircleAppearance, FillStrokeAndPaint) {
  struct Case {
    std::string_view dict;
    std::string content;
  };
  const Case cases[] = {
      // Fill only: three lines, and the border width does not matter.
      {"<< /Subtype /Square /Rect [0 0 10 20] /IC [1 0 0] >>", "1 0 0 rg\n0 0 10 20 re\nf\n"},
      // The rectangle is normalised; the path is the whole of it, not
      // inset for RD or the border.
      {"<< /Subtype /Square /Rect [10 20 0 0] /C [0 0 1] /RD [2 2 2 2] /BS << /W 3 >> >>",
       "0 0 1 RG\n3 w\n0 0 10 20 re\nS\n"},
      {"<< /Subtype /Square /Rect [0 0 10 20] /IC [1 0 0] /C [0 0 1] /BS << /W 2 /S /D >> >>",
       "1 0 0 rg\n0 0 1 RG\n2 w\n[3] 0 d\n0 0 10 20 re\nB\n"},
      // A zero-width border is not stroked: filled only, or nothing painted.
      {"<< /Subtype /Square /Rect [0 0 10 20] /IC [1 0 0] /C [0 0 1] /Border [0 0 0] >>",
       "1 0 0 rg\n0 0 1 RG\n0 w\n0 0 10 20 re\nf\n"},
      {"<< /Subtype /Circle /Rect [0 0 100 50] /C [0 0 1] /BS << /W 0 >> >>",
       "0 0 1 RG\n0 w\n" + ellipse_path(0, 0, 100, 50) + "n\n"},
      {"<< /Subtype /Circle /Rect [0 0 100 50] /IC [0.5] /C [0 0 1] >>",
       "0.5 0.5 0.5 rg\n0 0 1 RG\n1 w\n" + ellipse_path(0, 0, 100, 50) + "B\n"},
      // Neither colour (an empty C is transparent, an unreadable IC no
      // fill): an empty appearance.
      {"<< /Subtype /Square /Rect [0 0 10 20] >>", ""},
      {"<< /Subtype /Square /Rect [0 0 10 20] /C [] /IC [1 2] >>", ""},
  };
  for (const Case& c : cases) {
    Drawing d(c.dict);
    build_square_circle(d.ctx(), d.draft);
    EXPECT_EQ(d.draft.content, c.content) << c.dict;
  }
  // The ellipse starts at the middle of the right edge.
  EXPECT_TRUE(ellipse_path(0, 0, 100, 50).starts_with("100 25 m\n"));
}

TEST(SquareCircleAppearance, KeepsTheOpacityState) {
  Drawing d("<< /Subtype /Square /Rect [0 0 10 20] /IC [1 0 0] /CA 0.5 >>");
  build_square_circle(d.ctx(), d.draft);
  EXPECT_EQ(d.draft.content, "/GS0 gs\n1 0 0 rg\n0 0 10 20 re\nf\n");
  EXPECT_TRUE(d.draft.resources.contains("ExtGState"));
}

TEST(InkAppearance, Strokes) {
  const std::string header = "1 0 0 RG\n1 w 1 J 1 j\n";
  struct Case {
    std::string_view ink;
    std::string strokes;
  };
  const Case cases[] = {
      // A single point is a dot: a tiny segment under round caps.
      {"[[10 10]]", "10 10 m\n10.01 10 l\nS\n"},
      {"[[1 2 3]]", "1 2 m\n1.01 2 l\nS\n"},
      {"[[0 0 10 10]]", "0 0 m\n10 10 l\nS\n"},
      // Three points: two smoothed segments whose outer control points
      // repeat the end points' neighbours.
      {"[[0 0 10 0 20 0]]", "0 0 m\n1.667 0 6.667 0 10 0 c\n13.333 0 18.333 0 20 0 c\nS\n"},
      // Empty strokes and lone numbers are passed over; the ink still
      // counts as drawn.
      {"[[] [5] [1 1 2 2]]", "1 1 m\n2 2 l\nS\n"},
      {"[]", ""},
  };
  for (const Case& c : cases) {
    Drawing d(fmt::format("<< /Subtype /Ink /Rect [0 0 30 30] /C [1 0 0] /InkList {} >>", c.ink));
    ASSERT_TRUE(build_ink(d.ctx(), d.draft)) << c.ink;
    EXPECT_EQ(d.draft.content, header + c.strokes) << c.ink;
  }
}

TEST(InkAppearance, DashedFreehandHighlight) {
  Drawing d(
      "<< /Subtype /Ink /IT /FreehandHighlight /Rect [0 0 30 30] /C [1 1 0] /BS << /W 8 /S /D /D [2 1] >> "
      "/InkList [[0 0 5 5]] >>");
  ASSERT_TRUE(build_ink(d.ctx(), d.draft));
  // Highlighter ink multiplies with the page under it.
  EXPECT_EQ(d.draft.content, "/GS0 gs\n1 1 0 RG\n8 w 1 J 1 j\n[2 1] 0 d\n0 0 m\n5 5 l\nS\n");
}

TEST(InkAppearance, NotDrawn) {
  const std::string_view cases[] = {
      "<< /Subtype /Ink /Rect [0 0 30 30] /InkList [[1 1 2 2]] >>",
      "<< /Subtype /Ink /Rect [0 0 30 30] /C [] /InkList [[1 1 2 2]] >>",
      "<< /Subtype /Ink /Rect [0 0 30 30] /C [1 0 0] >>",
      "<< /Subtype /Ink /Rect [0 0 30 30] /C [1 0 0] /InkList [1 1 2 2] >>",
      "<< /Subtype /Ink /Rect [0 0 30 30] /C [1 0 0] /InkList [[1 1 2 2] /Name] >>",
      // A bad stroke after good ones spoils the whole drawing.
      "<< /Subtype /Ink /Rect [0 0 30 30] /C [1 0 0] /InkList [[1 1 2 2] [3 (4)]] >>",
      "<< /Subtype /Ink /Rect [0 0 30 30] /C [1 0 0] /InkList 4 0 R >>",
  };
  for (std::string_view dict : cases) {
    Drawing d(dict);
    EXPECT_FALSE(build_ink(d.ctx(), d.draft)) << dict;
    EXPECT_EQ(d.draft.content, "") << dict;
  }

  // A point that is not finite would be drawn at the origin.
  cos::Dictionary dict = test::dict_of("<< /Subtype /Ink /Rect [0 0 30 30] /C [1 0 0] >>");
  dict.set("InkList", cos::Object::array({cos::Object::array({cos::Object::real(1), cos::Object::real(NAN),
                                                              cos::Object::real(2), cos::Object::real(2)})}));
  Drawing d(std::move(dict));
  EXPECT_FALSE(build_ink(d.ctx(), d.draft));
}

TEST(LineEndingPath, EveryEnding) {
  // At the origin, facing away from (10, 0), border width 1: size 9, half 4.5.
  struct Case {
    std::string_view ending;
    std::string content;
  };
  const Case cases[] = {
      {"None", ""},
      {"Square", "-4.5 -4.5 9 9 re h B\n"},
      {"Circle", ellipse_path(-4.5, -4.5, 4.5, 4.5) + "B\n"},
      {"Diamond", "4.5 0 m 0 4.5 l -4.5 0 l 0 -4.5 l h B\n"},
      {"OpenArrow", "7.794 4.5 m 0 0 l 7.794 -4.5 l S\n"},
      {"ClosedArrow", "7.794 4.5 m 0 0 l 7.794 -4.5 l h B\n"},
      {"ROpenArrow", "-7.794 -4.5 m 0 0 l -7.794 4.5 l S\n"},
      {"RClosedArrow", "-7.794 -4.5 m 0 0 l -7.794 4.5 l h B\n"},
      {"Butt", "0 -4.5 m 0 4.5 l S\n"},
      {"Slash", "3.182 -3.182 m -3.182 3.182 l S\n"},
  };
  for (const Case& c : cases) {
    std::string content;
    EXPECT_TRUE(line_ending_path(content, c.ending, {0, 0}, {10, 0}, 1)) << c.ending;
    EXPECT_EQ(content, c.content) << c.ending;
  }

  // The size follows the border width (a negative one counts as 0) and the
  // head turns with the line.
  std::string content;
  EXPECT_TRUE(line_ending_path(content, "OpenArrow", {0, 0}, {0, 10}, -5));
  EXPECT_EQ(content, "-3 5.196 m 0 0 l 3 5.196 l S\n");
}

TEST(LineEndingPath, UnknownNamesAndDegenerateDirections) {
  std::string content;
  EXPECT_FALSE(line_ending_path(content, "openarrow", {0, 0}, {10, 0}, 1));
  EXPECT_FALSE(line_ending_path(content, "", {0, 0}, {10, 0}, 1));
  EXPECT_FALSE(line_ending_path(content, "Square", {0, 0}, {INFINITY, 0}, 1));
  EXPECT_FALSE(line_ending_path(content, "Square", {0, 0}, {NAN, 0}, 1));
  // Coinciding points have no direction: nothing drawn, and that is fine.
  EXPECT_TRUE(line_ending_path(content, "Square", {3, 3}, {3, 3}, 1));
  EXPECT_EQ(content, "");
}

// The content of a drawn line, or "not drawn".
std::string line_content(std::string_view extra) {
  Drawing d(fmt::format("<< /Subtype /Line /Rect [0 0 100 100] /C [1 0 0] {} >>", extra));
  if (!build_line(d.ctx(), d.draft)) return "not drawn";
  return d.draft.bytes();
}

TEST(LineAppearance, EndingsAndLeaderLines) {
  const std::string header = "1 0 0 RG\n1 0 0 rg\n1 w 1 J 1 j\n";
  struct Case {
    std::string_view dict;
    std::string content;
  };
  const Case cases[] = {
      {"/L [0 0 100 0]", header + "0 0 m 100 0 l S\n[] 0 d\n"},
      {"/L [0 0 100 0] /LE [/OpenArrow /None]",
       header + "0 0 m 100 0 l S\n[] 0 d\n7.794 4.5 m 0 0 l 7.794 -4.5 l S\n"},
      // Closed endings are filled with IC when it is a colour.
      {"/L [0 0 100 0] /IC [0 1 0] /LE [/None /Square]",
       "1 0 0 RG\n0 1 0 rg\n1 w 1 J 1 j\n0 0 m 100 0 l S\n[] 0 d\n95.5 -4.5 9 9 re h B\n"},
      // The dash stops before the endings.
      {"/L [0 0 100 0] /BS << /S /D /D [4 2] >> /LE [/Butt /Butt]",
       header + "[4 2] 0 d\n0 0 m 100 0 l S\n[] 0 d\n0 -4.5 m 0 4.5 l S\n100 4.5 m 100 -4.5 l S\n"},
      // Leader lines: the line moves 25 away from the measured points, the
      // leaders run from 5 to 28.
      {"/L [0 0 100 0] /LL 20 /LLO 5 /LLE 3",
       header + "0 5 m 0 28 l S\n100 5 m 100 28 l S\n0 25 m 100 25 l S\n[] 0 d\n"},
      {"/L [0 0 100 0] /LL -20 /LLO 5 /LLE 3",
       header + "0 -5 m 0 -28 l S\n100 -5 m 100 -28 l S\n0 -25 m 100 -25 l S\n[] 0 d\n"},
      // Negative extensions count as 0; leader lengths are clamped.
      {"/L [0 0 100 0] /LL 20 /LLO -5 /LLE -3",
       header + "0 0 m 0 20 l S\n100 0 m 100 20 l S\n0 20 m 100 20 l S\n[] 0 d\n"},
      {"/L [0 0 100 0] /LL 1e9",
       header + "0 0 m 0 14400 l S\n100 0 m 100 14400 l S\n0 14400 m 100 14400 l S\n[] 0 d\n"},
      // The endings sit on the moved line.
      {"/L [0 0 100 0] /LL 10 /LE [/Butt /None]",
       header + "0 0 m 0 10 l S\n100 0 m 100 10 l S\n0 10 m 100 10 l S\n[] 0 d\n0 5.5 m 0 14.5 l S\n"},
      // A zero-length line is one segment from the point to itself.
      {"/L [5 5 5 5] /LL 10 /LE [/Square /Square] /Cap true /Contents (x)",
       header + "5 5 m 5 5 l S\n[] 0 d\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(line_content(c.dict), c.content) << c.dict;
}

TEST(LineAppearance, NotDrawn) {
  const std::string_view cases[] = {
      "/L [0 0 100 0] /LE [/OpenArrow]",
      "/L [0 0 100 0] /LE [/None /Foo]",
      "/L [0 0 100 0] /LE [/None /None /None]",
      "/L [0 0 100 0] /LE /OpenArrow",
      "/L [0 0 100]",
      "/L [0 0 100 0 5]",
      "/L [0 0 (100) 0]",
  };
  for (std::string_view extra : cases) EXPECT_EQ(line_content(extra), "not drawn") << extra;

  Drawing d("<< /Subtype /Line /Rect [0 0 100 100] /L [0 0 100 0] >>");
  EXPECT_FALSE(build_line(d.ctx(), d.draft));
}

TEST(LineAppearance, Captions) {
  const std::string header = "1 0 0 RG\n1 0 0 rg\n1 w 1 J 1 j\n";
  // "xxxxxxxx" is 40 points wide in 10-point Helvetica, "Hi" 9.44.
  struct Case {
    std::string_view dict;
    std::string content;
  };
  const Case cases[] = {
      // Inline: a gap of the text's width plus 2 on either side, the text
      // 3.5 below its middle.
      {"/L [0 0 100 0] /Cap true /Contents (xxxxxxxx)",
       header + "0 0 m 28 0 l S\n72 0 m 100 0 l S\n[] 0 d\n" +
           "q 0 g BT /Helv 10 Tf 1 0 0 1 30 -3.5 Tm (xxxxxxxx) Tj ET Q\n"},
      // A line drawn right to left still reads left to right.
      {"/L [100 0 0 0] /Cap true /Contents (Hi)",
       header + "100 0 m 56.72 0 l S\n43.28 0 m 0 0 l S\n[] 0 d\n" +
           "q 0 g BT /Helv 10 Tf 1 0 0 1 45.28 -3.5 Tm (Hi) Tj ET Q\n"},
      // On top: no gap, the baseline half the border width plus 2 above.
      {"/L [0 0 100 0] /Cap true /CP /Top /Contents (xxxxxxxx) /BS << /W 3 >>",
       "1 0 0 RG\n1 0 0 rg\n3 w 1 J 1 j\n0 0 m 100 0 l S\n[] 0 d\n" +
           std::string("q 0 g BT /Helv 10 Tf 1 0 0 1 30 3.5 Tm (xxxxxxxx) Tj ET Q\n")},
      // Moved along the line and above it: no gap, and a short leader
      // from the line towards the text.
      {"/L [0 0 100 0] /Cap true /CO [10 10] /Contents (xxxxxxxx)",
       header + "0 0 m 100 0 l S\n60 0 m 60 6 l S\n[] 0 d\n" +
           "q 0 g BT /Helv 10 Tf 1 0 0 1 40 6.5 Tm (xxxxxxxx) Tj ET Q\n"},
      {"/L [0 0 100 0] /Cap true /CO [0 -10] /Contents (xxxxxxxx)",
       header + "0 0 m 100 0 l S\n50 0 m 50 -6 l S\n[] 0 d\n" +
           "q 0 g BT /Helv 10 Tf 1 0 0 1 30 -13.5 Tm (xxxxxxxx) Tj ET Q\n"},
      // A vertical line drawn downwards reads upwards; the gap is cut at
      // the ends of the line.
      {"/L [0 100 0 0] /Cap true /Contents (xxxxxxxx) /CO [40 0]",
       header + "0 68 m 0 0 l S\n[] 0 d\n" + "q 0 g BT /Helv 10 Tf 0 1 -1 0 3.5 70 Tm (xxxxxxxx) Tj ET Q\n"},
      // Characters the standard fonts can't draw show as "?", and the
      // string is escaped.
      {"/L [0 0 100 0] /Cap true /Contents <FEFF0028042F0029>",
       header + "0 0 m 41.89 0 l S\n58.11 0 m 100 0 l S\n[] 0 d\n" +
           "q 0 g BT /Helv 10 Tf 1 0 0 1 43.89 -3.5 Tm (\\(?\\)) Tj ET Q\n"},
      // No caption without Cap true, or on a measurement.
      {"/L [0 0 100 0] /Contents (xxxxxxxx)", header + "0 0 m 100 0 l S\n[] 0 d\n"},
      {"/L [0 0 100 0] /Cap true /Contents (xxxxxxxx) /SVMeasureValue (3 in)",
       header + "0 0 m 100 0 l S\n[] 0 d\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(line_content(c.dict), c.content) << c.dict;
}

TEST(LineAppearance, CaptionFontResource) {
  Drawing captioned(
      "<< /Subtype /Line /Rect [0 0 100 10] /C [0 0 1] /L [0 0 100 0] /Cap true /Contents (a) >>");
  ASSERT_TRUE(build_line(captioned.ctx(), captioned.draft));
  const cos::Object* font = captioned.draft.resources.get("Font");
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(*font, helv_font());

  Drawing plain("<< /Subtype /Line /Rect [0 0 100 10] /C [0 0 1] /L [0 0 100 0] >>");
  ASSERT_TRUE(build_line(plain.ctx(), plain.draft));
  EXPECT_FALSE(plain.draft.resources.contains("Font"));
  EXPECT_EQ(plain.draft.text, "");
}

TEST(LineAppearance, OffsetsThatOverflowFallBackToThePlainLine) {
  // Finite end points whose distance overflows: no leader lines, no
  // caption, one segment.
  Drawing d(
      "<< /Subtype /Line /Rect [0 0 100 10] /C [0 0 1] /L [-1e308 0 1e308 0] /LL 10 /Cap true "
      "/Contents (a) >>");
  ASSERT_TRUE(build_line(d.ctx(), d.draft));
  EXPECT_EQ(d.draft.text, "");
  EXPECT_EQ(d.draft.content.find("l S\n"), d.draft.content.rfind("l S\n"));
}

}  // namespace
}  // namespace vexa::annot::appearance
