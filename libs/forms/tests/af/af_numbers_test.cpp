/*
 * Checks how numbers cross between text and double in both directions: a lenient reader for typed
 * input, a strict one for decimal text, and two writers that avoid exponents. The output of
 * number_text is also fed to read_float, which ties writer and strict reader together.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "forms/af/numbers.hpp"

namespace vexa::forms::af {
namespace {

TEST(AfNumbers, TypedNumbersReadAsPeopleWriteThem) {
  struct Case {
    std::string_view text;
    std::optional<double> number;
  };
  // A single comma groups thousands when three digits follow, so 12,500 is 12500 but 1,50 is 1.5.
  // When comma and period both occur, the later one is the decimal sign. Closed parentheses negate
  // once however deep they are: ((7)) is -7, (-5) is 5, and the unclosed (7 stays 7.
  const Case cases[] = {
      {" $ 1 234,50 ", 1234.5},
      {"1'234.50", 1234.5},
      {"\xE2\x82\xAC"
       "12",
       12},
      {"\xC2\xA3"
       "3.5",
       3.5},
      {"50%", 50},
      {"(1,234.5)", -1234.5},
      {"((7))", -7},
      {"(7", 7},
      {"(-5)", 5},
      {"1,234,567", 1234567},
      {"12,500", 12500},
      {"1,23", 1.23},
      {"1,50", 1.5},
      {"1.234,56", 1234.56},
      {"1,234.56", 1234.56},
      {"1.234.567", std::nullopt},
      {"1e3", 1000},
      {"-.5", -0.5},
      {"5.", 5},
      {"1e999", std::nullopt},
      {"NaN", std::nullopt},
      {"inf", std::nullopt},
      {"abc", std::nullopt},
      {"12abc", std::nullopt},
      {"\xEF\xBC\x91", std::nullopt},  // a full-width digit is no ASCII digit
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"$", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_number(c.text), c.number) << c.text;
}

TEST(AfNumbers, DecimalReadingTakesTheWholeText) {
  struct Case {
    std::string_view text;
    std::optional<double> number;
  };
  const double inf = std::numeric_limits<double>::infinity();
  // Unlike parse_number, this reader accepts no surrounding spaces and lets a value overflow:
  // 1e400 becomes infinity here, where 1e999 is refused there.
  const Case cases[] = {
      {"1.", 1},
      {".5", 0.5},
      {"+1e+2", 100},
      {"-2.5E-1", -0.25},
      {"1e-400", 0},
      {"1e400", inf},
      {"-Infinity", -inf},
      {"INF", inf},
      {".", std::nullopt},
      {"1e", std::nullopt},
      {"e5", std::nullopt},
      {" 1", std::nullopt},
      {"1 ", std::nullopt},
      {"1-2", std::nullopt},
      {"0x10", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(read_float(c.text), c.number) << c.text;
  // NaN is not equal even to itself, so it cannot be a row of the table.
  auto nan = read_float("nAn");
  ASSERT_TRUE(nan.has_value());
  EXPECT_TRUE(std::isnan(*nan));
}

TEST(AfNumbers, NumberTextIsShortestAndNeverExponential) {
  struct Case {
    double value;
    std::string text;
  };
  // The digits are as few as still read back to the same double, which is why 0.1 + 0.2 needs
  // seventeen of them. Zeros take the place of an exponent, and negative zero keeps its sign.
  const Case cases[] = {
      {12, "12"},
      {0.5, "0.5"},
      {-3.25, "-3.25"},
      {1e21, "1" + std::string(21, '0')},
      {1e-7, "0.0000001"},
      {1.5e-10, "0.00000000015"},
      {-0.0, "-0"},
      {0, "0"},
      {0.1 + 0.2, "0.30000000000000004"},
      {1e308, "1" + std::string(308, '0')},
      {123.456, "123.456"},
      {std::numeric_limits<double>::infinity(), "Infinity"},
      {-std::numeric_limits<double>::infinity(), "-Infinity"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
  };
  for (const Case& c : cases) EXPECT_EQ(number_text(c.value), c.text) << c.value;
}

TEST(AfNumbers, NumberTextReadsBackAsTheSameValue) {
  // Includes both ends of the range: 4.9e-324 is the smallest positive double and
  // 1.7976931348623157e308 the largest finite one.
  const double values[] = {1.0 / 3,       -2.0 / 7, 6.02214076e23, 4.9e-324, 1.7976931348623157e308,
                           123456789.125, 0.000123};
  for (double v : values) {
    const std::string text = number_text(v);
    EXPECT_EQ(text.find_first_of("eE"), std::string::npos) << text;
    EXPECT_EQ(read_float(text), v) << text;
  }
}

TEST(AfNumbers, StoredNumbersAreWholeOrShortestWithoutExponent) {
  struct Case {
    double value;
    std::string_view text;
  };
  // Negative zero loses its sign here, where number_text keeps it as -0.
  const Case cases[] = {
      {12, "12"},
      {-12, "-12"},
      {-0.0, "0"},
      {0, "0"},
      {1234.5, "1234.5"},
      {0.1, "0.1"},
      {999999999999999, "999999999999999"},
      {1e20, "100000000000000000000"},
      {1e-7, "0.0000001"},
      {-2.5e-3, "-0.0025"},
  };
  for (const Case& c : cases) EXPECT_EQ(stored_number_text(c.value), c.text) << c.value;
}

}  // namespace
}  // namespace vexa::forms::af
