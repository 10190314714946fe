// Turning a selection of text to or from its superscript or subscript
// forms.
#include "engine/scripts/text_script.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

namespace vexa::engine {
namespace {

using Range = std::optional<std::pair<std::size_t, std::size_t>>;

// Converts towards the script while any selected character still has a plain form to convert, and
// back only when none has. Characters without a form are ignored in that choice, so H does not
// stop two subscript digits from going back.
TEST(TextScript, ChangesTheSelection) {
  const struct {
    const char* name;
    std::string text;
    // Offsets count bytes of UTF-8, not characters. No range means the whole text.
    Range range;
    bool subscript;
    std::optional<std::string> result;
    // The selection after the change, again in bytes. In "x2 y2" the range 4 to 5 becomes 4 to 6,
    // since the superscript two takes 2 bytes.
    std::size_t start;
    std::size_t end;
  } cases[] = {
      // A plain 2 has a form, so the whole selection goes to the script.
      {"mixed goes to the script", "H\u20822", std::nullopt, true, "H\u2082\u2082", 0, 7},
      {"forms go back", "H\u2082\u2082", std::nullopt, true, "H22", 0, 3},
      {"no forms at all", "q ", std::nullopt, false, std::nullopt, 0, 0},
      {"superscript minus", "x\u22121", Range{{1, 5}}, false, "x\u207B\u00B9", 1, 6},
      {"a hyphen is no minus", "x-", Range{{1, 2}}, false, std::nullopt, 0, 0},
      {"range inside a character is widened", "x\u00B2y", Range{{2, 3}}, false, "x2y", 1, 2},
      {"range past the end is cut", "ab", Range{{1, 99}}, false, "a\u1D47", 1, 4},
      {"start past the end selects nothing", "ab", Range{{5, 9}}, false, std::nullopt, 0, 0},
      {"end before start", "abc", Range{{2, 1}}, false, std::nullopt, 0, 0},
      {"empty range", "abc", Range{{1, 1}}, false, std::nullopt, 0, 0},
      {"superscript forms go back", "\u00B2\u00B3", std::nullopt, false, "23", 0, 2},
      // Superscript forms have no subscript form and are no subscript.
      {"superscript forms with the subscript flag", "\u00B2\u00B3", std::nullopt, true, std::nullopt, 0, 0},
      {"letters without a subscript stay", "bq2", std::nullopt, true, "bq\u2082", 0, 5},
      {"capitals", "TV", std::nullopt, false, "\u1D40\u2C7D", 0, 6},
      {"only the range changes", "x2 y2", Range{{4, 5}}, false, "x2 y\u00B2", 4, 6},
  };
  for (const auto& c : cases) {
    const auto got = text_script(c.text, c.range, c.subscript);
    ASSERT_EQ(got.has_value(), c.result.has_value()) << c.name;
    // An empty result means nothing was changed, so there is no text or selection to compare.
    if (!got) continue;
    EXPECT_EQ(got->text, *c.result) << c.name;
    EXPECT_EQ(got->start, c.start) << c.name;
    EXPECT_EQ(got->end, c.end) << c.name;
  }
}

TEST(TextScript, EveryFormGoesBackToItsCharacter) {
  const std::string plain = "0123456789+\u2212=()abcdefghijklmnoprstuvwxyzABDEGHIJKLMNOPRTUVW";
  const auto up = text_script(plain, std::nullopt, false);
  ASSERT_TRUE(up.has_value());
  // The same call with the same flag turns the text back, because no plain character with a
  // superscript form is left in it.
  const auto back = text_script(up->text, std::nullopt, false);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->text, plain);

  // Fewer letters have a subscript form than a superscript one, so this direction needs its own,
  // shorter text.
  const std::string low = "0123456789+\u2212=()aehijklmnoprstuvx";
  const auto down = text_script(low, std::nullopt, true);
  ASSERT_TRUE(down.has_value());
  EXPECT_EQ(text_script(down->text, std::nullopt, true)->text, low);
}

}  // namespace
}  // namespace vexa::engine
