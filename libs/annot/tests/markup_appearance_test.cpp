/*
 * Builds drawing content for text markup, caret, polygon, polyline and redaction annotations and
 * compares it with the exact operators expected. A dictionary written as PDF text becomes a
 * Drawing, a builder fills its draft through the context, and the bytes of the draft are the
 * result. A builder that returns false shows up as "not drawn", so drawn and refused input go
 * through the same string comparison. Values that PDF text cannot express, such as infinity and
 * NaN, are put into the dictionary as objects instead.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <string_view>

#include "annot/appearance/draw.hpp"
#include "annot/appearance/markup.hpp"
#include "drawing_fixture.hpp"

namespace vexa::annot::appearance {
namespace {

using test::Drawing;

// One quadrilateral 20 wide and 10 high over (0, 0), stored top edge first.
constexpr std::string_view kQuad = "/QuadPoints [0 10 20 10 0 0 20 0]";

// The content a builder writes, or "not drawn".
template <class Build>
std::string built(std::string_view dict, Build build) {
  // The Drawing owns both the context and the draft, so the bytes are taken while it is still
  // alive. On a refusal the draft is not looked at, so these tests say nothing about what a
  // builder may have left in it.
  Drawing d(dict);
  if (!build(d.ctx(), d.draft)) return "not drawn";
  return d.draft.bytes();
}

std::string markup(std::string_view subtype, std::string_view extra) {
  // The Rect stays the same for all cases, even where the quadrilateral is 100 high or reaches x =
  // 40: the expected lines follow QuadPoints alone.
  return built(fmt::format("<< /Subtype /{} /Rect [0 0 20 10] {} >>", subtype, extra), build_text_markup);
}

TEST(TextMarkupAppearance, EveryKind) {
  struct Case {
    std::string_view subtype;
    std::string extra;
    std::string content;
  };
  // Text is compared as a whole, so operator order and number formatting count too. The highlight
  // path visits the stored corners as 1, 2, 4, 3; in stored order the outline would cross itself.
  // Line width is 0.07 of the height, so 100 high gives 7, cut to 3, and 1 high gives 0.07, raised
  // to 0.5. The line's position is not limited: 0.08 of the height gives 8 and 0.08.
  const Case cases[] = {
      // Highlights always multiply with the page.
      {"Highlight", fmt::format("/C [1 1 0] {}", kQuad),
       "/GS0 gs\n1 1 0 rg\n0 10 m 20 10 l 20 0 l 0 0 l h f\n"},
      // 10 high: 0.7 wide, 0.8 above the bottom edge; struck through 4.2
      // above it.
      {"Underline", fmt::format("/C [0 0 1] {}", kQuad), "0 0 1 RG\n0.7 w\n0 0.8 m 20 0.8 l S\n"},
      {"StrikeOut", fmt::format("/C [0 0 1] {}", kQuad), "0 0 1 RG\n0.7 w\n0 4.2 m 20 4.2 l S\n"},
      // Widths are kept between 0.5 and 3.
      {"Underline", "/C [0 0 1] /QuadPoints [0 100 20 100 0 0 20 0]", "0 0 1 RG\n3 w\n0 8 m 20 8 l S\n"},
      {"Underline", "/C [0 0 1] /QuadPoints [0 1 20 1 0 0 20 0]", "0 0 1 RG\n0.5 w\n0 0.08 m 20 0.08 l S\n"},
      // Each quadrilateral on its own, in order.
      {"StrikeOut", "/C [1 0 0] /QuadPoints [0 10 20 10 0 0 20 0 30 10 40 10 30 0 40 0]",
       "1 0 0 RG\n0.7 w\n0 4.2 m 20 4.2 l S\n1 0 0 RG\n0.7 w\n30 4.2 m 40 4.2 l S\n"},
      // Teeth 2.5 long (a quarter of the height), 1.5 high at least 0.75
      // twice: 20 / 2.5 = 8 teeth, nine points.
      {"Squiggly", fmt::format("/C [0 0 0] {}", kQuad),
       "0 0 0 RG\n0.5 w 1 j\n0 1.5 m\n2.5 0 l\n5 1.5 l\n7.5 0 l\n10 1.5 l\n12.5 0 l\n15 1.5 l\n17.5 0 l\n20 "
       "1.5 l\n"
       "S\n"},
      // A very short quadrilateral still has one tooth.
      {"Squiggly", "/C [0 0 0] /QuadPoints [0 10 1 10 0 0 1 0]", "0 0 0 RG\n0.5 w 1 j\n0 1.5 m\n1 0 l\nS\n"},
      // A flat quadrilateral zigzags upwards.
      {"Squiggly", "/C [0 0 0] /QuadPoints [0 0 3 0 0 0 3 0]",
       "0 0 0 RG\n0.5 w 1 j\n0 1.5 m\n1.5 0 l\n3 1.5 l\nS\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(markup(c.subtype, c.extra), c.content) << c.subtype << " " << c.extra;
}

TEST(TextMarkupAppearance, NotDrawn) {
  // In turn: no colour, an empty colour, no quadrilaterals, an empty list, seven numbers instead
  // of eight, and a name among the numbers. One bad element refuses the whole annotation.
  const std::string_view cases[] = {
      "/QuadPoints [0 10 20 10 0 0 20 0]",
      "/C [] /QuadPoints [0 10 20 10 0 0 20 0]",
      "/C [1 1 0]",
      "/C [1 1 0] /QuadPoints []",
      "/C [1 1 0] /QuadPoints [0 10 20 10 0 0 20]",
      "/C [1 1 0] /QuadPoints [0 10 20 10 0 0 20 /x]",
  };
  for (std::string_view extra : cases) EXPECT_EQ(markup("Highlight", extra), "not drawn") << extra;

  // PDF number syntax has no infinity, so the array is built from objects. The infinite value is
  // the x of the fourth corner.
  cos::Dictionary dict = test::dict_of("<< /Subtype /Underline /Rect [0 0 20 10] /C [0 0 1] >>");
  cos::Array quad;
  for (double v : {0.0, 10.0, 20.0, 10.0, 0.0, 0.0, double{INFINITY}, 0.0}) quad.push_back(cos::Object::real(v));
  dict.set("QuadPoints", cos::Object::array(std::move(quad)));
  Drawing d(std::move(dict));
  EXPECT_FALSE(build_text_markup(d.ctx(), d.draft));
}

TEST(TextMarkupAppearance, SquigglyTeethAreBounded) {
  // The quadrilateral is flat, where teeth are 1.5 long, so a length of 1e9 would ask for more
  // than 600 million of them without a bound.
  const std::string content = markup("Squiggly", "/C [0 0 0] /QuadPoints [0 0 1e9 0 0 0 1e9 0]");
  std::size_t lines = 0;
  // The first point is written with "m" and each tooth adds a single "l" line, so counting " l"
  // line ends counts teeth.
  for (std::size_t at = content.find(" l\n"); at != std::string::npos; at = content.find(" l\n", at + 1))
    ++lines;
  EXPECT_EQ(lines, kMaxSquigglyTeeth);
}

std::string caret(std::string_view extra) {
  // The lambda answers true whatever build_caret does, because built() needs a yes or no. A caret
  // therefore cannot come out as "not drawn" here.
  return built(fmt::format("<< /Subtype /Caret {} >>", extra), [](const DrawContext& c, Draft& d) {
    build_caret(c, d);
    return true;
  });
}

TEST(CaretAppearance, BoxColourAndParagraphSign) {
  // Drawn for a box 10 wide and 20 high in the colour used when C is absent. The control points
  // are fractions of the box: (4, 4) is 0.4 of the width and 0.2 of the height, (5, 15) is 0.5 and
  // 0.75. Cases whose extra entry must change nothing share this string.
  const std::string whole = "0 0.47 0.84 rg\n0 0 m 4 4 5 15 5 20 c 5 15 6 4 10 0 c h f\n";
  struct Case {
    std::string_view dict;
    std::string content;
  };
  // RD [1 2 3 4] leaves x from 1 to 7 and y from 4 to 18, so the first control point is 1 + 0.4 x
  // 6 = 3.4 and 4 + 0.2 x 14 = 6.8. In the case without room the caret keeps 5 of 10. The sign is
  // 0.537 of its size wide in Helvetica and its gap 0.1, so the size is 5 / 0.637 = 7.849 instead
  // of 0.6 x 20 = 12. The baseline lies 0.18 of the size above the box bottom.
  const Case cases[] = {
      {"/Rect [0 0 10 20]", whole},
      // RD is left, top, right, bottom; a negative or unreadable one, or
      // one that leaves no box, is ignored.
      {"/Rect [0 0 10 20] /RD [1 2 3 4]",
       "0 0.47 0.84 rg\n1 4 m 3.4 6.8 4 14.5 4 18 c 4 14.5 4.6 6.8 7 4 c h f\n"},
      {"/Rect [0 0 10 20] /RD [1 -1 1 1]", whole},
      {"/Rect [0 0 10 20] /RD [-0.0 0 0 0]", whole},
      {"/Rect [0 0 10 20] /RD [5 0 5 0]", whole},
      {"/Rect [0 0 10 20] /RD [1 2 3]", whole},
      {"/Rect [0 0 10 20] /C [1 0 0]", "1 0 0 rg\n0 0 m 4 4 5 15 5 20 c 5 15 6 4 10 0 c h f\n"},
      // Room to the right of the caret box: the sign at 0.6 of the box
      // height, 0.1 of that size after the caret.
      {"/Rect [0 0 20 10] /RD [0 0 10 0] /Sy /P",
       "0 0.47 0.84 rg\n0 0 m 4 2 5 7.5 5 10 c 5 7.5 6 2 10 0 c h f\nBT /Helv 6 Tf 10.6 1.08 Td (\xB6) Tj "
       "ET\n"},
      // No room: the caret gives up half its width, then the sign shrinks.
      {"/Rect [0 0 10 20] /Sy /P",
       "0 0.47 0.84 rg\n0 0 m 2 4 2.5 15 2.5 20 c 2.5 15 3 4 5 0 c h f\n"
       "BT /Helv 7.849 Tf 5.785 1.413 Td (\xB6) Tj ET\n"},
      {"/Rect [0 0 10 20] /Sy /S", whole},
  };
  for (const Case& c : cases) EXPECT_EQ(caret(c.dict), c.content) << c.dict;
}

// The content names /Helv when it shows the sign, so the font has to be in the resources then. A
// plain caret must not carry a font that it does not use.
TEST(CaretAppearance, FontOnlyWithTheSign) {
  Drawing sign("<< /Subtype /Caret /Rect [0 0 20 10] /Sy /P >>");
  build_caret(sign.ctx(), sign.draft);
  const cos::Object* font = sign.draft.resources.get("Font");
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(*font, helv_font());

  Drawing plain("<< /Subtype /Caret /Rect [0 0 20 10] >>");
  build_caret(plain.ctx(), plain.draft);
  EXPECT_FALSE(plain.draft.resources.contains("Font"));
}

std::string polygon(std::string_view dict) { return built(dict, build_polygon); }

TEST(PolygonAppearance, OutlinesFillsAndEndings) {
  struct Case {
    std::string_view dict;
    std::string content;
  };
  const Case cases[] = {
      {"<< /Subtype /PolyLine /Rect [0 0 100 10] /C [0 0 1] /Vertices [0 0 100 0] /LE [/None /OpenArrow] >>",
       "0 0 1 RG\n1 w 1 J 1 j\n0 0 m\n100 0 l\nS\n[] 0 d\n0 0 1 rg\n92.206 -4.5 m 100 0 l 92.206 4.5 l S\n"},
      // The start ending faces away from the second point; closed endings
      // take IC.
      {"<< /Subtype /PolyLine /Rect [0 0 100 10] /C [0 0 1] /IC [0 1 0] /Vertices [0 0 50 0 50 50] "
       "/LE [/Square /None] >>",
       "0 0 1 RG\n1 w 1 J 1 j\n0 0 m\n50 0 l\n50 50 l\nS\n[] 0 d\n0 1 0 rg\n-4.5 -4.5 9 9 re h B\n"},
      // A polyline is never filled, and without LE has no endings.
      {"<< /Subtype /PolyLine /Rect [0 0 100 10] /C [0 0 1] /IC [0 1 0] /Vertices [0 0 50 0] >>",
       "0 0 1 RG\n1 w 1 J 1 j\n0 0 m\n50 0 l\nS\n"},
      {"<< /Subtype /Polygon /Rect [0 0 10 10] /IC [1 0 0] /Vertices [0 0 10 0 10 10] >>",
       "1 0 0 rg\n0 0 m\n10 0 l\n10 10 l\nh\nf\n"},
      {"<< /Subtype /Polygon /Rect [0 0 10 10] /IC [1 0 0] /C [0 0 1] /Border [0 0 0] /Vertices [0 0 10 0 10 "
       "10] >>",
       "1 0 0 rg\n0 0 1 RG\n0 w 1 J 1 j\n0 0 m\n10 0 l\n10 10 l\nh\nf\n"},
      {"<< /Subtype /Polygon /Rect [0 0 10 10] /IC [1 0 0] /C [0 0 1] /Vertices [0 0 10 0 10 10] "
       "/BS << /W 2 /S /D /D [1 1] >> >>",
       "1 0 0 rg\n0 0 1 RG\n2 w 1 J 1 j\n[1 1] 0 d\n0 0 m\n10 0 l\n10 10 l\nh\nB\n"},
      {"<< /Subtype /Polygon /Rect [0 0 10 10] /C [0 0 1] /BS << /W 0 >> /Vertices [0 0 10 0 10 10] >>",
       "0 0 1 RG\n0 w 1 J 1 j\n0 0 m\n10 0 l\n10 10 l\nh\nn\n"},
      // Neither colour: a path that is not painted.
      {"<< /Subtype /Polygon /Rect [0 0 10 10] /IC [] /Vertices [0 0 10 0 10 10] >>",
       "0 0 m\n10 0 l\n10 10 l\nh\nn\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(polygon(c.dict), c.content) << c.dict;
}

TEST(PolygonAppearance, NotDrawn) {
  // These cover a single point, an odd count of coordinates, no Vertices, an unknown ending name,
  // and an LE that is too short or not an array. A bad LE refuses the whole polyline instead of
  // drawing it without endings.
  const std::string_view cases[] = {
      "<< /Subtype /Polygon /Rect [0 0 10 10] /C [0 0 1] /Vertices [0 0] >>",
      "<< /Subtype /Polygon /Rect [0 0 10 10] /C [0 0 1] /Vertices [0 0 10 0 10] >>",
      "<< /Subtype /Polygon /Rect [0 0 10 10] /C [0 0 1] >>",
      "<< /Subtype /PolyLine /Rect [0 0 10 10] /C [0 0 1] /Vertices [0 0 10 0] /LE [/Foo /OpenArrow] >>",
      "<< /Subtype /PolyLine /Rect [0 0 10 10] /C [0 0 1] /Vertices [0 0 10 0] /LE [/OpenArrow] >>",
      "<< /Subtype /PolyLine /Rect [0 0 10 10] /C [0 0 1] /Vertices [0 0 10 0] /LE /OpenArrow >>",
      // Endings need a colour to be drawn in.
      "<< /Subtype /PolyLine /Rect [0 0 10 10] /Vertices [0 0 10 0] /LE [/None /OpenArrow] >>",
  };
  for (std::string_view dict : cases) EXPECT_EQ(polygon(dict), "not drawn") << dict;

  cos::Dictionary dict = test::dict_of("<< /Subtype /Polygon /Rect [0 0 10 10] /C [0 0 1] >>");
  // The NaN is the x of the second point; the count of coordinates is even, so the value itself
  // has to cause the refusal.
  dict.set("Vertices", cos::Object::array({cos::Object::real(0), cos::Object::real(0), cos::Object::real(NAN),
                                           cos::Object::real(1)}));
  Drawing d(std::move(dict));
  EXPECT_FALSE(build_polygon(d.ctx(), d.draft));
}

TEST(PolygonAppearance, CloudyBorders) {
  // Must list the same corners in the same order as the Vertices text below, since the expected
  // path is computed from it.
  const std::vector<Point> square{{0, 0}, {100, 0}, {100, 100}, {0, 100}};
  struct Case {
    std::string_view be;
    double radius;
  };
  // Intensity 5 is cut to 2 and gives 9 x 2 = 18; 0.1 is raised to 0.5 and gives 4.5. A missing
  // intensity, or a name in its place, counts as 1.
  const Case cases[] = {
      // Border width 2: (2 x 1.5 + 6) times the intensity, kept to 0.5..2.
      {"<< /S /C /I 1 >>", 9},  {"<< /S /C >>", 9},          {"<< /S /C /I /Big >>", 9},
      {"<< /S /C /I 5 >>", 18}, {"<< /S /C /I 0.1 >>", 4.5}, {"<< /S /C /I 1.5 >>", 13.5},
  };
  for (const Case& c : cases) {
    const std::string content =
        polygon(fmt::format("<< /Subtype /Polygon /Rect [0 0 100 100] /C [0 0 1] /BS << /W 2 >> /Vertices [0 "
                            "0 100 0 100 100 0 100] "
                            "/BE {} >>",
                            c.be));
    // The expected curve comes from cloud_path itself, so this checks the radius and the operators
    // around the path, not the shape of the arcs.
    EXPECT_EQ(content, "0 0 1 RG\n2 w 1 J 1 j\n" + cloud_path(square, c.radius) + "S\n") << c.be;
  }
}

TEST(RedactAppearance, OutlinesEveryQuadrilateral) {
  // Without C the outline is red. The width stays 1 even with a BS width of 5, both quadrilaterals
  // go into one path stroked once, and the overlay text leaves no trace in the content.
  EXPECT_EQ(built(fmt::format("<< /Subtype /Redact /Rect [0 0 20 10] {} >>", kQuad), build_redact),
            "0.89 0.13 0.13 RG\n1 w\n0 10 m 20 10 l 20 0 l 0 0 l h S\n");
  EXPECT_EQ(built("<< /Subtype /Redact /Rect [0 0 40 10] /C [0 0 0] /BS << /W 5 >> "
                  "/QuadPoints [0 10 20 10 0 0 20 0 20 10 40 10 20 0 40 0] /OverlayText (Secret) >>",
                  build_redact),
            "0 0 0 RG\n1 w\n0 10 m 20 10 l 20 0 l 0 0 l h S\n20 10 m 40 10 l 40 0 l 20 0 l h S\n");
  // A mark with only its Rect gets no appearance from here.
  EXPECT_EQ(built("<< /Subtype /Redact /Rect [0 0 20 10] /C [0 0 0] >>", build_redact), "not drawn");
  // Four numbers are half a quadrilateral, which is refused like a missing list.
  EXPECT_EQ(built("<< /Subtype /Redact /Rect [0 0 20 10] /QuadPoints [0 10 20 10] >>", build_redact),
            "not drawn");
}

}  // namespace
}  // namespace vexa::annot::appearance
