// Direction of a text and its display order.
#include "edit/text/bidi_order.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vexa::edit {
namespace {

TEST(BidiOrder, MostlyRightToLeft) {
  struct Case {
    std::string text;
    bool rtl;
  };
  const std::vector<Case> cases = {
      {"", false},
      {"hello", false},
      // Equal counts are a tie, which is left to right.
      {"ab \u0633\u0644", false},
      {"ab \u0633\u0644\u0645", true},
      // Digits (ASCII and Arabic-Indic) and points count as neither.
      {"a \u05D0\u05D1 12345", true},
      {"ab \u05D0 \u0661\u0662\u0663", false},
      {"a\u0301\u0301 \u05D0", false},
      {"\u05D0\u05B8\u05B8\u05B8 ab", false},
      // Right-to-left punctuation counts.
      {"a \u05D0\u05F4", true},
      // Alphabetic letters beyond ASCII count as left to right.
      {"\u00E9\u00E8 \u05D0\u05D1\u05D2", true},
      {"\u00E9\u00E8\u00EA \u05D0\u05D1", false},
      {"\u0E01\u0E02\u0E03 \u05D0\u05D1", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_mostly_rtl(c.text), c.rtl) << c.text;
}

TEST(BidiOrder, Clusters) {
  const auto clusters = split_clusters("\u0301a1\u05E9\u05B8\u05C1.\u0661\u00E9");
  const std::vector<Cluster> expected = {
      {"\u0301", ClusterClass::Neutral},  // a leading mark stands alone
      {"a", ClusterClass::Ltr},
      {"1", ClusterClass::Digit},
      {"\u05E9\u05B8\u05C1", ClusterClass::Rtl},
      {".", ClusterClass::Neutral},
      {"\u0661", ClusterClass::Digit},  // Arabic-Indic digits are digits, not letters
      {"\u00E9", ClusterClass::Ltr},
  };
  EXPECT_EQ(clusters, expected);
  EXPECT_EQ(mirror_cluster({"(\u0301", ClusterClass::Neutral}), ")\u0301");
  EXPECT_EQ(mirror_cluster({"\u00AB", ClusterClass::Neutral}), "\u00BB");
  EXPECT_EQ(mirror_cluster({"a", ClusterClass::Ltr}), "a");
}

TEST(BidiOrder, VisualOrder) {
  struct Case {
    const char* name;
    std::string text;
    std::string visual;
  };
  const std::vector<Case> cases = {
      {"latin unchanged", "Hello (world) 12", "Hello (world) 12"},
      {"marks dropped without rtl", "abc\u200E def\u202B\u202C", "abc def"},
      {"arabic digits alone", "\u0661\u0662\u0663", "\u0661\u0662\u0663"},
      {"empty", "", ""},
      // Letters reversed, points kept after their letters.
      {"hebrew word with points", "\u05E9\u05B8\u05C1\u05DC\u05D5\u05B9\u05DD",
       "\u05DD\u05D5\u05B9\u05DC\u05E9\u05B8\u05C1"},
      // The number keeps its reading order between reversed words.
      {"hebrew with number", "\u05E9\u05DC\u05D5\u05DD 123 \u05E2\u05D5\u05DC\u05DD",
       "\u05DD\u05DC\u05D5\u05E2 123 \u05DD\u05D5\u05DC\u05E9"},
      {"brackets mirrored", "(\u05D0\u05D1\u05D2)", "(\u05D2\u05D1\u05D0)"},
      {"guillemets mirrored", "\u00AB\u05D0\u05D1\u00BB", "\u00AB\u05D1\u05D0\u00BB"},
      {"rtl mark dropped", "\u200F\u05D0\u05D1", "\u05D1\u05D0"},
      // A tie is laid out left to right; one more Arabic letter turns it.
      {"tie is left to right", "ab \u0633\u0644", "ab \u0644\u0633"},
      {"one more arabic letter", "ab \u0633\u0644\u0645", "\u0645\u0644\u0633 ab"},
      {"latin paragraph with hebrew and digits", "abc \u05D0\u05D1\u05D2 12", "abc 12 \u05D2\u05D1\u05D0"},
      // Each bidi paragraph is reordered on its own and keeps its separator
      // at its end.
      {"two paragraphs", "\u05D0\u05D1\n\u05D2\u05D3", "\u05D1\u05D0\n\u05D3\u05D2"},
      {"separators only", "\u05D0\r\n\n\u05D1 a\n", "\u05D0\r\n\na \u05D1\n"},
      {"astral rtl letters", "\U00010900\U00010901", "\U00010901\U00010900"},
  };
  for (const auto& c : cases) EXPECT_EQ(text_regions::visual_order(c.text), c.visual) << c.name;
}

}  // namespace
}  // namespace vexa::edit
