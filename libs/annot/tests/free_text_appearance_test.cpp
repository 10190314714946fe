#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "annot/appearance/draw.hpp"
#include "annot/appearance/free_text.hpp"
#include "drawing_fixture.hpp"
#include "testing/object_fixture.hpp"

namespace vexa::annot::appearance {
namespace {

using test::numbers_text;
using test::stream_text;
using testing::objects::parse_dict;

// The text box's appearance as the regeneration frame builds it with the
// standard font.
std::optional<cos::Stream> free_text(const std::string& entries) {
  const cos::Dictionary dict = parse_dict("<< /Type /Annot /Subtype /FreeText " + entries + " >>");
  auto context = read_context(dict);
  if (!context) return std::nullopt;
  return build_free_text(*context, start_draft(*context));
}

std::string content(const std::string& entries) {
  auto stream = free_text(entries);
  return stream ? stream_text(*stream) : "<none>";
}

// The text positions "x y" of the lines drawn, in order.
std::vector<std::string> line_positions(const std::string& content) {
  std::vector<std::string> out;
  for (std::size_t at = content.find("1 0 0 1 "); at != std::string::npos;
       at = content.find("1 0 0 1 ", at + 1)) {
    const auto end = content.find(" Tm ", at);
    out.push_back(content.substr(at + 8, end - at - 8));
  }
  return out;
}

TEST(FreeTextAppearance, MarginsAndLineSpacing) {
  struct Case {
    std::string entries;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      // margin 2 without a border, first baseline 0.9 size below it, then
      // every 1.2 size while a baseline lies at most one size below the box
      {"/Rect [0 0 100 40] /DA (0 g /Helv 12 Tf) /Contents (a\\nb\\nc\\nd\\ne)",
       {"2 27.2", "2 12.8", "2 -1.6"}},
      // a border of 1 makes the margin 3
      {"/Rect [0 0 100 40] /BS << /W 1 >> /DA (0 g /Helv 12 Tf) /Contents (a\\nb)", {"3 26.2", "3 11.8"}},
      {"/Rect [0 0 100 40] /Border [0 0 2] /DA (/Helv 10 Tf) /Contents (a)", {"4 27"}},
      // Q: 0 left, 1 centred, 2 right ("ab" is 13.344 wide at 12)
      {"/Rect [0 0 100 40] /Q 1 /Contents (ab)", {"43.328 27.2"}},
      {"/Rect [0 0 100 40] /Q 2 /Contents (ab)", {"84.656 27.2"}},
      {"/Rect [0 0 100 40] /Q 2.0 /Contents (ab)", {"84.656 27.2"}},
      {"/Rect [0 0 100 40] /Q 2.5 /Contents (ab)", {"2 27.2"}},
      {"/Rect [0 0 100 40] /Q 3 /Contents (ab)", {"2 27.2"}},
      // an oval ignores Q and centres its lines both ways
      {"/Rect [0 0 100 50] /SVBorderShape /Oval /Q 2 /Contents (ab)", {"43.328 21.4"}},
      // words wrap to the room inside the margins
      {"/Rect [0 0 60 100] /Contents (aaaa bbbb cccc)", {"2 87.2", "2 72.8"}},
      // a Contents that is no string draws one empty line
      {"/Rect [0 0 100 40] /Contents 5", {"2 27.2"}},
  };
  for (const Case& c : cases) {
    const std::string text = content(c.entries);
    EXPECT_EQ(line_positions(text), c.lines) << c.entries << "\n" << text;
  }
}

TEST(FreeTextAppearance, Shapes) {
  struct Case {
    std::string entries;
    std::string expect;  // a piece of the content
  };
  const Case cases[] = {
      {"/Rect [0 0 100 40] /C [1 1 0]", "1 1 0 rg\n0 0 100 40 re f\n"},
      {"/Rect [0 0 100 40] /BS << /W 2 /S /D >> /DA (0 0 1 RG 0 g)",
       "0 0 1 RG\n2 w\n[3] 0 d\n1 1 98 38 re S\n[] 0 d\n"},
      // without a stroke colour in DA the border takes the text colour
      {"/Rect [0 0 100 40] /Border [0 0 1] /DA (1 0 0 rg)", "1 0 0 RG\n1 w\n0.5 0.5 99 39 re S\n"},
      // an oval 100 x 50 without RD or border: a text box of half axes
      // 49 / sqrt 2 and 24 / sqrt 2 around the centre
      {"/Rect [0 0 100 50] /SVBorderShape /Oval", "15.352 8.029 69.296 33.941 re W n\n"},
      {"/Rect [0 0 100 50] /SVBorderShape /Oval /C [0 1 0]", "0 1 0 rg\n100 25 m\n"},
      // RD gives the text box of an oval: its first two insets on both sides
      {"/Rect [0 0 100 50] /SVBorderShape /Oval /RD [10 5 0 0]", "10 5 80 40 re W n\n"},
      // a circle is the largest one centred in the box inset by half the border
      {"/Rect [0 0 100 50] /SVBorderShape /Circle /BS << /W 2 >>", "0 0 0 RG\n2 w\n74 25 m\n"},
      // a callout is rectangular whatever its shape entry says
      {"/Rect [0 0 200 100] /CL [10 10 50 50] /RD [60 0 0 0] /SVBorderShape /Oval /C [1 1 1]",
       "1 1 1 rg\n60 0 140 100 re f\n"},
  };
  for (const Case& c : cases) {
    const std::string text = content(c.entries);
    EXPECT_NE(text.find(c.expect), std::string::npos) << c.entries << "\n" << text;
  }
}

TEST(FreeTextAppearance, Callouts) {
  struct Case {
    std::string entries;
    bool drawn;
    std::string start;
  };
  const std::string line = "0 0 0 RG\n1 1 1 rg\n0.5 w 1 J 1 j\n10 10 m\n50 50 l\nS\n";
  const Case cases[] = {
      {"/CL [10 10 50 50]", false, ""},
      {"/CL [10 10 50 50] /RD [60 0 0]", false, ""},
      {"/CL [10 10 50 50] /RD [60 0 -1 0]", false, ""},
      {"/CL [10 10 50 50 70] /RD [60 0 0 0]", false, ""},
      {"/CL [10 10 50 50] /RD [60 0 0 0] /LE /Foo", false, ""},
      {"/CL [10 10 50 50] /RD [60 0 0 0] /LE (OpenArrow)", false, ""},
      // the inner box narrower than 1
      {"/CL [10 10 50 50] /RD [100 0 99.5 0]", false, ""},
      {"/CL [10 10 50 50] /RD [60 0 0 0]", true, line},
      // no C and no border: a 0.5-wide line, the arrow filled white
      {"/CL [10 10 50 50] /RD [60 0 0 0] /LE /OpenArrow", true,
       line + "11.941 17.244 m 10 10 l 17.244 11.941 l S\n"},
      {"/CL [10 10 50 50] /RD [60 0 0 0] /LE /ClosedArrow /C [0 0 1] /BS << /W 2 >>", true,
       "0 0 0 RG\n0 0 1 rg\n2 w 1 J 1 j\n10 10 m\n50 50 l\nS\n"},
      {"/CL [10 10 30 30 50 30] /RD [60 0 0 0] /LE /Square", true,
       "0 0 0 RG\n1 1 1 rg\n0.5 w 1 J 1 j\n10 10 m\n30 30 l\n50 30 l\nS\n6.25 6.25 7.5 7.5 re h B\n"},
      // the tip and the next point coincide: no ending, still drawn
      {"/CL [10 10 10 10] /RD [60 0 0 0] /LE /Circle", true,
       "0 0 0 RG\n1 1 1 rg\n0.5 w 1 J 1 j\n10 10 m\n10 10 l\nS\n60 0 140 100 re W n\n"},
  };
  for (const Case& c : cases) {
    auto stream = free_text("/Rect [0 0 200 100] /SVTextRotate 90 " + c.entries);
    ASSERT_EQ(stream.has_value(), c.drawn) << c.entries;
    if (!stream) continue;
    EXPECT_TRUE(stream_text(*stream).starts_with(c.start)) << c.entries << "\n" << stream_text(*stream);
    // the whole Rect is the BBox; a callout is never turned
    EXPECT_EQ(numbers_text(stream->dict.get("BBox")), "[0 0 200 100]");
    EXPECT_EQ(stream->dict.get("Matrix"), nullptr);
  }
}

TEST(FreeTextAppearance, QuarterTurns) {
  struct Case {
    std::string rect;
    std::string rotate;
    bool drawn;
    std::string bbox;
    std::string matrix;
  };
  const Case cases[] = {
      {"[100 100 300 150]", "90", true, "[0 0 50 200]", "[0 1 -1 0 300 100]"},
      {"[100 100 300 150]", "180", true, "[0 0 200 50]", "[-1 0 0 -1 300 150]"},
      {"[100 100 300 150]", "270", true, "[0 0 50 200]", "[0 -1 1 0 100 150]"},
      {"[100 100 300 150]", "0", true, "[100 100 300 150]", "<none>"},
      {"[100 100 300 150]", "90.5", true, "[100 100 300 150]", "<none>"},
      {"[0 0 20 0.5]", "90", false, "", ""},
  };
  for (const Case& c : cases) {
    auto stream = free_text(fmt::format("/Rect {} /SVTextRotate {} /Contents (Hi)", c.rect, c.rotate));
    ASSERT_EQ(stream.has_value(), c.drawn) << c.rect << " " << c.rotate;
    if (!stream) continue;
    EXPECT_EQ(numbers_text(stream->dict.get("BBox")), c.bbox) << c.rotate;
    EXPECT_EQ(numbers_text(stream->dict.get("Matrix")), c.matrix) << c.rotate;
  }
  // Turned by 90, the text is laid out in the box 50 wide and 200 high.
  EXPECT_NE(content("/Rect [100 100 300 150] /SVTextRotate 90 /Contents (Hi)").find("0 0 50 200 re W n"),
            std::string::npos);
}

TEST(FreeTextAppearance, TextOpacityAndStyleComeFromNumbers) {
  const std::string text = content("/Rect [0 0 100 40] /CA 1 /ca 1 /SVTextOpacity 0.5 /Contents (Hi)");
  EXPECT_TRUE(text.starts_with("/GS0 gs\n/GS1 gs\n0 0 100 40 re W n\nBT\n/Helv 12 Tf\n0 0 0 rg\n")) << text;
  EXPECT_EQ(content("/Rect [0 0 100 40] /CA 0.5 /Contents (Hi)").find("/GS1"), std::string::npos);

  // Whatever DA holds, only its colour and size reach the content, written
  // again from numbers; the font is always the appearance's own.
  struct Case {
    std::string da;
    std::string style;
  };
  const Case cases[] = {
      {"(0 0 1 rg /Helv 14 Tf)", "/Helv 14 Tf\n0 0 1 rg\n"},
      {"(/Evil 10 Tf 1 0 0 rg 0 0 612 792 re f BT \\(x\\) Tj ET)", "/Helv 10 Tf\n1 0 0 rg\n"},
      {"(0.25 g /Helv 0 Tf)", "/Helv 12 Tf\n0.25 0.25 0.25 rg\n"},
      {"(2 g /Helv 1000 Tf)", "/Helv 400 Tf\n1 1 1 rg\n"},
      {"<FEFF>", "/Helv 12 Tf\n0 0 0 rg\n"},
  };
  for (const Case& c : cases) {
    const std::string drawn = content("/Rect [0 0 100 40] /Contents (Hi) /DA " + c.da);
    EXPECT_NE(drawn.find("re W n\nBT\n" + c.style), std::string::npos) << c.da << "\n" << drawn;
    EXPECT_EQ(drawn.find("612"), std::string::npos) << c.da;
    EXPECT_EQ(drawn.find("Evil"), std::string::npos) << c.da;
  }
}

TEST(FreeTextAppearance, StandardFontResources) {
  auto stream = free_text("/Rect [0 0 100 40] /Contents (caf\\351 \\(1\\))");
  ASSERT_TRUE(stream);
  // WinAnsi bytes in a literal string, parentheses escaped
  EXPECT_NE(stream_text(*stream).find("(caf\xE9 \\(1\\)) Tj\n"), std::string::npos) << stream_text(*stream);
  const cos::Dictionary* fonts = stream->dict.get("Resources")->as_dictionary()->get("Font")->as_dictionary();
  ASSERT_NE(fonts, nullptr);
  EXPECT_EQ(fonts->get("Helv")->as_dictionary()->get_name("Encoding"), "WinAnsiEncoding");
}

TEST(UndrawableChars, LabelsTheTextTheyStandIn) {
  struct Case {
    std::string entries;
    std::optional<UndrawableChar> found;
  };
  const std::string omega = "<FEFF03A9>";
  const Case cases[] = {
      {"/Subtype /FreeText /Contents " + omega, UndrawableChar{"the comment's text", U'\u03A9'}},
      {"/Subtype /FreeText /Contents (caf\\351\\t\\n\\r\\200)", std::nullopt},
      {"/Subtype /FreeText /Contents /Name", std::nullopt},
      {"/Subtype /FreeText", std::nullopt},
      {"/Subtype /Redact /OverlayText " + omega, UndrawableChar{"the redaction's overlay text", U'\u03A9'}},
      {"/Subtype /Polygon /SVMeasureValue " + omega, UndrawableChar{"the measurement label", U'\u03A9'}},
      {"/Subtype /PolyLine /SVMeasureValue " + omega, UndrawableChar{"the measurement label", U'\u03A9'}},
      {"/Subtype /Line /SVMeasureValue " + omega + " /Cap true /Contents (x)",
       UndrawableChar{"the measurement label", U'\u03A9'}},
      {"/Subtype /Line /Cap true /Contents " + omega, UndrawableChar{"the line's caption", U'\u03A9'}},
      {"/Subtype /Line /Cap true /Contents ( ) /RC (<body><p>&#937;</p></body>)",
       UndrawableChar{"the line's caption", U'\u03A9'}},
      {"/Subtype /Line /Contents " + omega, std::nullopt},
      {"/Subtype /Stamp /SVStamp true /SVByLine " + omega,
       UndrawableChar{"the stamp's \"By\" line", U'\u03A9'}},
      {"/Subtype /Stamp /SVByLine " + omega, std::nullopt},
      {"/Subtype /Square /Contents " + omega, std::nullopt},
      {"/Subtype /Ink /Contents " + omega, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(find_undrawable_char(parse_dict("<< " + c.entries + " >>")), c.found) << c.entries;
  }
}

// Hex glyph strings of the lines drawn with an embedded font.
std::vector<std::string> hex_lines(const std::string& content) {
  std::vector<std::string> out;
  for (std::size_t at = content.find(" Tm <"); at != std::string::npos; at = content.find(" Tm <", at + 1)) {
    const auto end = content.find("> Tj", at);
    out.push_back(content.substr(at + 5, end - at - 5));
  }
  return out;
}

TEST(FreeTextAppearance, EmbedsTheBuiltInFaceForOtherScripts) {
  cos::Document document = testing::objects::document({{1, "<< /Type /Catalog >>"}});
  // "Ωμέγα Ω": Greek, which WinAnsi cannot encode
  const cos::Dictionary dict = parse_dict(
      "<< /Subtype /FreeText /Rect [0 0 200 40] /DA (0 0 1 rg /Helv 12 Tf) "
      "/Contents <FEFF03A903BC03AD03B303B1002003A9> >>");
  auto stream = build_free_text_with_font(document, dict);
  ASSERT_TRUE(stream);
  const std::string text = stream_text(*stream);
  EXPECT_NE(text.find("BT\n/SVText0 12 Tf\n0 0 1 rg\n1 0 0 1 2 27.2 Tm <"), std::string::npos) << text;
  const auto lines = hex_lines(text);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].size(), 7u * 4);
  // the same letter, the same code
  EXPECT_EQ(lines[0].substr(0, 4), lines[0].substr(24, 4));
  const cos::Dictionary* fonts = stream->dict.get("Resources")->as_dictionary()->get("Font")->as_dictionary();
  ASSERT_NE(fonts, nullptr);
  auto font = fonts->get_reference("SVText0");
  ASSERT_TRUE(font);
  auto type0 = document.resolve(cos::Object::reference(*font));
  ASSERT_TRUE(type0 && type0->as_dictionary());
  EXPECT_EQ(type0->as_dictionary()->get_name("Subtype"), "Type0");

  // WinAnsi text stays with the standard font; text the face lacks too.
  const cos::Dictionary latin =
      parse_dict("<< /Subtype /FreeText /Rect [0 0 200 40] /Contents (caf\\351) >>");
  EXPECT_FALSE(build_free_text_with_font(document, latin));
  const cos::Dictionary han = parse_dict("<< /Subtype /FreeText /Rect [0 0 200 40] /Contents <FEFF4E2D> >>");
  EXPECT_FALSE(build_free_text_with_font(document, han));
  const cos::Dictionary square = parse_dict("<< /Subtype /Square /Rect [0 0 200 40] /Contents <FEFF03A9> >>");
  EXPECT_FALSE(build_free_text_with_font(document, square));
}

TEST(FreeTextAppearance, EmbeddedTextWrapsBetweenWordsAndCharacters) {
  cos::Document document = testing::objects::document({{1, "<< /Type /Catalog >>"}});
  struct Case {
    std::string contents;  // UTF-16BE hex after the byte order mark
    std::string rect;
    std::vector<std::size_t> glyphs;  // glyphs per line drawn
  };
  const std::string omega = "03A9", space = "0020";
  std::string word;
  for (int i = 0; i < 9; ++i) word += omega;
  const Case cases[] = {
      // three words of two, joined while they fit the room of 56 points
      {omega + omega + space + omega + omega + space + omega + omega, "[0 0 60 200]", {5, 2}},
      // a word wider than the room breaks between characters
      {word, "[0 0 34 200]", {3, 3, 3}},
      // paragraphs start new lines; an empty one stays an empty line
      {omega + "000D000A" + "000A" + omega, "[0 0 200 200]", {1, 0, 1}},
  };
  for (const Case& c : cases) {
    const cos::Dictionary dict =
        parse_dict(fmt::format("<< /Subtype /FreeText /Rect {} /Contents <FEFF{}> >>", c.rect, c.contents));
    auto stream = build_free_text_with_font(document, dict);
    ASSERT_TRUE(stream) << c.contents;
    std::vector<std::size_t> glyphs;
    for (const auto& line : hex_lines(stream_text(*stream))) glyphs.push_back(line.size() / 4);
    EXPECT_EQ(glyphs, c.glyphs) << c.contents << "\n" << stream_text(*stream);
  }
}

}  // namespace
}  // namespace vexa::annot::appearance
