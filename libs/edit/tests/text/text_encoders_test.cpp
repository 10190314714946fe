// Text encoders: a document font's codes (simple and composite fonts), the
// WinAnsiEncoding bytes of a standard font, the fallback fonts' one-byte
// codes, and the search for the first character WinAnsiEncoding lacks.
#include "edit/fonts/text_encoders.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/object_fixture.hpp"

namespace vexa::edit {
namespace {

namespace objects = testing::objects;
using text::EncodedSegment;

cos::Bytes bytes(std::initializer_list<std::uint8_t> list) { return cos::Bytes(list); }

// The dictionary has no indirect references, so an empty document is enough to load it. That
// document is destroyed on return while the tests go on encoding with the font, so the font must
// not depend on it.
fonts::PdfFont simple_font() {
  const cos::Document doc = objects::document({});
  return fonts::pdf::load_font(
      doc, objects::parse_dict(
               "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"));
}

// A composite font with two-byte codes whose ToUnicode gives A for 0003,
// the Greek alpha for 0010 and "fi" for 0020.
fonts::PdfFont composite_font() {
  cos::Document doc = objects::document({});
  const std::string cmap =
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
      "1 begincodespacerange <0000> <FFFF> endcodespacerange\n"
      "3 beginbfchar <0003> <0041> <0010> <03B1> <0020> <00660069> endbfchar\n"
      "endcmap CMapName currentdict /CMap defineresource pop end end\n";
  // The object number has to stay 5, because the font dictionary below refers to this stream as
  // "/ToUnicode 5 0 R". The map is what ties Unicode text to this font's codes.
  doc.set_object(5, 0, cos::Object::stream(cos::Stream::create({}, cos::Bytes(cmap.begin(), cmap.end()))));
  return fonts::pdf::load_font(
      doc,
      objects::parse_dict("<< /Type /Font /Subtype /Type0 /BaseFont /ABCDEF+Noto /Encoding /Identity-H "
                          "/DescendantFonts [<< /Type /Font /Subtype /CIDFontType2 /BaseFont /ABCDEF+Noto "
                          "/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> >>] "
                          "/ToUnicode 5 0 R >>"));
}

TEST(TextEncoders, DocumentFontGivesItsCodesOrNothing) {
  const fonts::PdfFont simple = simple_font();
  const fonts::PdfFont composite = composite_font();
  struct Case {
    const char* name;
    const fonts::PdfFont* font;
    std::string text;
    // An empty optional means the whole text is refused. That differs from empty bytes, which mean
    // success with nothing to show.
    std::optional<cos::Bytes> codes;
  };
  // Texts are UTF-8, so E2 82 AC is one euro sign, encoded as 0x80. The arrow literal is split
  // before "b" because a hex escape would take that letter as another digit. "Afi" becomes 0003
  // 0020: the font has no code for f or i alone, only for the pair. "AB" fails as a whole although
  // A has a code.
  const std::vector<Case> cases = {
      {"simple", &simple, "Ab \xE2\x82\xAC", bytes({0x41, 0x62, 0x20, 0x80})},
      {"simple, empty text", &simple, "", cos::Bytes{}},
      {"simple, no code for the arrow", &simple,
       "a\xE2\x86\x92"
       "b",
       std::nullopt},
      {"composite", &composite, "A\xCE\xB1", bytes({0x00, 0x03, 0x00, 0x10})},
      {"composite, ligature for two letters", &composite, "Afi", bytes({0x00, 0x03, 0x00, 0x20})},
      {"composite, a character without a code", &composite, "AB", std::nullopt},
  };
  for (const Case& c : cases) {
    const EncodedText got = encode_with_document_font(*c.font, "F1", c.text);
    if (!c.codes) {
      EXPECT_FALSE(got) << c.name;
      continue;
    }
    ASSERT_TRUE(got) << c.name;
    // Empty text also gives one segment, with the font name and no bytes, unlike the fallback
    // encoder, which gives an empty list.
    EXPECT_EQ(*got, (std::vector<EncodedSegment>{{"F1", *c.codes}})) << c.name;
  }
}

TEST(TextEncoders, StandardFontNeverFails) {
  struct Case {
    std::string text;
    cos::Bytes bytes;
  };
  // Replacement works per character, not per UTF-8 byte: the three bytes E4 B8 80 give a single
  // 0x3F, a question mark. A tab becomes the blank 0x20.
  const std::vector<Case> cases = {
      {"na\xC3\xAFve\xE2\x82\xAC", bytes({0x6E, 0x61, 0xEF, 0x76, 0x65, 0x80})},
      {"a\xE2\x86\x92\tb", bytes({0x61, 0x3F, 0x20, 0x62})},
      {"\xE4\xB8\x80", bytes({0x3F})},
      {"", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(encode_with_win_ansi_font("SVEdHelvetica", c.text), (EncodedSegment{"SVEdHelvetica", c.bytes}))
        << c.text;
  }
}

TEST(TextEncoders, FallbackCodesSplitByFont) {
  FontCodeMap map;
  map.font_names = {"SVLat", "SVLat1"};
  // Each value is a font index into font_names and a one-byte code. The entry for z points at
  // index 5 on purpose, where only indexes 0 and 1 exist, to check that the bound is tested.
  map.codes = {{U'a', {0, 1}}, {U'\u03B1', {0, 2}}, {U'\u0416', {1, 1}}, {U'z', {5, 1}}};
  struct Case {
    std::string text;
    EncodedText segments;
  };
  const std::vector<Case> cases = {
      {"", std::vector<EncodedSegment>{}},
      {"a\xCE\xB1\xD0\x96", std::vector<EncodedSegment>{{"SVLat", bytes({1, 2})}, {"SVLat1", bytes({1})}}},
      // Going back to a font starts a new segment.
      {"a\xD0\x96"
       "a",
       std::vector<EncodedSegment>{{"SVLat", bytes({1})}, {"SVLat1", bytes({1})}, {"SVLat", bytes({1})}}},
      {"ab", std::nullopt},     // b is not in the map
      {"az", std::nullopt},     // z's font has no name
      {"a\xFF", std::nullopt},  // an invalid byte is U+FFFD, which is not in the map
  };
  for (const Case& c : cases) EXPECT_EQ(encode_with_font_state(map, c.text), c.segments) << c.text;

  const FontCodeMap empty;
  EXPECT_EQ(encode_with_font_state(empty, ""), EncodedText(std::vector<EncodedSegment>{}));
  EXPECT_EQ(encode_with_font_state(empty, "a"), std::nullopt);
}

TEST(TextEncoders, EncodersOwnWhatTheyEncodeWith) {
  // The font is a temporary that is gone once the lambda returns, so the later encode calls work
  // only if the encoder keeps the font itself.
  TextEncoder document = [] { return document_font_encoder(simple_font(), "F2"); }();
  EXPECT_EQ(document.encode("Hi"), EncodedText(std::vector<EncodedSegment>{{"F2", bytes({'H', 'i'})}}));
  EXPECT_EQ(document.encode("\xE2\x86\x92"), std::nullopt);
  // encode_once is called on an rvalue and may use the encoder up, so this has to be the last use
  // of it.
  EXPECT_EQ(std::move(document).encode_once("i"),
            EncodedText(std::vector<EncodedSegment>{{"F2", bytes({'i'})}}));

  const TextEncoder standard = win_ansi_font_encoder("SVEdTimesRoman");
  EXPECT_EQ(standard.encode("\xE2\x86\x92"),
            EncodedText(std::vector<EncodedSegment>{{"SVEdTimesRoman", bytes({0x3F})}}));

  FontCodeMap map;
  map.font_names = {"SVJp"};
  map.codes = {{U'\u3042', {0, 7}}};
  // The map is handed over by move and must not be read here afterwards.
  const TextEncoder fallback = font_state_encoder(std::move(map));
  EXPECT_EQ(fallback.encode("\xE3\x81\x82\xE3\x81\x82"),
            EncodedText(std::vector<EncodedSegment>{{"SVJp", bytes({7, 7})}}));
}

TEST(TextEncoders, FindsTheFirstCharacterWithoutAWinAnsiByte) {
  struct Case {
    std::string text;
    std::optional<char32_t> first;
  };
  // An empty result means that no character stands in the way. The lone lead byte C3 is reported
  // as U+FFFD, the character it decodes to, not as a raw byte.
  const std::vector<Case> cases = {
      {"", std::nullopt},
      {"\t\t", std::nullopt},
      {"\t\xE2\x82\xAC", std::nullopt},        // tab and euro sign
      {"caf\xC3\xA9 \xC5\x93", std::nullopt},  // é and œ
      {"a\xE2\x86\x92"
       "b\xE4\xB8\x80",
       U'\u2192'},
      {"line\nbreak", U'\n'},  // only tabs are skipped
      {"a\x7F", U'\x7F'},
      {"ok\xC3", U'\uFFFD'},  // a cut sequence
  };
  for (const Case& c : cases) EXPECT_EQ(first_non_win_ansi_char(c.text), c.first) << c.text;
}

}  // namespace
}  // namespace vexa::edit
