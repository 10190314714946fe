#include "automation/comments/review_list.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace vexa::automation {
namespace {

TEST(ReviewList, DropsBlankEntries) {
  std::vector<std::pair<std::string, int>> entries = {
      {"a", 1},   {" ", 2},    {"", 3}, {"b", 4}, {"\t\n", 5}, {"\xC2\xA0\xE3\x80\x80", 6},
      {" c ", 7}, {"\xFF", 8},
  };
  util::retain_nonblank(entries);
  // No-break and ideographic spaces are white space too; a byte that is not
  // UTF-8 is not.
  const std::vector<std::pair<std::string, int>> expected = {{"a", 1}, {"b", 4}, {" c ", 7}, {"\xFF", 8}};
  EXPECT_EQ(entries, expected);
}

// Entries that carry their text as a member, as the recognised words of an
// OCR review do, are judged by it alike.
TEST(ReviewList, DropsBlankEntriesByTheirTextMember) {
  struct Word {
    std::string text;
    int position;
  };
  std::vector<Word> words = {{"a", 1}, {" ", 2}, {"", 3}, {"\xC2\xA0", 4}, {"b", 5}};
  util::retain_nonblank(words);
  std::vector<std::pair<std::string, int>> kept;
  for (const Word& word : words) kept.emplace_back(word.text, word.position);
  EXPECT_EQ(kept, (std::vector<std::pair<std::string, int>>{{"a", 1}, {"b", 5}}));
}

}  // namespace
}  // namespace vexa::automation
