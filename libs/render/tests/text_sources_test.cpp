// Where a glyph's text comes from when the interpreter's own mapping gives
// none: the font's ToUnicode entries that can be read, the predefined CJK
// encodings through the CMap resources, and the count of glyphs that
// nothing reads.
#include <gtest/gtest.h>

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

class TextSources : public ::testing::Test {
 protected:
  void SetUp() override { fonts::use_cmap_resources(VEXA_TEST_DATA "/cmaps"); }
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
