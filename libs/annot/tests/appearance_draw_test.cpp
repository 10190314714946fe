/*
 * Pins down the helpers that build comment appearances: number formatting, opacity and border
 * reading, the context and draft made from an annotation dictionary, form XObjects, and curve
 * paths. Most tests run a table of cases, parsing a dictionary from PDF text with dict_of and
 * comparing the result exactly, so a change in spacing, rounding or key order shows up as a
 * failure. Path tests compare whole strings where the shape is small, and count curve operators or
 * check control points where it is large.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "annot/appearance/draw.hpp"
#include "testing/object_fixture.hpp"

namespace vexa::annot::appearance {
namespace {

using testing::objects::dict_of;

// The keys come in entry order, and the tests compare them as vectors, so they check the order of
// keys as well as their presence.
std::vector<std::string> keys(const cos::Dictionary& dict) {
  std::vector<std::string> out;
  for (const auto& entry : dict.entries()) out.push_back(entry.key);
  return out;
}

// Counts overlapping matches too, as the search resumes one character after the last hit.
std::size_t count(std::string_view text, std::string_view part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// The numbers of a path text, in order, operators skipped.
std::vector<double> path_numbers(std::string_view text) {
  std::vector<double> out;
  std::string token;
  auto flush = [&] {
    // A token counts as a number when it ends in a digit: "-6.667" is kept, while "m", "c" and "h"
    // are dropped.
    if (!token.empty() && (std::isdigit(static_cast<unsigned char>(token.back()))))
      out.push_back(std::stod(token));
    token.clear();
  };
  for (char c : text) {
    if (c == ' ' || c == '\n') {
      flush();
    } else {
      token += c;
    }
  }
  // Takes in a last token that no space or line break follows.
  flush();
  return out;
}

TEST(FmtNumber, ThreeDecimalsAtMost) {
  struct Case {
    double value;
    std::string_view text;
  };
  // Values are rounded to three decimals, then trailing zeros go: 1.0004 becomes 1.000 and prints
  // as "1". What rounds to zero loses its sign, so -0.0004 gives "0" where -0.0006 gives "-0.001".
  // NaN and the infinities print as "0", since PDF has no syntax for them.
  const Case cases[] = {
      {1.5, "1.5"},
      {2, "2"},
      {-0.0004, "0"},
      {0.0004999, "0"},
      {-0.0, "0"},
      {0.0006, "0.001"},
      {-0.0006, "-0.001"},
      {1.0004, "1"},
      {-1.0004, "-1"},
      {2.9999, "3"},
      {0.125, "0.125"},
      {-12.34, "-12.34"},
      {123456.7891, "123456.789"},
      {1e-10, "0"},
      {NAN, "0"},
      {INFINITY, "0"},
      {-INFINITY, "0"},
  };
  for (const Case& c : cases) EXPECT_EQ(fmt_number(c.value), c.text) << c.value;
}

TEST(Opacity, ReadAndFallBack) {
  struct Case {
    std::string_view dict;
    Opacities opacities;
  };
  // The three values are stroke, fill and text. /ca falls back to /CA, and the text opacity falls
  // back to the fill's, so /CA 0.5 alone gives 0.5 three times. Numbers are clamped to 0 to 1 (2
  // becomes 1, -1 becomes 0), while a value of the wrong type counts as absent: /CA (0.5) leaves
  // the stroke at 1.
  const Case cases[] = {
      {"<< >>", {1, 1, 1}},
      {"<< /CA 2 >>", {1, 1, 1}},
      {"<< /CA 0.5 >>", {0.5, 0.5, 0.5}},
      {"<< /CA -1 >>", {0, 0, 0}},
      {"<< /CA (0.5) /ca 0.2 >>", {1, 0.2, 0.2}},
      {"<< /CA 0.5 /ca /Half >>", {0.5, 0.5, 0.5}},
      {"<< /CA 0.5 /SVTextOpacity 0.25 >>", {0.5, 0.5, 0.25}},
      {"<< /ca 0 /SVTextOpacity 3 >>", {1, 0, 1}},
  };
  for (const Case& c : cases) EXPECT_EQ(read_opacity(dict_of(c.dict)), c.opacities) << c.dict;
}

TEST(Opacity, GraphicsStates) {
  // Fully opaque without a blend mode is the default graphics state, so no resource is made.
  EXPECT_EQ(opacity_gstate({1, 1, 1}, false), std::nullopt);

  // Multiply needs a state even at full opacity.
  auto multiply = opacity_gstate({1, 1, 1}, true);
  ASSERT_TRUE(multiply);
  const cos::Dictionary* states = multiply->as_dictionary();
  ASSERT_TRUE(states);
  EXPECT_EQ(keys(*states), (std::vector<std::string>{"GS0"}));
  const cos::Dictionary* gs0 = states->get("GS0")->as_dictionary();
  ASSERT_TRUE(gs0);
  EXPECT_EQ(keys(*gs0), (std::vector<std::string>{"Type", "BM", "CA", "ca"}));
  EXPECT_TRUE(gs0->get("Type")->is_name("ExtGState"));
  EXPECT_TRUE(gs0->get("BM")->is_name("Multiply"));
  EXPECT_EQ(*gs0->get("CA"), cos::Object::real(1));

  // The text opacity equal to the fill's needs no second state.
  auto same = opacity_gstate({0.5, 0.5, 0.5}, false);
  ASSERT_TRUE(same);
  EXPECT_EQ(keys(*same->as_dictionary()), (std::vector<std::string>{"GS0"}));
  EXPECT_EQ(keys(*same->as_dictionary()->get("GS0")->as_dictionary()),
            (std::vector<std::string>{"Type", "CA", "ca"}));

  // A text opacity of its own adds GS1, which differs from GS0 only in the fill value: ca is 0.25
  // instead of 0.5, while CA stays 0.5 in both.
  auto text = opacity_gstate({0.5, 0.5, 0.25}, false);
  ASSERT_TRUE(text);
  const cos::Dictionary& both = *text->as_dictionary();
  EXPECT_EQ(keys(both), (std::vector<std::string>{"GS0", "GS1"}));
  EXPECT_EQ(*both.get("GS0")->as_dictionary()->get("ca"), cos::Object::real(0.5));
  EXPECT_EQ(*both.get("GS1")->as_dictionary()->get("ca"), cos::Object::real(0.25));
  EXPECT_EQ(*both.get("GS1")->as_dictionary()->get("CA"), cos::Object::real(0.5));
}

TEST(Draft, StartsWithTheOpacityStateItNeeds) {
  struct Case {
    std::string_view dict;
    bool state;
    bool multiply;
  };
  // /CA 2 is clamped to 1, so the Square needs no state, but the Highlight still gets one for its
  // blend mode. An Ink is blended only when its intent is FreehandHighlight. /ca 0.3 needs a state
  // without BM.
  const Case cases[] = {
      {"<< /Subtype /Square /Rect [0 0 10 10] >>", false, false},
      {"<< /Subtype /Square /Rect [0 0 10 10] /CA 2 >>", false, false},
      {"<< /Subtype /Highlight /Rect [0 0 10 10] /CA 2 >>", true, true},
      {"<< /Subtype /Ink /IT /FreehandHighlight /Rect [0 0 10 10] >>", true, true},
      {"<< /Subtype /Ink /Rect [0 0 10 10] >>", false, false},
      {"<< /Subtype /Square /Rect [0 0 10 10] /ca 0.3 >>", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dict);
    // Kept in a variable because the context refers to the caller's dictionary instead of copying
    // it; the dictionary has to live as long as the context is used.
    const cos::Dictionary dict = dict_of(c.dict);
    auto context = read_context(dict);
    ASSERT_TRUE(context);
    const Draft draft = start_draft(*context);
    // The content must select the state by the same name under which the resources hold it, so
    // both are checked against one flag.
    EXPECT_EQ(draft.content, c.state ? "/GS0 gs\n" : "");
    EXPECT_EQ(draft.text, "");
    EXPECT_EQ(draft.resources.contains("ExtGState"), c.state);
    if (c.state) {
      const cos::Dictionary* gs0 =
          draft.resources.get("ExtGState")->as_dictionary()->get("GS0")->as_dictionary();
      EXPECT_EQ(gs0->contains("BM"), c.multiply);
    }
  }
}

TEST(BorderStyle, Width) {
  struct Case {
    std::string_view dict;
    double width;
  };
  // Zero is a valid width, but a negative or non-numeric one falls back to 1. In /Border the width
  // is the third number, so [0 0] has none. In the last row BS is a reference and not a direct
  // dictionary, so /Border is used after all.
  const Case cases[] = {
      {"<< >>", 1},
      {"<< /BS << /W 2.5 >> >>", 2.5},
      {"<< /BS << /W 0 >> >>", 0},
      {"<< /BS << /W -2 >> >>", 1},
      {"<< /BS << /W /Thick >> >>", 1},
      // BS wins over Border even when it says nothing.
      {"<< /BS << >> /Border [0 0 3] >>", 1},
      {"<< /Border [0 0 3] >>", 3},
      {"<< /Border [0 0 0] >>", 0},
      {"<< /Border [0 0 -3] >>", 1},
      {"<< /Border [0 0] >>", 1},
      {"<< /Border [0 0 3 [2]] >>", 3},
      {"<< /BS 5 0 R /Border [0 0 3] >>", 3},
  };
  for (const Case& c : cases) EXPECT_EQ(border_width(dict_of(c.dict)), c.width) << c.dict;
  // -0 reads as 0, not as a negative width.
  cos::Dictionary bs;
  bs.set("W", cos::Object::real(-0.0));
  cos::Dictionary dict;
  dict.set("BS", cos::Object::dictionary(bs));
  // The sign is tested apart because -0.0 == 0 holds, so the comparison below would pass for
  // either zero.
  EXPECT_FALSE(std::signbit(border_width(dict)));
  EXPECT_EQ(border_width(dict), 0);
}

TEST(BorderStyle, Dash) {
  // Builds arrays on both sides of the limit: 64 dash lengths are accepted, 65 give no dash.
  std::string many = "<< /BS << /S /D /D [";
  for (int i = 0; i < 64; ++i) many += "1 ";
  const std::string sixty_four = many + "] >> >>";
  const std::string sixty_five = many + "1] >> >>";
  struct Case {
    std::string dict;
    std::string dash;
  };
  // Style D without an array means [3]. An array that is empty, all zeros, or holds a negative or
  // non-numeric entry gives no dash at all. [0.5 0.0004] passes, as its lengths are tested before
  // rounding turns the second into 0. The dash of /Border counts only when there is no BS.
  const Case cases[] = {
      {"<< >>", ""},
      {"<< /BS << /S /D >> >>", "[3] 0 d\n"},
      {"<< /BS << /S /D /D [2 1] >> >>", "[2 1] 0 d\n"},
      {"<< /BS << /S /D /D [0.5 0.0004] >> >>", "[0.5 0] 0 d\n"},
      {"<< /BS << /S /D /D [0 0] >> >>", ""},
      {"<< /BS << /S /D /D [] >> >>", ""},
      {"<< /BS << /S /D /D [1 -1] >> >>", ""},
      {"<< /BS << /S /D /D [1 (2)] >> >>", ""},
      {"<< /BS << /S /D /D 3 >> >>", ""},
      {"<< /BS << /S /S /D [2] >> >>", ""},
      {"<< /BS << /D [2] >> >>", ""},
      {"<< /BS << >> /Border [0 0 1 [4 2]] >>", ""},
      {"<< /Border [0 0 1 [4 2]] >>", "[4 2] 0 d\n"},
      {"<< /Border [0 0 1 4] >>", ""},
      {"<< /Border [0 0 1] >>", ""},
      {sixty_four, "[" + std::string(63 * 2, ' ') + "1] 0 d\n"},
      {sixty_five, ""},
  };
  // The 64 ones joined by single spaces.
  std::string joined;
  for (int i = 0; i < 64; ++i) joined += i == 0 ? "1" : " 1";
  for (const Case& c : cases) {
    // The row with 64 entries takes its expected text from `joined`; its own dash field is not
    // compared.
    const std::string expected = c.dict == sixty_four ? "[" + joined + "] 0 d\n" : c.dash;
    EXPECT_EQ(border_dash(dict_of(c.dict)), expected) << c.dict;
  }
}

TEST(Context, ReadOrNone) {
  // Each row has one reason to give no context: a measured line without its value text, a subtype
  // that is not a name or is absent, a /Rect that is not a direct array of four numbers, a cloudy
  // Square, and a /C of two numbers or of no array.
  const std::string_view none[] = {
      "<< /Subtype /Line /Rect [0 0 1 1] /Measure << >> >>",
      "<< /Subtype (Square) /Rect [0 0 1 1] >>",
      "<< /Rect [0 0 1 1] >>",
      "<< /Subtype /Square /Rect [0 0 1] >>",
      "<< /Subtype /Square /Rect [0 0 1 (1)] >>",
      "<< /Subtype /Square /Rect 4 0 R >>",
      "<< /Subtype /Square >>",
      "<< /Subtype /Square /Rect [0 0 1 1] /BE << /S /C >> >>",
      "<< /Subtype /Square /Rect [0 0 1 1] /C [1 0] >>",
      "<< /Subtype /Square /Rect [0 0 1 1] /C 1 >>",
  };
  for (std::string_view text : none) EXPECT_EQ(read_context(dict_of(text)), std::nullopt) << text;

  // The same measured line as in the first row above, now with its value text, which is enough to
  // make it readable.
  const cos::Dictionary line =
      dict_of("<< /Subtype /Line /Rect [0 0 1 1] /Measure << >> /SVMeasureValue (3 cm) >>");
  EXPECT_TRUE(read_context(line));

  // A cloudy border is accepted on a Polygon, though the table above refuses it on a Square. The
  // corners are given in reverse to show that the rectangle is put in order.
  const cos::Dictionary polygon = dict_of(
      "<< /Subtype /Polygon /Rect [10 20 0 5] /BE << /S /C /I 1 >> /C [1 0 0] /CA 0.5 /ca 0.25 "
      "/BS << /W 3 >> >>");
  auto context = read_context(polygon);
  ASSERT_TRUE(context);
  EXPECT_EQ(context->colour, (Rgb{1, 0, 0}));
  // Compares addresses, not contents: the context has to refer to the very dictionary passed in.
  EXPECT_EQ(&context->dict(), &polygon);
  EXPECT_EQ(context->subtype, "Polygon");
  EXPECT_EQ(context->rect, (Rect{0, 5, 10, 20}));
  EXPECT_EQ(context->stroke_opacity, 0.5);
  EXPECT_EQ(context->opacities, (Opacities{0.5, 0.25, 0.25}));
  EXPECT_EQ(context->border_width, 3);
  EXPECT_TRUE(context->cloudy);

  // An empty colour is no colour; a BE that is not cloudy is no matter.
  auto plain = read_context(dict_of("<< /Subtype /Square /Rect [0 0 1 1] /C [] /BE << /S /S >> >>"));
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->colour, std::nullopt);
  EXPECT_FALSE(plain->cloudy);

  // A rectangle too large to be finite cannot be drawn.
  cos::Dictionary huge = dict_of("<< /Subtype /Square >>");
  // Set through the object interface, because PDF text has no way to write infinity.
  huge.set("Rect", cos::Object::array({cos::Object::real(0), cos::Object::real(0),
                                       cos::Object::real(INFINITY), cos::Object::real(1)}));
  EXPECT_EQ(read_context(huge), std::nullopt);
}

TEST(FormXObject, DictionaryAndContent) {
  cos::Dictionary resources;
  resources.set("Font", helv_font());
  const cos::Stream stream = new_form_xobject({0, 0, 10.5, 20}, "0 0 1 rg\n0 0 10 20 re f\n", resources);
  // The exact list also shows that no other key, such as a Matrix, is written.
  EXPECT_EQ(keys(stream.dict),
            (std::vector<std::string>{"Type", "Subtype", "FormType", "BBox", "Resources", "Filter"}));
  EXPECT_TRUE(stream.dict.get("Type")->is_name("XObject"));
  EXPECT_TRUE(stream.dict.get("Subtype")->is_name("Form"));
  EXPECT_EQ(*stream.dict.get("FormType"), cos::Object::integer(1));
  EXPECT_EQ(*stream.dict.get("BBox"), cos::Object::array({cos::Object::real(0), cos::Object::real(0),
                                                          cos::Object::real(10.5), cos::Object::real(20)}));
  EXPECT_EQ(*stream.dict.get("Resources"), cos::Object::dictionary(resources));
  EXPECT_TRUE(stream.dict.get("Filter")->is_name("FlateDecode"));
  // The stream is stored compressed, so the content is compared after decoding and the test does
  // not depend on the compressor's exact bytes.
  auto data = stream.decode(1 << 20);
  ASSERT_TRUE(data);
  EXPECT_EQ(cos::as_chars(*data), "0 0 1 rg\n0 0 10 20 re f\n");

  // helv_font gives the whole value of a /Font resource, a dictionary with the font under Helv,
  // which is why it is set directly as "Font" above.
  const cos::Object fonts = helv_font();
  ASSERT_TRUE(fonts.as_dictionary());
  EXPECT_EQ(keys(*fonts.as_dictionary()), (std::vector<std::string>{"Helv"}));
  const cos::Dictionary* helv = fonts.as_dictionary()->get("Helv")->as_dictionary();
  ASSERT_TRUE(helv);
  EXPECT_EQ(keys(*helv), (std::vector<std::string>{"Type", "Subtype", "BaseFont", "Encoding"}));
  EXPECT_TRUE(helv->get("BaseFont")->is_name("Helvetica"));
  EXPECT_TRUE(helv->get("Encoding")->is_name("WinAnsiEncoding"));
}

TEST(ReadNumbers, DirectArraysOfNumbersOnly) {
  using Numbers = std::optional<std::vector<double>>;
  struct Case {
    std::string_view dict;
    Numbers numbers;
  };
  // An empty array is a valid, empty list and differs from no value. One entry that is not a
  // number spoils the whole array, and references are not followed, neither as the value nor
  // inside it.
  const Case cases[] = {
      {"<< /V [1 2.5 -3] >>", std::vector<double>{1, 2.5, -3}},
      {"<< /V [] >>", std::vector<double>{}},
      {"<< /V [1 /x] >>", std::nullopt},
      {"<< /V [1 2 0 R] >>", std::nullopt},
      {"<< /V 2 0 R >>", std::nullopt},
      {"<< /V 5 >>", std::nullopt},
      {"<< >>", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(read_numbers(dict_of(c.dict), "V"), c.numbers) << c.dict;
}

TEST(PicturePlacement, StretchOrFormSize) {
  using Line = std::optional<std::string>;
  struct Case {
    bool stretch;
    std::optional<Size> size;
    Line line;
  };
  // The rectangle is 100 wide and 50 high, with its corner at (10, 20).
  const Rect rect{10, 20, 110, 70};
  // Stretching scales a unit square to the rectangle and ignores the size, even a zero one.
  // Otherwise the form's size divides the rectangle's: 100 / 200 = 0.5 and 50 / 25 = 2. A size
  // that is missing, zero, negative or not finite gives no placement, as the division would have
  // no usable result.
  const Case cases[] = {
      {true, std::nullopt, "100 0 0 50 10 20 cm"},  {true, Size{0, 10}, "100 0 0 50 10 20 cm"},
      {false, Size{200, 25}, "0.5 0 0 2 10 20 cm"}, {false, Size{0, 10}, std::nullopt},
      {false, Size{10, -1}, std::nullopt},          {false, Size{NAN, 10}, std::nullopt},
      {false, Size{INFINITY, 10}, std::nullopt},    {false, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(picture_placement(rect, c.stretch, c.size), c.line);
}

TEST(SmoothPath, CatmullRomSegments) {
  EXPECT_TRUE(smooth_path({}).empty());
  const Point one[] = {{1, 1}};
  EXPECT_TRUE(smooth_path(one).empty());

  // Two points: the neighbours beyond the ends are the ends themselves.
  const Point two[] = {{0, 0}, {6, 12}};
  // A sixth of the step (6, 12) is (1, 2), so the control points are (0, 0) + (1, 2) and (6, 12) -
  // (1, 2), which keeps the curve on the straight line.
  EXPECT_EQ(smooth_path(two), (std::vector<BezierSegment>{{{1, 2}, {5, 10}, {6, 12}}}));

  // P2 - P0 is (6, 6), a sixth of which is (1, 1). Around the middle point this gives (5, -1)
  // before and (7, 1) after, in line with each other, so the curve has no corner there.
  const Point three[] = {{0, 0}, {6, 0}, {6, 6}};
  const std::vector<BezierSegment> segments = smooth_path(three);
  ASSERT_EQ(segments.size(), 2u);
  // First: c1 = P0 + (P1 - P0) / 6, c2 = P1 - (P2 - P0) / 6.
  EXPECT_EQ(segments[0], (BezierSegment{{1, 0}, {5, -1}, {6, 0}}));
  // Second: c1 = P1 + (P2 - P0) / 6, c2 = P2 - (P2 - P1) / 6.
  EXPECT_EQ(segments[1], (BezierSegment{{7, 1}, {6, 5}, {6, 6}}));
}

// Whether every curve's control points of a cloud around the square
// (0, 0)-(100, 100) lie outside the square.
bool bulges_outward(const std::string& path) {
  // A path without curves would pass too, so the caller checks the number of arcs as well.
  std::vector<double> numbers = path_numbers(path);
  // Skip the moveto; then groups of six: two control points and the end.
  for (std::size_t i = 2; i + 6 <= numbers.size(); i += 6) {
    // The two control points are numbers 0 to 3 of each group. The end point, numbers 4 and 5, is
    // left out because it lies on the square's edge.
    for (std::size_t p = 0; p < 4; p += 2) {
      const double x = numbers[i + p];
      const double y = numbers[i + p + 1];
      // The margin of 0.001 matches the three decimals of the path text, so a point on an edge
      // does not count as inside after rounding.
      const bool inside = x > 0.001 && x < 99.999 && y > 0.001 && y < 99.999;
      if (inside) return false;
    }
  }
  return true;
}

TEST(CloudPath, ArcsBulgeOutwardEitherWayRound) {
  // The same square in both directions. The side that is outward depends on the direction, so arcs
  // always bent to one side would fail for one of the two.
  const Point ccw[] = {{0, 0}, {100, 0}, {100, 100}, {0, 100}};
  const Point cw[] = {{0, 0}, {0, 100}, {100, 100}, {100, 0}};
  const std::string a = cloud_path(ccw, 5);
  const std::string b = cloud_path(cw, 5);
  // 100 / 10 arcs an edge.
  EXPECT_EQ(count(a, " c\n"), 40u);
  EXPECT_EQ(count(b, " c\n"), 40u);
  EXPECT_TRUE(a.starts_with("0 0 m\n"));
  EXPECT_TRUE(a.ends_with("h\n"));
  EXPECT_TRUE(bulges_outward(a));
  EXPECT_TRUE(bulges_outward(b));
  // The first arc of the bottom edge: from (0, 0) to (10, 0), bulging down
  // by 10 x 4/3 x 0.5.
  EXPECT_TRUE(a.starts_with("0 0 m\n0 -6.667 10 -6.667 10 0 c\n")) << a.substr(0, 60);
}

TEST(CloudPath, ArcCountsAreBounded) {
  // Without points there is nothing to move to or curve along, and only the closing operator is
  // left.
  EXPECT_EQ(cloud_path({}, 5), "h\n");

  // A perimeter of 4,000,000 points: arcs at least 200 across, whatever the
  // radius, so 5000 an edge.
  const Point big[] = {{0, 0}, {1'000'000, 0}, {1'000'000, 1'000'000}, {0, 1'000'000}};
  // 4,000,000 / 20,000 = 200 is the least arc size, so each edge of 1,000,000 gets 5000 arcs.
  // Zero, negative and NaN radii below come to the same count.
  EXPECT_EQ(count(cloud_path(big, 1), " c\n"), 20000u);
  EXPECT_EQ(count(cloud_path(big, 0), " c\n"), 20000u);
  EXPECT_EQ(count(cloud_path(big, -5), " c\n"), 20000u);
  EXPECT_EQ(count(cloud_path(big, NAN), " c\n"), 20000u);

  // Edges shorter than the diameter still get one arc each; a repeated
  // point gives an edge that is skipped.
  const Point small[] = {{0, 0}, {3, 0}, {3, 0}, {0, 3}};
  // Four points make four edges with the closing one. The edge from (3, 0) to itself is skipped,
  // which leaves three arcs.
  EXPECT_EQ(count(cloud_path(small, 100), " c\n"), 3u);

  // A coordinate that is not finite draws no arc on its edges, and no
  // radius makes an edge longer than 10000 arcs.
  const Point odd[] = {{0, 0}, {INFINITY, 0}, {0, 10}};
  // Two of the three edges touch the infinite point, so only the closing edge from (0, 10) to (0,
  // 0) is drawn.
  EXPECT_EQ(count(cloud_path(odd, 1), " c\n"), 1u);
  const Point line[] = {{0, 0}, {100, 0}};
  // Two points make two edges, there and back, each held to 10,000 arcs. Without the limit a
  // diameter of 2e-9 would ask for 50 billion arcs an edge.
  EXPECT_EQ(count(cloud_path(line, 1e-9), " c\n"), 2u * 10000u);
}

TEST(Outlines, EllipseAndCircle) {
  // The centre is (1, 1) and both radii are 1. Each quarter is one curve whose control points lie
  // 0.552 of the radius along the tangent, giving 1 + 0.552 = 1.552 and 1 - 0.552 = 0.448.
  EXPECT_EQ(ellipse_path(0, 0, 2, 2),
            "2 1 m\n"
            "2 1.552 1.552 2 1 2 c\n"
            "0.448 2 0 1.552 0 1 c\n"
            "0 0.448 0.448 0 1 0 c\n"
            "1.552 0 2 0.448 2 1 c\n");
  // The same construction with radius 10 around (10, 10): 10 + 5.523 = 15.523 and 10 - 5.523 =
  // 4.477. Unlike the ellipse, this path is written on one line and closes itself with h.
  EXPECT_EQ(circle_path(10, 10),
            "20 10 m 20 15.523 15.523 20 10 20 c 4.477 20 0 15.523 0 10 c 0 4.477 4.477 0 10 0 c "
            "15.523 0 20 4.477 20 10 c h\n");
}

}  // namespace
}  // namespace vexa::annot::appearance
