#include "fonts/encodings.hpp"

#include <gtest/gtest.h>

namespace vexa::fonts {
namespace {

TEST(Encodings, GlyphNameText) {
  struct Case {
    std::string_view name;
    std::string_view text;
  };
  const Case cases[] = {
      {"A", "A"},
      {"space", " "},
      {"quoteright", "\xE2\x80\x99"},
      {"fi", "\xEF\xAC\x81"},
      {"Euro", "\xE2\x82\xAC"},
      {"alpha", "\xCE\xB1"},
      {"a1", ""},  // a ZapfDingbats name, outside a dingbat font
      {"uni20AC", "\xE2\x82\xAC"},
      {"uni00410042", "AB"},
      {"u1F600", "\xF0\x9F\x98\x80"},
      {"f_f_i", "ffi"},
      {"A.sc", "A"},
      {"uni20ac", ""},  // lower-case hex digits are not read
      {"uniD800", ""},  // a surrogate is no character
      {"g123", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(glyph_name_text(c.name), c.text) << c.name;
  EXPECT_EQ(glyph_name_text("a1", true), "\xE2\x9C\x81");
  EXPECT_EQ(glyph_name_text("A", true), "A");
}

TEST(Encodings, BaseTables) {
  struct Case {
    BaseEncoding encoding;
    std::uint8_t code;
    char16_t unicode;
  };
  const Case cases[] = {
      {BaseEncoding::Standard, 0x27, 0x2019},     {BaseEncoding::Standard, 0xAE, 0xFB01},
      {BaseEncoding::Standard, 0xC0, 0x0000},     {BaseEncoding::WinAnsi, 0x80, 0x20AC},
      {BaseEncoding::WinAnsi, 0x81, 0x0000},      {BaseEncoding::WinAnsi, 0xE9, 0x00E9},
      {BaseEncoding::MacRoman, 0x8E, 0x00E9},     {BaseEncoding::MacRoman, 0xDB, 0x00A4},
      {BaseEncoding::PdfDoc, 0xA0, 0x20AC},       {BaseEncoding::PdfDoc, 0x93, 0xFB01},
      {BaseEncoding::Symbol, 0x61, 0x03B1},       {BaseEncoding::Symbol, 0x44, 0x0394},
      {BaseEncoding::ZapfDingbats, 0x21, 0x2701}, {BaseEncoding::ZapfDingbats, 0x48, 0x2605},
      {BaseEncoding::ZapfDingbats, 0xAC, 0x2460},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(encoding_table(c.encoding)[c.code], c.unicode) << int(c.encoding) << " " << int(c.code);
  }
  EXPECT_EQ(encoding_by_name("WinAnsiEncoding"), BaseEncoding::WinAnsi);
  EXPECT_EQ(encoding_by_name("MacExpertEncoding"), std::nullopt);
}

}  // namespace
}  // namespace vexa::fonts
