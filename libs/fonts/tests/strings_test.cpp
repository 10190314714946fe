#include "fonts/strings.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace vexa::fonts {
namespace {

using namespace std::string_view_literals;

TEST(PdfLiteralString, EscapesDelimitersAndLineBreaksOnly) {
  struct Case {
    std::string_view bytes;
    std::string_view token;
  };
  const Case cases[] = {
      {"", "()"},
      {"Hello", "(Hello)"},
      {"a(b)c", "(a\\(b\\)c)"},
      {"((", "(\\(\\()"},  // unbalanced parentheses are escaped as well
      {"C:\\dir", "(C:\\\\dir)"},
      {"one\ntwo\r\nthree", "(one\\ntwo\\r\\nthree)"},
      // Every other byte, NUL and high bytes included, stays as it is.
      {"\t\0\x7F\x80\xFF"sv, "(\t\0\x7F\x80\xFF)"sv},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pdf_literal_string(c.bytes), std::string(c.token)) << c.bytes;
  }
}

TEST(FormatCharEscaped, WholeMessage) {
  EXPECT_EQ(format_char_escaped("the field \"Name\"", U'\u0416'),
            "the standard fonts can't draw \"\u0416\" (U+0416) in the field \"Name\"; only Western "
            "European characters can be written there for now");
}

TEST(FormatCharEscaped, CharacterAndCodePoint) {
  struct Case {
    char32_t c;
    std::string_view shown;  // between the quotes
    std::string_view code;   // after U+
  };
  const Case cases[] = {
      {U'\u00E9', "\u00E9", "00E9"},
      {U'\u03B1', "\u03B1", "03B1"},
      {U'\U0001F600', "\U0001F600", "1F600"},  // more than four digits
      {U' ', " ", "0020"},
      {U'\0', "\\0", "0000"},
      {U'\t', "\\t", "0009"},
      {U'\n', "\\n", "000A"},
      {U'\r', "\\r", "000D"},
      {U'"', "\\\"", "0022"},
      {U'\'', "\\'", "0027"},
      {U'\\', "\\\\", "005C"},
      {U'\x07', "\\u{7}", "0007"},       // a control
      {U'\x9F', "\\u{9f}", "009F"},      // a C1 control
      {U'\u00A0', "\\u{a0}", "00A0"},    // a separator other than the space
      {U'\u200B', "\\u{200b}", "200B"},  // a format character
      {U'\u0301', "\\u{301}", "0301"},   // a combining mark
      {U'\uE000', "\\u{e000}", "E000"},  // private use
      {U'\U000E0001', "\\u{e0001}", "E0001"},
  };
  for (const auto& c : cases) {
    const std::string expected = "the standard fonts can't draw \"" + std::string(c.shown) + "\" (U+" +
                                 std::string(c.code) +
                                 ") in X; only Western European characters can be written there for now";
    EXPECT_EQ(format_char_escaped("X", c.c), expected) << c.code;
  }
}

TEST(NormalizeFontName, DropsSubsetTagAndDecoration) {
  struct Case {
    std::string_view name;
    std::string_view normalized;
  };
  const Case cases[] = {
      {"", ""},
      {"Helvetica", "helvetica"},
      {"ABCDEF+Times New Roman,Bold", "timesnewromanbold"},
      {"Arial-BoldMT", "arialboldmt"},
      {"Inter SemiBold", "intersemibold"},
      {"ABCDEF+", ""},
      {"abcdef+Foo", "abcdeffoo"},                 // lower-case letters are no subset tag
      {"ABCDE+Foo", "abcdefoo"},                   // nor are five letters
      {"ABC1EF+Foo", "abc1effoo"},                 // nor a digit among them
      {"XYZABC+ABCDEF+Foo", "abcdeffoo"},          // only one tag is dropped
      {"\xC3\x89lan Sans 2", "\xC3\xA9lansans2"},  // letters beyond ASCII are kept and folded
      {"bad\xFF"
       "name",
       "badname"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(normalize_font_name(c.name), std::string(c.normalized)) << c.name;
  }
}

TEST(HyphenBreaksWord, OnlyBetweenALetterAndASmallLetter) {
  struct Case {
    std::string_view text;
    std::string_view next;
    bool broken;
  };
  const Case cases[] = {
      {"eco-", "nomic", true},
      {"Zusammenhangs-", "komponente", true},
      {"\xC3\xA4u\xC3\x9F-",
       "\xC3\xBC"
       "ber",
       true},                               // letters beyond ASCII on both sides
      {"Euler-", "Charakteristik", false},  // a compound name
      {"38-3-", "110", false},              // a number's hyphen
      {"-", "word", false},                 // a hyphen alone
      {"eco", "nomic", false},              // no hyphen
      {"eco-", "", false},                  // nothing goes on
      {"\xFF-", "word", false},             // no character before the hyphen
  };
  for (const Case& c : cases) EXPECT_EQ(hyphen_breaks_word(c.text, c.next), c.broken) << c.text << c.next;
}

TEST(ComposedText, LettersAndTheirMarksBecomeOneCharacter) {
  struct Case {
    std::string_view text;
    std::string_view composed;
  };
  const Case cases[] = {
      {"", ""},
      {"plain", "plain"},
      {"e\xCC\x81t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},  // e + U+0301 is é; é stays
      {"X\xCC\x83", "X\xCC\x83"},                   // no single X̃: base and mark stay
      {"a\xCC\x88\xCC\x81", "\xC3\xA4\xCC\x81"},    // the first mark composes, the second stays
      {"\xCC\x81", "\xCC\x81"},                     // a mark alone
      {"bad\xFF", "bad\xFF"},                       // invalid UTF-8 comes back as it was
  };
  for (const auto& c : cases) EXPECT_EQ(composed_text(c.text), std::string(c.composed)) << c.text;
  EXPECT_EQ(composed_pair(U'e', U'\u0301'), U'\u00E9');
  EXPECT_EQ(composed_pair(U'X', U'\u0303'), std::nullopt);
}

TEST(UnicodeForms, LowerCaseAndCompatibilityFormsOfUtf8) {
  struct Case {
    std::string_view text;
    std::string_view lower;
    std::string_view compatibility;
  };
  const Case cases[] = {
      {"", "", ""},
      {"Plain ASCII", "plain ascii", "Plain ASCII"},
      {"\xC4\xB0", "i\xCC\x87", "\xC4\xB0"},                                    // İ: i and a dot above
      {"\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3", "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82",  // ΟΔΟΣ: final sigma
       "\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3"},
      {"\xEF\xAC\x81X", "\xEF\xAC\x81x", "fiX"},          // the ﬁ ligature folds to f i
      {"x\xCB\x9C", "x\xCB\x9C", "x \xCC\x83"},           // a spacing tilde: space and mark
      {"Bad\xFF", "bad\xEF\xBF\xBD", "Bad\xEF\xBF\xBD"},  // an ill-formed byte reads as U+FFFD
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lower_case_text(c.text), std::string(c.lower)) << c.text;
    EXPECT_EQ(compatibility_text(c.text), std::string(c.compatibility)) << c.text;
  }
}

}  // namespace
}  // namespace vexa::fonts
