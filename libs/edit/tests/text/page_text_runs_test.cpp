// Merging shown text into page runs: word halves, gaps between shows and
// text objects, stream boundaries, invisible text, blank runs, colours and
// the font-name test; and a cross-check of a page's words against pdftotext.
#include "edit/text/page_text_runs.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "edit/text/text_grouping.hpp"
#include "testing/object_fixture.hpp"
#include "testing/pdf_builder.hpp"

namespace vexa::edit {
namespace {

constexpr const char* kFonts =
    "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >> "
    "/F2 << /Type /Font /Subtype /Type1 /BaseFont /Times-Roman /Encoding /WinAnsiEncoding >> >> >>";

std::vector<PageTextRun> runs_of(const std::string& content, const std::string& resources = kFonts) {
  const auto doc = testing::objects::open(testing::one_page(content, "/MediaBox [0 0 612 792]", resources));
  auto runs = page_text_runs(doc, 0);
  EXPECT_TRUE(runs.has_value()) << (runs ? "" : runs.error().fmt());
  return runs ? *runs : std::vector<PageTextRun>{};
}

std::vector<std::string> texts(const std::vector<PageTextRun>& runs) {
  std::vector<std::string> out;
  for (const auto& r : runs) out.push_back(r.text);
  return out;
}

TEST(PageTextRuns, HalvesOfAWordJoin) {
  // "Hel" in Helvetica at 10 points is 15 units wide.
  const auto joined = runs_of("BT /F1 10 Tf 1 0 0 1 100 100 Tm (Hel) Tj 1 0 0 1 115 100 Tm (lo) Tj ET");
  ASSERT_EQ(joined.size(), 1u);
  EXPECT_EQ(joined[0].text, "Hello");
  ASSERT_EQ(joined[0].pieces.size(), 2u);
  EXPECT_FALSE(joined[0].pieces[1].space_before);
  EXPECT_EQ(joined[0].pieces[1].boxes_end, 2u);
  EXPECT_EQ(joined[0].operations, (std::vector<std::uint64_t>{3, 5}));
  EXPECT_EQ(joined[0].font_resource, "F1");
  EXPECT_EQ(joined[0].text_object_operation, 0u);

  const auto spaced = runs_of("BT /F1 10 Tf 1 0 0 1 100 100 Tm (Hel) Tj 1 0 0 1 120 100 Tm (lo) Tj ET");
  ASSERT_EQ(spaced.size(), 1u);
  EXPECT_EQ(spaced[0].text, "Hel lo");
  ASSERT_EQ(spaced[0].pieces.size(), 2u);
  EXPECT_TRUE(spaced[0].pieces[1].space_before);
  EXPECT_NEAR(spaced[0].bbox[0], 100, 1e-9);
  EXPECT_NEAR(spaced[0].bbox[2], 127.78, 1e-9);  // "lo" is 7.78 wide
}

TEST(PageTextRuns, GapsDecideMerging) {
  struct Case {
    const char* name;
    const char* between;  // what stands between the two shows
    double gap;           // in units of the 10-point size
    std::size_t runs;
  };
  const Case cases[] = {
      {"one text object, 2 sizes", "", 2.0, 1},
      {"one text object, 3.5 sizes", "", 3.5, 2},
      {"two text objects, 1.4 sizes", "ET BT", 1.4, 1},
      {"two text objects, 2 sizes", "ET BT", 2.0, 2},
      {"another font", "/F2 10 Tf", 0.0, 2},
      {"another size", "/F1 12 Tf", 0.0, 2},
      {"another colour", "1 0 0 rg", 0.0, 2},
      {"another line", "", -100, 2},
      {"invisible, 0.5 sizes", "3 Tr", 0.5, 1},
      {"invisible, 0.7 sizes", "3 Tr", 0.7, 2},
      {"visible, 0.7 sizes", "", 0.7, 1},
      {"a marked block", "/P BMC", 0.0, 2},
      {"the same colour set again", "ET 0 g BT /F1 10 Tf", 0.5, 1},
      {"another colour set", "ET 0.5 g BT /F1 10 Tf", 0.5, 2},
  };
  for (const Case& c : cases) {
    // "Hel" ends at x = 115.
    const double x = c.gap == -100 ? 115 : 115 + c.gap * 10;
    const double y = c.gap == -100 ? 80 : 100;
    const std::string content =
        fmt::format("0 g BT /F1 10 Tf {0} 1 0 0 1 100 100 Tm (Hel) Tj {1} {0} 1 0 0 1 {2} {3} Tm (lo) Tj ET",
                    std::string_view(c.between).starts_with("3 Tr") ? "3 Tr" : "", c.between, x, y);
    EXPECT_EQ(runs_of(content).size(), c.runs) << c.name;
  }
}

TEST(PageTextRuns, BoxHoldsTheGlyphsDrawnBeforeThePenStart) {
  // The pen goes back 80 points, on by two blanks of 2.78 and over the
  // word; the box holds the word, not only the pen's start and end.
  const auto runs = runs_of("BT /F1 10 Tf 1 0 0 1 200 150 Tm [ 8000 (  Sprouts) ] TJ ET");
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_NEAR(runs.front().bbox[0], 200 - 80 + 2 * 2.78, 0.01);
  EXPECT_NEAR(runs.front().bbox[2], 200, 0.01);
}

// A show's moves before its first glyph and after its last one are no gap
// between glyphs: a TJ that ends by moving back (as some writers end every
// line's show) stands the next show no further off, and one that begins by
// moving on does. The texts of a line read so in a page run, and across
// runs of other fonts in a paragraph.
TEST(PageTextRuns, MovesAroundTheGlyphsAreNoGap) {
  const struct {
    const char* name;
    const char* first;   // at x 100; "Hel" in Helvetica at 10 points is 15 wide
    const char* second;  // its text object's font, place and show
    const char* text;
  } cases[] = {
      {"a move back after the glyphs", "[(Hel) 500] TJ", "/F1 10 Tf 1 0 0 1 115 100 Tm (lo) Tj", "Hello"},
      {"a move on before the glyphs", "(Hel) Tj", "/F1 10 Tf 1 0 0 1 110 100 Tm [-1000 (lo)] TJ", "Hel lo"},
      // "m21" is 19.45 wide.
      {"a move back, then another font", "[(m21) 590] TJ", "/F2 10 Tf 1 0 0 1 119.5 100 Tm (,) Tj", "m21,"},
      {"a move on, then another font", "(m21) Tj", "/F2 10 Tf 1 0 0 1 119.45 100 Tm [-300 (,)] TJ", "m21 ,"},
  };
  for (const auto& c : cases) {
    const auto runs =
        runs_of(fmt::format("BT /F1 10 Tf 1 0 0 1 100 100 Tm {} ET BT {} ET", c.first, c.second));
    const auto regions = text_regions::grouping::group_runs(std::span<const PageTextRun>(runs), true);
    ASSERT_EQ(regions.size(), 1u) << c.name;
    EXPECT_EQ(regions[0].text, c.text) << c.name;
  }
}

// The stretches of a line that a writer sets in text objects of their own,
// each placed by a cm and justified by a character spacing of its own, make
// one run; a cm that scales, or a spacing that is not the same, keeps them
// apart.
TEST(PageTextRuns, TextObjectsPlacedByTheirOwnCmJoin) {
  const struct {
    const char* name;
    const char* second;  // the cm and character spacing of "lo"
    std::size_t runs;
  } cases[] = {
      // "Hel" at 10 points with 0.05 of character spacing is 15.15 wide.
      {"placed by a cm, spacing rounded apart", "1 0 0 1 115.15 100 cm BT /F1 10 Tf 0.07 Tc", 1},
      {"placed by a cm that scales", "2 0 0 2 115.15 100 cm BT /F1 5 Tf 0.035 Tc", 2},
      {"a letter spacing of its own", "1 0 0 1 115.15 100 cm BT /F1 10 Tf 0.15 Tc", 2},
  };
  for (const auto& c : cases) {
    const auto runs = runs_of(fmt::format(
        "q 1 0 0 1 100 100 cm BT /F1 10 Tf 0.05 Tc (Hel) Tj ET Q q {} (lo) Tj ET Q", c.second));
    ASSERT_EQ(runs.size(), c.runs) << c.name;
    if (c.runs == 1) EXPECT_EQ(runs[0].text, "Hello") << c.name;
  }
}

// A one-page document whose page content is the two streams.
cos::Document two_stream_page(const std::string& first, const std::string& second) {
  return testing::objects::open(testing::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      fmt::format(
          "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources {} /Contents [4 0 R 5 0 R] >>",
          kFonts),
      testing::stream(first),
      testing::stream(second),
  }));
}

TEST(PageTextRuns, StreamsNeverMerge) {
  const auto doc =
      two_stream_page("BT /F1 10 Tf 100 100 Td (Hel) Tj ET", "BT /F1 10 Tf 115 100 Td (lo) Tj ET");
  auto runs = page_text_runs(doc, 0);
  ASSERT_TRUE(runs);
  ASSERT_EQ(runs->size(), 2u);
  EXPECT_EQ((*runs)[0].stream, 0u);
  EXPECT_EQ((*runs)[1].stream, 1u);

  auto missing = page_text_runs(doc, 1);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().fmt(), "page 2 does not exist");
}

// A writer may cut one text object across streams, even between a show's
// operands and its operator: the line's shows still make one run.
TEST(PageTextRuns, TextObjectCutAcrossStreamsStaysOneRun) {
  const auto doc = two_stream_page("BT /F1 10 Tf 100 100 Td [(onl)]", "TJ 13.34 0 Td [(y so)] TJ ET");
  auto runs = page_text_runs(doc, 0);
  ASSERT_TRUE(runs);
  ASSERT_EQ(runs->size(), 1u);
  EXPECT_EQ((*runs)[0].text, "only so");
  EXPECT_EQ((*runs)[0].stream, 0u);
}

// A one-page document whose page content is the given streams.
cos::Document streams_page(const std::vector<std::string>& contents) {
  std::string refs;
  for (std::size_t i = 0; i < contents.size(); ++i) refs += fmt::format("{} 0 R ", 4 + i);
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources {} /Contents [{}] >>", kFonts,
                  refs),
  };
  for (const auto& c : contents) objects.push_back(testing::stream(c));
  return testing::objects::open(testing::make_pdf(objects));
}

// A drawing's title block: every glyph its own text object placed by an
// oblique Tm, the words in two slightly different horizontal scales, the
// content cut into streams inside text objects ("|" marks the cuts).
std::vector<std::string> title_block_streams(std::string_view glyphs) {
  std::vector<std::string> out(1);
  for (const char c : glyphs) {
    if (c == '|') {
      out.emplace_back();
    } else {
      out.back() += c;
    }
  }
  return out;
}

// "List" at 10 wide, "Date" at 10.12 (Helvetica widths), slanted by 0.36.
std::string title_glyph(char c, double x, bool wide, std::string_view cut = "") {
  const double a = wide ? 10.12 : 10;
  const std::string begin = fmt::format("BT /F1 1 Tf {} 0 {} 10 {} 700 Tm ", a, 0.36 * a, x);
  const std::string show = fmt::format("({}) Tj ", c);
  if (cut == "before show") return begin + "|" + show + "ET ";
  if (cut == "before end") return begin + show + "|ET ";
  if (cut == "between") return begin + show + "ET |";
  return begin + show + "ET ";
}

std::string title_block(std::string_view list_cut, std::string_view date_cut) {
  return title_glyph('L', 100, false) + title_glyph('i', 105.56, false, list_cut) +
         title_glyph('s', 107.78, false) + title_glyph('t', 112.78, false) + title_glyph('D', 125, true) +
         title_glyph('a', 132.3066, true, date_cut) + title_glyph('t', 137.9333, true) +
         title_glyph('e', 140.7467, true);
}

TEST(PageTextRuns, GlyphObjectsCutAcrossStreamsKeepTheirWords) {
  struct Case {
    const char* cut;
    std::vector<std::string> runs;
  };
  const std::vector<Case> cases = {
      {"before show", {"List", "Date"}},
      {"before end", {"List", "Date"}},
      // The next text object begins in a stream of its own: drawn over the
      // page, it is not read into the word.
      {"between", {"Li", "st", "Da", "te"}},
  };
  for (const auto& c : cases) {
    const auto doc = streams_page(title_block_streams(title_block(c.cut, c.cut)));
    auto runs = page_text_runs(doc, 0);
    ASSERT_TRUE(runs) << c.cut;
    EXPECT_EQ(texts(*runs), c.runs) << c.cut;
  }

  // The listing of lines reads the words whole, as the page's reading does.
  const auto doc = streams_page(title_block_streams(title_block("before show", "before end")));
  auto runs = page_text_runs(doc, 0);
  ASSERT_TRUE(runs);
  std::vector<std::string> words;
  for (const auto& region : text_regions::grouping::group_runs(std::span<const PageTextRun>(*runs), false)) {
    std::istringstream in(region.text);
    for (std::string w; in >> w;) words.push_back(w);
  }
  EXPECT_EQ(words, (std::vector<std::string>{"List", "Date"}));
}

TEST(PageTextRuns, BlankRunsLeaveTheList) {
  const auto runs = runs_of(
      "BT /F1 10 Tf 100 100 Td (Hello) Tj ET BT /F1 10 Tf 100 300 Td (   ) Tj ET "
      "BT /F1 10 Tf 100 500 Td (World) Tj ET");
  EXPECT_EQ(texts(runs), (std::vector<std::string>{"Hello", "World"}));
}

TEST(PageTextRuns, PageWithoutResourcesStillReads) {
  const auto doc = testing::objects::open(testing::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>",
      testing::stream("BT /F1 10 Tf 100 100 Td (Plain) Tj ET"),
  }));
  auto runs = page_text_runs(doc, 0);
  ASSERT_TRUE(runs);
  ASSERT_EQ(runs->size(), 1u);
  EXPECT_EQ((*runs)[0].text, "Plain");
  EXPECT_EQ((*runs)[0].base_font, "Helvetica");
}

TEST(PageTextRuns, SingleCodeRightToLeftActualText) {
  // One code each, the ActualText in reading order.
  const auto runs = runs_of(
      "BT /F1 10 Tf 100 100 Td /Span << /ActualText <FEFF05D005D1> >> BDC (x) Tj EMC ET "
      "BT /F1 10 Tf 100 300 Td /Span << /ActualText <FEFF05D000200031> >> BDC (x) Tj EMC ET");
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].text, "\u05d0\u05d1");
  EXPECT_FALSE(runs[0].rtl_actual_text);
  EXPECT_TRUE(runs[0].from_actual_text);
  EXPECT_EQ(runs[1].text, "\u05d0 1");
  EXPECT_TRUE(runs[1].rtl_actual_text);
  EXPECT_EQ(runs[1].operations, (std::vector<std::uint64_t>{11, 10, 12}));
}

TEST(PageTextRuns, ActualTextOnlyWithProperties) {
  const std::string pdf = testing::one_page("BT /F1 10 Tf 100 100 Td /Span /Lig BDC (f) Tj (i) Tj EMC ET",
                                            "/MediaBox [0 0 612 792]",
                                            "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont "
                                            "/Helvetica >> >> /Properties << /Lig 5 0 R >> >>",
                                            {"<< /ActualText (Fi) >>"});
  const auto doc = testing::objects::open(pdf);
  auto runs = page_text_runs(doc, 0);
  ASSERT_TRUE(runs);
  ASSERT_EQ(runs->size(), 1u);
  EXPECT_EQ((*runs)[0].text, "Fi");
  EXPECT_TRUE((*runs)[0].from_actual_text);

  // The annotation audit reads pages without properties: the shown text.
  auto entry = page_entry(doc, 0);
  ASSERT_TRUE(entry);
  auto plain = read_page_items(doc, *entry, false);
  ASSERT_TRUE(plain);
  ASSERT_EQ(plain->size(), 1u);
  EXPECT_EQ((*plain)[0].text, "fi");
  EXPECT_FALSE((*plain)[0].from_actual_text);
}

TEST(PageTextRuns, RunsKeepTheirLook) {
  const auto runs = runs_of(
      "q 2 0 0 2 0 0 cm BT /F1 10 Tf 0 0 1 rg 1 Tc 50 50 Td (Blue) Tj ET Q "
      "BT /F1 10 Tf 2 Tr 100 300 Td (Outline) Tj ET BT /F1 10 Tf 7 Tr 100 400 Td (Clip) Tj ET");
  ASSERT_EQ(runs.size(), 3u);
  const PageTextRun& blue = runs[0];
  EXPECT_EQ(blue.color, (std::array<double, 3>{0, 0, 1}));
  EXPECT_DOUBLE_EQ(blue.size, 20);
  EXPECT_DOUBLE_EQ(blue.y_scale, 2);
  EXPECT_DOUBLE_EQ(blue.ctm[0], 2);
  EXPECT_EQ(blue.state.font, std::optional<std::string>("F1"));
  EXPECT_DOUBLE_EQ(blue.state.char_spacing, 1);
  EXPECT_DOUBLE_EQ(blue.text_object_state.char_spacing, 0);
  EXPECT_NEAR(blue.origin.x, 100, 1e-9);
  EXPECT_FALSE(blue.clips);
  EXPECT_EQ(runs[1].state.render_mode, 2);
  EXPECT_FALSE(runs[1].clips);
  EXPECT_TRUE(runs[2].clips);
}

TEST(PageTextRuns, VerticalShowsDownOneColumnMerge) {
  const std::string cmap =
      "begincmap 1 begincodespacerange <0000> <FFFF> endcodespacerange "
      "1 beginbfrange <0001> <0003> <0041> endbfrange endcmap";
  const std::string resources =
      "<< /Font << /V << /Type /Font /Subtype /Type0 /BaseFont /Mincho /Encoding /Identity-V /ToUnicode 5 0 "
      "R "
      "/DescendantFonts [<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Mincho /CIDSystemInfo << /Registry "
      "(Adobe) /Ordering (Identity) /Supplement 0 >> /DW 1000 >>] >> >> >>";
  const std::string content =
      "BT /V 10 Tf 1 0 0 1 300 700 Tm <00010002> Tj 1 0 0 1 300 680 Tm <0003> Tj "
      "1 0 0 1 300 500 Tm <0001> Tj 1 0 0 1 200 700 Tm <0002> Tj ET";
  const auto doc = testing::objects::open(
      testing::one_page(content, "/MediaBox [0 0 612 792]", resources, {testing::stream(cmap)}));
  auto runs = page_text_runs(doc, 0);
  ASSERT_TRUE(runs);
  EXPECT_EQ(texts(*runs), (std::vector<std::string>{"ABC", "A", "B"}));
  ASSERT_FALSE(runs->empty());
  EXPECT_NEAR((*runs)[0].bbox[1], 670, 1e-9);
  EXPECT_NEAR((*runs)[0].bbox[3], 700, 1e-9);

  // Glyphs of a vertical font set side by side along a row, one show each,
  // touch: no blank between them where a row is read of them.
  const auto row = testing::objects::open(testing::one_page(
      "BT /V 10 Tf 1 0 0 1 100 600 Tm <0001> Tj 1 0 0 1 110 600 Tm <0002> Tj ET", "/MediaBox [0 0 612 792]",
      resources, {testing::stream(cmap)}));
  auto letters = page_text_runs(row, 0);
  ASSERT_TRUE(letters);
  const auto regions = text_regions::grouping::group_runs(std::span<const PageTextRun>(*letters), false);
  ASSERT_EQ(regions.size(), 1u);
  EXPECT_EQ(regions[0].text, "AB");
}

// Right-to-left text: glyphs that spell it letter by letter in painted
// (display) order are turned into reading order, while a font that maps one
// glyph to a whole word has already written it in reading order.
TEST(PageTextRuns, RightToLeftReadingOrder) {
  // Codes 1..3: the Hebrew letters alef, bet, gimel; code 4: the word
  // alef bet gimel followed by a blank; code 5: lam-alef (two letters).
  const std::string cmap =
      "begincmap 1 begincodespacerange <0000> <FFFF> endcodespacerange "
      "5 beginbfchar <0001> <05D0> <0002> <05D1> <0003> <05D2> <0004> <05D005D105D20020> "
      "<0005> <06440627> endbfchar endcmap";
  const std::string resources =
      "<< /Font << /H << /Type /Font /Subtype /Type0 /BaseFont /Hebrew /Encoding /Identity-H /ToUnicode 5 0 "
      "R /DescendantFonts [<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Hebrew /CIDSystemInfo << "
      "/Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /DW 500 >>] >> >> >>";
  struct Case {
    const char* name;
    const char* codes;
    const char* text;
  };
  const Case cases[] = {
      {"letters painted right to left", "<000300020001>", "\u05D0\u05D1\u05D2"},
      {"one glyph for the whole word", "<0004>", "\u05D0\u05D1\u05D2 "},
      {"a word glyph beside single letters", "<00040001>", "\u05D0 \u05D2\u05D1\u05D0"},
      {"a two-letter ligature among letters", "<000500020001>", "\u05D0\u05D1\u0627\u0644"},
  };
  for (const Case& c : cases) {
    const std::string content = std::string("BT /H 10 Tf 100 700 Td ") + c.codes + " Tj ET";
    const auto doc = testing::objects::open(
        testing::one_page(content, "/MediaBox [0 0 612 792]", resources, {testing::stream(cmap)}));
    auto runs = page_text_runs(doc, 0);
    ASSERT_TRUE(runs) << c.name;
    ASSERT_EQ(runs->size(), 1u) << c.name;
    EXPECT_EQ((*runs)[0].text, c.text) << c.name;
  }
}

TEST(PageTextRuns, FillColourAsRgb) {
  struct Case {
    const char* ops;
    std::array<double, 3> rgb;
  };
  const Case cases[] = {
      {"", {0, 0, 0}},
      {"0.5 g", {0.5, 0.5, 0.5}},
      {"2 g", {1, 1, 1}},
      {"1 0.5 -1 rg", {1, 0.5, 0}},
      {"0 0 0 0.5 k", {0.5, 0.5, 0.5}},
      {"1 0 0 0 k", {0, 1, 1}},
      {"/CS0 cs 0.25 scn", {0.25, 0.25, 0.25}},
      {"/CS0 cs 0 1 0 sc", {0, 1, 0}},
      {"/CS0 cs 0 0 0 1 scn", {0, 0, 0}},
      {"/CS0 cs 0.1 0.2 scn", {0, 0, 0}},
      {"/Pattern cs", {0, 0, 0}},
  };
  for (const Case& c : cases) {
    std::vector<content::Operation> ops = content::parse(cos::as_bytes(c.ops)).operations;
    const auto rgb = fill_rgb(ops);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(rgb[i], c.rgb[i], 1e-12) << c.ops;
  }
}

TEST(PageTextRuns, SameFontName) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  const Case cases[] = {
      {"ABCDEF+Mincho", "GHIJKL+Mincho", true},
      {"ABCDEF+Mincho", "Mincho", true},
      {"Mincho", "Gothic", false},
      {"abcdef+Mincho", "Mincho", false},
      {"ABCDEF+", "ABCDEF+", false},
      {"", "", false},
      {"ABCDE+Mincho", "Mincho", false},
  };
  for (const Case& c : cases) EXPECT_EQ(same_font_name(c.a, c.b), c.same) << c.a << " / " << c.b;
}

// Runs of a page's content with the forms it draws; objects from 10 on are
// the given forms (streams with their dictionary entries).
struct FormCase {
  std::vector<std::string> texts;
  bool skipped = false;
};

FormCase form_walk(const std::string& content, const std::vector<std::pair<std::string, std::string>>& forms,
                   const std::string& xobjects) {
  std::vector<testing::objects::Obj> objects = {
      {1, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"}};
  auto doc = testing::objects::document(objects);
  for (std::size_t i = 0; i < forms.size(); ++i) {
    const auto& [entries, data] = forms[i];
    doc.set_object(static_cast<std::uint32_t>(10 + i), 0,
                   cos::Object::stream(cos::Stream::create(testing::objects::parse_dict(entries),
                                                           cos::Bytes(data.begin(), data.end()))));
  }
  doc.set_object(9, 0, testing::objects::parse("<< /Type /XObject /Subtype /Image /Width 1 /Height 1 >>"));
  const auto resources =
      testing::objects::parse_dict(fmt::format("<< /Font << /F1 1 0 R >> /XObject << {} >> >>", xobjects));
  const auto parsed = content::parse(cos::as_bytes(content));
  FormWalk walk{doc};
  walk.next_stream = 1;
  auto state = text::interp::InterpreterState::new_state();
  auto done = form_aware_runs(walk, resources, parsed.operations, state, [](std::uint64_t) { return 0; });
  EXPECT_TRUE(done.has_value());
  FormCase out;
  out.texts = texts(walk.runs);
  out.skipped = walk.budget.skipped;
  return out;
}

TEST(FormTextRuns, FormTextLandsWhereTheFormIsDrawn) {
  const std::string form_entries =
      "/Type /XObject /Subtype /Form /BBox [0 0 600 800] /Resources << /Font << /F1 1 0 R >> >>";
  const auto three = form_walk(
      "BT /F1 10 Tf 100 100 Td (first) Tj ET /Fm Do /Im Do BT /F1 10 Tf 160 100 Td (third) Tj ET",
      {{"<< " + form_entries + " /Matrix [1 0 0 1 30 0] >>", "BT /F1 10 Tf 100 100 Td (second) Tj ET"}},
      "/Fm 10 0 R /Im 9 0 R");
  EXPECT_EQ(three.texts, (std::vector<std::string>{"first", "second", "third"}));

  // A form that draws itself is walked once on that path.
  const auto self = form_walk("/Fm Do /Fm Do",
                              {{"<< " + form_entries + " /XObject << /Fm 10 0 R >> >>",
                                "BT /F1 10 Tf 100 100 Td (again) Tj ET /Fm Do"}},
                              "/Fm 10 0 R");
  EXPECT_EQ(self.texts, (std::vector<std::string>{"again", "again"}));
  EXPECT_FALSE(self.skipped);
}

TEST(FormTextRuns, BlankTextMergesOnlyOnTheLine) {
  // The form has no resources of its own and uses the page's font; the blank
  // follows the word on its line, or stands on a line far below.
  const std::string form = "<< /Type /XObject /Subtype /Form /BBox [0 0 600 800] >>";
  const auto near =
      form_walk("/Fm Do", {{form, "BT /F1 10 Tf 100 100 Td (word) Tj ( ) Tj ET"}}, "/Fm 10 0 R");
  EXPECT_EQ(near.texts, (std::vector<std::string>{"word "}));
  const auto far = form_walk(
      "/Fm Do", {{form, "BT /F1 10 Tf 100 100 Td (word) Tj 1 0 0 1 100 300 Tm ( ) Tj ET"}}, "/Fm 10 0 R");
  EXPECT_EQ(far.texts, (std::vector<std::string>{"word", " "}));
}

TEST(FormTextRuns, NestingStopsAtFiftyForms) {
  // Form i draws form i + 1; each shows its number.
  std::vector<std::pair<std::string, std::string>> forms;
  for (int i = 0; i < 51; ++i) {
    const std::string next = i < 50 ? fmt::format("/XObject << /N {} 0 R >>", 11 + i) : "";
    forms.push_back({fmt::format("<< /Type /XObject /Subtype /Form /BBox [0 0 600 800] /Resources << /Font "
                                 "<< /F1 1 0 R >> {} >> >>",
                                 next),
                     fmt::format("BT /F1 10 Tf 100 {} Td (f{}) Tj ET /N Do", 700 - 10 * i, i)});
  }
  const auto walked = form_walk("/N Do", forms, "/N 10 0 R");
  ASSERT_EQ(walked.texts.size(), 50u);
  EXPECT_EQ(walked.texts.back(), "f49");
  EXPECT_TRUE(walked.skipped);
}

TEST(PageTextRuns, AsDictionary) {
  auto doc = testing::objects::document({{1, "<< /A 1 >>"}, {2, "/Name"}});
  doc.set_object(3, 0,
                 cos::Object::stream(cos::Stream::create(testing::objects::parse_dict("<< /B 2 >>"), {})));
  struct Case {
    const char* value;
    const char* key;  // the key the dictionary has, or none
  };
  const Case cases[] = {{"<< /C 3 >>", "C"}, {"1 0 R", "A"},     {"3 0 R", "B"},
                        {"2 0 R", nullptr},  {"9 0 R", nullptr}, {"[1]", nullptr}};
  for (const Case& c : cases) {
    cos::ObjectPtr keeper;
    const auto value = testing::objects::parse(c.value);
    const cos::Dictionary* dict = as_dictionary(doc, value, keeper);
    ASSERT_EQ(dict != nullptr, c.key != nullptr) << c.value;
    if (dict) { EXPECT_TRUE(dict->contains(c.key)) << c.value; }
  }
}

std::multiset<std::string> words(const std::string& text) {
  std::multiset<std::string> out;
  std::istringstream in(text);
  for (std::string w; in >> w;) out.insert(w);
  return out;
}

TEST(PageTextRuns, WordsAgreeWithPdftotext) {
  if (std::system("command -v pdftotext >/dev/null 2>&1") != 0) GTEST_SKIP() << "pdftotext is missing";
  const std::string content =
      "BT /F1 12 Tf 72 700 Td (The quick brown) Tj [( fox) -250 (jumps)] TJ ET "
      "BT /F2 11 Tf 72 650 Td 14 TL (over the) Tj T* [(lazy) -300 (dog,) -300 (twice.)] TJ ET "
      "BT /F1 10 Tf 1 0 0 1 72 600 Tm (Spl) Tj 1 0 0 1 90 600 Tm (it words) Tj ET";
  const std::string pdf = testing::one_page(content, "/MediaBox [0 0 612 792]", kFonts);
  const auto dir = std::filesystem::temp_directory_path() / fmt::format("runs_check_{}", ::getpid());
  std::filesystem::create_directories(dir);
  const auto pdf_path = dir / "page.pdf";
  const auto txt_path = dir / "page.txt";
  std::ofstream(pdf_path, std::ios::binary) << pdf;
  const std::string command = fmt::format("pdftotext -q '{}' '{}'", pdf_path.string(), txt_path.string());
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::ifstream in(txt_path);
  const std::string extracted((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::filesystem::remove_all(dir);

  const auto doc = testing::objects::open(pdf);
  auto runs = page_text_runs(doc, 0);
  ASSERT_TRUE(runs);
  std::string ours;
  for (const auto& r : *runs) ours += r.text + "\n";
  EXPECT_EQ(words(ours), words(extracted)) << ours << "---\n" << extracted;
}

}  // namespace
}  // namespace vexa::edit
