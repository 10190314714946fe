/*
 * Checks the text helpers behind FormCalc's string functions: cutting numbers to counts, slicing
 * and replacing by character, case and white space, and the coding of entities, URLs and number
 * pictures. The helpers are called directly, without a script or a form. Those that can build a
 * longer text return either the text or the string limit error, so the tests look at both
 * outcomes. The largest size_t stands for "as many as there are" throughout.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <limits>
#include <string>
#include <string_view>

#include "js/formcalc/text.hpp"

namespace vexa::js::formcalc {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr std::size_t kMostCount = std::numeric_limits<std::size_t>::max();

// NaN takes the substitute value, anything else is clamped to the range, and the fraction is cut
// last: 2.9 gives 2 and 5000 with an upper bound of 1000 gives 1000. Converting a double that does
// not fit an integer type is undefined in C++, so infinity and 1e30 have to end at the largest
// count before the conversion.
TEST(FormcalcText, CountsAreClampedThenCut) {
  struct Case {
    double x, lo, hi, if_nan;
    std::size_t count;
  };
  const Case cases[] = {
      {2.9, 0, kInf, 0, 2},
      {-3, 0, kInf, 0, 0},
      {kNaN, 0, kInf, 0, 0},
      {kNaN, 1, kInf, 1, 1},
      {0, 1, kInf, 1, 1},
      {5000, 0, 1000, 0, 1000},
      {kInf, 0, kInf, 0, kMostCount},
      {1e30, 0, kInf, 0, kMostCount},
      {-kInf, 0, 20, 0, 0},
      {-0.0, 0, kInf, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(to_count(c.x, c.lo, c.hi, c.if_nan), c.count) << c.x;
  }
}

// Positions and lengths count characters, not bytes; an invalid byte is one
// character.
TEST(FormcalcText, CharacterPositionsAndSlices) {
  // Positions start at 1, and the first match wins although the character occurs twice. Counted in
  // bytes the match would be at 4, as the character before it takes three.
  EXPECT_EQ(text::find_position("日本語の本", "本"), 2u);
  // 0 means not found, which no real position can be.
  EXPECT_EQ(text::find_position("abc", "abcd"), 0u);
  EXPECT_EQ(text::left_chars("日本語", 2), "日本");
  EXPECT_EQ(text::left_chars("ab", kMostCount), "ab");
  EXPECT_EQ(text::right_chars("é1ü2", 3), "1ü2");
  EXPECT_EQ(text::right_chars("é", 0), "");
  // The literals are split because a and b are hex digits, and "\xffab" would be read as one
  // escape.
  EXPECT_EQ(text::right_chars("\xff"
                              "ab",
                              3),
            "\xff"
            "ab");
  EXPECT_EQ(text::sub_chars("αβγδ", 2, 2), "βγ");
  // Start plus count does not fit in size_t here, so the end must be worked out from what is left
  // of the text.
  EXPECT_EQ(text::sub_chars("αβγδ", 3, kMostCount), "γδ");
  EXPECT_EQ(text::sub_chars("αβγδ", kMostCount, kMostCount), "");
}

TEST(FormcalcText, StuffReplacesCharactersAndAppendsPastTheEnd) {
  struct Case {
    std::string_view s;
    std::size_t start, count;
    std::string_view ins;
    std::string_view result;
  };
  // From the one-based start, count characters are removed and the new text goes in their place:
  // position 2 and count 1 turn αβγδ into αXγδ. A count of 0 is a pure insertion.
  const Case cases[] = {
      {"αβγδ", 2, 1, "X", "αXγδ"},     {"abc", 1, 0, "Z", "Zabc"},
      {"abc", 2, kMostCount, "", "a"}, {"abc", kMostCount, kMostCount, "!", "abc!"},
      {"", 1, 1, "new", "new"},
  };
  for (const Case& c : cases) {
    const auto result = text::stuff_chars(c.s, c.start, c.count, c.ins);
    ASSERT_TRUE(result) << c.s;
    EXPECT_EQ(*result, c.result) << c.s;
  }
}

TEST(FormcalcText, BuiltTextsStopAtTheStringLimit) {
  const std::string half(kMaxStringBytes / 2, 'a');
  const std::string full(kMaxStringBytes, 'a');
  // Two halves reach the limit exactly and are accepted, so one byte more is the first to be
  // refused.
  EXPECT_TRUE(text::stuff_chars(half, 1, 0, half));
  EXPECT_EQ(text::stuff_chars(half, 1, 0, half + "b").error(), kStringTooLong);
  // Deleting makes room before the insertion is counted.
  EXPECT_TRUE(text::stuff_chars(full, 1, 1, "b"));

  EXPECT_TRUE(text::replace_all(full, "b", "longer"));  // nothing to replace
  // 1,000 occurrences of 1,049 bytes make 1,049,000 bytes, 424 more than 1 MiB.
  EXPECT_EQ(text::replace_all(std::string(1000, 'a'), "a", std::string(1049, 'b')).error(), kStringTooLong);
  // The estimate does not subtract the removed text: a shrinking replacement
  // of a text at the limit is still refused.
  EXPECT_EQ(text::replace_all(full, "aa", "a").error(), kStringTooLong);
  // An empty replacement adds nothing to the estimate, so this passes even at the limit.
  EXPECT_EQ(text::replace_all(full, "a", "").value(), "");
}

TEST(FormcalcText, ReplaceTakesOccurrencesFromTheLeftWithoutOverlap) {
  EXPECT_EQ(text::replace_all("aaaa", "aa", "b").value(), "bb");
  // The search goes on after the replaced pair, which leaves one a unmatched.
  EXPECT_EQ(text::replace_all("aaa", "aa", "b").value(), "ba");
  EXPECT_EQ(text::replace_all("a.b.c", ".", "::").value(), "a::b::c");
  EXPECT_EQ(text::replace_all("xyz", "q", "r").value(), "xyz");
}

TEST(FormcalcText, CaseMappingsAndTrims) {
  EXPECT_EQ(text::upper_text("straße ﬁx"), "STRASSE FIX");  // one character may become several
  // The single character dž has both an upper-case and a title-case form, and the upper-case one
  // is wanted.
  EXPECT_EQ(text::upper_text("ǆ"), "Ǆ");
  EXPECT_EQ(text::trim_left("\u3000\t a b \u00a0"), "a b \u00a0");
  EXPECT_EQ(text::trim_right("\u3000\t a b \u00a0\u2029"), "\u3000\t a b");
  EXPECT_EQ(text::trim_left(" \u2003 "), "");
  EXPECT_EQ(text::trim_right(""), "");
}

TEST(FormcalcText, FixedFieldsAlignOrOverflow) {
  struct Case {
    double x;
    std::size_t width;
    int decimals;
    std::string_view text;
  };
  // Too narrow a width gives a field of stars instead of a cut number: 0.125 with 20 decimals does
  // not fit in 6, so six stars appear. At width 0 that leaves an empty text.
  const Case cases[] = {
      {2.5, 3, 0, "  3"},     {-2.5, 2, 0, "-3"},   {-2.5, 1, 0, "*"},        {7, 0, 0, ""},
      {1.005, 5, 2, " 1.00"}, {kNaN, 4, 0, " NaN"}, {0.125, 6, 20, "******"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(text::fixed_field(c.x, c.width, c.decimals), c.text) << c.x;
  }
}

TEST(FormcalcText, EntityCoding) {
  EXPECT_EQ(text::entity_encode("\"it's\" <b>&amp;"), "&quot;it's&quot; &lt;b&gt;&amp;amp;");
  // Decoding makes a single pass: &amp;quot; becomes &quot; and is not decoded again. Numeric
  // entities and &apos; are left as they are.
  EXPECT_EQ(text::entity_decode("&quot;&lt;&gt;&amp;quot;&#65;&apos;"), "\"<>&quot;&#65;&apos;");
  EXPECT_EQ(text::entity_decode(text::entity_encode("a<&>\"b")), "a<&>\"b");
}

TEST(FormcalcText, UrlCoding) {
  EXPECT_EQ(text::url_encode("AZaz09-._~"), "AZaz09-._~");
  EXPECT_EQ(text::url_encode("+&=?%\n"), "%2B%26%3D%3F%25%0A");
  // One character gives three escapes, since the coding works on its UTF-8 bytes.
  EXPECT_EQ(text::url_encode("日"), "%E6%97%A5");
  struct Case {
    std::string_view coded, text;
  };
  // The last row gives its length explicitly, because a plain literal would end at the zero byte.
  const Case cases[] = {
      {"%e6%97%a5", "日"},       // either case of hex digit
      {"a+b", "a+b"},            // '+' stays
      {"%4", "%4"},              // too short
      {"%%41", "%A"},            // the first '%' is not followed by hex
      {"%C3", "\uFFFD"},         // a cut sequence
      {"%C3%A9%80", "é\uFFFD"},  // a stray continuation byte
      {"%00x", std::string_view("\0x", 2)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(text::url_decode(c.coded), c.text) << c.coded;
  }
}

TEST(FormcalcText, NumberPictures) {
  struct Case {
    std::string_view picture;
    double x;
    std::string_view text;
  };
  // The 9s before the point set the least number of digits, and the places after it set the
  // decimals. The sign goes before the currency mark and is dropped when the rounded number is
  // zero, so -0.4 with "$" gives $0.
  const Case cases[] = {
      {"ZZZ,ZZ9.99", 1234.5, "1,234.50"},
      {"999", 5, "005"},
      {"$9.99", -2, "-$2.00"},
      {"9,999.99", -1234.5, "-1,234.50"},
      {"9.9", -0.01, "0.0"},
      {"999,999", 1234, "001,234"},     // the padding zeros are grouped too
      {"9,999", 1234567, "1,234,567"},  // never cut to the picture
      {"99", 2.5, "03"},                // halves away from zero
      {"zz9.zz", 3.14159, "3.14"},      // 'z' after the point is a digit
      {"Z.Z9", 0.5, "0.50"},            // 'Z' before the point adds no digit
      {"text", 12.6, "13"},             // no digit in the picture
      {"9.", 4, "4"},                   // a point without decimals
      {"$", -0.4, "$0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(text::format_number(c.picture, c.x), c.text) << c.picture;
  }
  // 20 digits at most on either side.
  const std::string long_picture = std::string(25, '9') + "." + std::string(25, '9');
  EXPECT_EQ(text::format_number(long_picture, 1.5), "00000000000000000001.50000000000000000000");
}

TEST(FormcalcText, PictureCodesIgnoreAsciiCase) {
  EXPECT_TRUE(text::picture_has("yyyy", "YY"));
  EXPECT_TRUE(text::picture_has("MM/dD", "DD"));
  // The letters of a code must stand next to each other.
  EXPECT_FALSE(text::picture_has("Y-Y", "YY"));
}

}  // namespace
}  // namespace vexa::js::formcalc
