// Where the grouping ends a paragraph and how it reads a paragraph's line
// ends: a blank gap, an indented first line, a change of alignment and a
// short last line start a paragraph; a line that ends early inside one is a
// line feed of its text; a hyphen that splits a word goes, one that belongs
// to the text stays.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "edit/text/hyphen_words.hpp"
#include "edit/text/text_grouping.hpp"

namespace vexa::edit::text_regions::grouping {
namespace {

// The words a test's dictionary knows; tests never read the system's.
// "mata" stands for a word of another language that a piece of a broken
// word happens to spell.
constexpr std::array<std::string_view, 8> kWords = {"example", "reversible", "level", "source",
                                                    "neutral", "the",        "mata",  "evident"};

Spelling test_spelling(std::string_view word) {
  std::string lower(word);
  std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return std::ranges::find(kWords, lower) != kWords.end() ? Spelling::known : Spelling::unknown;
}

Spelling no_dictionary(std::string_view) { return Spelling::no_dictionary; }

// Every test of the binary sees the test's word list, never the system's
// dictionaries.
class PlacedSpelling : public ::testing::Environment {
 public:
  void SetUp() override { set_spelling_lookup(test_spelling); }
};
const auto* const placed = ::testing::AddGlobalTestEnvironment(new PlacedSpelling);

// One upright line of 10-point text from x to x + width on baseline y,
// whose first word is `word` points long.
LayoutRun row(std::string text, double x, double y, double width, double word = 30) {
  LayoutRun r;
  r.text = std::move(text);
  r.font_size = 10;
  r.origin = {x, y};
  r.start = x;
  r.end = x + width;
  r.first_word = word;
  r.bbox = {x, y - 2, x + width, y + 8};
  r.text_matrix = {10, 0, 0, 10, x, y};
  r.font_resource = "F1";
  r.base_font = "Times-Roman";
  return r;
}

std::vector<std::string> texts(std::span<const LayoutRun> runs) {
  std::vector<std::string> out;
  for (const auto& region : group_runs(runs, true)) out.push_back(region.text);
  return out;
}

TEST(ParagraphEnds, PagesStartParagraphs) {
  struct Case {
    const char* name;
    std::vector<LayoutRun> runs;
    std::vector<std::string> paragraphs;
  };
  const std::vector<Case> cases = {
      // Three paragraphs of the same look, 12 points apart, with half a line
      // more between them.
      {"blank gap",
       {row("one a", 72, 700, 400), row("one b", 72, 688, 200), row("two a", 72, 670, 400),
        row("two b", 72, 658, 400), row("two c", 72, 646, 150), row("three a", 72, 628, 400),
        row("three b", 72, 616, 300)},
       {"one a one b", "two a two b two c", "three a three b"}},
      // A gap after a one-line paragraph, seen against the pitch of the
      // lines that follow.
      {"gap after one line", {row("Title", 72, 700, 400), row("body a", 72, 682, 400), row("body b", 72, 670, 400)},
       {"Title", "body a body b"}},
      // Justified lines; each paragraph's first line indented by 15 points
      // and as long as the others (it ends at the right edge too).
      {"indented first line",
       {row("one a", 87, 700, 385), row("one b", 72, 688, 400), row("one c", 72, 676, 400),
        row("two a", 87, 664, 385), row("two b", 72, 652, 400), row("three a", 87, 640, 385),
        row("three b", 72, 628, 120)},
       {"one a one b one c", "two a two b", "three a three b"}},
      // A table's header over the first of its cells, which starts further
      // left: no paragraph's indented first line.
      {"header over a cell", {row("THRESHOLD FOR RELEASES", 333, 700, 128), row("to air", 312, 690, 26)},
       {"THRESHOLD FOR RELEASES", "to air"}},
      // Left lines, then centred ones, then left ones again.
      {"change of alignment",
       {row("left a", 72, 700, 400), row("left b", 72, 688, 400), row("centre a", 172, 676, 200),
        row("centre b", 222, 664, 100), row("left c", 72, 652, 400), row("left d", 72, 640, 400)},
       {"left a left b", "centre a centre b", "left c left d"}},
      // A paragraph's short last line, then a paragraph flush with it.
      {"short last line",
       {row("one a", 72, 700, 400), row("one b", 72, 688, 398), row("one c", 72, 676, 150),
        row("Two a", 72, 664, 400), row("two b", 72, 652, 120)},
       {"one a one b one c", "Two a two b"}},
  };
  for (const auto& c : cases) EXPECT_EQ(texts(c.runs), c.paragraphs) << c.name;
}

TEST(ParagraphEnds, JustifiedParagraphWithRaggedLastLinesIsOne) {
  // Full lines; a line that ends 40 points early because the next line's
  // first word (60 points) would not have fitted; the short last line; and
  // a line that goes on in lower case under a line that ended early.
  const std::vector<LayoutRun> runs = {
      row("full a", 72, 700, 400),           row("full b", 72, 688, 400),
      row("early", 72, 676, 360),            row("https://example.org/long", 72, 664, 400, 60),
      row("full c", 72, 652, 399),           row("last", 72, 640, 200),
  };
  const auto regions = group_runs(runs, true);
  ASSERT_EQ(regions.size(), 1u);
  EXPECT_EQ(regions[0].text, "full a full b early https://example.org/long full c last");
}

TEST(ParagraphEnds, HardBreaksAreLineFeeds) {
  // A first line that ends where the next line's first word would have
  // fitted: the writer broke it, and the text keeps the break. The lines
  // under it wrap.
  const std::vector<LayoutRun> address = {
      row("Orange Demo Inc.", 72, 700, 90, 35), row("23 Main Street", 72, 688, 80, 12),
      row("When paying by check, please post to the address", 72, 676, 400, 20),
      row("provided above", 72, 664, 80, 40)};
  auto regions = group_runs(address, true);
  ASSERT_EQ(regions.size(), 1u);
  EXPECT_EQ(regions[0].text, "Orange Demo Inc.\n23 Main Street\nWhen paying by check, please post to the address "
                             "provided above");

  // A break the page marks soft stays a blank however short the line; one
  // it marks hard is a line feed however long.
  std::vector<LayoutRun> marked = {row("short", 72, 700, 100), row("next", 72, 688, 400), row("end", 72, 676, 400)};
  marked[1].soft_break = true;
  marked[2].hard_break = true;
  regions = group_runs(marked, true);
  ASSERT_EQ(regions.size(), 1u);
  EXPECT_EQ(regions[0].text, "short next\nend");
  // The export's grouping reads the page's lines as one text.
  EXPECT_EQ(group_runs(address, false)[0].text,
            "Orange Demo Inc. 23 Main Street When paying by check, please post to the address provided above");
}

TEST(ParagraphEnds, HyphensAtLineEnds) {
  struct Case {
    const char* above;
    const char* below;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"for an exam-", "ple of it", "for an example of it"},            // the joined word is a word
      {"for non-", "reversible payments", "for non-reversible payments"},  // a prefix and a word
      {"to enable source-", "level debugging", "to enable source-level debugging"},
      {"a peer-to-", "peer network", "a peer-to-peer network"},  // a compound already
      {"Open Sans and a neu-", "tral look", "Open Sans and a neutral look"},
      {"the Ger-", "man text", "the German text"},       // no word either way: split
      {"in Peer-", "Review", "in Peer-Review"},          // a capital after the hyphen
      // A short piece that is no prefix: the writer broke the word, however
      // the piece after it reads in another language.
      {"no sea taki-", "mata sanctus", "no sea takimata sanctus"},
      {"a self-", "evident truth", "a self-evident truth"},
  };
  for (const auto& c : cases) {
    const std::vector<LayoutRun> runs = {row(c.above, 72, 700, 400), row(c.below, 72, 688, 400)};
    const auto regions = group_runs(runs, true);
    ASSERT_EQ(regions.size(), 1u) << c.above;
    EXPECT_EQ(regions[0].text, c.text) << c.above;
  }
  // Without a dictionary every hyphen before a lower-case letter splits a
  // word, as before.
  const SpellingLookup before = set_spelling_lookup(no_dictionary);
  EXPECT_TRUE(text_regions::hyphen_splits_word("for non-", "reversible"));
  set_spelling_lookup(before);
  EXPECT_FALSE(text_regions::hyphen_splits_word("for non-", "reversible"));
}

TEST(ParagraphEnds, LinesMarkedAsBlocksOfTheirOwn) {
  // Each line in a block of its own says nothing about paragraphs: the
  // lines group by the page. Blocks of several lines keep their paragraphs
  // apart.
  std::vector<LayoutRun> runs = {row("one a", 72, 700, 400), row("one b", 72, 688, 400), row("one c", 72, 676, 400)};
  for (std::size_t i = 0; i < runs.size(); ++i) runs[i].container = 10 + i;
  EXPECT_EQ(texts(runs), std::vector<std::string>{"one a one b one c"});
  runs[0].container = runs[1].container = 10;
  EXPECT_EQ(texts(runs), (std::vector<std::string>{"one a one b", "one c"}));
}

}  // namespace
}  // namespace vexa::edit::text_regions::grouping
