// Logical order of text read in painted order.
#include "edit/text/logical_order.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "edit/text/complex_text.hpp"

namespace vexa::edit {
namespace {

// Texts typed in logical order; painted in display order they must read back
// as typed.
TEST(LogicalOrder, DisplayOrderReadsBack) {
  const std::vector<std::string> texts = {
      "\u05E9\u05DC\u05D5\u05DD",
      "\u05E9\u05B8\u05C1\u05DC\u05D5\u05B9\u05DD \u05E2\u05D5\u05DC\u05DD",
      "\u05E9\u05DC\u05D5\u05DD 123 \u05E2\u05D5\u05DC\u05DD",
      "\u05DE\u05D7\u05D9\u05E8 12.50 \u05DC\u05D9\u05D7\u05D9\u05D3\u05D4",
      "\u05D0\u05D1\u05D2 (\u05D3\u05D4\u05D5) \u05D6",
      "\u0645\u0631\u062D\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645",
      "\u05D0\u05D1\u05D2 abc \u05D3\u05D4\u05D5",
      "abc \u05D0\u05D1\u05D2 def",
      "Price \u05DE\u05D7\u05D9\u05E8 here",
  };
  for (const auto& text : texts) {
    const auto painted = text_regions::visual_order(text);
    EXPECT_EQ(logical_text(painted), text) << text;
  }
}

TEST(LogicalOrder, HebrewWithNumbersInReadingOrder) {
  // Painted: reversed words, number in its own order.
  EXPECT_EQ(logical_text("\u05DD\u05DC\u05D5\u05E2 2024 \u05DD\u05D5\u05DC\u05E9"),
            "\u05E9\u05DC\u05D5\u05DD 2024 \u05E2\u05D5\u05DC\u05DD");
}

TEST(LogicalOrder, Fallbacks) {
  struct Case {
    const char* name;
    std::string painted;
    std::string logical;
  };
  const std::vector<Case> cases = {
      // Neither guess paints back to the input: the joining guess is kept.
      {"no candidate matches", "\u05D0\u05D1 1 a", "1 a \u05D1\u05D0"},
      // The matching guess leaves its brackets open; mirrored they close.
      {"mirrored to balance", ") \u05D0 (", "( \u05D0 )"},
      // Where the guesses differ, the first that paints back wins.
      {"second guess does not match", "x \u05D0 1 \u05D1 y 2", "x \u05D1 1 \u05D0 y 2"},
  };
  for (const auto& c : cases) EXPECT_EQ(logical_text(c.painted), c.logical) << c.name;
}

TEST(LogicalOrder, WithoutRightToLeftLettersUnchanged) {
  for (const std::string text : {"", "plain (text) 12", "\u0661\u0662\u0663 abc", ")("})
    EXPECT_EQ(logical_text(text), text);
}

TEST(LogicalOrder, Candidates) {
  struct Case {
    const char* name;
    std::string text;
    bool rtl;
    bool joining;
    std::string expected;
  };
  const std::vector<Case> cases = {
      // Right-to-left paragraph: the whole is reversed, left-to-right spans
      // turned back.
      {"rtl reversed", "\u05D1\u05D0", true, true, "\u05D0\u05D1"},
      {"rtl keeps latin", "ab \u05D1\u05D0", true, true, "\u05D0\u05D1 ab"},
      {"rtl mirrors", "[\u05D0 \u05D1", true, false, "\u05D1 \u05D0]"},
      // Joining crosses the space between a word and a number; without
      // joining, a letter and a digit across neutrals are separate spans.
      {"rtl joining letter and digit", "\u05D0 a 1", true, true, "a 1 \u05D0"},
      {"rtl separate letter and digit", "\u05D0 a 1", true, false, "1 a \u05D0"},
      // Left-to-right paragraph: right-to-left spans reversed with numbers
      // kept in order.
      {"ltr span", "x \u05D1\u05D0 y", false, true, "x \u05D0\u05D1 y"},
      {"ltr number kept", "x \u05D1 12.5 \u05D0 y", false, true, "x \u05D0 12.5 \u05D1 y"},
      {"ltr no joining stops at digit", "x \u05D1 12 \u05D0 y", false, false, "x \u05D1 12 \u05D0 y"},
      {"ltr trailing separator not part of number", "\u05D0 1- \u05D1", false, true, "\u05D1 -1 \u05D0"},
      {"empty", "", true, true, ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(logical_candidate(bidi_clusters(c.text), c.rtl, c.joining), c.expected) << c.name;
}

TEST(LogicalOrder, BracketsBalanced) {
  struct Case {
    std::string text;
    bool balanced;
  };
  const std::vector<Case> cases = {
      {"", true},    {"a(b[c]{d})", true}, {")(", false},    {"(]", false},
      {"((", false}, {"<<>", true},        {"\u00AB", true}, {"a)", false},
  };
  for (const auto& c : cases) EXPECT_EQ(brackets_balanced(c.text), c.balanced) << c.text;
}

TEST(LogicalOrder, BalancedCandidatePreferred) {
  // Painted in a left-to-right paragraph with brackets turned round; the
  // logical text closes its brackets in order.
  const std::string logical = "\u05D0 (\u05D1) \u05D2";
  EXPECT_EQ(logical_text(text_regions::visual_order(logical)), logical);
}

TEST(LogicalOrder, Indic) {
  struct Case {
    const char* name;
    std::u32string painted;
    std::u32string logical;
    // Writing the logical text gives the painted one back.
    bool reversible;
  };
  const std::vector<Case> cases = {
      // Vowel sign I painted before ksha (ka, virama, ssa) moves behind it.
      {"cluster", U"\u093F\u0915\u094D\u0937", U"\u0915\u094D\u0937\u093F", true},
      {"with nukta and candrabindu", U"\u093F\u0901\u0915\u093C", U"\u0915\u093C\u093F\u0901", true},
      {"joiner after virama", U"\u093F\u0915\u094D\u200D\u0937", U"\u0915\u094D\u200D\u0937\u093F", true},
      {"lone vowel sign stays", U"\u093Fa\u0915", U"\u093Fa\u0915", false},
      {"bengali e", U"\u09C7\u0995", U"\u0995\u09C7", true},
      {"empty", U"", U"", true},
  };
  auto utf8 = [](const std::u32string& s) {
    std::string out;
    for (char32_t c : s) append_utf8(out, c);
    return out;
  };
  for (const auto& c : cases) {
    EXPECT_EQ(indic_to_logical(utf8(c.painted)), utf8(c.logical)) << c.name;
    if (c.reversible) {
      EXPECT_EQ(indic_to_visual(utf8(c.logical)), utf8(c.painted)) << c.name;
    }
  }
  const std::vector<char32_t> chars = {0x0915, 0x094D, 0x0937, 0x093F};
  EXPECT_EQ(indic_cluster_end(chars, 0), 3u);
  EXPECT_EQ(indic_cluster_end(chars, 3), 3u);
  EXPECT_EQ(indic_cluster_end(chars, 9), 9u);
}

}  // namespace
}  // namespace vexa::edit
