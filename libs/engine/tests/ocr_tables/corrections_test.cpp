// The dictionary step of a tables run: the verdict on a recognised text,
// what it does to the word's text and confidence, and the training report.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "engine/ocr/tables/corrections.hpp"

namespace vexa::engine::ocr::tables {
namespace {

PageWord recognised(std::string text, std::optional<float> confidence) {
  PageWord word;
  word.text = std::move(text);
  word.engine = "ocr";
  word.confidence = confidence;
  return word;
}

TEST(FixWordText, VerdictAndRebuiltText) {
  struct Case {
    std::string text;
    std::string rebuilt;
    TextVerdict verdict;
  };
  const std::vector<Case> cases = {
      {"2024", "2024", TextVerdict::Unchecked},
      {"Total", "Total", TextVerdict::Known},
      {"Wrold", "world", TextVerdict::Corrected},
      {"xyzzyq", "xyzzyq", TextVerdict::Unknown},
      {"recieve", "recieve", TextVerdict::Doubtful},
      // White space kept as it was, around and between the words.
      {" Total  Wrold\t", " Total  world\t", TextVerdict::Corrected},
      // A repair and an unknown word: unknown wins, the repair stays.
      {"Wrold xyzzyq", "world xyzzyq", TextVerdict::Unknown},
      {"xyzzyq recieve", "xyzzyq recieve", TextVerdict::Doubtful},
      {"", "", TextVerdict::Unchecked},
  };
  for (const Case& c : cases) {
    std::vector<WordChange> changes;
    const auto [text, verdict] = fix_word_text(c.text, "en", nullptr, changes);
    EXPECT_EQ(text, c.rebuilt) << c.text;
    EXPECT_EQ(verdict, c.verdict) << c.text;
  }
}

TEST(WordTallies, ConfidenceAfterTheVerdict) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    std::string text;
    std::optional<float> confidence;
    std::string after;
    std::optional<float> confidence_after;
  };
  const std::vector<Case> cases = {
      {"Wrold", 80.0F, "world", 90.0F},  // a repair is worth 90, whatever was read
      {"rivet", 60.0F, "river", 90.0F},
      // Read clearly, a word no list holds keeps its letters and is unknown.
      {"rivet", 97.0F, "rivet", 30.0F},
      {"Wrold", 99.0F, "Wrold", 30.0F},
      {"rivet", std::nullopt, "river", 90.0F},
      {"recieve", 45.0F, "recieve", 30.0F},
      {"recieve", 12.0F, "recieve", 12.0F},
      {"recieve", std::nullopt, "recieve", 30.0F},
      {"xyzzyq", nan, "xyzzyq", 30.0F},
      {"Total", 55.0F, "Total", 55.0F},
      {"2024", std::nullopt, "2024", std::nullopt},
  };
  for (const Case& c : cases) {
    WordTallies tallies;
    PageWord word = recognised(c.text, c.confidence);
    tallies.correct(word, "en", nullptr);
    EXPECT_EQ(word.text, c.after) << c.text;
    EXPECT_EQ(word.confidence, c.confidence_after) << c.text;
  }
}

TEST(WordTallies, CountedLowerCasedOrderedAndCut) {
  WordTallies tallies;
  for (const char* text : {"Xyzzyq", "xyzzyq", "Wrold", "wrold two", "qqqzzz"}) {
    PageWord word = recognised(text, 80.0F);
    tallies.correct(word, "en", nullptr);
  }
  EXPECT_EQ(tallies.unknown_words(), (std::vector<WordTally>{{"xyzzyq", 2}, {"qqqzzz", 1}}));
  EXPECT_EQ(tallies.fixed_words(), (std::vector<FixTally>{{"wrold", "world", 2}}));

  // 25 Cyrillic letters are 50 bytes: not counted; 24 are 48: counted.
  WordTallies russian;
  std::string long_word, shorter;
  for (int i = 0; i < 25; ++i) long_word += "ж";
  for (int i = 0; i < 24; ++i) shorter += "ж";
  russian.count({{long_word, std::nullopt, true}, {shorter, std::nullopt, true}, {"ok", std::nullopt, false}});
  EXPECT_EQ(russian.unknown_words(), (std::vector<WordTally>{{shorter, 1}}));

  WordTallies many;
  std::vector<WordChange> unknown;
  for (int i = 0; i < 250; ++i) unknown.push_back({fmt::format("w{:03}", i), std::nullopt, true});
  unknown.push_back({"w200", std::nullopt, true});
  many.count(unknown);
  const std::vector<WordTally> listed = many.unknown_words();
  ASSERT_EQ(listed.size(), kMaxTallies);
  EXPECT_EQ(listed[0], (WordTally{"w200", 2}));
  EXPECT_EQ(listed[1], (WordTally{"w000", 1}));
  EXPECT_EQ(listed.back(), (WordTally{"w198", 1}));
}

}  // namespace
}  // namespace vexa::engine::ocr::tables
