/*
 * Checks conversions into markup text and integers, from escaping and comments to colours,
 * rounding and Base64. Each is called as a plain function of its argument, so a case is an input
 * beside its whole expected result and the tests need no order. The inputs lean towards the edges:
 * broken UTF-8, hyphens at a comment's end, NaN, infinities and the limits of 64-bit integers.
 */
#include "export/markup.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace vexa::exporting {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The number of U+FFFD shows where a bad sequence ends. E2 82 is a valid beginning cut short and
// gives one; ED cannot be followed by A0, so ED A0 80 gives one for each byte. Literals such as
// "\xFF" "b" are split because a hex escape would take the "b" as another digit.
TEST(XmlEscape, EscapesMarkupKeepsLineBreaksAndDropsWhatXmlCannotCarry) {
  struct Case {
    // The input is a std::string with its own length, as a C string would end at the NUL in
    // "x\0y".
    std::string in, out;
  } cases[] = {
      {"a<b & c>d", "a&lt;b &amp; c&gt;d"},
      {"say \"hi\"", "say &quot;hi&quot;"},
      {"it's", "it's"},
      {"a\tb\nc\rd", "a\tb\nc\rd"},
      {std::string("x\0y", 3), "xy"},
      {"page\fbreak\x1B\x7F", "pagebreak"},
      {"\xC2\x85\xC2\x9F", "\xC2\x85\xC2\x9F"},   // C1 controls are legal XML characters
      {"a\xEF\xBF\xBE" "b\xEF\xBF\xBF", "ab"},     // U+FFFE, U+FFFF
      {"\xEF\xB7\x90\xF4\x8F\xBF\xBF", ""},        // U+FDD0, U+10FFFF: noncharacters too
      {"\xEF\xBF\xBD", "\xEF\xBF\xBD"},            // U+FFFD itself stays
      {"caf\xC3\xA9 \xF0\x9F\x98\x80", "caf\xC3\xA9 \xF0\x9F\x98\x80"},
      // Invalid UTF-8 never passes through: each bad sequence is one U+FFFD.
      {"a\xFF" "b", "a\xEF\xBF\xBD" "b"},
      {"\xC3", "\xEF\xBF\xBD"},                           // cut short at the end
      {"\xE2\x82" "<", "\xEF\xBF\xBD&lt;"},                // cut short before markup
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // an encoded surrogate
      {"\xC0\xBC", "\xEF\xBF\xBD\xEF\xBF\xBD"},           // an overlong "<"
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(xml_escape(c.in), c.out);
  }
}

// Hyphens in a row are parted by spaces and ">" is escaped, so "--->" becomes "- - -&gt;".
TEST(XmlComment, NoTextCanCloseOrBreakTheComment) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"Report", "<!-- Report -->"},
      {"a--b", "<!-- a- -b -->"},
      {"--->", "<!-- - - -&gt; -->"},
      {"ends with -", "<!-- ends with - -->"},
      {"-", "<!-- - -->"},
      {"", "<!-- -->"},
      {"<!-- x -->", "<!-- &lt;!- - x - -&gt; -->"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    const std::string comment = xml_comment(c.in);
    EXPECT_EQ(comment, c.out);
    // Only the closing "-->" may hold two hyphens in a row.
    const std::string body = comment.substr(4, comment.size() - 7);
    // The body lacks the four characters of "<!--" and the three of "-->", seven in all; for "-"
    // it is " - ".
    EXPECT_EQ(body.find("--"), std::string::npos);
    // back() needs a body that is not empty: even "" gives "<!-- -->", whose body is one space.
    EXPECT_NE(body.back(), '-');
  }
}

TEST(ColorHex, RoundsHalvesUpAndGivesNothingForBlack) {
  struct Case {
    layout::Rgb color;
    std::optional<std::string> hex;
  } cases[] = {
      {{0, 0, 0}, std::nullopt},
      {{1, 0.5, 0}, "FF8000"},  // 127.5 rounds to 128
      {{0, 0, 1}, "0000FF"},
      {{1.7, -3, 0.2}, "FF0033"},            // clamped; 51 exactly
      {{kNaN, kInf, -kInf}, std::nullopt},   // non-finite components count as 0
      {{kNaN, 1, 0}, "00FF00"},
      {{0.001, 0, 0}, std::nullopt},         // rounds to black: never "000000"
      {{0.002, 0, 0}, "010000"},
      {{10.0 / 255, 11.0 / 255, 171.0 / 255}, "0A0BAB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.color.r << "," << c.color.g << "," << c.color.b);
    EXPECT_EQ(color_hex(c.color), c.hex);
  }
}

// Converting a double outside the range of the integer type is undefined in C++, so the limits
// must be applied before the cast. -2^63 fits exactly, but 2^63 does not.
TEST(RoundToInteger, HalvesAwayFromZeroAndSaturates) {
  struct Case {
    double in;
    std::int64_t out;
  } cases[] = {
      {2.5, 3},
      {-2.5, -3},
      {2.4999, 2},
      {-0.4, 0},
      {kNaN, 0},
      {kInf, std::numeric_limits<std::int64_t>::max()},
      {-kInf, std::numeric_limits<std::int64_t>::min()},
      {1e300, std::numeric_limits<std::int64_t>::max()},
      {-9223372036854775808.0, std::numeric_limits<std::int64_t>::min()},
      {9223372036854774784.0, 9223372036854774784},  // the largest double below 2^63
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(round_to_integer(c.in), c.out);
  }
}

TEST(Base64, PadsToFourCharactersWithoutLineBreaks) {
  // The length comes from the view, and the bytes are read as unsigned, so 0x89 is 137 and not a
  // negative char.
  auto encode = [](std::string_view s) {
    return base64({reinterpret_cast<const std::uint8_t*>(s.data()), s.size()});
  };
  EXPECT_EQ(encode(""), "");
  EXPECT_EQ(encode("f"), "Zg==");
  EXPECT_EQ(encode("fo"), "Zm8=");
  EXPECT_EQ(encode("foo"), "Zm9v");
  EXPECT_EQ(encode("foobar"), "Zm9vYmFy");
  EXPECT_EQ(encode("\x89PNG"), "iVBORw==");
  EXPECT_EQ(encode("\xFF\xFE\xFD"), "//79");  // the two last letters of the alphabet
  const std::string long_text(1000, 'a');
  const std::string encoded = encode(long_text);
  // 1000 bytes are 333 groups of three and one byte over, so 334 groups of four characters: 1336.
  EXPECT_EQ(encoded.size(), 1336u);
  EXPECT_EQ(encoded.find('\n'), std::string::npos);
}

}  // namespace
}  // namespace vexa::exporting
