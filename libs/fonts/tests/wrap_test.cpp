#include "fonts/wrap.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace vexa::fonts {
namespace {

using Lines = std::vector<std::string>;

struct WrapCase {
  std::string_view text;
  double size;
  double max_width;
  Lines lines;
};

// Helvetica at size 10: "a" 5.56, "b" 5.56, "c" 5, the space 2.78, "?" 5.56;
// "Hello world" is 22.78 + 2.78 + 23.89 = 49.45.
TEST(WrapHelveticaLines, Cases) {
  const WrapCase cases[] = {
      {"", 10, 100, {""}},
      {"Hello world", 10, 100, {"Hello world"}},
      {"Hello world", 10, 49.45, {"Hello world"}},  // a line exactly as wide as the maximum fits
      {"Hello world", 10, 49.44, {"Hello", "world"}},
      {"Hello world", 20, 98.9, {"Hello world"}},  // widths scale with the size
      {"Hello world", 20, 98.8, {"Hello", "world"}},
      // Hard breaks: CR LF is one break, a lone CR or LF is one too.
      {"a\r\nb\nc\rd", 10, 100, {"a", "b", "c", "d"}},
      {"a\n\nb", 10, 100, {"a", "", "b"}},
      {"a\r\n", 10, 100, {"a", ""}},
      {"\n", 10, 100, {"", ""}},
      {"\n\r", 10, 100, {"", "", ""}},
      {"\r\r\n", 10, 100, {"", "", ""}},
      // Runs of spaces separate like one; a line of spaces is empty.
      {"  a   b  ", 10, 100, {"a b"}},
      {"   ", 10, 100, {""}},
      {"a  b c", 10, 16.68, {"a b", "c"}},  // a b: 5.56 + 2.78 + 5.56 = 13.9
      // A word wider than the line is broken between characters.
      {"aaaaaaaaaa", 10, 20, {"aaa", "aaa", "aaa", "a"}},
      {"bb aaaaaaa c", 10, 20, {"bb", "aaa", "aaa", "a c"}},
      {"ab c", 10, 0, {"a", "b", "c"}},  // each piece holds at least one character
      // Characters without a WinAnsi byte are measured as "?" and kept whole.
      {"\xD0\x96\xD0\x96\xD0\x96\xD0\x96", 10, 20, {"\xD0\x96\xD0\x96\xD0\x96", "\xD0\x96"}},
      // A tab is no separator; it is measured as a space.
      {"a\tb a", 10, 14, {"a\tb", "a"}},
      {"long line of words", 10, std::numeric_limits<double>::infinity(), {"long line of words"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(wrap_helvetica_lines(c.text, c.size, c.max_width), c.lines)
        << "\"" << c.text << "\" at " << c.size << " in " << c.max_width;
  }
}

TEST(WrapHelveticaLines, KeptSpacesStayInsideLinesAndGoAtBreaks) {
  // "a" and "b" are 5.56 wide at 10 points, a space 2.78.
  const WrapCase cases[] = {
      {"a    b", 10, 100, {"a    b"}},
      {"  a  b  ", 10, 100, {"  a  b"}},  // the indent stays, the end goes
      {"   ", 10, 100, {""}},
      {"a\n  b", 10, 100, {"a", "  b"}},  // each line of text has its own indent
      // The kept spaces count: "a  b" is 16.68 wide, so it breaks there, and
      // the spaces at the break go with it.
      {"a  b", 10, 16.67, {"a", "b"}},
      {"a  b", 10, 16.68, {"a  b"}},
      {"  aaaaaaaaaa", 10, 20, {"aaa", "aaa", "aaa", "a"}},  // an indent that can't fit is dropped
  };
  for (const auto& c : cases) {
    EXPECT_EQ(wrap_helvetica_lines(c.text, c.size, c.max_width, Spaces::Keep), c.lines)
        << "\"" << c.text << "\" in " << c.max_width;
  }
}

TEST(WrapHelveticaLines, NonFiniteWidthStillEnds) {
  const Lines lines = wrap_helvetica_lines("ab", 10, std::numeric_limits<double>::quiet_NaN());
  EXPECT_EQ(lines, (Lines{"a", "b"}));
}

TEST(EstimateTextWidth, WideEastAsianCountsOneEm) {
  struct Case {
    std::string_view text;
    double width;  // at size 10
  };
  const Case cases[] = {
      {"", 0},
      {"ab", 10},
      {"\xE4\xB8\xAD\xE6\x96\x87", 20},  // 中文
      {"\xED\x95\x9C", 10},              // 한
      {"\xEF\xBC\xA1", 10},              // full-width A
      {"\xEF\xBD\xB1", 5},               // half-width katakana
      {"a\xE4\xB8\xAD", 15},
      {"\xD0\x96\xCE\xB1", 10},  // Cyrillic and Greek are narrow
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(estimate_text_width(c.text, 10), c.width) << c.text;
  }
}

}  // namespace
}  // namespace vexa::fonts
