/*
 * Checks how stamp annotations are drawn by comparing the PDF operators, /BBox, /Matrix and
 * resources of the resulting streams with exact text. The StampFace and QuarterTurn tests call the
 * drawing helpers directly, with boxes, colours and values given in the test. The BuildStamp tests
 * go through the local stamp(), which reads a context from a parsed dictionary, starts a draft
 * from it and hands both to build_stamp. An empty result there means that no appearance is drawn.
 * No document is involved, so a reference such as 7 0 R is only passed through, not looked up.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

#include "annot/appearance/draw.hpp"
#include "annot/appearance/stamp_face.hpp"
#include "annot/appearance/stamps.hpp"
#include "drawing_fixture.hpp"
#include "fonts/standard14.hpp"
#include "testing/object_fixture.hpp"

namespace vexa::annot::appearance {
namespace {

using test::numbers_text;
using test::stream_text;
using testing::objects::parse;
using testing::objects::parse_dict;

// The stamp's appearance as the regeneration frame builds it.
std::optional<cos::Stream> stamp(const cos::Dictionary& dict) {
  // An empty result has two sources, a dictionary without a usable context and a stamp that
  // build_stamp declines to draw, and the tests do not tell them apart.
  auto context = read_context(dict);
  if (!context) return std::nullopt;
  return build_stamp(*context, start_draft(*context));
}

// The first number before `op` in the content ("12 Tf" gives 12).
double operand_before(const std::string& content, std::string_view op) {
  const auto at = content.find(op);
  // NAN makes an EXPECT_NEAR on the result fail, so a missing operator shows up as a failed check
  // and not as an exception from stod.
  if (at == std::string::npos) return NAN;
  // Starting two characters back skips the separator when `op` begins with a letter and the last
  // digit when it begins with a space, so the space found is the one in front of the number. In
  // "/HelvB 0 Tf" with " Tf" the search starts right on that space.
  const auto start = content.rfind(' ', at - 2);
  // The piece may end in one character too many; stod stops where the number ends. With no space
  // found, `at - start` wraps round to at + 1, which still covers the number from the start of the
  // content.
  return std::stod(content.substr(start == std::string::npos ? 0 : start + 1, at - start));
}

TEST(StampFace, FrameWidthCornerAndOpacity) {
  struct Case {
    double height;
    double opacity;
    std::string start;  // how the content begins
  };
  // At height 30 the line is 2.1 wide, the inset 1.05 + 0.5 = 1.55 and the radius 6, so the path
  // starts at (7.55, 1.55). At height 100 both upper limits apply: width 3, inset 2, radius 8,
  // start (10, 2). The fill is a pale tint of the colour: 0.88 + 0.12 x 0.13 = 0.8956, written as
  // 0.896.
  const Case cases[] = {
      // line width 0.07 h within 1..3, inset half of it plus 0.5, corner
      // radius 0.2 h at most 8: the path starts at (inset + radius, inset)
      {30, 1, "0.896 0.946 0.896 rg\n0.13 0.55 0.13 RG\n2.1 w\n7.55 1.55 m "},
      {40, 1, "0.896 0.946 0.896 rg\n0.13 0.55 0.13 RG\n2.8 w\n9.9 1.9 m "},
      {10, 1, "0.896 0.946 0.896 rg\n0.13 0.55 0.13 RG\n1 w\n3 1 m "},
      {100, 1, "0.896 0.946 0.896 rg\n0.13 0.55 0.13 RG\n3 w\n10 2 m "},
      {30, 0.5, "/GS0 gs\n0.896 0.946 0.896 rg\n"},
      {30, 0.999, "/GS0 gs\n"},
  };
  for (const Case& c : cases) {
    const cos::Stream face = draw_stamp_text("OK", false, {0, 0, 200, c.height}, {0.13, 0.55, 0.13},
                                             c.opacity, std::nullopt, cos::Dictionary{});
    const std::string content = stream_text(face);
    // Only as much of the content as the row spells out is compared, so the translucent rows can
    // stop after the operators they are about.
    EXPECT_EQ(content.substr(0, c.start.size()), c.start) << c.height << " " << c.opacity;
    if (c.opacity >= 1) {
      // This is a plain text search, so the label used here must not contain "gs" itself.
      EXPECT_EQ(content.find("gs"), std::string::npos);
    }
    EXPECT_EQ(numbers_text(face.dict.get("BBox")), fmt::format("[0 0 200 {}]", c.height));
  }
}

TEST(StampFace, LabelFitsTheFrame) {
  // Gives a text's width in thousandths of the font size, measured in regular Helvetica. The label
  // itself is set in HelvB, and the factor 1.12 used below is applied on top of this width.
  const auto label_units = [](std::string_view text) { return fonts::helvetica_text_width(text, 1000); };
  struct Case {
    std::string label;
    std::optional<std::string> by_line;
    double width;
  };
  const Case cases[] = {
      {"OK", std::nullopt, 200},                      // short: 0.52 h
      {"OK", std::string("By Ann"), 200},             // short with a by-line: 0.5 h
      {"NOT FOR PUBLIC RELEASE", std::nullopt, 120},  // too wide: scaled to the room
  };
  for (const Case& c : cases) {
    const double h = 30;
    const cos::Stream face = draw_stamp_text(
        c.label, false, {0, 0, c.width, h}, {0.8, 0.1, 0.1}, 1,
        c.by_line ? std::optional<std::string_view>(*c.by_line) : std::nullopt, cos::Dictionary{});
    const std::string content = stream_text(face);
    // The first match has to be the label's size, because it is the label's nominal size that is
    // expected. The start of the text matrix is part of the searched text, so only a font choice
    // directly followed by "1 0 0 1" counts.
    const double size = operand_before(content, " Tf\n1 0 0 1");
    const double nominal = c.by_line ? 0.5 * h : 0.52 * h;
    // 2.1 is the line width for h = 30 (0.07 h) and has to change along with h. For the 120 wide
    // box the room is 120 - 8.4 = 111.6, and the label may fill 107.6 of it.
    const double lw = 2.1, room = c.width - 4 * lw;
    const double need = label_units(c.label) * nominal / 1000 * 1.12;
    if (need <= room - 4) {
      EXPECT_NEAR(size, nominal, 0.001) << c.label;
    } else {
      // The long label is about 13.3 times its font size wide, so at 15.6 it would need some 232
      // points and is scaled down to about 7.2. The tolerance is wider than above because the
      // rounding of the written size is multiplied by the label's length.
      EXPECT_NEAR(label_units(c.label) * size / 1000 * 1.12, room - 4, 0.01) << c.label;
    }
    EXPECT_NE(content.find("/HelvB "), std::string::npos);
    EXPECT_NE(content.find(fmt::format("({}) Tj\n", c.label)), std::string::npos);
    // Without a by-line the regular font must not be selected anywhere in the content.
    EXPECT_EQ(content.find("/Helv "), c.by_line ? content.find("/Helv ") : std::string::npos);
    if (c.by_line) {
      // the by-line's baseline lies 0.18 h above the bottom, the label's 0.48 h
      EXPECT_NE(content.find("5.4 Tm (By Ann) Tj\n"), std::string::npos) << content;
      EXPECT_NE(content.find("14.4 Tm (OK) Tj\n"), std::string::npos) << content;
    }
    EXPECT_TRUE(content.ends_with("ET\n"));
  }
}

TEST(StampFace, SignHereTagAndFallbacks) {
  // The box is 140 x 30 and does not start at the origin, so an offset lost in the path would
  // show. The tip is at 10 + 1.55 = 11.55 and half height 35; the next corner lies 1.55 below the
  // top edge, at 50 - 1.55 = 48.45.
  const cos::Stream tag = draw_stamp_text("SIGN HERE", true, {10, 20, 150, 50}, {0.85, 0.35, 0.05}, 1,
                                          std::nullopt, parse_dict("<< /ExtGState << >> >>"));
  const std::string content = stream_text(tag);
  // filled and stroked in the colour, its tip at the middle of the left edge
  EXPECT_TRUE(
      content.starts_with("0.85 0.35 0.05 rg\n0.85 0.35 0.05 RG\n2.1 w 1 j\n11.55 35 m 23.5 48.45 l "))
      << content;
  // the label in white on the tag
  EXPECT_NE(content.find("BT\n1 1 1 rg\n/HelvB "), std::string::npos);
  // the caller's resources stay, with the two fonts added in order
  const cos::Dictionary* resources = tag.dict.get("Resources")->as_dictionary();
  ASSERT_NE(resources, nullptr);
  EXPECT_TRUE(resources->contains("ExtGState"));
  const cos::Dictionary* fonts = resources->get("Font")->as_dictionary();
  ASSERT_NE(fonts, nullptr);
  // ASSERT and not EXPECT, since the indexed reads below need both entries to exist.
  ASSERT_EQ(fonts->size(), 2u);
  EXPECT_EQ(fonts->entries()[0].key, "HelvB");
  EXPECT_EQ(fonts->entries()[0].value.as_dictionary()->get_name("BaseFont"), "Helvetica-Bold");
  EXPECT_EQ(fonts->entries()[1].key, "Helv");

  // A label WinAnsi cannot encode shows "?"; a box too narrow for any text
  // gets size 0, never a negative size that would mirror the label.
  const std::string omega = stream_text(
      draw_stamp_text("\xCE\xA9", false, {0, 0, 100, 30}, {0, 0, 0}, 1, std::nullopt, cos::Dictionary{}));
  EXPECT_NE(omega.find("(?) Tj"), std::string::npos);
  const std::string narrow = stream_text(
      draw_stamp_text("APPROVED", false, {0, 0, 5, 30}, {0, 0, 0}, 1, std::nullopt, cos::Dictionary{}));
  // The room here is 5 - 4 x 2.1 - 4 = -7.4, so scaling the label to it without a lower limit
  // would give a negative size.
  EXPECT_NE(narrow.find("/HelvB 0 Tf"), std::string::npos) << narrow;
}

TEST(QuarterTurn, NormalisesRotations) {
  struct Case {
    std::string value;
    int turn;
  };
  // The value is first brought into 0..359 and then rounded down to a quarter turn, so -1 becomes
  // 359 and then 270, while 45 becomes 0. A real counts only when it is whole: 180.0 does, 90.5
  // gives 0. Names and strings give 0 as well. The last row is the smallest 64-bit integer, which
  // has no positive counterpart, so negating it first would overflow.
  const Case cases[] = {
      {"450", 90},
      {"-90", 270},
      {"45", 0},
      {"90.5", 0},
      {"180.0", 180},
      {"-1", 270},
      {"359", 270},
      {"720", 0},
      {"/R90", 0},
      {"(90)", 0},
      {"-9223372036854775808", 270},  // -8 modulo 360 is 352
  };
  for (const Case& c : cases) {
    const cos::Object value = parse(c.value);
    EXPECT_EQ(quarter_turn(&value), c.turn) << c.value;
  }
  // A null pointer, as a lookup gives for an absent entry, means no rotation.
  EXPECT_EQ(quarter_turn(nullptr), 0);
}

TEST(BuildStamp, StandardStamps) {
  struct Case {
    std::string dict;
    bool drawn;
    std::string expect;  // text the content holds
  };
  // A text stamp needs /SVStamp true together with a known /Name, which is matched with its case
  // and must be a name, not a string. /C replaces the stamp's own colour. A by-line that is not a
  // string is left out: the content then ends right after the label, which is why that row
  // includes "ET".
  const Case cases[] = {
      {"/Name /Approved", false, ""},
      {"/Name /Approved /SVStamp false", false, ""},
      {"/Name /Approved /SVStamp true", true, "0.13 0.55 0.13 RG\n"},
      {"/Name /Approved /SVStamp true", true, "(APPROVED) Tj"},
      {"/Name /approved /SVStamp true", false, ""},
      {"/Name /SVVoid /SVStamp true /C [0 0 1]", true, "0 0 1 RG\n"},
      {"/Name /SVSignHere /SVStamp true", true, "0.85 0.35 0.05 rg\n0.85 0.35 0.05 RG\n"},
      {"/Name /SVDynReceived /SVStamp true /SVByLine (By Ann)", true, "(By Ann) Tj"},
      {"/Name /SVDynReceived /SVStamp true /SVByLine /Ann", true, "(RECEIVED) Tj\nET\n"},
      {"/Name /Sold /SVStamp true", false, ""},
      {"/Name (Approved) /SVStamp true", false, ""},
  };
  for (const Case& c : cases) {
    const cos::Dictionary dict =
        parse_dict(fmt::format("<< /Type /Annot /Subtype /Stamp /Rect [100 100 220 130] {} >>", c.dict));
    auto stream = stamp(dict);
    ASSERT_EQ(stream.has_value(), c.drawn) << c.dict;
    if (!stream) continue;
    EXPECT_NE(stream_text(*stream).find(c.expect), std::string::npos) << c.dict << "\n"
                                                                      << stream_text(*stream);
    // An unrotated stamp is drawn in page coordinates, with /Rect itself as the /BBox, and needs
    // no /Matrix.
    EXPECT_EQ(numbers_text(stream->dict.get("BBox")), "[100 100 220 130]");
    EXPECT_EQ(stream->dict.get("Matrix"), nullptr);
  }
}

// The content selects /GS0 first, so the stream has to keep the draft's ExtGState when the stamp's
// fonts are added. If the fonts replaced the resources, /GS0 would name nothing and the opacity
// would be lost.
TEST(BuildStamp, OpacityGoesThroughTheDraftsState) {
  const cos::Dictionary dict =
      parse_dict("<< /Subtype /Stamp /Rect [0 0 120 30] /Name /Draft /SVStamp true /CA 0.4 >>");
  auto stream = stamp(dict);
  ASSERT_TRUE(stream);
  EXPECT_TRUE(stream_text(*stream).starts_with("/GS0 gs\n"));
  const cos::Dictionary* resources = stream->dict.get("Resources")->as_dictionary();
  ASSERT_NE(resources, nullptr);
  EXPECT_TRUE(resources->contains("ExtGState"));
  EXPECT_TRUE(resources->contains("Font"));
}

TEST(BuildStamp, RotatedMarksAndStamps) {
  struct Case {
    std::string rect;
    std::string rotate;
    bool drawn;
    std::string bbox;
    std::string matrix;
  };
  // A turned stamp is drawn in a box at the origin, with its sides swapped for a quarter turn, and
  // /Matrix puts it back onto /Rect. For 90 the matrix sends (x, y) to (300 - y, 200 + x): the
  // corner (0, 0) lands on (300, 200) and (50, 200) on (100, 250), two opposite corners of the
  // rectangle.
  const Case cases[] = {
      {"[100 200 300 250]", "90", true, "[0 0 50 200]", "[0 1 -1 0 300 200]"},
      {"[100 200 300 250]", "450", true, "[0 0 50 200]", "[0 1 -1 0 300 200]"},
      {"[100 200 300 250]", "180", true, "[0 0 200 50]", "[-1 0 0 -1 300 250]"},
      {"[100 200 300 250]", "-90", true, "[0 0 50 200]", "[0 -1 1 0 100 250]"},
      {"[100 200 300 250]", "45", true, "[100 200 300 250]", "<none>"},
      {"[300 250 100 200]", "0", true, "[100 200 300 250]", "<none>"},
      // turned by a quarter, a box 0.5 high becomes 0.5 wide
      {"[0 0 20 0.5]", "90", false, "", ""},
      {"[0 0 20 0.5]", "0", true, "[0 0 20 0.5]", "<none>"},
  };
  // A drawn mark and a text stamp must share the same geometry. The second string also carries the
  // /SVStamp entry into the dictionary.
  for (const char* name : {"/SVCheck", "/Approved /SVStamp true"}) {
    for (const Case& c : cases) {
      const cos::Dictionary dict = parse_dict(
          fmt::format("<< /Subtype /Stamp /Rect {} /Name {} /SVStampRotate {} >>", c.rect, name, c.rotate));
      auto stream = stamp(dict);
      ASSERT_EQ(stream.has_value(), c.drawn) << name << " " << c.rect << " " << c.rotate;
      if (!stream) continue;
      EXPECT_EQ(numbers_text(stream->dict.get("BBox")), c.bbox) << name << " " << c.rotate;
      EXPECT_EQ(numbers_text(stream->dict.get("Matrix")), c.matrix) << name << " " << c.rotate;
    }
  }
}

TEST(BuildStamp, FillAndSignMarks) {
  struct Case {
    std::string name;
    std::string rect;
    std::string content;
  };
  // The shapes scale with the box, but a line keeps a width of at least 0.5 even in a box 0.2
  // high. The dot's radius follows the shorter side: in a 100 x 50 box it is 15, so the path
  // starts at 50 + 15 = 65, at half height.
  const Case cases[] = {
      {"SVLine", "[0 0 100 10]", "0 0 0 RG\n2 w 1 J\n0 5 m 100 5 l S\n"},
      {"SVLine", "[0 0 100 0.2]", "0 0 0 RG\n0.5 w 1 J\n0 0.1 m 100 0.1 l S\n"},
      {"SVCross", "[0 0 100 100]", "0 0 0 RG\n12 w 1 J\n18 18 m 82 82 l 18 82 m 82 18 l S\n"},
      {"SVCheck", "[0 0 100 100]", "0 0 0 RG\n12 w 1 J 1 j\n15 50 m 40 20 l 88 85 l S\n"},
      {"SVDot", "[0 0 100 50]", "0 0 0 rg\n65 25 m\n"},
  };
  for (const Case& c : cases) {
    const cos::Dictionary dict =
        parse_dict(fmt::format("<< /Subtype /Stamp /Rect {} /Name /{} >>", c.rect, c.name));
    auto stream = stamp(dict);
    ASSERT_TRUE(stream) << c.name;
    const std::string content = stream_text(*stream);
    EXPECT_TRUE(content.starts_with(c.content)) << c.name << "\n" << content;
    if (c.name == "SVDot") {
      EXPECT_TRUE(content.ends_with("f\n"));
    }
  }
  // A mark takes the colour C.
  auto red = stamp(parse_dict("<< /Subtype /Stamp /Rect [0 0 10 10] /Name /SVCheck /C [1 0 0] >>"));
  ASSERT_TRUE(red);
  EXPECT_TRUE(stream_text(*red).starts_with("1 0 0 RG\n"));
}

TEST(BuildStamp, OutlineSignatures) {
  struct Case {
    std::string outline;
    std::string content;
  };
  // Outline points are fractions of /Rect, here 100 x 50 at (10, 20): (1, 1) becomes (110, 70). In
  // the third row the numbers left after skipping /a are 0, 0.5 and 1, so the single point is (10,
  // 20 + 0.5 x 50 = 45) and the 1 has no partner.
  const Case cases[] = {
      {"[[0 0 1 0 1 1]]", "0 0 0 rg\n10 20 m\n110 20 l\n110 70 l\nh\nf\n"},
      // two points a shape: no closing, still filled
      {"[[0 0 1 1] [0 1 1 0]]", "0 0 0 rg\n10 20 m\n110 70 l\n10 70 m\n110 20 l\nf\n"},
      // non-arrays passed over, non-numbers skipped, an odd last number ignored
      {"[/X [0 /a 0.5 1]]", "0 0 0 rg\n10 45 m\nf\n"},
      {"[]", "0 0 0 rg\nf\n"},
  };
  for (const Case& c : cases) {
    // The dictionary also asks for a check mark and a quarter turn; the outline takes precedence
    // over both, so the content holds only its shapes and no /Matrix appears.
    const cos::Dictionary dict = parse_dict(fmt::format(
        "<< /Subtype /Stamp /Rect [10 20 110 70] /SVOutline {} /SVStampRotate 90 /Name /SVCheck >>",
        c.outline));
    auto stream = stamp(dict);
    ASSERT_TRUE(stream) << c.outline;
    EXPECT_EQ(stream_text(*stream), c.content) << c.outline;
    EXPECT_EQ(stream->dict.get("Matrix"), nullptr);
    EXPECT_EQ(numbers_text(stream->dict.get("BBox")), "[10 20 110 70]");
  }
}

TEST(BuildStamp, PictureStamps) {
  struct Case {
    std::string entries;
    bool drawn;
    std::string content;
    std::string matrix;
  };
  // An image fills a unit square and is scaled by the full 100 x 50 of /Rect. A picture with a
  // size is scaled by the ratio instead, 100 / 200 = 0.5, and its rotation entry has no effect.
  // The size must be exactly two numbers, with no zero side.
  const Case cases[] = {
      {"/SVPictureImage true", true, "q 100 0 0 50 10 20 cm /Pic Do Q\n", "<none>"},
      {"/SVPictureImage true /SVPictureRotate 180", true, "q 100 0 0 50 10 20 cm /Pic Do Q\n",
       "[-1 0 0 -1 0 0]"},
      {"/SVPictureImage true /SVPictureRotate 90", true, "", "[0 1 -1 0 0 0]"},
      {"/SVPictureImage true /SVPictureRotate 270", true, "", "[0 -1 1 0 0 0]"},
      {"/SVPictureSize [200 100] /SVPictureRotate 180", true, "q 0.5 0 0 0.5 10 20 cm /Pic Do Q\n", "<none>"},
      {"/SVPictureImage false", false, "", ""},
      {"/SVPictureSize [0 10]", false, "", ""},
      {"/SVPictureSize [10 10 10]", false, "", ""},
  };
  for (const Case& c : cases) {
    const cos::Dictionary dict =
        parse_dict(fmt::format("<< /Subtype /Stamp /Rect [10 20 110 70] /SVPicture 7 0 R {} >>", c.entries));
    auto stream = stamp(dict);
    ASSERT_EQ(stream.has_value(), c.drawn) << c.entries;
    if (!stream) continue;
    // The quarter-turn rows leave the content empty, which here means not compared; their /Matrix
    // and resources are still checked.
    if (!c.content.empty()) {
      EXPECT_EQ(stream_text(*stream), c.content) << c.entries;
    }
    EXPECT_EQ(numbers_text(stream->dict.get("Matrix")), c.matrix) << c.entries;
    const cos::Dictionary* xobjects =
        stream->dict.get("Resources")->as_dictionary()->get("XObject")->as_dictionary();
    ASSERT_NE(xobjects, nullptr);
    EXPECT_EQ(xobjects->get_reference("Pic"), (cos::ObjectId{7, 0}));
  }
  // A picture given directly rather than by reference is no picture stamp:
  // the stamp is drawn by its Name, or not at all.
  EXPECT_FALSE(
      stamp(parse_dict("<< /Subtype /Stamp /Rect [0 0 10 10] /SVPicture << >> /SVPictureImage true >>")));
  auto mark = stamp(parse_dict("<< /Subtype /Stamp /Rect [0 0 10 10] /SVPicture << >> /Name /SVDot >>"));
  ASSERT_TRUE(mark);
  EXPECT_TRUE(stream_text(*mark).ends_with("f\n"));
}

}  // namespace
}  // namespace vexa::annot::appearance
