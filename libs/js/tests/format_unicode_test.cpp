#include <gtest/gtest.h>

#include <string>

#include "js/format/unicode.hpp"

namespace vexa::js::format {
namespace {

TEST(FormatUnicode, LettersAndAlphanumerics) {
  struct Case {
    char32_t c;
    bool letter;
    bool alphanumeric;
  };
  const Case cases[] = {
      {U'a', true, true},     {U'Z', true, true},    {U'5', false, true},   {U'-', false, false},
      {U' ', false, false},   {U'_', false, false},  {0xE9, true, true},    // é
      {0x3042, true, true},   // HIRAGANA LETTER A
      {0x2160, true, true},   // ROMAN NUMERAL ONE: Nl, and Alphabetic
      {0x663, false, true},   // ARABIC-INDIC DIGIT THREE: Nd
      {0xBD, false, true},    // VULGAR FRACTION ONE HALF: No
      {0xB2, false, true},    // SUPERSCRIPT TWO: No
      {0x2014, false, false}, // EM DASH
      {0x345, true, true},    // COMBINING GREEK YPOGEGRAMMENI: Other_Alphabetic
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_letter(c.c), c.letter) << std::hex << static_cast<std::uint32_t>(c.c);
    EXPECT_EQ(is_alphanumeric(c.c), c.alphanumeric) << std::hex << static_cast<std::uint32_t>(c.c);
  }
}

TEST(FormatUnicode, NumericProperty) {
  struct Case {
    char32_t c;
    bool numeric;
  };
  const Case cases[] = {
      {U'7', true},  {U'a', false},   {U'_', false},  {0xB2, true},    // SUPERSCRIPT TWO
      {0xBD, true},  {0x663, true},   {0x2160, true}, {0x4E09, true},  // CJK "three", a letter too
      {0xAA, false}, {0x2014, false}, {0xE9, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_numeric(c.c), c.numeric) << std::hex << static_cast<std::uint32_t>(c.c);
  }
}

TEST(FormatUnicode, FoldsForNameMatching) {
  struct Case {
    char32_t c;
    std::u32string_view fold;
  };
  const Case cases[] = {
      {U'I', U"i"},       {0x130, U"i"},      {0x131, U"i"},      {U'i', U"i"},
      {0x3C2, U"\u03C3"}, {0x3A3, U"\u03C3"}, {0x3C3, U"\u03C3"}, {U'A', U"a"},
      {U'.', U"."},       {0xC9, U"\u00E9"},  {0xDF, U"\u00DF"},  {0x1E9E, U"\u00DF"},
      {0x212A, U"k"},     // KELVIN SIGN
      {0x1F88, U"\u1F80"},  // a capital with prosgegrammeni lowers to one character
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fold_char(c.c), c.fold) << std::hex << static_cast<std::uint32_t>(c.c);
  }
  EXPECT_EQ(fold_text(U"\u0130STANBUL"), U"istanbul");
}

TEST(FormatUnicode, LowerTextMapsWholeTexts) {
  struct Case {
    std::string_view text;
    std::string_view lowered;
  };
  const Case cases[] = {
      {"ABC", "abc"},
      {"", ""},
      {"\xC3\x89t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
      // In a whole text a capital sigma that ends a word becomes the final
      // sigma.
      {"\xCE\x9F\xCE\xA3", "\xCE\xBF\xCF\x82"},
      {"\xC4\xB0", "i\xCC\x87"},
      {"\xF0\x90\x90\x80", "\xF0\x90\x90\xA8"},  // DESERET CAPITAL LONG I, outside the BMP
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lower_text(c.text), c.lowered) << c.text;
  }
}

TEST(FormatUnicode, CharacterCounts) {
  EXPECT_EQ(char_count("a\xC3\xA9\xE6\x97\xA5\xF0\x9F\x98\x80"), 4u);
  EXPECT_EQ(char_prefix_bytes("a\xC3\xA9\xE6\x97\xA5", 2), 3u);
  EXPECT_EQ(char_prefix_bytes("ab", 5), 2u);
  EXPECT_EQ(char_prefix_bytes("ab", 0), 0u);
}

}  // namespace
}  // namespace vexa::js::format
