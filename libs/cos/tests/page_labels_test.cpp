// Alphabetic and roman page label numerals and their length limit.
#include "cos/page_labels.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vexa::cos {
namespace {

// The result expected of one call; std::nullopt as text means the numeral would be too long and is
// refused.
struct Case {
  std::uint64_t number;
  std::size_t max_length;
  std::optional<std::string> text;
};

TEST(PageLabels, Letters) {
  // The letter is picked by (number - 1) mod 26 and written (number - 1) / 26 + 1 times, with 0
  // read as 1. For 703 that is 702 = 27 * 26 + 0, so 'a' comes 28 times: a limit of 28 admits it
  // and 27 refuses it.
  const std::vector<Case> cases = {
      {0, 10, "a"},
      {1, 10, "a"},
      {2, 10, "b"},
      {26, 10, "z"},
      {27, 10, "aa"},
      {52, 10, "zz"},
      {53, 10, "aaa"},
      {703, 100, std::string(28, 'a')},
      {703, 28, std::string(28, 'a')},
      {703, 27, std::nullopt},
      {1, 0, std::nullopt},
      {0, 0, std::nullopt},
      // 1024 letters is the most, whatever the caller allows.
      {1024 * 26, SIZE_MAX, std::string(1024, 'z')},
      {1024 * 26 + 1, SIZE_MAX, std::nullopt},
      {1024 * 26 + 1, 5000, std::nullopt},
      {UINT64_MAX, SIZE_MAX, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(page_labels::letters(c.number, c.max_length), c.text) << c.number << " within " << c.max_length;
  }
}

TEST(PageLabels, Roman) {
  // Thousands are written as repeated m with no larger symbol, so 1,000,999 takes 1000 m and six
  // more letters, while the 2000 m of 2,000,000 are refused even under SIZE_MAX. Zero is the empty
  // numeral and fits a limit of 0.
  const std::vector<Case> cases = {
      {0, 10, ""},
      {0, 0, ""},
      {1, 10, "i"},
      {4, 10, "iv"},
      {9, 10, "ix"},
      {14, 10, "xiv"},
      {40, 10, "xl"},
      {90, 10, "xc"},
      {400, 10, "cd"},
      {1994, 10, "mcmxciv"},
      {3999, 20, "mmmcmxcix"},
      {5000, 20, "mmmmm"},
      {7, 3, "vii"},
      {8, 3, std::nullopt},
      {4, 1, std::nullopt},
      {1994, 7, "mcmxciv"},
      {1994, 6, std::nullopt},
      {1'000'000, SIZE_MAX, std::string(1000, 'm')},
      {1'000'999, SIZE_MAX, std::string(1000, 'm') + "cmxcix"},
      {2'000'000, SIZE_MAX, std::nullopt},
      {UINT64_MAX, SIZE_MAX, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(page_labels::roman(c.number, c.max_length), c.text) << c.number << " within " << c.max_length;
  }
}

}  // namespace
}  // namespace vexa::cos
