#include "fonts/cmap_resources.hpp"

#include <gtest/gtest.h>

#include "cos/document.hpp"
#include "font_fixture.hpp"
#include "fonts/pdf_font.hpp"
#include "vexa_test_paths.hpp"

namespace vexa::fonts {
namespace {

class CMapResourcesTest : public ::testing::Test {
 protected:
  void SetUp() override { use_cmap_resources(VEXA_TEST_DATA "/cmaps"); }
  void TearDown() override { use_cmap_resources(std::string(kDefaultCMapResourceDir)); }
};

std::string decoded(const PdfFont& font, std::string_view hex_bytes) {
  cos::Bytes bytes;
  for (std::size_t i = 0; i + 1 < hex_bytes.size(); i += 2)
    bytes.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex_bytes.substr(i, 2)), nullptr, 16)));
  return PdfFont::decode_text(font, bytes);
}

TEST_F(CMapResourcesTest, ReadsEncodingsWithTheirParentsAndCollections) {
  const auto encoding = cmap_resources().encoding("90ms-RKSJ-H");
  ASSERT_TRUE(encoding);
  EXPECT_EQ(encoding->collection, "Adobe-Japan1");
  EXPECT_EQ(encoding->cmap.codespaces.size(), 4u);
  // The vertical form takes its parent's ranges and overrides one code.
  FontParts parts;
  parts.composite = true;
  parts.encoding_name = "90ms-RKSJ-V";
  const PdfFont vertical = font_from_parts(parts);
  EXPECT_TRUE(vertical.vertical);
  EXPECT_EQ(vertical.cid_of(0x93FA), 3284u);
  EXPECT_EQ(vertical.cid_of(0x8365), 7891u);
  EXPECT_EQ(decoded(vertical, "93FA8365"), "日\u30C6\u309A");
  // Names are file names of the collection folders, nothing else.
  for (std::string_view name : {"../Adobe-Japan1/90ms-RKSJ-H", "", ".hidden", "Missing-H"})
    EXPECT_FALSE(cmap_resources().encoding(name)) << name;
  EXPECT_FALSE(cmap_resources().collection("Adobe-Japan9"));
  const auto japan = cmap_resources().collection("Adobe-Japan1");
  ASSERT_TRUE(japan);
  EXPECT_EQ(japan->text(3284), "日");
  EXPECT_FALSE(japan->text(0));
  EXPECT_FALSE(japan->text(1'000'000));
}

TEST_F(CMapResourcesTest, TheEditingLayerReadsTheSameCodes) {
  // A Type 0 font in 90ms-RKSJ-H as the document model reads it, and the
  // same entries handed over as parts: the same text.
  auto doc = cos::Document::create();
  const cos::Dictionary dict = fixture::dict(
      "<< /Type /Font /Subtype /Type0 /BaseFont /HeiseiMin-W3 /Encoding /90ms-RKSJ-H /DescendantFonts [<< "
      "/Type /Font /Subtype /CIDFontType2 /CIDSystemInfo << /Registry (Adobe) /Ordering (Japan1) /Supplement 2 "
      ">> >>] >>");
  const PdfFont loaded = pdf::load_font(doc, dict);
  FontParts parts;
  parts.composite = true;
  parts.encoding_name = "90ms-RKSJ-H";
  parts.registry = "Adobe";
  parts.ordering = "Japan1";
  const PdfFont handed = font_from_parts(parts);
  for (const PdfFont* font : {&loaded, &handed}) {
    EXPECT_EQ(decoded(*font, "93FA967B8CEA836583588367"), "日本語テスト");
    EXPECT_EQ(decoded(*font, "41"), "A");
  }
}

TEST_F(CMapResourcesTest, ToUnicodeEntriesThatAreNoCharactersGiveWay) {
  // The ToUnicode map gives one code a private-use character and another a
  // control character; the collection reads both, and a code only the map
  // knows keeps the map's text.
  FontParts parts;
  parts.composite = true;
  parts.encoding_name = "Identity-H";
  parts.registry = "Adobe";
  parts.ordering = "Korea1";
  const std::string map =
      "1 begincodespacerange <0000> <FFFF> endcodespacerange\n"
      "3 beginbfchar <0A4B> <E000> <0C20> <0001> <0002> <F8FF> endbfchar\n";
  parts.to_unicode = cos::Bytes(map.begin(), map.end());
  const PdfFont font = font_from_parts(parts);
  EXPECT_EQ(font.code_text(0x0A4B), "인");
  EXPECT_EQ(font.code_text(0x0C20), "터");
  EXPECT_EQ(font.code_text(0x0002), "!");
  EXPECT_EQ(font.code_text(0x7000), std::nullopt);
  // Without a collection the private-use text stands.
  parts.ordering = "Identity";
  EXPECT_EQ(font_from_parts(parts).code_text(0x0A4B), "\uE000");
}

TEST(ReadableText, TellsCharactersFromStandIns) {
  EXPECT_TRUE(readable_text("Перв."));
  EXPECT_TRUE(readable_text("日本"));
  for (std::string_view bad : {"", "\uFFFD", "a\x01", "\u0085", "\uE000", "\U000F0000"})
    EXPECT_FALSE(readable_text(bad)) << bad;
  EXPECT_EQ(ucs2_collection("Adobe-Korea1-UCS2"), "Adobe-Korea1");
  EXPECT_EQ(ucs2_collection("Adobe-Korea1-H"), std::nullopt);
  EXPECT_EQ(ucs2_collection("Unidocs-Korea1-UCS2"), std::nullopt);
}

}  // namespace
}  // namespace vexa::fonts
