// Where East Asian text may wrap.
#include "edit/text/cjk_line_breaks.hpp"

#include <gtest/gtest.h>

namespace vexa::edit {
namespace {

TEST(MayBreakBetween, FollowsTheWrapRules) {
  struct Case {
    char32_t before;
    char32_t after;
    bool expected;
  };
  const Case cases[] = {
      {U'中', U'文', true},    // two ideographs
      {U'中', U'。', false},   // ideographic full stop may not begin a line
      {U'中', U'、', false},   // nor the ideographic comma
      {U'「', U'中', false},   // opening corner bracket may not end a line
      {U'（', U'中', false},   // nor the full-width opening parenthesis
      {U'a', U'中', true},     // Latin letter before an ideograph
      {U'中', U'a', true},     // and after one
      {U'a', U'b', false},     // Latin text wraps at blanks only
      {U'中', U'.', false},    // Latin full stop may not begin a line
      {U'$', U'中', false},    // currency sign may not end a line
      {U'中', U'っ', false},   // small kana
      {U'か', U'こ', true},    // two kana
      {U'中', 0x31F0, false},  // small katakana extension
      {U'中', U'ー', false},   // prolonged sound mark
      {U'」', U'中', true},    // closing bracket may end a line
      {0x20000, U'中', true},  // supplementary ideograph
      {U'中', 0xFF61, false},  // half-width full stop
      {U'ア', U'ｱ', true},     // half-width katakana letter
      {U'€', U'a', false},     // neither East Asian
  };
  for (const auto& c : cases) {
    EXPECT_EQ(may_break_between(c.before, c.after), c.expected)
        << std::hex << static_cast<unsigned>(c.before) << " " << static_cast<unsigned>(c.after);
  }
}

}  // namespace
}  // namespace vexa::edit
