/*
 * Checks the lookups between character codes, glyph names and text against tables of known
 * answers. One test turns a glyph name into UTF-8 text; the other two ask a base encoding for the
 * code point at a code and, in the last test, for the glyph name there as well. Each test loops
 * over local cases and uses EXPECT, so one wrong entry does not hide the others.
 */
#include "fonts/encodings.hpp"

#include <gtest/gtest.h>

namespace vexa::fonts {
namespace {

// A name that gives no text is expected as an empty string, not as an error. The forms mix:
// "uni00410042" is read in groups of four hex digits, 0041 and 0042, giving "AB"; "f_f_i" is split
// at its underscores; "A.sc" loses what follows the dot.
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
      {"visiblespace", "\xE2\x90\xA3"},  // the typewriter fonts' open box
      {"a1", ""},                        // a ZapfDingbats name, outside a dingbat font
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
  // With the second argument true, dingbat names are read too: "a1" gives U+2701, where the table
  // above expects nothing. Ordinary names such as "A" still work.
  EXPECT_EQ(glyph_name_text("a1", true), "\xE2\x9C\x81");
  EXPECT_EQ(glyph_name_text("A", true), "A");
}

// A code without a character holds 0x0000 in its table, as 0x81 does in WinAnsi.
TEST(Encodings, BaseTables) {
  struct Case {
    BaseEncoding encoding;
    std::uint8_t code;
    char16_t unicode;
  };
  // The same character sits at different codes: e acute is 0xE9 in WinAnsi but 0x8E in MacRoman,
  // and the euro is 0x80 in WinAnsi but 0xA0 in PdfDoc. A mixed-up table would show here.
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
    // The code is cast to int because a std::uint8_t would be streamed as a character, not a
    // number.
    EXPECT_EQ(encoding_table(c.encoding)[c.code], c.unicode) << int(c.encoding) << " " << int(c.code);
  }
  EXPECT_EQ(encoding_by_name("WinAnsiEncoding"), BaseEncoding::WinAnsi);
  // No encoding is expected by this name, although BaseEncoding has a MacExpert member with a
  // table of its own.
  EXPECT_EQ(encoding_by_name("MacExpertEncoding"), std::nullopt);
}

// Each code's glyph name beside its code point, at the codes where the PDF
// encodings and the code pages part ways.
TEST(Encodings, GlyphNamesBesideCodePoints) {
  // Name and code point are expected separately since either can be absent alone: MacExpert 0x44
  // has the name Ethsmall and no code point, while MacRoman 0xAD has U+2260 and no name.
  struct Case {
    BaseEncoding encoding;
    std::uint8_t code;
    std::optional<std::string_view> name;
    char16_t unicode;
  };
  const Case cases[] = {
      {BaseEncoding::Standard, 0x20, "space", 0x0020},
      {BaseEncoding::Standard, 0x27, "quoteright", 0x2019},
      {BaseEncoding::Standard, 0x60, "quoteleft", 0x2018},
      {BaseEncoding::Standard, 0xA9, "quotesingle", 0x0027},
      {BaseEncoding::Standard, 0xC1, "grave", 0x0060},
      {BaseEncoding::Standard, 0x7F, std::nullopt, 0x0000},
      {BaseEncoding::Standard, 0xF0, std::nullopt, 0x0000},
      {BaseEncoding::WinAnsi, 0x27, "quotesingle", 0x0027},
      {BaseEncoding::WinAnsi, 0x60, "grave", 0x0060},
      {BaseEncoding::WinAnsi, 0x7F, std::nullopt, 0x0000},
      {BaseEncoding::WinAnsi, 0x80, "Euro", 0x20AC},
      {BaseEncoding::WinAnsi, 0x81, std::nullopt, 0x0000},
      {BaseEncoding::WinAnsi, 0x95, "bullet", 0x2022},
      {BaseEncoding::WinAnsi, 0x9D, std::nullopt, 0x0000},
      // The second space and hyphen: no-break space and soft hyphen.
      {BaseEncoding::WinAnsi, 0xA0, "space", 0x00A0},
      {BaseEncoding::WinAnsi, 0xAD, "hyphen", 0x00AD},
      {BaseEncoding::WinAnsi, 0xFF, "ydieresis", 0x00FF},
      // Mac OS Roman characters the PDF encoding has no glyph names for.
      {BaseEncoding::MacRoman, 0xAD, std::nullopt, 0x2260},
      {BaseEncoding::MacRoman, 0xBD, std::nullopt, 0x03A9},
      {BaseEncoding::MacRoman, 0xD7, std::nullopt, 0x25CA},
      {BaseEncoding::MacRoman, 0xF0, std::nullopt, 0xF8FF},
      {BaseEncoding::MacRoman, 0xCA, "space", 0x00A0},
      {BaseEncoding::MacRoman, 0xDB, "currency", 0x00A4},
      {BaseEncoding::MacRoman, 0xDE, "fi", 0xFB01},
      {BaseEncoding::MacRoman, 0xF5, "dotlessi", 0x0131},
      {BaseEncoding::MacExpert, 0x20, "space", 0x0020},
      {BaseEncoding::MacExpert, 0x44, "Ethsmall", 0x0000},
      {BaseEncoding::MacExpert, 0xA1, "eightsuperior", 0x2078},
      {BaseEncoding::MacExpert, 0xFB, "Ringsmall", 0x0000},
      {BaseEncoding::MacExpert, 0x41, std::nullopt, 0x0000},
      // PDFDocEncoding and the symbol fonts' encodings hold no names.
      {BaseEncoding::PdfDoc, 0x18, std::nullopt, 0x02D8},
      {BaseEncoding::PdfDoc, 0x1F, std::nullopt, 0x02DC},
      {BaseEncoding::PdfDoc, 0x80, std::nullopt, 0x2022},
      {BaseEncoding::PdfDoc, 0x9F, std::nullopt, 0x0000},
      {BaseEncoding::PdfDoc, 0xAD, std::nullopt, 0x0000},
      {BaseEncoding::Symbol, 0x61, std::nullopt, 0x03B1},
      {BaseEncoding::ZapfDingbats, 0x21, std::nullopt, 0x2701},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(encoding_glyph_name(c.encoding, c.code), c.name) << int(c.encoding) << " " << int(c.code);
    EXPECT_EQ(encoding_table(c.encoding)[c.code], c.unicode) << int(c.encoding) << " " << int(c.code);
  }
}

}  // namespace
}  // namespace vexa::fonts
