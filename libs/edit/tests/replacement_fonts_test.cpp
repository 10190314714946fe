// Whether a page font draws a text, and how far its blank advances.
#include "edit/fonts/replacement_fonts.hpp"

#include <gtest/gtest.h>

#include <string>

#include "edit/fonts/replacement_measure.hpp"
#include "fonts/builtin_faces.hpp"
#include "testing/object_fixture.hpp"

namespace vexa::edit {
namespace {

namespace objects = testing::objects;

fonts::PdfFont font_of(const cos::Document& doc, const std::string& dict) {
  return fonts::pdf::load_font(doc, objects::parse_dict(dict));
}

TEST(ReplacementFonts, TellsWhetherAFontDrawsTheText) {
  const cos::Document doc = objects::document({{5, "<< /Length 0 >> stream\n\nendstream"}});
  // Not embedded and not a standard font: a viewer draws it with a substitute.
  const std::string substituted =
      "<< /Type /Font /Subtype /TrueType /BaseFont /Verdana /Encoding /WinAnsiEncoding /FirstChar 32 "
      "/LastChar 126 /FontDescriptor << /Type /FontDescriptor /FontName /Verdana /Flags 32 >> >>";
  // An embedded subset listing widths for a, b and the blank only; c has
  // width 0.
  const std::string subset =
      "<< /Type /Font /Subtype /TrueType /BaseFont /ABCDEF+Verdana /Encoding /WinAnsiEncoding /FirstChar 97 "
      "/LastChar 99 /Widths [500 500 0] /FontDescriptor << /Type /FontDescriptor /FontName /ABCDEF+Verdana "
      "/Flags 32 /FontFile2 5 0 R >> >>";
  const std::string type3 =
      "<< /Type /Font /Subtype /Type3 /FontMatrix [0.001 0 0 0.001 0 0] /FontBBox [0 0 1 1] /CharProcs << >> "
      "/Encoding << /Differences [97 /a /b] >> /FirstChar 97 /LastChar 98 /Widths [500 500] >>";
  const struct {
    const char* label;
    std::string font;
    std::string text;
    bool shows;
  } cases[] = {
      {"WinAnsi text in a substituted font", substituted, "café au lait", true},
      {"a tab has no code of its own", substituted, "café\tau lait", false},
      {"Greek in a substituted font", substituted, "αβ", false},
      {"standard font", "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
       "Grüße", true},
      {"standard encoding has no ü", "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>", "Grüße",
       false},
      {"subset codes with widths", subset, "ab ba", true},
      {"subset code of width 0", subset, "abc", false},
      {"subset code outside its widths", subset, "abd", false},
      {"Type 3 codes with widths", type3, "ab", true},
      {"Type 3 code without a width", type3, "abc", false},
      {"empty text", subset, "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(font_shows_text(font_of(doc, c.font), c.text), c.shows);
  }
}

TEST(ReplacementFonts, BlankAdvanceFallsBackToASisterFontThen033) {
  cos::Document doc = objects::document({});
  const std::string cmap =
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
      "1 begincodespacerange <0000> <FFFF> endcodespacerange\n"
      "1 beginbfchar <0001> <0061> endbfchar\n"
      "endcmap CMapName currentdict /CMap defineresource pop end end\n";
  doc.set_object(5, 0, cos::Object::stream(cos::Stream::create({}, cos::Bytes(cmap.begin(), cmap.end()))));
  // A subset without a blank.
  const auto blankless = font_of(
      doc,
      "<< /Type /Font /Subtype /Type0 /BaseFont /ABCDEF+Face /Encoding /Identity-H "
      "/DescendantFonts [<< /Type /Font /Subtype /CIDFontType2 /BaseFont /ABCDEF+Face "
      "/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> >>] /ToUnicode 5 0 R >>");
  const std::string sister =
      "<< /Type /Font /Subtype /TrueType /BaseFont /GHIJKL+Face /Encoding /WinAnsiEncoding /FirstChar 32 "
      "/LastChar 32 /Widths [278] >>";
  const std::string stranger =
      "<< /Type /Font /Subtype /TrueType /BaseFont /GHIJKL+Other /Encoding /WinAnsiEncoding /FirstChar 32 "
      "/LastChar 32 /Widths [400] >>";
  EXPECT_DOUBLE_EQ(space_advance(doc, objects::parse_dict("<< >>"), blankless), 0.33);
  EXPECT_DOUBLE_EQ(space_advance(doc, objects::parse_dict("<< /F9 " + stranger + " >>"), blankless), 0.33);
  EXPECT_DOUBLE_EQ(
      space_advance(doc, objects::parse_dict("<< /F8 " + stranger + " /F9 " + sister + " >>"), blankless),
      0.278);
  EXPECT_DOUBLE_EQ(space_advance(doc, objects::parse_dict("<< >>"), font_of(doc, sister)), 0.278);
  // A subset whose encoding has a code for the blank but lists no width for
  // it holds no glyph for it: its blank does not count, the sister's does.
  const std::string drawn_letters_only =
      "<< /Type /Font /Subtype /Type1 /BaseFont /MNOPQR+Face /Encoding /WinAnsiEncoding /FirstChar 97 "
      "/LastChar 97 /Widths [500] >>";
  EXPECT_DOUBLE_EQ(space_advance(doc, objects::parse_dict("<< >>"), font_of(doc, drawn_letters_only)), 0.33);
  EXPECT_DOUBLE_EQ(
      space_advance(doc, objects::parse_dict("<< /F9 " + sister + " >>"), font_of(doc, drawn_letters_only)),
      0.278);
}

// The whole program of a page font: given for a full embedded face, refused
// for subsets, missing entries, fonts without a program and programs that
// may not be embedded.
TEST(ReplacementFonts, GivesTheCompleteProgramOfAFullEmbeddedFont) {
  const auto face = fonts::builtin_face("Inter", "Regular");
  ASSERT_TRUE(face);
  const cos::Bytes inter(face->program.begin(), face->program.end());
  // The same program without its horizontal metrics: not embeddable.
  cos::Bytes metricless = inter;
  const std::size_t tables = (metricless[4] << 8) | metricless[5];
  for (std::size_t i = 0; i < tables; ++i) {
    auto* tag = metricless.data() + 12 + 16 * i;
    if (std::string_view(reinterpret_cast<const char*>(tag), 4) == "hmtx") std::copy_n("xmtx", 4, tag);
  }
  cos::Document doc = objects::document({});
  doc.set_object(5, 0, cos::Object::stream(cos::Stream::create({}, cos::Bytes(inter))));
  doc.set_object(6, 0, cos::Object::stream(cos::Stream::create({}, cos::Bytes(metricless))));
  const auto true_type = [](const std::string& base_font, int program) {
    return "<< /Type /Font /Subtype /TrueType /BaseFont /" + base_font + " /FontDescriptor << /FontFile2 " +
           std::to_string(program) + " 0 R >> >>";
  };
  doc.set_object(7, 0, cos::Object::dictionary(objects::parse_dict(true_type("Inter-Regular", 5))));
  const cos::Dictionary fonts = objects::parse_dict(
      "<< /Full 7 0 R /Subset " + true_type("ABCDEF+Inter-Regular", 5) + " /Lowercase " +
      true_type("abcdef+Inter-Regular", 5) + " /Broken " + true_type("Inter-Regular", 6) +
      " /Standard << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> /NotAFont 42 >>");
  const struct {
    const char* name;
    bool program;
  } cases[] = {
      {"Full", true},      {"Subset", false},   {"Lowercase", true}, {"Broken", false},
      {"Standard", false}, {"NotAFont", false}, {"Missing", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto program = source_font_program(doc, fonts, c.name);
    ASSERT_EQ(program.has_value(), c.program);
    if (program) {
      EXPECT_EQ(*program, inter);
    }
  }
}

// A stand-in's warning names every character it draws, and only those: white
// space that would not show between quotes by its code point, blanks never.
TEST(ReplacementFonts, StandInWarningNamesTheCharactersDrawn) {
  const struct {
    std::string chars;
    std::string named;
  } cases[] = {
      {"\u00E9", "\"\u00E9\": it is"},
      {"\u00E9 \u00E9\u00FC", "\"\u00E9\" and \"\u00FC\": they are"},
      {"\u2007", "U+2007: it is"},
      {"x\u00A0y", "\"x\", U+00A0 and \"y\": they are"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(stand_in_warning("ABCDEF+Frutiger", c.chars, "Helvetica"),
              "the page's font Frutiger has no glyph for " + c.named + " drawn in Helvetica");
  }
  // Of a whole line, the warning names what the line's font lacks.
  EXPECT_EQ(line_stand_in_warning("Helvetica", "\u2007", "a\u2007b", "Inter"),
            "the page's font Helvetica has no glyph for U+2007: the whole line is drawn in Inter");
}

}  // namespace
}  // namespace vexa::edit
