/*
 * Checks which number a label range gives a page, as digits whatever the style. Each case pairs a
 * range with a zero-based page; number_text turns the number or the error into text, so one
 * comparison covers both outcomes.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "organize/labels.hpp"

namespace vexa::organize {
namespace {

// The number as text, or the error's text.
std::string number_text(const LabelRange& range, std::uint64_t page) {
  auto number = label_number_at(range, page);
  return number ? std::to_string(*number) : number.error().fmt();
}

TEST(LabelNumberAt, GivesTheNumberAPageCarries) {
  // First number 1 at page 2^32 - 2 gives 4294967295, the largest result here; one page further
  // overflows. A distance of 2^32 pages gives the other error, as does page 4 of a numbered range
  // that starts at page 5.
  constexpr std::uint64_t kPast32Bits = std::uint64_t{1} << 32;
  const std::string overflows = "Page labels could not be processed: a page number overflows";
  const std::string too_large = "Page labels could not be processed: a page number is too large";
  struct Case {
    LabelRange range;
    std::uint64_t page;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {{"", 4, 10, LabelStyle::Decimal}, 6, "12"},
      {{"", 4, 10, LabelStyle::LowerRoman}, 4, "10"},
      {{"A-", 0, 7, LabelStyle::PrefixOnly}, 0, "7"},
      {{"A-", 0, 7, LabelStyle::PrefixOnly}, 123456, "7"},
      // Without a numbering style even a page before the start keeps the number.
      {{"A-", 9, 7, LabelStyle::PrefixOnly}, 2, "7"},
      {{"", 0, 4294967295, LabelStyle::Decimal}, 0, "4294967295"},
      {{"", 0, 4294967295, LabelStyle::Decimal}, 1, overflows},
      {{"", 0, 1, LabelStyle::UpperLetters}, kPast32Bits - 2, "4294967295"},
      {{"", 0, 1, LabelStyle::UpperLetters}, kPast32Bits - 1, overflows},
      {{"", 0, 1, LabelStyle::Decimal}, kPast32Bits, too_large},
      {{"", 5, 1, LabelStyle::Decimal}, 4, too_large},
  };
  for (const Case& c : cases) EXPECT_EQ(number_text(c.range, c.page), c.expected) << c.page;
}

}  // namespace
}  // namespace vexa::organize
