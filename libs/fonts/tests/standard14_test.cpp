#include "fonts/standard14.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>

namespace vexa::fonts {
namespace {

using enum Standard14;

struct WidthCase {
  Standard14 font;
  std::uint8_t code;
  std::uint16_t width;
};

// Published metrics of the standard fonts. The WinAnsi bytes whose glyph
// sits at another code in the metrics' own encoding (quotesingle at 0x27,
// grave at 0x60, the 0x80..0x9F specials, the no-break space and soft hyphen)
// check that the tables follow WinAnsiEncoding by glyph name.
TEST(Standard14Widths, KnownGlyphs) {
  const WidthCase cases[] = {
      {Helvetica, ' ', 278},
      {Helvetica, 0xB6, 537},  // paragraph
      {Helvetica, '0', 556},
      {Helvetica, '9', 556},
      {Helvetica, 'D', 722},
      {Helvetica, 'm', 833},
      {Helvetica, 'l', 222},
      {Helvetica, '\'', 191},  // quotesingle
      {Helvetica, '`', 333},
      {Helvetica, 0x80, 556},  // grave, Euro
      {Helvetica, 0x92, 222},
      {Helvetica, 0x97, 1000},  // quoteright, emdash
      {Helvetica, 0xA0, 278},
      {Helvetica, 0xAD, 333},  // no-break space, soft hyphen
      {Helvetica, 0xFF, 500},
      {HelveticaBold, 'a', 556},
      {HelveticaBold, 'i', 278},
      {HelveticaOblique, 'm', 833},
      {HelveticaBoldOblique, 'W', 944},
      {TimesRoman, ' ', 250},
      {TimesRoman, 'a', 444},
      {TimesRoman, 'A', 722},
      {TimesBold, 'a', 500},
      {TimesItalic, 'a', 500},
      {TimesBoldItalic, 'A', 667},
      {Symbol, ' ', 250},
      {Symbol, 'a', 631},
      {Symbol, 0xA0, 750},  // alpha, Euro
      {ZapfDingbats, ' ', 278},
      {ZapfDingbats, '!', 974},  // a1
  };
  for (const auto& c : cases) {
    EXPECT_EQ(standard_widths(c.font)[c.code], c.width) << standard14_name(c.font) << " code " << int(c.code);
  }
}

// The twelve WinAnsi faces have no glyph for the control bytes and the five
// unused bytes of 0x80..0x9F, and a glyph for every other byte.
TEST(Standard14Widths, WinAnsiFacesHaveGlyphsExactlyForEncodedBytes) {
  const auto unused = [](unsigned b) {
    return b < 0x20 || b == 0x7F || b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D;
  };
  for (std::size_t f = 0; f < 12; ++f) {
    const auto font = static_cast<Standard14>(f);
    for (unsigned b = 0; b < 256; ++b) {
      if (unused(b)) {
        EXPECT_EQ(standard_widths(font)[b], 0) << standard14_name(font) << " byte " << b;
      } else {
        EXPECT_GT(standard_widths(font)[b], 0) << standard14_name(font) << " byte " << b;
      }
    }
  }
}

TEST(Standard14Widths, EveryCourierGlyphIs600) {
  for (const auto font : {Courier, CourierBold, CourierOblique, CourierBoldOblique}) {
    for (unsigned b = 0; b < 256; ++b) {
      const auto w = standard_widths(font)[b];
      EXPECT_TRUE(w == 0 || w == 600) << standard14_name(font) << " byte " << b << ": " << w;
    }
  }
}

TEST(Standard14Widths, SymbolFontsLeaveCodesWithoutGlyphEmpty) {
  EXPECT_EQ(standard_widths(Symbol)[0x7F], 0);
  EXPECT_EQ(standard_widths(Symbol)[0x80], 0);
  EXPECT_EQ(standard_widths(Symbol)[0xF0], 790);  // apple, at its code in the Symbol encoding
  EXPECT_EQ(standard_widths(Symbol)[0xFF], 0);
  EXPECT_EQ(standard_widths(ZapfDingbats)[0x7F], 0);
  EXPECT_EQ(standard_widths(ZapfDingbats)[0xA0], 0);
  EXPECT_EQ(standard_widths(ZapfDingbats)[0xFF], 0);
  EXPECT_EQ(standard_widths(ZapfDingbats)[0xA1], 732);  // a130
}

TEST(Standard14Widths, HelveticaTableIsTheHelveticaFont) {
  EXPECT_EQ(&helvetica_widths(), &standard_widths(Helvetica));
}

TEST(Standard14Names, InTableOrder) {
  const std::string_view names[] = {
      "Helvetica",   "Helvetica-Bold", "Helvetica-Oblique", "Helvetica-BoldOblique",
      "Times-Roman", "Times-Bold",     "Times-Italic",      "Times-BoldItalic",
      "Courier",     "Courier-Bold",   "Courier-Oblique",   "Courier-BoldOblique",
      "Symbol",      "ZapfDingbats"};
  for (std::size_t i = 0; i < kStandard14Count; ++i) {
    const auto font = standard14_from_index(i);
    ASSERT_TRUE(font.has_value());
    EXPECT_EQ(standard14_name(*font), names[i]);
  }
  EXPECT_FALSE(standard14_from_index(kStandard14Count).has_value());
}

struct TextWidthCase {
  Standard14 font;
  std::string_view text;
  double size;
  double width;
};

TEST(Standard14TextWidth, SumsWinAnsiWidthsTimesSize) {
  const TextWidthCase cases[] = {
      {Helvetica, "", 12, 0},
      {Helvetica, "Hello", 10, 22.78},             // 722 + 556 + 222 + 222 + 556
      {Helvetica, "a\tb", 1000, 556 + 278 + 556},  // a tab is measured as a space
      {Helvetica, "\xE2\x82\xAC", 2, 1.112},       // the euro sign, byte 0x80
      {Helvetica, "\xE4\xB8\xAD", 1, 0.556},       // no WinAnsi byte: measured as "?"
      {Helvetica, "\n", 10, 5.56},                 // a line feed has no byte: "?"
      {TimesRoman, "a a", 10, 11.38},              // 444 + 250 + 444
      {Courier, "any text", 10, 48},
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(standard_text_width(c.font, c.text, c.size), c.width)
        << standard14_name(c.font) << " \"" << c.text << "\"";
  }
  EXPECT_DOUBLE_EQ(helvetica_text_width("Hello", 10), 22.78);
}

// A character's glyph width: by its WinAnsi byte, or for the Latin glyphs
// WinAnsi lacks by their own metrics; nothing in the symbol fonts.
TEST(Standard14Widths, GlyphsByCharacter) {
  const struct {
    Standard14 font;
    char32_t c;
    std::uint16_t width;
  } cases[] = {
      {Helvetica, U'a', 556},     {TimesRoman, U'\u20AC', 500}, {TimesRoman, U'\uFB01', 556},
      {TimesItalic, U'\uFB02', 500}, {HelveticaBold, U'\uFB01', 611}, {Courier, U'\uFB02', 600},
      {TimesBold, U'\u0141', 667}, {Helvetica, U'\u0142', 222},   {HelveticaOblique, U'\u0131', 278},
      {TimesRoman, U'\u0416', 0},  {Symbol, U'a', 0},             {ZapfDingbats, U'\uFB01', 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(standard_glyph_width(c.font, c.c), c.width)
        << standard14_name(c.font) << " U+" << std::hex << static_cast<std::uint32_t>(c.c);
  }
}

}  // namespace
}  // namespace vexa::fonts
