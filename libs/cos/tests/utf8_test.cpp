/*
 * Runs short UTF-8 texts through first_code_point and last_code_point, where 0 is the answer both
 * for empty text and for a malformed sequence at the end being asked about.
 */
#include "cos/utf8.hpp"

#include <gtest/gtest.h>

#include <string_view>

namespace vexa::cos {
namespace {

TEST(CodePoints, FirstAndLastOfAText) {
  struct Case {
    std::string_view text;
    char32_t first;
    char32_t last;
  };
  // A literal is split after an escape when a hex digit follows, because "\xFFb" would be read as
  // one escape.
  const Case cases[] = {
      {"", 0, 0},
      {"a", U'a', U'a'},
      {"ab-", U'a', U'-'},
      {"\xC3\xA4u\xC3\x9F", U'\u00E4', U'\u00DF'},
      {"x\xE2\x80\x93", U'x', U'\u2013'},                // three bytes
      {"\xF0\x9F\x98\x80" "a\xF0\x9F\x98\x80", 0x1F600, 0x1F600},  // four bytes
      {"ab\xC3", U'a', 0},                              // cut short
      {"ab\x80", U'a', 0},                              // a stray continuation byte
      {"\xFF" "b", 0, U'b'},                            // an invalid lead
  };
  for (const Case& c : cases) {
    EXPECT_EQ(first_code_point(c.text), c.first) << c.text;
    EXPECT_EQ(last_code_point(c.text), c.last) << c.text;
  }
}

}  // namespace
}  // namespace vexa::cos
