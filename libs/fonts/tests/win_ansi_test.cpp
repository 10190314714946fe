/*
 * Checks the mapping between Unicode characters and WinAnsi bytes, first one character at a time
 * in both directions, then over whole UTF-8 strings. Encoding replaces what has no byte with "?",
 * while the two text predicates report such characters instead, and they differ from each other on
 * line breaks.
 */
#include "fonts/win_ansi.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace vexa::fonts {
namespace {

// Every windows-1252 special of 0x80..0x9F, both ways.
TEST(WinAnsi, HighSpecialsBothWays) {
  struct Case {
    char32_t c;
    std::uint8_t byte;
  };
  const Case cases[] = {
      {0x20AC, 0x80}, {0x201A, 0x82}, {0x0192, 0x83}, {0x201E, 0x84}, {0x2026, 0x85}, {0x2020, 0x86},
      {0x2021, 0x87}, {0x02C6, 0x88}, {0x2030, 0x89}, {0x0160, 0x8A}, {0x2039, 0x8B}, {0x0152, 0x8C},
      {0x017D, 0x8E}, {0x2018, 0x91}, {0x2019, 0x92}, {0x201C, 0x93}, {0x201D, 0x94}, {0x2022, 0x95},
      {0x2013, 0x96}, {0x2014, 0x97}, {0x02DC, 0x98}, {0x2122, 0x99}, {0x0161, 0x9A}, {0x203A, 0x9B},
      {0x0153, 0x9C}, {0x017E, 0x9E}, {0x0178, 0x9F},
  };
  // The range 0x80..0x9F holds 32 bytes; less the five unused ones checked below, 27 remain. The
  // count guards against a row being dropped from the table.
  ASSERT_EQ(std::size(cases), 27u);
  for (const auto& c : cases) {
    EXPECT_EQ(win_ansi_byte(c.c), std::optional<std::uint8_t>(c.byte)) << std::hex << std::uint32_t(c.c);
    EXPECT_EQ(win_ansi_char(c.byte), std::optional<char32_t>(c.c)) << std::hex << int(c.byte);
  }
  for (const std::uint8_t unused : {0x81, 0x8D, 0x8F, 0x90, 0x9D}) {
    EXPECT_EQ(win_ansi_char(unused), std::nullopt) << std::hex << int(unused);
  }
}

// Every character of 0..U+00FF: the printable ranges as themselves, and
// no byte for the controls, DEL and the C1 controls.
TEST(WinAnsi, LowCharactersMapToThemselvesOrNothing) {
  for (char32_t c = 0; c < 0x100; ++c) {
    // From 0x80 to 0x9F byte and character part ways: byte 0x80 is the euro sign U+20AC, but the
    // character U+0080 has no byte. The reverse mapping is therefore compared only for printable
    // characters.
    const bool printable = (c >= 0x20 && c <= 0x7E) || c >= 0xA0;
    if (printable) {
      EXPECT_EQ(win_ansi_byte(c), std::optional<std::uint8_t>(c)) << std::hex << std::uint32_t(c);
      EXPECT_EQ(win_ansi_char(static_cast<std::uint8_t>(c)), std::optional<char32_t>(c));
    } else {
      EXPECT_EQ(win_ansi_byte(c), std::nullopt) << std::hex << std::uint32_t(c);
    }
  }
}

TEST(WinAnsi, OtherCharactersHaveNoByte) {
  // Includes near misses: U+0100 lies just past the characters that map to themselves, and U+20AD
  // just past the euro sign.
  for (const char32_t c : {0x0100, 0x0394, 0x0416, 0x2028, 0x20AD, 0x4E2D, 0xFFFD, 0x1F600, 0x10FFFF}) {
    EXPECT_EQ(win_ansi_byte(c), std::nullopt) << std::hex << std::uint32_t(c);
  }
}

TEST(WinAnsi, EncodeText) {
  struct Case {
    std::string_view text;
    std::string_view bytes;
  };
  // Each ill-formed sequence gives one "?", also the lone lead byte C3 at the end of the text.
  // Literals are split where a following digit or letter would be read as part of the hex escape.
  const Case cases[] = {
      {"", ""},
      {"Hello, world", "Hello, world"},
      {"a\tb", "a b"},  // tab to space
      {"caf\xC3\xA9 \xE2\x82\xAC"
       "5",
       "caf\xE9 \x80"
       "5"},                                       // é and the euro sign
      {"\xE2\x80\x9Cq\xE2\x80\x9D", "\x93q\x94"},  // typographic quotes
      {"a\nb\rc", "a?b?c"},                        // line breaks have no byte
      {"\xD0\x96\xF0\x9F\x98\x80", "??"},          // Ж and an emoji
      {"x\xFFy\xC3", "x?y?"},                      // invalid sequences
  };
  for (const auto& c : cases) {
    EXPECT_EQ(encode_win_ansi(c.text), std::string(c.bytes)) << c.text;
  }
}

TEST(WinAnsi, FirstNonWinAnsiAndWholeText) {
  struct Case {
    std::string_view text;
    std::optional<char32_t> first;  // first_non_win_ansi
    bool all;                       // is_win_ansi_text
  };
  // A tab passes both checks, though encoding turns it into a space. Line breaks are skipped by
  // first_non_win_ansi but make is_win_ansi_text false, so a nullopt from the first does not imply
  // true from the second. An ill-formed byte is reported as U+FFFD.
  const Case cases[] = {
      {"", std::nullopt, true},
      {"Price: 5 \xE2\x82\xAC\t(approx.)", std::nullopt, true},
      {"two\nlines\r\n", std::nullopt, false},  // line breaks pass only the first
      {"a\x01"
       "b",
       U'\x01', false},
      {"\xCE\xB1\xCE\xB2 \xD0\x96", U'\u03B1', false},  // the first of several
      {"ok \xF0\x9F\x98\x80", U'\U0001F600', false},
      {"bad \xFF", U'\uFFFD', false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(first_non_win_ansi(c.text), c.first) << c.text;
    EXPECT_EQ(is_win_ansi_text(c.text), c.all) << c.text;
  }
}

}  // namespace
}  // namespace vexa::fonts
