// The merge of three readings of a page: the first pass fixes the words'
// places, a vote of the readings on each word decides its text, and a word
// on which no two readings agree keeps a low confidence.
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "engine/ocr/tables/careful.hpp"
#include "ocr_fake_backend.hpp"
#include "session_fixture.hpp"
#include "testing/pdf_builder.hpp"

namespace vexa::engine::ocr::tables {
namespace {

// Checks how three readings of the same page become one list of words, first on hand-made words
// and then through a whole run with a fake recogniser. The merge tests build their readings around
// one default box, x 100..140 and y 100..110, so words meet at one place unless a case moves or
// shrinks them. The later tests look at the options derived for the three passes, and then at the
// order in which passes, pages and progress reports come. The tests share no state.
PageWord reading(std::string text, std::optional<float> confidence, double x = 100, double y = 100, double w = 40,
                 double h = 10) {
  PageWord word;
  word.text = std::move(text);
  word.engine = "ocr";
  word.confidence = confidence;
  word.origin = {x, y};
  word.across = {w, 0};
  word.up = {0, h};
  return word;
}

// A missing confidence is held as -1, which no case expects, so a merge that returns none fails
// the comparison.
struct Merged {
  std::string text;
  float confidence;
};

// Needs at least one reading, since the expected count comes from the first, and returns the first
// merged word alone. The count check does not stop the test, so an empty result is caught before
// merged[0] is read.
Merged merge_one(const std::vector<std::vector<PageWord>>& readings) {
  const std::vector<PageWord> merged = merge_readings(readings);
  EXPECT_EQ(merged.size(), readings.front().size());
  if (merged.empty()) return {"", -1};
  EXPECT_EQ(merged[0].engine, "careful");
  return {merged[0].text, merged[0].confidence.value_or(-1)};
}

TEST(MergeReadings, VotesDecideTextAndConfidence) {
  const auto none = std::nullopt;
  struct Case {
    const char* name;
    // In pass order; an empty list is a pass that read nothing.
    std::vector<std::vector<PageWord>> readings;
    Merged expected;
  };
  // Votes ignore case and outer white space, yet the first pass's spelling stands: "Total" at 70
  // and "total " at 80 give "Total" at 80, the best confidence among those that agree. Agreement
  // without confidences counts as 100. Without agreement the most confident text is taken but
  // capped, so "a2" at 90 becomes 30; with no confidences the first pass's text stays. The word
  // moved to x 121 shares 19 of its 40 units of width with the first, too little for a vote.
  const std::vector<Case> cases = {
      {"agreement in another case", {{reading("Total", 70.0F)}, {reading("total ", 80.0F)}, {}}, {"Total", 80.0F}},
      {"agreement without confidences", {{reading("Total", none)}, {reading("total", none)}, {}}, {"Total", 100.0F}},
      {"read by the first pass only", {{reading("Total", 88.0F)}, {}, {}}, {"Total", 30.0F}},
      {"read once without confidences", {{reading("Total", none)}, {}, {}}, {"Total", 30.0F}},
      {"two later passes agree",
       {{reading("T0tal", 40.0F)}, {reading("Total", 60.0F)}, {reading("Total", 75.0F)}},
       {"Total", 75.0F}},
      {"two later passes agree without confidences",
       {{reading("T0tal", none)}, {reading("Total", none)}, {reading("Total", none)}},
       {"Total", 100.0F}},
      {"three readings, the most confident wins capped",
       {{reading("a1", 40.0F)}, {reading("a2", 90.0F)}, {reading("a3", 50.0F)}},
       {"a2", 30.0F}},
      {"three readings without confidences", {{reading("a1", none)}, {reading("a2", none)}, {reading("a3", none)}}, {"a1", 30.0F}},
      {"white space does not vote", {{reading("Total", none)}, {reading("  ", none)}, {reading("\t", none)}}, {"Total", 30.0F}},
      {"far reading does not vote",
       {{reading("Total", none)}, {reading("total", none, 300, 300)}, {}},
       {"Total", 30.0F}},
      {"small overlap does not vote",
       {{reading("Total", none)}, {reading("total", none, 121, 100)}, {}},
       {"Total", 30.0F}},
      {"a tiny word cannot confirm itself", {{reading("x", none, 0, 0, 0.5, 0.5)}, {reading("x", none, 0, 0, 0.5, 0.5)}, {}}, {"x", 30.0F}},
  };
  for (const Case& c : cases) {
    const Merged merged = merge_one(c.readings);
    EXPECT_EQ(merged.text, c.expected.text) << c.name;
    EXPECT_EQ(merged.confidence, c.expected.confidence) << c.name;
  }
}

// The first pass's own text can be outvoted: "a" at 20 comes out as "b" at 70, the best of the "b"
// readings and not their mean.
TEST(MergeReadings, TwoAgreementsTheMoreConfidentWins) {
  const std::vector<std::vector<PageWord>> readings = {
      {reading("a", 20.0F), reading("b", 50.0F)}, {reading("b", 70.0F)}, {reading("b", 60.0F), reading("a", 10.0F)}};
  // "a" and "b" at the same place: "a" has two votes of best 20, "b" three of
  // best 70; both readings vote for the first anchor (equal boxes).
  const std::vector<PageWord> merged = merge_readings(readings);
  ASSERT_EQ(merged.size(), 2u);
  EXPECT_EQ(merged[0].text, "b");
  EXPECT_EQ(merged[0].confidence, 70.0F);
  EXPECT_EQ(merged[1].text, "b");  // no votes of its own: its own text, capped
  // This word was read at 50, so the cap lowers it.
  EXPECT_EQ(merged[1].confidence, 30.0F);
}

TEST(MergeReadings, PlacesComeFromTheFirstPass) {
  EXPECT_TRUE(merge_readings({}).empty());
  // Two later passes that agree on a word cannot add it where the first pass found none.
  EXPECT_TRUE(merge_readings(std::vector<std::vector<PageWord>>{{}, {reading("x", 90.0F)}, {reading("x", 90.0F)}}).empty());
  const std::vector<PageWord> merged =
      merge_readings(std::vector<std::vector<PageWord>>{{reading("T0tal", 40.0F, 10, 20)}, {reading("Total", 60.0F, 11, 20)},
                                                        {reading("Total", 60.0F, 12, 21)}});
  ASSERT_EQ(merged.size(), 1u);
  // The later readings sit at x 11 and 12; their agreement moves nothing, and no average of the
  // boxes is taken.
  EXPECT_EQ(merged[0].origin, (::vexa::ocr::PagePoint{10, 20}));
  EXPECT_EQ(merged[0].across, (::vexa::ocr::PagePoint{40, 0}));
  EXPECT_EQ(merged[0].up, (::vexa::ocr::PagePoint{0, 10}));
}

TEST(CarefulPasses, OptionsOfTheThreePasses) {
  OcrOptions given;
  // The caller asks for an oversample of 3 and for skipping pages with text, so the checks can
  // tell a value carried over from one that a pass sets itself.
  given.oversample = 3.0F;
  given.skip_text_pages = true;
  given.deskew = true;
  const auto passes = careful_passes(given);
  ASSERT_EQ(passes.size(), 3u);
  EXPECT_EQ(passes[0].first, "ocr-1");
  EXPECT_EQ(passes[1].first, "ocr-2");
  EXPECT_EQ(passes[2].first, "ocr-3");
  for (const auto& [label, options] : passes) {
    // Skipping is turned off although the caller asked for it, while deskew is carried over.
    EXPECT_FALSE(options.skip_text_pages) << label;
    EXPECT_TRUE(options.force_ocr) << label;
    EXPECT_TRUE(options.deskew) << label;
  }
  EXPECT_FALSE(passes[0].second.denoise);
  EXPECT_EQ(passes[0].second.oversample, 3.0F);
  EXPECT_TRUE(passes[1].second.denoise && passes[1].second.binarize);
  // The third pass replaces the caller's 3 with 2.
  EXPECT_EQ(passes[2].second.oversample, 2.0F);
  EXPECT_TRUE(passes[2].second.denoise);
  EXPECT_FALSE(passes[2].second.binarize);
}

}  // namespace
}  // namespace vexa::engine::ocr::tables

namespace vexa::engine::ocr::tables {
namespace {

TEST(CarefulOcr, ThreePassesOverTheListedPagesInOrder) {
  test::SessionFixture fixture(testing::text_pages({"one", "two"}));
  test::FakeOcrBackend backend;
  // The same line comes back for each page and pass, so the three readings agree and the word
  // keeps 80 instead of falling to 30.
  backend.lines = {{test::fake_word("Total", 10, 10, 100, 40, 80.0F)}};
  OcrOptions options;
  options.language = "en";
  options.keep_words_over_text = true;
  std::vector<std::tuple<std::string, std::uint64_t, std::uint64_t>> reports;
  const CarefulProgress progress = [&](std::string_view label, std::uint64_t done, std::uint64_t total) {
    // The label arrives as a view, so a string is stored that stays valid after the callback
    // returns.
    reports.emplace_back(std::string(label), done, total);
  };
  // Page numbers start at 0, so in a document of two pages 5 lies past the end.
  const std::vector<std::uint64_t> pages = {1, 0, 5};
  const auto result = ocr_page_with(fixture.session, fixture.id, pages, options, backend, progress);
  ASSERT_TRUE(result) << result.error();
  // A page past the end still gets an entry, so the results line up with the requested list.
  ASSERT_EQ(result->size(), 3u);
  EXPECT_EQ((*result)[0].first, 1u);
  EXPECT_EQ((*result)[1].first, 0u);
  EXPECT_EQ((*result)[2].first, 5u);
  for (std::size_t i = 0; i < 2; ++i) {
    ASSERT_EQ((*result)[i].second.size(), 1u) << i;
    EXPECT_EQ((*result)[i].second[0].text, "Total");
    EXPECT_EQ((*result)[i].second[0].engine, "careful");
    EXPECT_EQ((*result)[i].second[0].confidence, 80.0F);
  }
  EXPECT_TRUE((*result)[2].second.empty());  // past the last page
  // Three passes over the two existing pages; page 5 never reaches the recogniser.
  EXPECT_EQ(backend.seen.size(), 6u);
  // A pass goes through its pages before the next one starts. It reports 0 first and then once
  // after each page, against a total of 2 that leaves out page 5.
  const std::vector<std::tuple<std::string, std::uint64_t, std::uint64_t>> expected = {
      {"ocr-1", 0, 2}, {"ocr-1", 1, 2}, {"ocr-1", 2, 2}, {"ocr-2", 0, 2}, {"ocr-2", 1, 2},
      {"ocr-2", 2, 2}, {"ocr-3", 0, 2}, {"ocr-3", 1, 2}, {"ocr-3", 2, 2}};
  // Compared before the calls below, which are handed the same callback.
  EXPECT_EQ(reports, expected);

  EXPECT_EQ(ocr_page_with(fixture.session, 42, pages, options, backend, progress).error(), "no such document");
  // An empty page list is a success with no entries, unlike the unknown document id above.
  EXPECT_TRUE(ocr_page_with(fixture.session, fixture.id, {}, options, backend, progress)->empty());
}

}  // namespace
}  // namespace vexa::engine::ocr::tables
