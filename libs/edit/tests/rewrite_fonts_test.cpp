// The font rewritten paragraph text is drawn in: the paragraph's own font,
// the planned fallback fonts or a standard font added to the page.
#include "edit/fonts/rewrite_fonts.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/object_fixture.hpp"

namespace vexa::edit::text::rewrite {
namespace {

namespace objects = testing::objects;

// The object gets a fixed number at generation 0, so font dictionaries written as text can name it
// directly, as "20 0 R". `dict` is parsed as PDF syntax and `data` is copied into the stream.
void set_stream(cos::Document& doc, std::uint32_t number, std::string_view dict, std::string_view data) {
  doc.set_object(number, 0,
                 cos::Object::stream(
                     cos::Stream::create(objects::parse_dict(dict), cos::Bytes(data.begin(), data.end()))));
}

// A Type 3 font drawing code 65 as "A" and 66 as "B" through the glyph
// procedures `procs` names, with `encoding` as its /Encoding.
std::string type3(std::string_view encoding, std::string_view procs) {
  // Both arguments are pasted in as they stand, so each must be valid PDF syntax. This also lets a
  // caller append more font keys after the encoding or give /CharProcs a value of the wrong type.
  // Widths are in glyph units: 600 times the matrix's 0.001 is an advance of 0.6.
  return fmt::format(
      "<< /Type /Font /Subtype /Type3 /FontMatrix [0.001 0 0 0.001 0 0] /FontBBox [0 0 1000 1000] "
      "/FirstChar 65 /LastChar 66 /Widths [600 600] /Encoding {} /CharProcs {} >>",
      encoding, procs);
}

// Fonts of every kind the paragraph's font can be, bound in one page's
// font resources.
struct FontsPage {
  // The references inside `fonts`, such as "31 0 R", resolve only against this document, so tests
  // pass the two together.
  cos::Document doc = objects::document({});
  cos::Dictionary fonts;

  FontsPage() {
    // The operator d1 declares an advance of 600 and a bounding box; the path after it then fills
    // a rectangle, so this glyph leaves a mark.
    set_stream(doc, 20, "<< >>", "600 0 0 0 600 700 d1 0 0 600 700 re f");
    // Sets an advance and paints nothing: a font can have a code, a width and a procedure for a
    // character and still show nothing.
    set_stream(doc, 21, "<< >>", "600 0 d0");
    set_stream(doc, 22, "<< >>", "600 0 d0 /Im1 Do");
    // Paints a triangle without first setting a width through d0 or d1. The case "AA B" expects
    // such a procedure to count as drawn.
    set_stream(doc, 23, "<< >>", "0 0 m 600 0 l 300 700 l f");
    doc.set_object(30, 0, objects::parse("[65 /A /B]"));
    doc.set_object(31, 0,
                   objects::parse("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica "
                                  "/Encoding /WinAnsiEncoding >>"));
    // The font's keys sit in the dictionary of a stream with no data. The case that uses it
    // expects the font to load and be reused like a plain dictionary.
    set_stream(doc, 32, "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman /Encoding /WinAnsiEncoding >>",
               "");
    // Code 65 reads as Arabic alef, 66 as Hebrew alef.
    const std::string cmap =
        "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
        "1 begincodespacerange <00> <FF> endcodespacerange\n"
        "2 beginbfchar <41> <0627> <42> <05D0> endbfchar\n"
        "endcmap CMapName currentdict /CMap defineresource pop end end\n";
    set_stream(doc, 33, "<< >>", cmap);
    // /Number is bound to an integer to test an entry that exists but is no font. /Subset has
    // widths for codes 97 and 98 only, so "ab ba" can be shown while "c", code 99, cannot.
    fonts = objects::parse_dict(
        "<< /Helv << /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >> "
        "/Indirect 31 0 R /AsStream 32 0 R /Number 7 "
        "/Subset << /Type /Font /Subtype /TrueType /BaseFont /ABCDEF+Verdana /Encoding /WinAnsiEncoding "
        "/FirstChar 97 /LastChar 98 /Widths [500 500] >> >>");
    const auto add = [&](std::string_view name, const std::string& dict) {
      fonts.set(std::string(name), objects::parse(dict));
    };
    add("T3", type3("<< /Differences [65 /A /B] >>", "<< /A 20 0 R /B 23 0 R >>"));
    add("T3WidthOnly", type3("<< /Differences [65 /A /B] >>", "<< /A 21 0 R /B 23 0 R >>"));
    add("T3ThroughDo", type3("<< /Differences [65 /A /B] >>", "<< /A 22 0 R /B 23 0 R >>"));
    add("T3NoProc", type3("<< /Differences [65 /A /B] >>", "<< /B 23 0 R >>"));
    add("T3IndirectDifferences", type3("<< /Differences 30 0 R >>", "<< /A 20 0 R /B 23 0 R >>"));
    // "(none)" is a PDF string, so /CharProcs is present but is not a dictionary of procedures.
    add("T3NoCharProcs", type3("<< /Differences [65 /A /B] >>", "(none)"));
    // The text after the closing ">>" lands in the font dictionary itself, which gives the font a
    // /ToUnicode map. Code 65 then reads as U+0627 and code 66 as U+05D0, whatever the glyph names
    // say.
    add("T3Scripts", type3("<< /Differences [65 /A /B] >> /ToUnicode 33 0 R", "<< /A 20 0 R /B 23 0 R >>"));
  }
};

// Loading the font and being allowed to reuse it are checked apart. Only the first two rows yield
// no font; the later refusals still return the loaded font, so a caller must look at `reuse` and
// not merely at whether `font` is set.
TEST(RewriteFonts, DecidesWhetherTheParagraphFontIsReused) {
  const FontsPage page;
  const struct {
    const char* label;
    const char* resource;
    std::string text;
    // True when the edit asks for another font. That alone rules out reuse, even where the
    // paragraph's font could show the text.
    bool font_choice;
    bool bold;
    bool font;
    bool reuse;
  } cases[] = {
      {"missing resource", "F9", "Hello", false, false, false, false},
      {"resource that is no dictionary", "Number", "Hello", false, false, false, false},
      {"standard font showing the text", "Helv", "Grüße, world", false, false, true, true},
      {"font given by reference", "Indirect", "Hello", false, false, true, true},
      {"font dictionary of a stream", "AsStream", "Hello", false, false, true, true},
      {"another font asked for", "Helv", "Hello", true, false, true, false},
      {"bold asked for", "Helv", "Hello", false, true, true, false},
      {"character without a code", "Helv", "a ≠ b", false, false, true, false},
      {"subset with glyphs for the text", "Subset", "ab ba", false, false, true, true},
      {"subset without a glyph for c", "Subset", "abc", false, false, true, false},
      {"Type 3 glyph drawn with re and f", "T3", "AA B", false, false, true, true},
      {"Type 3 glyph setting only its width", "T3WidthOnly", "AA", false, false, true, false},
      {"Type 3 glyph drawn only through Do", "T3ThroughDo", "A", false, false, true, false},
      {"Type 3 glyph missing from CharProcs", "T3NoProc", "A", false, false, true, false},
      {"Type 3 Differences by reference", "T3IndirectDifferences", "A", false, false, true, false},
      {"Type 3 without CharProcs", "T3NoCharProcs", "B", false, false, true, false},
      {"Type 3 without a code for the text", "T3", "C", false, false, true, false},
      {"blanks give no codes", "T3WidthOnly", "   ", false, false, true, true},
      {"Hebrew the font draws", "T3Scripts", "\u05D0\u05D0", false, false, true, true},
      {"Arabic is shaped, never shown letter by letter", "T3Scripts", "\u0627\u0627", false, false, true,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const auto state =
        source_font_state(page.doc, page.fonts, c.resource, false, c.text, c.font_choice, c.bold);
    EXPECT_EQ(state.font.has_value(), c.font);
    EXPECT_EQ(state.reuse, c.reuse);
  }
}

TEST(RewriteFonts, SourceFontBlankAdvance) {
  const FontsPage page;
  // With no font under the name there is nothing to measure, and the advance falls back to 0.33 of
  // the font size.
  EXPECT_DOUBLE_EQ(source_font_state(page.doc, page.fonts, "F9", false, "x", false, false).space_advance,
                   0.33);
  // Helvetica's blank is 278 thousandths of the font size wide.
  EXPECT_DOUBLE_EQ(source_font_state(page.doc, page.fonts, "Helv", false, "x", false, false).space_advance,
                   0.278);
  // A font that cannot be reused still measures its blank.
  EXPECT_DOUBLE_EQ(source_font_state(page.doc, page.fonts, "Helv", false, "x", true, false).space_advance,
                   0.278);
}

TEST(RewriteFonts, WordCodesLeaveBlanksAndUnknownPiecesOut) {
  const FontsPage page;
  // /Helv is written inline, so its entry is a dictionary already. An entry such as /Indirect is a
  // reference and would have to be resolved through the document first.
  const auto helv = fonts::pdf::load_font(page.doc, *page.fonts.get("Helv")->as_dictionary());
  const auto bytes = [](std::string_view s) { return cos::Bytes(s.begin(), s.end()); };
  // Both blanks vanish without leaving a separator, so the result cannot tell where one word ended
  // and the next began.
  EXPECT_EQ(word_codes("ab  c", helv), bytes("abc"));
  // WinAnsi has no code for the sign in the middle. It is dropped silently, with no question mark
  // in its place, so a caller cannot learn from the result that text was lost.
  EXPECT_EQ(word_codes("a ≠ b", helv), bytes("ab"));
  EXPECT_EQ(word_codes("   ", helv), bytes(""));
}

std::string written(const EncodedText& segments) {
  if (!segments) return "<none>";
  std::string out;
  for (const auto& s : *segments)
    out += fmt::format("{}:{};", s.font, std::string(s.bytes.begin(), s.bytes.end()));
  return out;
}

TEST(RewriteFonts, ReplacementFontOfEachOutcome) {
  const FontsPage page;
  // The request takes `source` and `map` by pointer, so both are declared out here, where they
  // outlive the blocks that use them.
  SourceFont source = source_font_state(page.doc, page.fonts, "Helv", false, "Hello", false, false);
  ASSERT_TRUE(source.reuse);
  FontCodeMap map;
  map.font_names = {"SVLat", "SVLat1"};
  map.face = "Inter";
  // Each character maps to an index into `font_names` and a code in that font. The second letter's
  // {1, 1} is thus code 1 of SVLat1, not of SVLat.
  map.codes = {{U'Ж', {0, 1}}, {U'я', {1, 1}}};

  // Reusing the paragraph's font.
  {
    // make_replacement_font may add to the dictionary it is given, so each block works on its own
    // copy and compares that with the untouched page.fonts.
    cos::Dictionary fonts = page.fonts;
    FontRequest request{.source_name = "Helv", .text = "Hello", .paragraph_font = "Helvetica"};
    request.source = &source;
    const auto font = make_replacement_font(request, fonts);
    ASSERT_TRUE(font) << font.error().fmt();
    EXPECT_EQ(font->resource_name, "Helv");
    EXPECT_EQ(font->font_name, std::nullopt);
    // The encoder is not tied to the request's text: it also encodes a letter "Hello" lacks, as
    // the WinAnsi byte E9.
    EXPECT_EQ(written(font->encoder.encode("Hé")), "Helv:H\xE9;");
    EXPECT_EQ(fonts, page.fonts);
  }
  // The planned fallback fonts.
  {
    cos::Dictionary fonts = page.fonts;
    FontRequest request{.source_name = "Helv", .text = "Жя", .paragraph_font = "Helvetica"};
    request.code_map = &map;
    const auto font = make_replacement_font(request, fonts);
    ASSERT_TRUE(font) << font.error().fmt();
    // Only the first font of the map is named here, yet the text below needs both. The font to
    // select for a piece of text is the one its segment names.
    EXPECT_EQ(font->resource_name, "SVLat");
    EXPECT_EQ(font->font_name, "Inter Type3");
    EXPECT_EQ(written(font->encoder.encode("Жя")), "SVLat:\x01;SVLat1:\x01;");
    // The planned fonts are not bound by this call: neither SVLat nor SVLat1 appears in the
    // dictionary afterwards.
    EXPECT_EQ(fonts, page.fonts);
  }
  // A standard font.
  {
    cos::Dictionary fonts = page.fonts;
    // With neither a source font nor a code map set, the request falls through to a standard font.
    FontRequest request{.source_name = "Helv", .text = "Grüße", .paragraph_font = "Verdana"};
    const auto font = make_replacement_font(request, fonts);
    ASSERT_TRUE(font) << font.error().fmt();
    EXPECT_EQ(font->resource_name, "SVEdHelvetica");
    EXPECT_EQ(font->font_name, "Helvetica");
    // The literal is split because a hex escape takes in every hex digit that follows: unsplit,
    // the "e" would be read as part of \xDF.
    EXPECT_EQ(written(font->encoder.encode("Grüße")),
              "SVEdHelvetica:Gr\xFC\xDF"
              "e;");
    EXPECT_EQ(objects::written(fonts.get("SVEdHelvetica")),
              "<</Type /Font/Subtype /Type1/BaseFont /Helvetica/Encoding /WinAnsiEncoding>>");
    EXPECT_EQ(fonts.size(), page.fonts.size() + 1);
  }
}

// A map that is set but names no fonts is an error, unlike no map at all, which leads to a
// standard font.
TEST(RewriteFonts, FallbackMapWithoutFontsNeedsTheJapaneseFace) {
  cos::Dictionary fonts;
  FontCodeMap empty;
  FontRequest request{.source_name = "F1", .text = "日本", .paragraph_font = "Helvetica"};
  request.code_map = &empty;
  const auto font = make_replacement_font(request, fonts);
  ASSERT_FALSE(font);
  EXPECT_EQ(font.error().fmt(),
            "this text needs VEXA's Japanese fallback font, which this build doesn't include (official "
            "releases do; to build it in, set QUARN_FONTS_DIR to a quarn-fonts checkout)");
}

TEST(RewriteFonts, StandardFontOfFamilyAndStyle) {
  const struct {
    std::uint8_t family;
    bool bold;
    bool italic;
    // Affects only what is reported back, not which font is chosen.
    bool requested;
    const char* base_font;
    const char* resource;
  } cases[] = {
      {0, false, true, false, "Helvetica-Oblique", "SVEdHelveticaOblique"},
      {0, true, true, false, "Helvetica-BoldOblique", "SVEdHelveticaBoldOblique"},
      {1, false, false, false, "Times-Roman", "SVEdTimesRoman"},
      {1, true, true, true, "Times-BoldItalic", "SVEdTimesBoldItalic"},
      {2, true, false, false, "Courier-Bold", "SVEdCourierBold"},
      {7, false, false, true, "Courier", "SVEdCourier"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.base_font);
    // A fresh dictionary for each row, so the entry found below can only come from this row's
    // call.
    cos::Dictionary fonts;
    FontRequest request{.source_name = "F1", .text = "Hi", .paragraph_font = "Arial"};
    request.family = c.family;
    request.bold = c.bold;
    request.italic = c.italic;
    request.font_requested = c.requested;
    const auto font = make_replacement_font(request, fonts);
    ASSERT_TRUE(font) << font.error().fmt();
    // The resource name is "SVEd" plus the base font's name without its hyphen. Family 7 gives
    // Courier just as 2 does, so a number past the listed families is no error.
    EXPECT_EQ(font->resource_name, c.resource);
    // The edit's own choice is not reported back as a stand-in.
    EXPECT_EQ(font->font_name, c.requested ? std::nullopt : std::optional<std::string>(c.base_font));
    const auto* dict = fonts.get(c.resource);
    ASSERT_TRUE(dict && dict->as_dictionary());
    EXPECT_EQ(dict->as_dictionary()->get_name("BaseFont"), c.base_font);
  }
}

// The row "what? why?" keeps the check honest: question marks the user typed must pass, so looking
// for them in the encoded bytes would not do. A tab is accepted too, although it has no WinAnsi
// code of its own.
TEST(RewriteFonts, StandardFontRefusesTextItWouldShowAsQuestionMarks) {
  const struct {
    std::string text;
    std::string message;  // empty: accepted
  } cases[] = {
      {"a ≠ b", "\"a ≠ b\" has characters neither Verdana nor Times-Bold can show"},
      {"\u0645\u0631\u062D\u0628\u0627",
       "\"\u0645\u0631\u062D\u0628\u0627\" has characters neither Verdana nor "
       "Times-Bold can show"},
      {"\u05E9\u05DC\u05D5\u05DD",
       "\"\u05E9\u05DC\u05D5\u05DD\" has characters neither Verdana nor Times-Bold "
       "can show"},
      {"what? why?", ""},
      {"tab\tand €", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    cos::Dictionary fonts = objects::parse_dict("<< /F1 5 0 R >>");
    const cos::Dictionary before = fonts;
    FontRequest request{.source_name = "F1", .text = c.text, .paragraph_font = "Verdana"};
    // Family 1 in bold is Times-Bold, the second font named in the messages; the first, Verdana,
    // is the paragraph's font.
    request.family = 1;
    request.bold = true;
    const auto font = make_replacement_font(request, fonts);
    if (c.message.empty()) {
      ASSERT_TRUE(font) << font.error().fmt();
      EXPECT_TRUE(fonts.contains("SVEdTimesBold"));
    } else {
      ASSERT_FALSE(font);
      EXPECT_EQ(font.error().fmt(), c.message);
      // A refusal must leave no half-made entry behind in the page's fonts.
      EXPECT_EQ(fonts, before);
    }
  }
}

TEST(RewriteFonts, StandardFontIsBoundOnceAndSharedObjectsStayAsTheyWere) {
  // The page's fonts come from a shared dictionary naming a shared font
  // object under the standard font's name.
  cos::Document doc = objects::document({
      {8, "<< /F1 9 0 R /SVEdHelvetica 10 0 R >>"},
      {9, "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >>"},
      {10, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"},
  });
  // Serializes the object as it is at the moment of the call, so calling it again after the edits
  // shows any change made through a reference.
  const auto shared = [&](std::uint32_t n) { return objects::written(*doc.get_object(n, 0)); };
  const std::vector<std::string> before{shared(8), shared(9), shared(10)};

  // A copy of the shared dictionary: entries set in it do not reach object 8, but its references
  // still point at the shared objects 9 and 10.
  cos::Dictionary fonts = *doc.resolve_dictionary(cos::Object::reference(8, 0));
  FontRequest request{.source_name = "F1", .text = "one", .paragraph_font = "Arial"};
  ASSERT_TRUE(make_replacement_font(request, fonts));
  // The second call meets the entry the first one wrote and must settle on the same name rather
  // than add another.
  request.text = "two";
  ASSERT_TRUE(make_replacement_font(request, fonts));

  EXPECT_EQ(fonts.size(), 2u);
  EXPECT_EQ(objects::written(fonts.get("F1")), "9 0 R");
  // The entry was "10 0 R" and is now an inline dictionary: the binding is replaced in the copy,
  // and object 10 is not written to.
  EXPECT_EQ(objects::written(fonts.get("SVEdHelvetica")),
            "<</Type /Font/Subtype /Type1/BaseFont /Helvetica/Encoding /WinAnsiEncoding>>");
  EXPECT_EQ((std::vector<std::string>{shared(8), shared(9), shared(10)}), before);
}

}  // namespace
}  // namespace vexa::edit::text::rewrite
