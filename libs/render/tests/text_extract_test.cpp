#include <gtest/gtest.h>

#include "render/session.hpp"
#include "render/text/capture.hpp"
#include "render/text/page_text.hpp"
#include "render/text/queries.hpp"
#include "testing/pdf_builder.hpp"

namespace vexa::render {
namespace {

using testing::one_page;
using testing::shared;

const std::string kHelvetica = "<< /Font << /F1 5 0 R >> >>";
const std::string kHelveticaObject =
    "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>";

// The page's text as lines joined by line feeds (the text command's form).
std::string page_text(const std::string& pdf, const text::TextExclusions& exclusions = {}) {
  RenderSession session(shared(pdf), {});
  auto text = session.page_text(0, exclusions);
  if (!text) return "error: " + text.error();
  return text::text_of_range(**text, 0, (*text)->glyphs.size());
}

std::string text_page(const std::string& content, const std::string& entries = "/MediaBox [0 0 612 792]") {
  return one_page(content, entries, kHelvetica, {kHelveticaObject});
}

TEST(TextExtraction, ReadsLinesInOrder) {
  EXPECT_EQ(page_text(text_page("BT /F1 12 Tf 72 700 Td (Hello World) Tj 0 -20 Td (Second line) Tj ET")),
            "Hello World\nSecond line");
  // Drawn bottom line first: reading order is still top to bottom.
  EXPECT_EQ(page_text(text_page("BT /F1 12 Tf 72 680 Td (Second line) Tj 0 20 Td (Hello World) Tj ET")),
            "Hello World\nSecond line");
  // A page without text.
  EXPECT_EQ(page_text(text_page("0 0 1 rg 10 10 100 100 re f")), "");
}

TEST(TextExtraction, TextJobsOfTheSession) {
  RenderSession session(shared(text_page("BT /F1 12 Tf 72 700 Td (Hi) Tj ET")), {});
  PageResult result = session.render({.text_only = true});
  ASSERT_FALSE(result.failed()) << *result.error;
  EXPECT_FALSE(result.raster);
  ASSERT_TRUE(result.text);
  ASSERT_EQ(result.text->glyphs.size(), 2u);
  EXPECT_EQ(result.text->glyphs[0].text, "H");
  // Boxes are in view space: y grows downward from the top of the page.
  EXPECT_NEAR(result.text->glyphs[0].x0, 72, 0.5);
  EXPECT_NEAR(result.text->glyphs[0].y1, 792 - 700 + 12 * 0.2, 0.5);
  EXPECT_NEAR(result.text->glyphs[0].y0, 792 - 700 - 12 * 0.8, 0.5);

  result = session.render({.with_text = true});
  EXPECT_TRUE(result.raster);
  EXPECT_TRUE(result.text);
  EXPECT_EQ(session.page_text(3, {}).error(), "page 4 does not exist");
}

// A page showing "ab" at size 10 from (100, 700) in a Type 3 font (object
// 5) of the given FontBBox, FontMatrix and Widths, a's procedure `a_proc`.
std::string type3_page(const std::string& bbox, const std::string& matrix, const std::string& widths,
                       const std::string& a_proc) {
  return one_page(
      "BT /T3 10 Tf 100 700 Td (ab) Tj ET", "/MediaBox [0 0 612 792]", "<< /Font << /T3 5 0 R >> >>",
      {"<< /Type /Font /Subtype /Type3 /FontBBox " + bbox + " /FontMatrix " + matrix +
           " /CharProcs << /a 6 0 R /b 7 0 R >> /Encoding << /Type /Encoding /Differences [97 /a /b] >> "
           "/FirstChar 97 /LastChar 98 /Widths " +
           widths + " >>",
       testing::stream(a_proc), testing::stream("0 0 d0")});
}

// A Type 3 glyph's box spans its advance (from its procedure's d0 or d1
// where Widths give none) from 0.2 em below the baseline to 0.8 em above
// it, and as far as a FontBBox that fits the advances reaches: the boxes
// the redaction measures its glyphs by.
TEST(TextExtraction, Type3GlyphBoxes) {
  struct Case {
    std::string name, bbox, matrix, widths, a_proc;
    // a's box in page space: x1, y0 and y1 (x0 is 100).
    double x1, y0, y1;
  };
  const std::vector<Case> cases = {
      {"usual box", "[0 0 500 700]", "[0.001 0 0 0.001 0 0]", "[500 500]", "0 0 d0", 105, 698, 708},
      {"identity matrix", "[0 -0.3 0.5 0.7]", "[1 0 0 1 0 0]", "[0.5 0.5]", "0 0 d0", 105, 697, 708},
      {"tall glyphs", "[0 0 500 1500]", "[0.001 0 0 0.001 0 0]", "[500 500]", "0 0 d0", 105, 698, 715},
      {"box [0 0 1 -1]", "[0 0 1 -1]", "[0.0120482 0 0 -0.0120482 0 0]", "[41.5 41.5]", "0 0 d0", 105, 698,
       708},
      {"box of two ems for narrow glyphs", "[-1000 -1000 1000 1000]", "[0.001 0 0 0.001 0 0]", "[400 400]",
       "0 0 d0", 104, 698, 708},
      {"no width: the d1 advance", "[0 0 500 700]", "[0.001 0 0 0.001 0 0]", "[0 500]",
       "400 0 0 0 400 700 d1", 104, 698, 708},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RenderSession session(shared(type3_page(c.bbox, c.matrix, c.widths, c.a_proc)), {});
    auto text = session.page_text(0, {});
    ASSERT_TRUE(text) << text.error();
    ASSERT_EQ((*text)->glyphs.size(), 2u);
    const auto& a = (*text)->glyphs[0];
    EXPECT_EQ(a.text, "a");
    EXPECT_NEAR(a.x0, 100, 0.05);
    EXPECT_NEAR(a.x1, c.x1, 0.05);
    // View space: y grows downward from the top of the page.
    EXPECT_NEAR(792 - a.y1, c.y0, 0.05);
    EXPECT_NEAR(792 - a.y0, c.y1, 0.05);
  }
}

TEST(TextExtraction, ActualTextReplacesItsGlyphs) {
  // "fi" written as the single glyph of code 0x01 that has no Unicode
  // mapping, inside an ActualText span; drawn again outside any span.
  const std::string pdf = text_page(
      "BT /F1 12 Tf 72 700 Td (de) Tj /Span << /ActualText (fi) >> BDC <01> Tj EMC (ne) Tj ET "
      "BT /F1 12 Tf 72 650 Td (x) Tj ET");
  EXPECT_EQ(page_text(pdf), "define\nx");

  // The same glyphs drawn again just beside the span, outside it, are the
  // replaced text too, and fall together with the first drawing.
  const std::string repeated = text_page(
      "BT /F1 12 Tf 72 700 Td /Span << /ActualText (\\376\\377\\000X) >> BDC (fi) Tj EMC ET "
      "BT /F1 12 Tf 72.3 700 Td (fi) Tj ET");
  EXPECT_EQ(page_text(repeated), "X");
}

TEST(TextExtraction, LigatureGlyphsReadAsLetters) {
  // Helvetica whose ToUnicode map gives the codes A..D and F the Latin
  // ligatures fi, fl, ff, ffi and st, E the Hebrew presentation form
  // U+FB1D (the same leading UTF-8 bytes), and the other letters
  // themselves.
  const std::string cmap =
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
      "/CMapName /Ligatures def /CMapType 2 def\n"
      "1 begincodespacerange <00> <FF> endcodespacerange\n"
      "6 beginbfchar <41> <FB01> <42> <FB02> <43> <FB00> <44> <FB03> <45> <FB1D> <46> <FB06> endbfchar\n"
      "2 beginbfrange <20> <20> <0020> <61> <7A> <0061> endbfrange\n"
      "endcmap CMapName currentdict /CMap defineresource pop end end";
  const std::string pdf = one_page(
      "BT /F1 12 Tf 72 700 Td (Arst Boor eCect oDce Fop) Tj 0 -20 Td (E) Tj ET", "/MediaBox [0 0 612 792]",
      kHelvetica,
      {"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding /ToUnicode 6 0 R >>",
       testing::stream(cmap)});
  RenderSession session(shared(pdf), {});
  auto text = session.page_text(0, {});
  ASSERT_TRUE(text) << text.error();
  const text::PageText& page = **text;
  EXPECT_EQ(text::text_of_range(page, 0, page.glyphs.size()), "first floor effect office stop\n\uFB1D");
  // Each ligature stays one glyph that holds its letters.
  ASSERT_GE(page.glyphs.size(), 4u);
  EXPECT_EQ(page.glyphs[0].text, "fi");
  EXPECT_EQ(page.glyphs[1].text, "r");

  // "first" is found once, over the glyphs A, r, s, t (Helvetica widths
  // 667, 333, 500 and 278 per 1000 at 12 points), however the query
  // writes the ligature.
  for (const std::string query : {"first", "\uFB01rst"}) {
    const auto found = text::find_in_page(page, query, false, true);
    ASSERT_EQ(found, (std::vector<text::GlyphRange>{{0, 4}})) << query;
    const auto rects = text::line_rects(page, found[0].start, found[0].end);
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_NEAR(rects[0].x0, 72, 0.1);
    EXPECT_NEAR(rects[0].x1, 72 + 1.778 * 12, 0.1);
    EXPECT_NEAR(rects[0].y0, 792 - 700 - 12 * 0.8, 0.1);
    EXPECT_NEAR(rects[0].y1, 792 - 700 + 12 * 0.2, 0.1);
  }
  // A match inside a ligature's letters covers its whole glyph.
  EXPECT_EQ(text::find_in_page(page, "fic", false, false).size(), 1u);

  // A replacement text that writes the ligature reads as its letters too.
  EXPECT_EQ(
      page_text(text_page("BT /F1 12 Tf 72 700 Td (de) Tj /Span << /ActualText <FEFFFB01> >> BDC <01> Tj EMC "
                          "(ne) Tj ET")),
      "define");
}

TEST(TextExtraction, ExclusionsLeaveMarkedContentOut) {
  const std::string content =
      "/P << /MCID 0 >> BDC BT /F1 12 Tf 72 700 Td (Body) Tj ET EMC "
      "/Table << /MCID 1 >> BDC BT /F1 12 Tf 72 680 Td (Cell) Tj ET EMC "
      "/Code BMC BT /F1 12 Tf 72 660 Td (code) Tj ET EMC "
      "/Figure BMC BT /F1 12 Tf 72 640 Td (caption) Tj ET EMC "
      "BT 3 Tr /F1 12 Tf 72 620 Td (hidden) Tj ET";
  const std::string pdf = text_page(content);
  text::TextExclusions none;
  text::TextExclusions tables;
  tables.exclude_tables = true;
  text::TextExclusions code;
  code.exclude_code = true;
  text::TextExclusions images;
  images.exclude_images = true;
  text::TextExclusions mcid;
  mcid.excluded_mcids.insert(0);
  EXPECT_EQ(page_text(pdf, none), "Body\nCell\ncode\ncaption\nhidden");
  EXPECT_EQ(page_text(pdf, tables), "Body\ncode\ncaption\nhidden");
  EXPECT_EQ(page_text(pdf, code), "Body\nCell\ncaption\nhidden");
  EXPECT_EQ(page_text(pdf, images), "Body\nCell\ncode");
  EXPECT_EQ(page_text(pdf, mcid), "Cell\ncode\ncaption\nhidden");
}

TEST(TextExtraction, OffPageGlyphsOnRequestAndInvisibleGlyphsMarked) {
  // Beside the page, below it, outside the crop box, and invisible on it.
  const std::string pdf = text_page(
      "BT /F1 12 Tf 72 700 Td (Shown) Tj ET BT /F1 12 Tf 700 700 Td (Beside) Tj ET "
      "BT /F1 12 Tf 72 -40 Td (Below) Tj ET BT /F1 12 Tf 72 100 Td (Cropped) Tj ET "
      "BT 3 Tr /F1 12 Tf 72 650 Td (XYZ) Tj ET",
      "/MediaBox [0 0 612 792] /CropBox [0 200 612 792]");
  EXPECT_EQ(page_text(pdf), "Shown\nXYZ");
  text::TextExclusions off_page;
  off_page.include_off_page = true;
  const std::string all = page_text(pdf, off_page);
  for (const char* word : {"Shown", "Beside", "Below", "Cropped", "XYZ"})
    EXPECT_NE(all.find(word), std::string::npos) << word << " in " << all;

  RenderSession session(shared(pdf), {});
  auto text = session.page_text(0, off_page);
  ASSERT_TRUE(text) << text.error();
  for (const auto& glyph : (*text)->glyphs) {
    EXPECT_EQ(glyph.invisible, glyph.text == "X" || glyph.text == "Y" || glyph.text == "Z") << glyph.text;
    // Beside the page: past its right edge in view space.
    if (glyph.text == "B" && glyph.y0 < 100) {
      EXPECT_GT(glyph.x0, 612);
    }
  }
}

TEST(TextExtraction, MixedReplacementSpanFailsWithExclusions) {
  const std::string pdf =
      text_page("BT /F1 12 Tf 72 700 Td /Span << /ActualText (ab) >> BDC (a) Tj 3 Tr (b) Tj EMC ET");
  EXPECT_EQ(
      page_text(pdf, {.exclude_images = true}),
      "error: a replacement text span mixes included and excluded content; disable the exclusions to count "
      "this page");
  EXPECT_EQ(page_text(pdf), "ab");
}

TEST(TextExtraction, RotationAndUserUnit) {
  const std::string content = "BT /F1 12 Tf 72 700 Td (Top) Tj 0 -20 Td (Next) Tj ET";
  RenderSession rotated(shared(text_page(content, "/MediaBox [0 0 612 792] /Rotate 90")), {});
  auto text = rotated.page_text(0, {});
  ASSERT_TRUE(text);
  EXPECT_EQ(text::text_of_range(**text, 0, (*text)->glyphs.size()), "Top\nNext");
  // Turned a quarter clockwise for display, the lines run downward, the
  // first one right of the second.
  EXPECT_NEAR((*text)->glyphs[0].direction.y, 1, 1e-4);
  EXPECT_NEAR((*text)->glyphs[0].x0, 700 - 12 * 0.2, 1);
  EXPECT_NEAR((*text)->glyphs[0].y0, 72, 1);

  // A page turned by no whole quarter reads as not turned, the words where
  // they are drawn on the page, as marks placed by a search expect them.
  for (const char* turn : {"45", "135", "90.5"}) {
    RenderSession unturned(shared(text_page(content, std::string("/MediaBox [0 0 612 792] /Rotate ") + turn)),
                           {});
    auto read = unturned.page_text(0, {});
    ASSERT_TRUE(read) << turn;
    EXPECT_NEAR((*read)->glyphs[0].direction.x, 1, 1e-4) << turn;
    EXPECT_NEAR((*read)->glyphs[0].x0, 72, 1) << turn;
    EXPECT_NEAR((*read)->glyphs[0].y0, 792 - 700 - 12 * 0.8, 1.5) << turn;
  }

  // View units are points times the unit, a unit below 1 taken as 1.
  for (const auto& [unit, x] : {std::pair{"2", 144.0}, {"0.5", 72.0}, {"1", 72.0}}) {
    RenderSession session(
        shared(text_page(content, std::string("/MediaBox [0 0 612 792] /UserUnit ") + unit)), {});
    text = session.page_text(0, {});
    ASSERT_TRUE(text) << unit;
    EXPECT_NEAR((*text)->glyphs[0].x0, x, 1) << unit;
  }
}

TEST(TextExtraction, VerticalCjkText) {
  // A Type0 font with a CID font of the Japan1 collection, written
  // vertically (Identity-V); CIDs 843 and 844 are hiragana a and i... in
  // Adobe-Japan1 (U+3042, U+3044).
  const std::string pdf = one_page("BT /F1 20 Tf 300 700 Td <034b034d> Tj ET", "/MediaBox [0 0 612 792]",
                                   "<< /Font << /F1 5 0 R >> >>",
                                   {"<< /Type /Font /Subtype /Type0 /BaseFont /MS-Mincho /Encoding "
                                    "/Identity-V /DescendantFonts [6 0 R] >>",
                                    "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /MS-Mincho "
                                    "/CIDSystemInfo << /Registry (Adobe) /Ordering "
                                    "(Japan1) /Supplement 2 >> /FontDescriptor 7 0 R >>",
                                    "<< /Type /FontDescriptor /FontName /MS-Mincho /Flags 6 /FontBBox [0 "
                                    "-141 1000 859] /ItalicAngle 0 /Ascent "
                                    "859 /Descent -141 /CapHeight 700 /StemV 80 >>"});
  RenderSession session(shared(pdf), {});
  auto text = session.page_text(0, {});
  ASSERT_TRUE(text) << text.error();
  ASSERT_EQ((*text)->glyphs.size(), 2u);
  // Written downward: the second glyph is below the first.
  EXPECT_GT((*text)->glyphs[1].y0, (*text)->glyphs[0].y0);
  EXPECT_NEAR((*text)->glyphs[0].direction.y, 1, 1e-4);
}

TEST(TextExtraction, VerticalFontSetSideBySide) {
  // A vertical font whose glyphs the content places one by one along lines
  // (each shown alone, the next moved right with TD), as some drivers write
  // Latin text with an Identity-V font: the page reads left to right, so
  // the text does too, with its spaces. CIDs 0x22..0x27 are A..F and CID 1
  // the space in Adobe-Japan1.
  const std::string fonts = "<< /Font << /F1 5 0 R >> >>";
  const std::vector<std::string> objects = {
      "<< /Type /Font /Subtype /Type0 /BaseFont /MS-Mincho /Encoding /Identity-V /DescendantFonts [6 0 R] >>",
      "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /MS-Mincho /CIDSystemInfo << /Registry (Adobe) "
      "/Ordering (Japan1) /Supplement 2 >> /FontDescriptor 7 0 R >>",
      "<< /Type /FontDescriptor /FontName /MS-Mincho /Flags 6 /FontBBox [0 -141 1000 859] /ItalicAngle 0 "
      "/Ascent 859 /Descent -141 /CapHeight 700 /StemV 80 >>"};
  const std::string content =
      "BT /F1 1 Tf 20 0 0 20 100 700 Tm <0022> Tj 0.6 0 TD <0023> Tj 0.6 0 TD <0001> Tj 0.6 0 TD <0024> Tj "
      "0.6 0 TD <0025> Tj 20 0 0 20 100 670 Tm <0026> Tj 0.6 0 TD <0027> Tj ET";
  RenderSession session(shared(one_page(content, "/MediaBox [0 0 612 792]", fonts, objects)), {});
  auto text = session.page_text(0, {});
  ASSERT_TRUE(text) << text.error();
  const auto& page = **text;
  // The space is drawn too.
  ASSERT_EQ(page.glyphs.size(), 7u);
  EXPECT_EQ(text::text_of_range(page, 0, page.glyphs.size()), "AB CD\nEF");
  for (std::size_t i = 0; i < page.glyphs.size(); ++i) {
    const auto& glyph = page.glyphs[i];
    EXPECT_NEAR(glyph.direction.x, 1, 1e-4) << i;
    // A cell ends where the next glyph of its line begins, as with a
    // horizontal advance, instead of reaching an em across it.
    if (i + 1 < page.glyphs.size() && page.line_ids[i + 1] == page.line_ids[i]) {
      EXPECT_NEAR(glyph.x1, page.glyphs[i + 1].x0, 0.01) << i;
      EXPECT_NEAR(glyph.y0, page.glyphs[i + 1].y0, 0.01) << i;
    }
  }
  EXPECT_NE(page.line_ids[0], page.line_ids[6]);

  // Glyphs stacked down a column stay vertical text, and so does one
  // glyph set alone.
  const std::string column =
      "BT /F1 1 Tf 20 0 0 20 100 700 Tm <0022> Tj <0023> Tj ET BT /F1 1 Tf 20 0 0 20 300 700 Tm "
      "<0024> Tj ET";
  RenderSession stacked(shared(one_page(column, "/MediaBox [0 0 612 792]", fonts, objects)), {});
  text = stacked.page_text(0, {});
  ASSERT_TRUE(text) << text.error();
  ASSERT_EQ((*text)->glyphs.size(), 3u);
  for (const auto& glyph : (*text)->glyphs) EXPECT_NEAR(glyph.direction.y, 1, 1e-4) << glyph.text;
}

}  // namespace
}  // namespace vexa::render

namespace vexa::render {
namespace {

TEST(TextExtraction, EmbeddedCMapWritingMode) {
  // The Japan1 font of VerticalCjkText with an embedded identity CMap: the
  // writing mode its program states (/WMode in the program) and the one
  // its dictionary states. Either saying 1 makes the text vertical, as the
  // font model reads it.
  struct Case {
    const char* name;
    int program_wmode;
    const char* dictionary;  // the CMap dictionary's /WMode entry, if any
    bool vertical;
  };
  const Case cases[] = {
      {"program 1, dictionary 0", 1, "/WMode 0", true},
      {"program 1, no dictionary entry", 1, "", true},
      {"program 0, dictionary 1", 0, "/WMode 1", true},
      {"program 0, dictionary 0", 0, "/WMode 0", false},
  };
  for (const auto& c : cases) {
    const std::string program = fmt::format(
        "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CIDSystemInfo << /Registry (Adobe) "
        "/Ordering (Japan1) /Supplement 2 >> def /CMapName /Test-{0} def /CMapType 1 def /WMode {0} def\n"
        "1 begincodespacerange <0000> <FFFF> endcodespacerange\n"
        "1 begincidrange <0000> <FFFF> 0 endcidrange\n"
        "endcmap CMapName currentdict /CMap defineresource pop end end",
        c.program_wmode);
    const std::string pdf = one_page(
        "BT /F1 20 Tf 300 700 Td <034b034d034b> Tj ET", "/MediaBox [0 0 612 792]",
        "<< /Font << /F1 5 0 R >> >>",
        {"<< /Type /Font /Subtype /Type0 /BaseFont /MS-Mincho /Encoding 8 0 R /DescendantFonts [6 0 R] >>",
         "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /MS-Mincho /CIDSystemInfo << /Registry (Adobe) "
         "/Ordering (Japan1) /Supplement 2 >> /FontDescriptor 7 0 R >>",
         "<< /Type /FontDescriptor /FontName /MS-Mincho /Flags 6 /FontBBox [0 -141 1000 859] /ItalicAngle 0 "
         "/Ascent 859 /Descent -141 /CapHeight 700 /StemV 80 >>",
         testing::stream(program, fmt::format("/Type /CMap /CMapName /Test {} ", c.dictionary))});
    RenderSession session(shared(pdf), {});
    auto text = session.page_text(0, {});
    ASSERT_TRUE(text) << c.name << ": " << text.error();
    const auto& page = **text;
    ASSERT_EQ(page.glyphs.size(), 3u) << c.name;
    if (c.vertical) {
      // Written downward from the origin, one glyph an em below the other,
      // in one line.
      EXPECT_NEAR(page.glyphs[1].y0 - page.glyphs[0].y0, 20, 0.5) << c.name;
      EXPECT_NEAR(page.glyphs[2].y0 - page.glyphs[1].y0, 20, 0.5) << c.name;
      EXPECT_NEAR(page.glyphs[0].x0, page.glyphs[1].x0, 0.5) << c.name;
      EXPECT_NEAR(page.glyphs[0].direction.y, 1, 1e-4) << c.name;
    } else {
      EXPECT_GT(page.glyphs[1].x0, page.glyphs[0].x0 + 10) << c.name;
      EXPECT_NEAR(page.glyphs[0].y0, page.glyphs[1].y0, 0.5) << c.name;
      EXPECT_NEAR(page.glyphs[0].direction.x, 1, 1e-4) << c.name;
    }
    ASSERT_EQ(page.line_ids.size(), 3u) << c.name;
    EXPECT_EQ(page.line_ids[0], page.line_ids[2]) << c.name;
  }
}

}  // namespace
}  // namespace vexa::render

namespace vexa::render {
namespace {

// A page tree of `kids` (each a page object showing its own word), under a
// root whose /Count says `count`; objects 8 and 9 are pages no tree holds.
std::string tree_with_count(const std::string& kids, const std::string& count) {
  const std::string page =
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Resources << /Font << /F1 3 0 R >> >> /Contents "
      "{} 0 R >>";
  auto shows = [](const char* word) {
    return testing::stream(fmt::format("BT /F1 12 Tf 10 50 Td ({}) Tj ET", word));
  };
  return testing::make_pdf({"<< /Type /Catalog /Pages 2 0 R >>",
                            fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", kids, count),
                            kHelveticaObject, fmt::format(fmt::runtime(page), 5), shows("Alpha"),
                            fmt::format(fmt::runtime(page), 7), shows("Beta"),
                            fmt::format(fmt::runtime(page), 10), fmt::format(fmt::runtime(page), 11),
                            shows("Ghost"), shows("Other")});
}

// Reading a document page after page, as a walk over its pages does: a root
// /Count above the pages the tree holds names pages that do not exist, and
// no page past the tree's reads as another page (an orphan page object, or
// a page of the tree again). Every document of the list is walked in turn
// in one process, so that what a walk over an earlier one left behind
// cannot show up in a later one.
TEST(TextExtraction, AWalkOverPagesReadsOnlyThePagesTheTreeHolds) {
  const struct {
    const char* what;
    std::string pdf;
    std::vector<std::string> texts;
  } cases[] = {
      {"a sound tree", tree_with_count("4 0 R 6 0 R 8 0 R", "3"), {"Alpha", "Beta", "Ghost"}},
      {"a count above the pages", tree_with_count("4 0 R 6 0 R", "10"), {"Alpha", "Beta"}},
      {"a count below the pages", tree_with_count("4 0 R 6 0 R 8 0 R 9 0 R", "2"), {"Alpha", "Beta"}},
      {"a page listed twice", tree_with_count("4 0 R 6 0 R 4 0 R", "3"), {"Alpha", "Beta", "Alpha"}},
  };
  for (int round = 0; round < 40; ++round) {
    for (const auto& c : cases) {
      RenderSession session(shared(c.pdf), {});
      const std::size_t count = std::min<std::size_t>(session.page_count(), 12);
      for (std::size_t page = 0; page < count; ++page) {
        auto text = session.page_text(page, {});
        if (page < c.texts.size()) {
          ASSERT_TRUE(text) << c.what << " page " << page + 1 << ": " << text.error();
          EXPECT_EQ(text::text_of_range(**text, 0, (*text)->glyphs.size()), c.texts[page])
              << c.what << " page " << page + 1;
        } else {
          EXPECT_FALSE(text) << c.what << " page " << page + 1 << " read as "
                             << text::text_of_range(**text, 0, (*text)->glyphs.size());
        }
      }
      if (::testing::Test::HasFailure()) return;
    }
  }
}

}  // namespace
}  // namespace vexa::render
