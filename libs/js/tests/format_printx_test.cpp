#include <gtest/gtest.h>

#include <string>

#include "js/format/printx.hpp"

namespace vexa::js::format {
namespace {

std::string printx(std::string_view mask, std::string_view source) {
  auto text = util_printx(mask, source);
  return text ? *text : "error: " + message(text.error());
}

TEST(FormatPrintx, MasksOverSources) {
  struct Case {
    std::string_view mask;
    std::string_view source;
    std::string_view expected;
  };
  const Case cases[] = {
      {"(999) 999-9999", "5551234567", "(555) 123-4567"},
      {"999", "a1b2", "12"},
      {"9", "abc", ""},
      {">AAA", "ab1c", "ABC"},
      {">?<*", "hELLO", "Hello"},
      {">a?", "b", "aB"},
      {"\\9", "123", "9"},
      {"?", "", ""},
      {"ab", "", "ab"},
      // Once the source is used up placeholders write nothing, literals
      // still do.
      {"99-99", "123", "12-3"},
      {"?-?-?", "a", "a--"},
      // Skipped source characters are dropped.
      {"9?", "a1b", "1b"},
      {"X", "--z", "z"},
      {"XX", "a-1", "a1"},
      {"A9", "12a34", "a3"},
      {"*", "rest of it", "rest of it"},
      {"?*?", "abc", "abc"},
      // Case modes apply to what placeholders take, never to literals.
      {">?=?", "ab", "Ab"},
      {"<*", "ABC", "abc"},
      {">x9", "1", "x1"},
      {">X-X", "a-b", "A-B"},
      {"0-9", "5", "0-5"},
      {"a x 8", "123", "a x 8"},
      // A backslash escapes the next mask character, which is written as it
      // is; a trailing backslash is written itself.
      {"\\>?", "a", ">a"},
      {"\\\\?", "a", "\\a"},
      {"a\\", "z", "a\\"},
      {"\\X\\A\\?\\*", "abc", "XA?*"},
      // Characters of more than one byte count as one.
      {"??", "\xE6\x97\xA5\xE6\x9C\xAC", "\xE6\x97\xA5\xE6\x9C\xAC"},
      {"\xC2\xAB?\xC2\xBB", "\xC3\xA9", "\xC2\xAB\xC3\xA9\xC2\xBB"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(printx(c.mask, c.source), c.expected) << c.mask << " / " << c.source;
  }
}

TEST(FormatPrintx, LettersAndDigitsBeyondAscii) {
  struct Case {
    std::string_view mask;
    std::string_view source;
    std::string_view expected;
  };
  const Case cases[] = {
      {"A", "-\xC3\xA9", "\xC3\xA9"},               // é is alphabetic
      {"X", "-\xD9\xA3", "\xD9\xA3"},               // ARABIC-INDIC DIGIT THREE is Nd
      {"9", "\xD9\xA3" "5", "5"},                   // ... but only ASCII digits fill 9
      {"A", "\xD9\xA3z", "z"},                      // ... and it is no letter
      {"X", "-\xC2\xBD", "\xC2\xBD"},               // VULGAR FRACTION ONE HALF is No
      {"A", "\xC2\xBD" "b", "b"},
      {"X", "\xE2\x85\xAB", "\xE2\x85\xAB"},        // ROMAN NUMERAL TWELVE is Nl
      {"X", "\xE2\x80\x94\xE3\x81\x82", "\xE3\x81\x82"},  // an em dash is skipped, HIRAGANA A taken
      {"A", "\xE2\x80\x94", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(printx(c.mask, c.source), c.expected) << c.mask << " / " << c.source;
  }
}

TEST(FormatPrintx, FullCaseMappings) {
  struct Case {
    std::string_view mask;
    std::string_view source;
    std::string_view expected;
  };
  const Case cases[] = {
      {">?", "\xC3\x9F", "SS"},                            // sharp s
      {">*", "\xC5\x89", "\xCA\xBC" "N"},                  // n preceded by apostrophe
      {">?", "\xCE\x90", "\xCE\x99\xCC\x88\xCC\x81"},      // three characters
      {"<?", "\xC4\xB0", "i\xCC\x87"},                     // capital I with dot: i and a combining dot
      {">?", "\xC3\xA9", "\xC3\x89"},
      {"<?", "\xC3\x89", "\xC3\xA9"},
      // Each character is mapped on its own, so a capital sigma at the end of
      // a word still becomes the ordinary small sigma.
      {"<*", "\xCE\x9F\xCE\xA3", "\xCE\xBF\xCF\x83"},
      {"=*", "\xC3\x9F", "\xC3\x9F"},
      {">?", "1", "1"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(printx(c.mask, c.source), c.expected) << c.mask << " / " << c.source;
  }
}

TEST(FormatPrintx, OutputIsCappedAtOneMebibyte) {
  EXPECT_EQ(util_printx("*", std::string(kMaxOutputBytes, 'a'))->size(), kMaxOutputBytes);
  EXPECT_EQ(util_printx(std::string(kMaxOutputBytes, 'x'), "")->size(), kMaxOutputBytes);

  struct Case {
    std::string mask;
    std::string source;
  };
  std::string sharp_s;
  for (std::size_t i = 0; i < kMaxOutputBytes / 2; ++i) sharp_s += "\xC3\x9F";
  // Upper-cased, each sharp s becomes "SS": exactly the limit, then one over.
  EXPECT_EQ(util_printx(">*", sharp_s)->size(), kMaxOutputBytes);
  const Case over[] = {
      {"*", std::string(kMaxOutputBytes + 1, 'a')},
      {std::string(kMaxOutputBytes + 1, 'x'), ""},
      {">*", sharp_s + "\xC3\x9F"},
      {"?" + std::string(kMaxOutputBytes, 'x'), "a"},
  };
  for (const auto& c : over) {
    auto text = util_printx(c.mask, c.source);
    ASSERT_FALSE(text) << c.mask.size() << " " << c.source.size();
    EXPECT_EQ(message(text.error()), "util.printx output exceeds 1048576 bytes");
  }
}

}  // namespace
}  // namespace vexa::js::format
