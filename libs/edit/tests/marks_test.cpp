// Header and footer text tokens, the Bates start number of a request and
// the number texts written into marks.
#include "edit/marks/marks.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace vexa::edit::marks {
namespace {

// Checks how header and footer texts are expanded for a page, which Bates number a set of texts
// starts from, and how numbers are written. The start and the expansion are separate steps:
// bates_start reads the start field of a token, while expand_mark_text ignores that field and
// prints the number passed to it. Each test is a table of inputs and exact expected strings, with
// no state shared beyond this date.
constexpr MarkDate kMarch5{2024, 3, 5};

TEST(MarkTokens, ExpandForOnePage) {
  struct Case {
    // A Bates token's fields are separated by #: width, start, prefix, suffix. The width only
    // pads, from 6 digits by default up to 15 at most, so 100 at width 8 gives 00000100 and at
    // width 1 stays 100.
    std::string text;
    std::string expected;
  };
  // Page 7 of 12, Bates number 100, 5 March 2024.
  const std::vector<Case> cases = {
      {"Page <<1>> of <<n>>", "Page 7 of 12"},
      {"<<Page 1 of n>>", "Page 7 of 12"},
      {"<<Page 1>>|<<1/n>>|<<1 of n>>|<<n>>", "Page 7|7/12|7 of 12|12"},
      // Unknown tokens and broken brackets stay as they were.
      {"<<page 1>> <<Page1>> <<>>", "<<page 1>> <<Page1>> <<>>"},
      {"a <<1 and the rest", "a <<1 and the rest"},
      {"<<1>> then <<n", "7 then <<n"},
      {"<<<1>>", "<7"},
      {"<<<<n>>>>", "<<12>>"},
      {"no tokens", "no tokens"},
      {"", ""},
      // Dates.
      {"<<m/d>> <<m/d/yy>> <<d/m/yy>> <<d.m.yy>>", "3/5 3/5/24 5/3/24 5.3.24"},
      {"<<m/d/yyyy>> <<d/m/yyyy>> <<d.m.yyyy>> <<yyyy/m/d>>", "3/5/2024 5/3/2024 5.3.2024 2024/3/5"},
      {"<<mm/dd/yy>> <<dd.mm.yy>> <<mm/dd/yyyy>>", "03/05/24 05.03.24 03/05/2024"},
      {"<<dd/mm/yyyy>> <<dd.mm.yyyy>> <<yyyy-mm-dd>> <<yyyy/mm/dd>>",
       "05/03/2024 05.03.2024 2024-03-05 2024/03/05"},
      {"<<mmmm d, yyyy>>", "March 5, 2024"},
      // Bates numbers: width, start (not read here), prefix, suffix.
      {"<<Bates Number>>", "000100"},
      {"<<Bates Number#8#100#ABC-#-X>>", "ABC-00000100-X"},
      {"<<Bates Number#0>>", "100"},
      {"<<Bates Number#1>>", "100"},
      {"<<Bates Number#99>>", "000000000000100"},
      {"<<Bates Number#+4>>", "0100"},
      {"<<Bates Number#x>> <<Bates Number#>> <<Bates Number#-3>> <<Bates Number#+>>",
       "000100 000100 000100 000100"},
      {"<<Bates Number#99999999999999999999>>", "000100"},
      {"<<Bates Number#2#1#P#S#extra>>", "P100S"},
      {"<<Bates Numberish>>", "000100"},
  };
  for (const Case& c : cases) {
    // The number passed is 100 throughout, so the row whose start field is 1 still prints P100S.
    EXPECT_EQ(expand_mark_text(c.text, 7, 12, 100, kMarch5), c.expected) << c.text;
  }
}

TEST(MarkTokens, DatesAndNumbersAtTheirEdges) {
  struct Case {
    MarkDate date;
    std::string text;
    std::uint64_t bates;
    std::string expected;
  };
  // Two-digit years wrap into 0 to 99, so year -1 gives 99, and months outside 1 to 12 take the
  // nearest name, 0 January and 13 December. A number longer than its width is printed whole:
  // 1234567 at width 3 keeps its seven digits.
  const std::vector<Case> cases = {
      {{2005, 11, 30}, "<<mm/dd/yy>>", 1, "11/30/05"},
      {{1999, 1, 9}, "<<mm/dd/yy>> <<d.m.yy>>", 1, "01/09/99 9.1.99"},
      {{-1, 1, 1}, "<<m/d/yy>> <<yyyy-mm-dd>>", 1, "1/1/99 -1-01-01"},
      {{2024, 0, 1}, "<<mmmm d, yyyy>>", 1, "January 1, 2024"},
      {{2024, 13, 1}, "<<mmmm d, yyyy>>", 1, "December 1, 2024"},
      {kMarch5, "<<Bates Number#3>>", 1234567, "1234567"},
      {kMarch5, "<<Bates Number#15>>", UINT64_MAX, "18446744073709551615"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(expand_mark_text(c.text, 1, 1, c.bates, c.date), c.expected) << c.text;
  }
  // The largest page number and page count must print unsigned and in full; the page number is 32
  // bits wide here, the count 64.
  EXPECT_EQ(expand_mark_text("<<1>>/<<n>>", UINT32_MAX, UINT64_MAX, 0, kMarch5),
            "4294967295/18446744073709551615");
}

TEST(MarkTokens, BatesStartOfTheFirstToken) {
  struct Case {
    std::vector<std::string> texts;
    std::optional<std::uint64_t> expected;
  };
  // A complete token whose start is missing, negative or too large counts as 1:
  // 18446744073709551616 is one more than 64 bits hold. An explicit 0 is kept. No value comes back
  // only when no text has a closed token, and an unclosed one is passed over in favour of a later
  // text.
  const std::vector<Case> cases = {
      {{"", "Page <<1>>", "", "", "", ""}, std::nullopt},
      {{"<<Bates Number>>"}, 1},
      {{"<<Bates Number#6>>"}, 1},
      {{"<<Bates Number#6#>>"}, 1},
      {{"<<Bates Number#6#+>>"}, 1},
      {{"<<Bates Number#6#-5>>"}, 1},
      {{"<<Bates Number#6#18446744073709551616>>"}, 1},
      {{"<<Bates Number#6#0>>"}, 0},
      {{"<<Bates Number#6#+250#P>>"}, 250},
      {{"<<Bates Number#6#18446744073709551615>>"}, UINT64_MAX},
      // The first text holding a complete token decides.
      {{"", "<<Bates Number#6#7>>", "<<Bates Number#6#9>>"}, 7},
      {{"<<Bates Number#6#7", "x", "<<Bates Number#6#9>>"}, 9},
      {{"<<Bates Number#6#7"}, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(bates_start(c.texts), c.expected) << (c.texts.empty() ? "" : c.texts[0]);
  }
}

TEST(MarkNumbers, ThreeDecimalsAndWriterReals) {
  struct Case {
    double value;
    std::string formatted;
    std::string real;
  };
  // The formatted text rounds to three decimals and drops trailing zeros, so 0.0005 gives 0.001. A
  // value that rounds to zero loses its sign: -0.0004 gives 0, while the real text keeps -0.0004.
  // NaN is written as 0 by both, since PDF has no number syntax for it.
  const std::vector<Case> cases = {
      {0, "0", "0"},
      {-0.0, "0", "0"},
      {0.0004, "0", "0.0004"},
      {-0.0004, "0", "-0.0004"},
      {0.0005, "0.001", "0.0005"},
      {12.5, "12.5", "12.5"},
      {-3.14159, "-3.142", "-3.14159"},
      {100, "100", "100"},
      {1.0 / 3.0, "0.333", "0.3333333333333333"},
      {std::nan(""), "0", "0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(format_number(c.value), c.formatted) << c.value;
    EXPECT_EQ(real_text(c.value), c.real) << c.value;
  }
}

}  // namespace
}  // namespace vexa::edit::marks
