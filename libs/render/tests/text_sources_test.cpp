// Where a glyph's text comes from when the interpreter's own mapping gives
// none: the font's ToUnicode entries that can be read, the predefined CJK
// encodings through the CMap resources, and the count of glyphs that
// nothing reads.
#include <gtest/gtest.h>

#include <filesystem>

#include "fonts/cmap_resources.hpp"
#include "render/session.hpp"
#include "render/text/capture.hpp"
#include "render/text/page_text.hpp"
#include "render/text/queries.hpp"
#include "testing/pdf_builder.hpp"
#include "vexa_test_paths.hpp"

namespace vexa::render {
namespace {

using testing::one_page;
using testing::shared;
using testing::stream;

struct Read {
  std::string text;
  std::uint32_t unread = 0;
};

Read read_page(const std::string& pdf) {
  RenderSession session(shared(pdf), {});
  auto text = session.page_text(0, {});
  if (!text) return {"error: " + text.error(), 0};
  return {text::text_of_range(**text, 0, (*text)->glyphs.size()), (*text)->unread_glyphs};
}

// A page showing `codes` (hex) at 24 points in a Type 0 font over a
// CIDFont that the file does not embed.
std::string composite_page(const std::string& codes, const std::string& encoding, const std::string& ordering,
                           const std::string& to_unicode = "") {
  const std::string font = fmt::format(
      "<< /Type /Font /Subtype /Type0 /BaseFont /Sample /Encoding {} /DescendantFonts [6 0 R] {}>>", encoding,
      to_unicode.empty() ? "" : "/ToUnicode 7 0 R ");
  const std::string cid_font = fmt::format(
      "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Sample /CIDSystemInfo << /Registry (Adobe) "
      "/Ordering ({}) /Supplement 0 >> /DW 1000 >>",
      ordering);
  std::vector<std::string> extra = {font, cid_font};
  if (!to_unicode.empty()) extra.push_back(stream(to_unicode));
  return one_page(fmt::format("BT /F1 24 Tf 72 700 Td <{}> Tj ET", codes), "/MediaBox [0 0 612 792]",
                  "<< /Font << /F1 5 0 R >> >>", extra);
}

std::string to_unicode_map(const std::string& ranges) {
  return "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
         "1 begincodespacerange <0000> <FFFF> endcodespacerange\n" +
         ranges + "\nendcmap CMapName currentdict /CMap defineresource pop end end\n";
}

// The resources the font module's tests hold.
const std::string kResources =
    std::filesystem::path(VEXA_TEST_DATA "/../../../fonts/tests/data/cmaps").lexically_normal().string();

class TextSources : public ::testing::Test {
 protected:
  void SetUp() override { fonts::use_cmap_resources(kResources); }
  void TearDown() override { fonts::use_cmap_resources(std::string(fonts::kDefaultCMapResourceDir)); }
};

TEST_F(TextSources, OneBadRangeLeavesTheOthersOfTheToUnicodeMap) {
  // The first range runs over its codes' first byte, the second ends below
  // where it begins; the last one maps A B C to Cyrillic letters.
  for (const char* bad : {"<0000> <D7FF> <0000>", "<0050> <0010> <0041>"}) {
    const std::string map = to_unicode_map(fmt::format("2 beginbfrange\n{}\n<0041> <0043> <0410>\nendbfrange", bad));
    EXPECT_EQ(read_page(composite_page("004100420043", "/Identity-H", "Identity", map)).text, "АБВ") << bad;
  }
}

TEST_F(TextSources, FormsReadTheirOwnFonts) {
  // The page's F1 is Helvetica; the form's F1, a Type 0 font whose
  // ToUnicode map holds a bad range, is read through its own map, and
  // after the form the page's font again.
  const std::string map = to_unicode_map("2 beginbfrange\n<0000> <D7FF> <0000>\n<0041> <0043> <0410>\nendbfrange");
  const std::string page = one_page(
      "BT /F1 24 Tf 72 700 Td (Hi) Tj ET q /X1 Do Q BT 72 600 Td (Yo) Tj ET", "/MediaBox [0 0 612 792]",
      "<< /Font << /F1 5 0 R >> /XObject << /X1 6 0 R >> >>",
      {"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
       stream("q BT /F1 24 Tf 72 650 Td <004100420043> Tj ET Q",
              "/Type /XObject /Subtype /Form /BBox [0 0 612 792] /Resources << /Font << /F1 7 0 R >> >>"),
       "<< /Type /Font /Subtype /Type0 /BaseFont /Sample /Encoding /Identity-H /DescendantFonts [8 0 R] "
       "/ToUnicode 9 0 R >>",
       "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Sample /CIDSystemInfo << /Registry (Adobe) /Ordering "
       "(Identity) /Supplement 0 >> /DW 1000 >>",
       stream(map)});
  EXPECT_EQ(read_page(page).text, "Hi\nАБВ\nYo");

  // A comment's appearance, with the font in its own resources.
  const std::string commented = one_page(
      "BT /F1 24 Tf 72 700 Td (Hi) Tj ET", "/MediaBox [0 0 612 792] /Annots [10 0 R]",
      "<< /Font << /F1 5 0 R >> >>",
      {"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
       stream("", "/Type /XObject /Subtype /Form /BBox [0 0 1 1]"),
       "<< /Type /Font /Subtype /Type0 /BaseFont /Sample /Encoding /Identity-H /DescendantFonts [8 0 R] "
       "/ToUnicode 9 0 R >>",
       "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Sample /CIDSystemInfo << /Registry (Adobe) /Ordering "
       "(Identity) /Supplement 0 >> /DW 1000 >>",
       stream(map),
       "<< /Type /Annot /Subtype /FreeText /Rect [72 500 300 540] /Contents (x) /AP << /N 11 0 R >> >>",
       stream("BT /F1 24 Tf 2 10 Td <004100420043> Tj ET",
              "/Type /XObject /Subtype /Form /BBox [0 0 228 40] /Resources << /Font << /F1 7 0 R >> >>")});
  EXPECT_EQ(read_page(commented).text, "Hi\nАБВ");
}

TEST_F(TextSources, PredefinedEncodingsReadThroughTheirCollection) {
  // Shift-JIS codes under 90ms-RKSJ-H, whose font the interpreter cannot
  // load without a Japanese face: the codes still read through the
  // encoding's CIDs and Adobe-Japan1's table, one character per code.
  EXPECT_EQ(read_page(composite_page("93FA967B8CEA836583588367", "/90ms-RKSJ-H", "Japan1")).text, "日本語テスト");
  // Korean in the Unified Hangul Code, with a word space.
  EXPECT_EQ(read_page(composite_page("C0CEC5CD20BAE4", "/KSCms-UHC-H", "Korea1")).text, "인터 뷰");
  // A ToUnicode map that builds on Adobe's CID-to-Unicode map: the codes
  // it leaves out are CIDs of its collection.
  const std::string map =
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /Adobe-Korea1-UCS2 usecmap\n"
      "1 begincodespacerange <0000> <FFFF> endcodespacerange\n"
      "1 beginbfchar <0001> <0021> endbfchar endcmap end end\n";
  EXPECT_EQ(read_page(composite_page("0A4B0C20082D0001", "/Identity-H", "Identity", map)).text, "인터뷰!");
}

TEST_F(TextSources, PagesWithGlyphsNothingReadsAreCounted) {
  const Read japanese = read_page(composite_page("93FA967B", "/90ms-RKSJ-H", "Japan1"));
  EXPECT_EQ(japanese.text, "日本");
  EXPECT_EQ(japanese.unread, 0u);
  // Without the resources the codes read as nothing.
  fonts::use_cmap_resources(VEXA_TEST_DATA "/absent");
  const Read lost = read_page(composite_page("93FA967B", "/90ms-RKSJ-H", "Japan1"));
  EXPECT_EQ(lost.text, "");
  EXPECT_GT(lost.unread, 0u);
  EXPECT_TRUE(fonts::cmap_resources_missed());
  EXPECT_FALSE(fonts::cmap_resources().installed());
}

}  // namespace
}  // namespace vexa::render
