// Which source run each character of a replacement inherits, and which
// lines survive a replacement unchanged.
#include "edit/text/source_runs.hpp"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace vexa::edit::text_regions::styled {
namespace {

// A paragraph whose editor text is made of the given (text, run) pieces;
// each piece is one run, and a "\n" inside a piece starts a new row.
TextBlock block_of_pieces(const std::vector<std::pair<std::string, std::uint64_t>>& pieces) {
  TextBlock b;
  b.rows.emplace_back();
  for (const auto& [text, run] : pieces) {
    const std::uint64_t start = b.editor_text.size();
    b.editor_text += text;
    b.spans.emplace_back(start, b.editor_text.size(), run);
    b.lines.push_back(run);
    b.rows.back().push_back(run);
    if (text.find('\n') != std::string::npos) b.rows.emplace_back();
  }
  return b;
}

std::string repeated(const std::string& word, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += word;
  return out;
}

TEST(SourceRuns, NewCharactersInheritTheRunAroundThem) {
  // "aa bb " in run 3, "cc dd" in run 7; the blank between them belongs to
  // the run after it, so run 7 starts at byte 5.
  const TextBlock two_runs = block_of_pieces({{"aa bb", 3}, {" cc dd", 7}});
  struct Case {
    const char* name;
    TextBlock block;
    std::string text;
    std::vector<SourceSpan> expected;
  };
  const std::vector<Case> cases = {
      {"unchanged", two_runs, "aa bb cc dd", {{0, 5, 3}, {5, 11, 7}}},
      {"word of the first run replaced", two_runs, "aa XYZ cc dd", {{0, 6, 3}, {6, 12, 7}}},
      // The character before "cc" is the blank that starts run 7.
      {"first word of the second run replaced", two_runs, "aa bb QQ dd", {{0, 5, 3}, {5, 11, 7}}},
      {"inserted at the start", two_runs, "new aa bb cc dd", {{0, 9, 3}, {9, 15, 7}}},
      {"appended at the end", two_runs, "aa bb cc dd ee", {{0, 5, 3}, {5, 14, 7}}},
      {"empty replacement", two_runs, "", {}},
      {"no old text", TextBlock{}, "abc", {{0, 3, 0}}},
      // Multi-byte characters: spans are byte ranges.
      {"multi-byte", two_runs, "aa \xC3\xA9\xC3\xA9 cc dd", {{0, 7, 3}, {7, 13, 7}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(attribute_source_runs(c.block, c.text), c.expected) << c.name;
  }
}

TEST(SourceRuns, WordsBeyondTheEditLimitFallBackToCommonStartAndEnd) {
  // "M " in run 9 between two stretches of words that are all replaced. With
  // few replaced words the word comparison keeps "M" in run 9; with more
  // than 64 word edits the whole text is compared at once and "M", inside
  // the changed middle, takes the run before the change.
  for (const int words : {10, 35}) {
    const TextBlock block =
        block_of_pieces({{"A " + repeated("o ", words), 3}, {"M ", 9}, {repeated("o ", words) + "Z", 7}});
    const std::string text = "A " + repeated("n ", words) + "M " + repeated("n ", words) + "Z";
    const auto spans = attribute_source_runs(block, text);
    const std::uint64_t m_at = 2 + 2 * static_cast<std::uint64_t>(words);
    std::uint64_t m_run = 99;
    for (const auto& s : spans) {
      if (s.start <= m_at && m_at < s.end) m_run = s.run;
    }
    EXPECT_EQ(m_run, words == 10 ? 9u : 3u) << words;
    ASSERT_FALSE(spans.empty());
    EXPECT_EQ(spans.back().run, 7u) << words;  // "Z" keeps its run either way
    EXPECT_EQ(spans.back().end, text.size());
  }
}

TEST(SourceRuns, SpansCoverTheTextAndNeverRepeatARun) {
  const TextBlock block = block_of_pieces({{"one two", 1}, {" three\n", 2}, {"four five", 1}});
  for (const std::string text :
       {"one TWO three\nfour five", "x", "four five\none two three", "one two three four"}) {
    const auto spans = attribute_source_runs(block, text);
    ASSERT_FALSE(spans.empty()) << text;
    EXPECT_EQ(spans.front().start, 0u) << text;
    EXPECT_EQ(spans.back().end, text.size()) << text;
    for (std::size_t i = 1; i < spans.size(); ++i) {
      EXPECT_EQ(spans[i].start, spans[i - 1].end) << text;
      EXPECT_NE(spans[i].run, spans[i - 1].run) << text;
    }
  }
}

TEST(SourceRuns, UnchangedLines) {
  const TextBlock three = block_of_pieces({{"aaa\n", 0}, {"bbb\n", 1}, {"ccc", 2}});
  using Spans = std::vector<std::pair<std::uint64_t, std::uint64_t>>;
  struct Case {
    const char* name;
    TextBlock block;
    std::string text;
    Spans rows;
    std::vector<bool> expected;
  };
  TextBlock mismatched = three;
  mismatched.rows.pop_back();
  const std::vector<Case> cases = {
      {"middle changed", three, "aaa\nbXb\nccc", {{0, 3}, {4, 7}, {8, 11}}, {true, false, true}},
      {"same text", three, "aaa\nbbb\nccc", {{0, 3}, {4, 7}, {8, 11}}, {true, true, true}},
      // The first line grows by one character; the others shift in the text
      // but keep their lines and their characters.
      {"first grows", three, "aaaa\nbbb\nccc", {{0, 4}, {5, 8}, {9, 12}}, {false, true, true}},
      // A new row past the old ones is never unchanged, nor is an empty one.
      {"extra row",
       three,
       "aaa\nbbb\nccc\nd",
       {{0, 3}, {4, 7}, {8, 11}, {12, 13}},
       {true, true, true, false}},
      {"empty row", three, "\nbbb\nccc", {{0, 0}, {1, 4}, {5, 8}}, {false, true, true}},
      // A wrapped row of the same length, but holding other characters.
      {"rows moved", three, "bbb\naaa\nccc", {{0, 3}, {4, 7}, {8, 11}}, {false, false, true}},
      {"line count differs", mismatched, "aaa\nbXb\nccc", {{0, 3}, {4, 7}, {8, 11}}, {false, false, false}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(unchanged_lines(c.block, c.text, c.rows, c.rows.size()), c.expected) << c.name;
  }
}

TEST(SourceRuns, KeptLineRunsGatherTheRunsOfKeptLines) {
  TextBlock block = block_of_pieces({{"a\n", 4}, {"b\n", 5}, {"c", 6}});
  block.rows[1].push_back(8);
  const std::vector<std::vector<std::uint64_t>> extra = {{11}};
  EXPECT_EQ(kept_line_runs({false, true, false, true}, block, extra),
            (std::unordered_set<std::uint64_t>{5, 8, 11}));
  EXPECT_TRUE(kept_line_runs({}, block).empty());
}

}  // namespace
}  // namespace vexa::edit::text_regions::styled
