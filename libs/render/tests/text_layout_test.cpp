// Lines, blocks, word spaces, right-to-left lines and reading order of one
// group of glyphs, on synthetic glyph boxes in the group's reading frame
// (x along the writing direction, y downward).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "cos/utf8.hpp"
#include "render/text/layout.hpp"
#include "render/text/layout_words.hpp"
#include "render/text/order.hpp"
#include "testing/cpu_time.hpp"

namespace vexa::render::text {
namespace {

// Every comparison with NaN is false except !=, so a box that holds one fails any test of the form
// "distance < limit". The expected values below rely on this: such glyphs are neither repeats, nor
// scripts, nor close enough to join.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Sets the text and the box and leaves the other members at their defaults. A test that needs a
// slanted cell fills in the quad itself.
Glyph glyph(std::string text, float x0, float y0, float x1, float y1) {
  Glyph g;
  g.text = std::move(text);
  g.x0 = x0;
  g.y0 = y0;
  g.x1 = x1;
  g.y1 = y1;
  return g;
}

// One glyph per character, h high and h/2 wide, side by side from x on with
// its top at y; a space leaves a gap of one glyph width.
std::vector<Glyph> words(std::string_view text, float x, float y, float h = 10) {
  // Worked example: words("ab cd", 0, 0) has w = 5 and gives a at 0 to 5, b at 5 to 10, c at 15 to
  // 20 and d at 20 to 25. Letters of a word touch, and a space is a bare gap of half a height,
  // never a glyph of its own.
  std::vector<Glyph> out;
  const float w = h / 2;
  cos::for_each_code_point(text, [&](char32_t c) {
    if (c != U' ') {
      std::string s;
      cos::append_utf8(s, c);
      out.push_back(glyph(s, x, y, x + w, y + h));
    }
    // Runs for a space as well, which is how the gap comes about. The lambda captures x by
    // reference, so the position carries over from one character to the next.
    x += w;
  });
  return out;
}

// The order of the parts is the drawing order, which many of the cases below depend on, since
// neighbours in this vector count as drawn one after the other.
std::vector<Glyph> concat(std::initializer_list<std::vector<Glyph>> parts) {
  std::vector<Glyph> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Reverses the drawing order only. The boxes keep their places, so the picture is the same and
// just the sequence in which the glyphs arrive changes.
std::vector<Glyph> reversed(std::vector<Glyph> glyphs) { return {glyphs.rbegin(), glyphs.rend()}; }

// The text as the page's running text reads it: a newline where the line id
// changes, a space where the flag is 1.
std::string read(std::span<const Glyph> glyphs, const TextOrder& result) {
  // order, line_ids and space_before run in parallel: entry i describes the i-th glyph in reading
  // order, and order[i] is its index in the input. Callers check that the three lengths agree
  // before they call this, because the loop indexes them all by the length of order.
  std::string out;
  for (std::size_t i = 0; i < result.order.size(); ++i) {
    // A line change wins over a space flag, so a flag wrongly set on the first glyph of a later
    // line would not show in the string. The test with hostile boxes checks that rule directly.
    if (i > 0 && result.line_ids[i] != result.line_ids[i - 1]) {
      out += '\n';
    } else if (i > 0 && result.space_before[i] == 1) {
      out += ' ';
    }
    out += glyphs[result.order[i]].text;
  }
  return out;
}

// Serves as the list of kept glyphs when none was dropped, so that positions in that list equal
// glyph indices, and also as an expected order that changes nothing.
std::vector<std::size_t> identity(std::size_t n) {
  std::vector<std::size_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = i;
  return v;
}

// ---- Reading order of whole groups ----------------------------------------------

TEST(TextLayoutOrderPage, ReadsGroupsInReadingOrder) {
  struct Case {
    std::string label;
    std::vector<Glyph> glyphs;
    std::string expected;
  };
  // The same gap can give one line or two. In "ab cd" the c starts at 35, 25 units or 2.5 heights
  // after b ends at 10; drawn directly after b it stays in the line, as a line under construction
  // bridges gaps below 3 heights. With "other" drawn in between, the two pieces meet only when
  // finished lines are merged, where the limit is 1.2 heights, so they stay apart.
  const std::vector<Case> cases = {
      {"empty", {}, ""},
      {"one line of words", words("Hello big world", 0, 0), "Hello big world"},
      {"lines top to bottom", concat({words("first line", 0, 0), words("second", 0, 12)}),
       "first line\nsecond"},
      {"lines drawn bottom first", concat({words("second", 0, 12), words("first line", 0, 0)}),
       "first line\nsecond"},
      {"a line drawn right to left", reversed(words("abc def", 0, 0)), "abc def"},
      {"columns drawn row by row are read column by column",
       concat({words("left one", 0, 0), words("right one", 300, 0), words("left two", 0, 12),
               words("right two", 300, 12), words("left three", 0, 24), words("right three", 300, 24)}),
       "left one\nleft two\nleft three\nright one\nright two\nright three"},
      {"a heading above two columns whose first lines share a row",
       concat({words("The Heading Spans Both Columns", 0, 0, 20), words("left one", 0, 26),
               words("left two", 0, 38), words("right one", 200, 26), words("right two", 200, 38)}),
       "The Heading Spans Both Columns\nleft one\nleft two\nright one\nright two"},
      {"a block level with the topmost one and left of it is read first",
       concat({words("right one", 200, 0), words("right two", 200, 12), words("right three", 200, 24),
               words("left one", 0, 5), words("left two", 0, 17), words("left three", 0, 29)}),
       "left one\nleft two\nleft three\nright one\nright two\nright three"},
      {"a heading with a wide gap before the paragraph is its own block",
       concat({words("Heading", 0, 0, 14), words("body one", 0, 40), words("body two", 0, 52)}),
       "Heading\nbody one\nbody two"},
      {"a superscript stays in its line without a space",
       concat({words("x", 0, 0), {glyph("2", 5, -3, 8, 3)}, words("y", 13, 0)}), "x2 y"},
      {"a subscript stays in its line without a space",
       concat({words("H", 0, 0), {glyph("2", 5, 6, 8, 12)}, words("O", 8, 0)}), "H2O"},
      {"a footnote marker drawn after its line joins it",
       concat({words("see", 0, 0), words("next", 0, 12), {glyph("1", 15, -3, 18, 3)}}), "see1\nnext"},
      {"a glyph drawn twice in place comes out once", concat({words("ab", 0, 0), words("b", 5, 0)}), "ab"},
      {"a short word drawn twice comes out once", concat({words("word", 0, 0), words("word", 0, 0)}), "word"},
      {"a long word drawn twice comes out once",
       concat({words("overprinted", 0, 0), words("overprinted", 0, 0), words("next", 0, 12)}),
       "overprinted\nnext"},
      {"a long word drawn again 0.3 heights lower is kept twice",
       concat({words("overprinted", 0, 0), words("overprinted", 0, 3)}), "overprinted\noverprinted"},
      {"a gap of 2.5 heights inside one drawing stays one line",
       concat({words("ab", 0, 0), words("cd", 35, 0)}), "ab cd"},
      {"two drawings on one baseline 2.5 heights apart stay two lines",
       concat({words("ab", 0, 0), words("other", 0, 100), words("cd", 35, 0)}), "ab\ncd\nother"},
      {"two interleaved drawings are read one after the other",
       {glyph("a", 0, 0, 18, 10), glyph("b", 20, 0, 38, 10), glyph("c", 40, 0, 58, 10),
        glyph("d", 5, 0, 23, 10), glyph("e", 25, 0, 43, 10), glyph("f", 45, 0, 63, 10)},
       "abc def"},
      {"a table of single letters reads them apart",
       concat({words("a b c d", 0, 0), words("e f g h", 0, 12)}), "a b c d\ne f g h"},
      {"a Hebrew word drawn in visual order reads in logical order",
       reversed(words("\u05DD\u05D5\u05DC\u05E9", 0, 0)), "\u05E9\u05DC\u05D5\u05DD"},
      {"an Arabic line keeps its decimal number left to right", words("12.5 \u0631\u0639\u0633", 0, 0),
       "\u0633\u0639\u0631 12.5"},
  };
  for (const Case& c : cases) {
    const TextOrder result = order_page(c.glyphs);
    // These stop the test instead of just failing it, because read() would index past the shorter
    // vector.
    ASSERT_EQ(result.order.size(), result.line_ids.size()) << c.label;
    ASSERT_EQ(result.order.size(), result.space_before.size()) << c.label;
    EXPECT_EQ(read(c.glyphs, result), c.expected) << c.label;
  }
}

TEST(TextLayoutOrderPage, LineIdsCountLinesFromZero) {
  // The lines are 10 high with tops 12 apart, and the letters within one touch. That gives ids 0,
  // 1 and 2 for two glyphs apiece, and no space flag anywhere.
  const auto glyphs = concat({words("ab", 0, 0), words("cd", 0, 12), words("ef", 0, 24)});
  const TextOrder result = order_page(glyphs);
  EXPECT_EQ(result.order, identity(6));
  EXPECT_EQ(result.line_ids, (std::vector<std::uint32_t>{0, 0, 1, 1, 2, 2}));
  EXPECT_EQ(result.space_before, (std::vector<std::uint8_t>(6, 0)));
}

// Whatever the boxes hold, every kept glyph comes out once, line ids count
// up from 0 by one, a line's first glyph has no space, and the same input
// gives the same output.
TEST(TextLayoutOrderPage, HostileBoxesKeepTheResultWellFormed) {
  // Sums and differences with this value overflow: big - (-big) is infinity in float, so a box can
  // have finite edges and still an infinite height.
  const float big = std::numeric_limits<float>::max();
  struct Case {
    std::string label;
    std::vector<Glyph> glyphs;
  };
  std::vector<Glyph> same_place;
  // The two texts alternate at one spot, so nearly all of these glyphs repeat an earlier one. The
  // checks below therefore ask for distinct indices and a result that is not empty, not for as
  // many entries as there were glyphs.
  for (int i = 0; i < 2000; ++i) same_place.push_back(glyph(i % 2 ? "a" : "b", 0, 0, 5, 10));
  std::vector<Glyph> scattered;
  // A fixed seed keeps the input the same from run to run with a given standard library, so a
  // failure can be reproduced.
  std::mt19937 random(7);
  std::uniform_real_distribution<float> coordinate(-50, 500);
  const std::vector<float> specials = {kNaN, -kNaN, kInf, -kInf, -0.0f, 0.0f, big, -big};
  for (int i = 0; i < 3000; ++i) {
    float v[4];
    // One coordinate in eight is a special value. With four coordinates to a box, about 41 percent
    // of the boxes hold at least one (1 - 0.875^4), and the rest stay ordinary enough to form real
    // lines around them.
    for (float& x : v) x = random() % 8 == 0 ? specials[random() % specials.size()] : coordinate(random);
    // Three letters for 3000 glyphs make equal texts common, so the search for repeats has
    // candidates to compare even among odd boxes.
    scattered.push_back(glyph(std::string(1, static_cast<char>('a' + random() % 3)), v[0], v[1], v[2], v[3]));
  }
  const std::vector<Case> cases = {
      {"NaN boxes",
       {glyph("a", kNaN, 0, 5, 10), glyph("b", 5, kNaN, 10, 10), glyph("c", 10, 0, kNaN, kNaN),
        glyph("d", kNaN, kNaN, kNaN, kNaN), glyph("e", 15, 0, 20, 10)}},
      {"infinite and huge boxes",
       {glyph("a", -kInf, 0, kInf, 10), glyph("b", big, -big, big, big), glyph("c", 0, -kInf, 5, kInf),
        glyph("d", 5, 0, 10, 10)}},
      {"zero-size and inverted boxes",
       {glyph("a", 0, 0, 0, 0), glyph("b", 5, 5, 5, 5), glyph("c", 10, 10, 0, 0),
        glyph("d", -0.0f, -0.0f, 0.0f, 0.0f)}},
      {"empty texts", {glyph("", 0, 0, 5, 10), glyph("", 30, 0, 35, 10), glyph("x", 60, 0, 65, 10)}},
      {"thousands of glyphs at one place", same_place},
      {"scattered boxes with specials", scattered},
  };
  for (const Case& c : cases) {
    const TextOrder result = order_page(c.glyphs);
    ASSERT_EQ(result.order.size(), result.line_ids.size()) << c.label;
    ASSERT_EQ(result.order.size(), result.space_before.size()) << c.label;
    ASSERT_FALSE(result.order.empty()) << c.label;
    // Collects the indices already read. insert() reports false for a second appearance, which is
    // how a glyph read twice is caught.
    std::set<std::size_t> seen;
    for (std::size_t i = 0; i < result.order.size(); ++i) {
      EXPECT_LT(result.order[i], c.glyphs.size()) << c.label;
      EXPECT_TRUE(seen.insert(result.order[i]).second)
          << c.label << ": position " << result.order[i] << " twice";
      EXPECT_LE(result.space_before[i], 1) << c.label;
      if (i == 0) {
        // Together with the next branch this fixes the numbering: it starts at 0, and at a change
        // it grows by exactly one, so it can neither skip a number nor return to an earlier line.
        EXPECT_EQ(result.line_ids[i], 0u) << c.label;
      } else if (result.line_ids[i] != result.line_ids[i - 1]) {
        EXPECT_EQ(result.line_ids[i], result.line_ids[i - 1] + 1) << c.label;
      }
      if (i == 0 || result.line_ids[i] != result.line_ids[i - 1]) {
        EXPECT_EQ(result.space_before[i], 0) << c.label;
      }
    }
    // The result holds indices, ids and flags rather than coordinates, so comparing two results
    // stays meaningful when the boxes contain NaN. A sort whose comparison breaks down on NaN
    // could show up here as a difference.
    EXPECT_EQ(order_page(c.glyphs), result) << c.label;
  }
}

// ---- The step budget ---------------------------------------------------------------

#ifdef VEXA_SANITIZED
constexpr double kFastSeconds = 30.0;  // instrumented build
#else
// The limit in processor seconds for one timed call, shared by the two tests with 20,000 items.
constexpr double kFastSeconds = 3.0;
#endif

TEST(TextLayoutBudget, ManyLinesFinishFastAndReadTopToBottom) {
  // 20,000 one-glyph lines: one column, and as many blocks scattered in two
  // columns. Joining lines alone would compare 400 million pairs per pass.
  std::vector<Glyph> column;
  // Even numbers go to the column at 0 and odd ones to the column at 300, so i = 0 and i = 1 share
  // the top 0, i = 2 and i = 3 the top 40, and so on. The space of 30 between levels is three
  // glyph heights, too much for one block.
  std::vector<Glyph> blocks;
  for (int i = 0; i < 20000; ++i) {
    // One digit per item keeps a line at one glyph, and neighbours in drawing order never have the
    // same text.
    const std::string text = std::to_string(i % 10);
    column.push_back(glyph(text, 0, 12.0f * static_cast<float>(i), 5, 12.0f * static_cast<float>(i) + 10));
    const float x = i % 2 ? 300 : 0;
    const float y = 40.0f * static_cast<float>(i / 2);
    blocks.push_back(glyph(text, x, y, x + 5, y + 10));
  }
  for (const auto* glyphs : {&column, &blocks}) {
    // Processor time, which a loaded machine does not stretch.
    const double start = ::vexa::testing::process_cpu_seconds();
    const TextOrder result = order_page(*glyphs);
    const double seconds = ::vexa::testing::process_cpu_seconds() - start;
    // A failure here does not stop the test, so the order is checked even when the call was slow.
    EXPECT_LT(seconds, kFastSeconds);
    ASSERT_EQ(result.order.size(), glyphs->size());
    // Each glyph is its own line, read in order of its top.
    for (std::size_t i = 1; i < result.order.size(); ++i) {
      // Not a strict comparison, because the two glyphs of a level in the second input have equal
      // tops.
      ASSERT_LE((*glyphs)[result.order[i - 1]].y0, (*glyphs)[result.order[i]].y0) << i;
    }
    // Ids count up from 0, so a last id of 19,999 for 20,000 glyphs means that no two glyphs were
    // put into one line.
    EXPECT_EQ(result.line_ids.back(), glyphs->size() - 1);
  }
}

TEST(TextLayoutBudget, SpentBudgetReadsTheRestTopToBottom) {
  // The right column sits 6 lower, so the tops are 0 and 12 on the left and 6 and 18 on the right.
  // With steps to spare the columns are read one after the other; by top alone the order is 0, 6,
  // 12, 18, which alternates between them. The two outcomes cannot be confused.
  const auto glyphs = concat({words("left one", 0, 0), words("left two", 0, 12), words("right one", 300, 6),
                              words("right two", 300, 18)});
  EXPECT_EQ(read(glyphs, order_page(glyphs)), "left one\nleft two\nright one\nright two");
  for (const std::uint64_t left : {0u, 1u, 5u}) {
    // A new budget for each round, since order_page uses up the one it is given. Even 5 steps are
    // too few for any grouping here, so the three values give the same text.
    StepBudget budget{.left = left};
    EXPECT_EQ(read(glyphs, order_page(glyphs, budget)), "left one\nright one\nleft two\nright two") << left;
    // Tells a reading that gave up from one that finished and happened to agree.
    EXPECT_TRUE(budget.spent());
  }
}

TEST(TextLayoutBudget, OrderBlocksFallsBackToTopOrder) {
  // Two columns of three blocks, the right one a little lower: read column
  // by column. Once the steps run out, the blocks not yet placed are read by
  // their top. One step costs five passes over the remaining blocks.
  std::vector<Line> lines;
  std::vector<Block> blocks;
  for (int column = 0; column < 2; ++column) {
    for (int row = 0; row < 3; ++row) {
      const float x = 200.0f * static_cast<float>(column);
      const float y = 20.0f * static_cast<float>(row) + 7.0f * static_cast<float>(column);
      // Blocks refer to lines by index, so the line has to be pushed first: lines.size() - 1 is
      // then its own index. The tops come out as 0, 20, 40 for blocks 0 to 2 and 7, 27, 47 for
      // blocks 3 to 5.
      lines.push_back(Line{.x0 = x, .y0 = y, .x1 = x + 100, .y1 = y + 10, .height = 10});
      blocks.push_back(Block{.lines = {lines.size() - 1}, .x0 = x, .y0 = y, .x1 = x + 100, .y1 = y + 10});
    }
  }
  struct Case {
    std::uint64_t steps;
    std::vector<std::size_t> order;
  };
  // Placing the first of six blocks costs 5 * 6 = 30 steps and the second 5 * 5 = 25. With 29
  // steps none is placed and the order is by top: 0, 7, 20, 27, 40, 47. With 30 block 0 is placed,
  // which by top comes first anyway. With 55 blocks 0 and 1 are placed, and the rest follow by top
  // as 3, 4, 2, 5.
  const std::vector<Case> cases = {
      {kLayoutStepBudget, {0, 1, 2, 3, 4, 5}},
      {0, {0, 3, 1, 4, 2, 5}},
      {29, {0, 3, 1, 4, 2, 5}},
      {30, {0, 3, 1, 4, 2, 5}},  // the topmost block, then by top
      {55, {0, 1, 3, 4, 2, 5}},
  };
  for (const Case& c : cases) {
    // The budget is spent by the call, so one shared between cases would make each depend on those
    // before it.
    StepBudget budget{.left = c.steps};
    EXPECT_EQ(order_blocks(blocks, lines, budget), c.order) << c.steps;
  }

  // 20,000 blocks, each level with one in the other column.
  lines.clear();
  // The blocks have to go together with the lines, because they hold indices into them.
  blocks.clear();
  // At five passes over the remaining blocks, the first placement alone costs 100,000 steps and
  // placing all of them would cost about a billion. The run is meant to exhaust the default
  // budget, as the last check confirms.
  for (int i = 0; i < 20000; ++i) {
    const float x = i % 2 ? 300 : 0;
    const float y = 40.0f * static_cast<float>(i / 2);
    lines.push_back(Line{.x0 = x, .y0 = y, .x1 = x + 100, .y1 = y + 10, .height = 10});
    blocks.push_back(Block{.lines = {lines.size() - 1}, .x0 = x, .y0 = y, .x1 = x + 100, .y1 = y + 10});
  }
  const double start = ::vexa::testing::process_cpu_seconds();
  StepBudget budget;
  const auto order = order_blocks(blocks, lines, budget);
  EXPECT_LT(::vexa::testing::process_cpu_seconds() - start, kFastSeconds);
  // Reading by top gives the blocks in index order, since tops never decrease with i. The two
  // blocks of a level tie, and the left one, which also has the lower index, comes first.
  EXPECT_EQ(order, identity(blocks.size()));
  EXPECT_TRUE(budget.spent());
}

// ---- Lines and blocks ------------------------------------------------------------------

TEST(TextLayoutLines, ScriptRelation) {
  // The values are top, bottom, height and width, so the base's centre is at 5. Shifts are
  // measured between centres against the base's height: a band from -3 to 3 has its centre at 0
  // and is raised by 5 / 10 = 0.5.
  const Band base{0, 10, 10, 50};
  struct Case {
    std::string label;
    Band s;
    Band b;
    bool expected;
  };
  // The shift is bounded on both sides: centres raised by 0.5 or lowered by 0.4 pass, while 0.1
  // and 0.8 up and 0.7 down fail. Width counts too: 31 against a base of 50 is refused although
  // everything else matches the accepted superscript.
  const std::vector<Case> cases = {
      {"superscript: 0.6 high, raised by half", {-3, 3, 6, 3}, base, true},
      {"subscript: 0.6 high, lowered by 0.4", {6, 12, 6, 3}, base, true},
      {"same size", {0, 10, 10, 5}, base, false},
      {"too small", {-1, 3, 4, 3}, base, false},
      {"too wide", {-3, 3, 6, 31}, base, false},
      {"raised too little", {1, 7, 6, 3}, base, false},
      {"raised too far", {-6, 0, 6, 3}, base, false},
      {"lowered too far", {9, 15, 6, 3}, base, false},
      {"nearly as high but narrower", {-1, 8.5f, 9.5f, 3}, base, true},
      {"NaN band", {kNaN, kNaN, 6, 3}, base, false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_script_of(c.s, c.b), c.expected) << c.label;
}

TEST(TextLayoutLines, RepeatedGlyphsAreDropped) {
  struct Case {
    std::string label;
    std::vector<Glyph> glyphs;
    std::vector<std::size_t> kept;
  };
  // In the case of the dropped glyph, the copies start at 0, 1.5 and 3. The second is 0.15 heights
  // from the first and goes. The third is just as close to the second but 0.3 heights from the
  // first, and stays, because only kept glyphs are compared with. Otherwise a row of close equal
  // letters could vanish one after another.
  const std::vector<Case> cases = {
      {"empty", {}, {}},
      {"drawn twice in place", {glyph("a", 0, 0, 5, 10), glyph("a", 0.5f, 0.5f, 5.5f, 10.5f)}, {0}},
      {"other text in place", {glyph("a", 0, 0, 5, 10), glyph("b", 0, 0, 5, 10)}, {0, 1}},
      {"0.1 h across but 0.3 h down", {glyph("a", 0, 0, 5, 10), glyph("a", 1, 3, 6, 13)}, {0, 1}},
      {"four glyphs back is still found",
       {glyph("a", 0, 0, 5, 10), glyph("b", 5, 0, 10, 10), glyph("c", 10, 0, 15, 10),
        glyph("d", 15, 0, 20, 10), glyph("a", 0, 0, 5, 10)},
       {0, 1, 2, 3}},
      {"five glyphs back is not",
       {glyph("a", 0, 0, 5, 10), glyph("b", 5, 0, 10, 10), glyph("c", 10, 0, 15, 10),
        glyph("d", 15, 0, 20, 10), glyph("e", 20, 0, 25, 10), glyph("a", 0, 0, 5, 10)},
       {0, 1, 2, 3, 4, 5}},
      {"a narrow glyph needs half its width",
       {glyph("i", 0, 0, 1, 10), glyph("i", 0.6f, 0, 1.6f, 10)},
       {0, 1}},
      {"a dropped glyph is no model",
       {glyph("a", 0, 0, 5, 10), glyph("a", 1.5f, 0, 6.5f, 10), glyph("a", 3, 0, 8, 10)},
       {0, 2}},
      {"NaN positions never match", {glyph("a", kNaN, 0, 5, 10), glyph("a", kNaN, 0, 5, 10)}, {0, 1}},
  };
  // The result lists the indices that stay, in drawing order. Later steps take it as their list of
  // kept glyphs.
  for (const Case& c : cases) EXPECT_EQ(drop_repeated_glyphs(c.glyphs), c.kept) << c.label;
}

TEST(TextLayoutLines, BuildLines) {
  struct Case {
    std::string label;
    std::vector<Glyph> glyphs;
    std::vector<Range> ranges;  // start, end of each line
  };
  // A line breaks on a gap of 3 heights (5 to 35 at height 10) but not on 2.5 (5 to 30). Going
  // back to the left is tolerated up to a point: "axy" returns 15 units and joins, "x" after
  // "abcdef" returns 30 and does not. A second "abc" returns 14.5, within what is tolerated, and
  // begins a line only because its first three glyphs repeat those of the line.
  const std::vector<Case> cases = {
      {"one word", words("word", 0, 0), {{0, 4}}},
      {"a gap of 2.5 heights", concat({words("a", 0, 0), words("b", 30, 0)}), {{0, 2}}},
      {"a gap of 3 heights", concat({words("a", 0, 0), words("b", 35, 0)}), {{0, 1}, {1, 2}}},
      {"next line down", concat({words("ab", 0, 0), words("cd", 0, 12)}), {{0, 2}, {2, 4}}},
      {"a jump back to the left", concat({words("abcdef", 0, 0), words("x", 0, 1)}), {{0, 6}, {6, 7}}},
      {"a superscript joins", concat({words("x", 0, 0), {glyph("2", 5, -3, 8, 3)}}), {{0, 2}}},
      {"a second drawing of a line's first three glyphs begins a line",
       concat({words("abc", 0, 0), words("abc", 0.5f, 0)}),
       {{0, 3}, {3, 6}}},
      {"a repeated first glyph alone joins", concat({words("abc", 0, 0), words("axy", 0, 0)}), {{0, 6}}},
      {"a repeat of a line no wider than its first glyph is high joins",
       concat({words("ab", 0, 0), words("ab", 0, 0)}),
       {{0, 4}}},
      {"NaN gap starts a line", {glyph("a", 0, 0, 5, 10), glyph("b", kNaN, 0, 10, 10)}, {{0, 1}, {1, 2}}},
  };
  for (const Case& c : cases) {
    const auto kept = identity(c.glyphs.size());
    // Lines are ranges of positions in the kept list, not of glyph indices. The two agree here
    // only because no glyph was dropped.
    const auto lines = build_lines({c.glyphs, kept});
    std::vector<Range> ranges;
    for (const Line& l : lines) ranges.push_back({l.start, l.end});
    EXPECT_EQ(ranges, c.ranges) << c.label;
  }
  // The superscript leaves the band alone; the line's height is the base's.
  const auto glyphs = concat({words("x", 0, 0), {glyph("2", 5, -3, 8, 3)}, words("y", 8, 0)});
  // The script glyph reaches up to -3, yet the line keeps its band of 0 to 10 and height 10. If it
  // grew the band, the centre and height that later merging compares would shift. The horizontal
  // extent does grow, to the end of y at 13.
  const auto kept = identity(glyphs.size());
  const auto lines = build_lines({glyphs, kept});
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].y0, 0);
  EXPECT_EQ(lines[0].y1, 10);
  EXPECT_EQ(lines[0].x1, 13);
  EXPECT_EQ(lines[0].height, 10);
}

TEST(TextLayoutLines, DuplicateLinesAreDropped) {
  // Leaves the line's box at its defaults, so the search has only the glyphs, the range and the
  // height to go by.
  auto line = [](std::size_t start, std::size_t end, float height) {
    return Line{.start = start, .end = end, .height = height};
  };
  struct Case {
    std::string label;
    std::vector<Glyph> glyphs;
    std::vector<Line> lines;
    std::vector<std::size_t> starts;  // of the lines kept
  };
  // With a height of 10, a copy moved by 1 in both directions is a duplicate and one moved by 2 is
  // not. The starts 1.9 and 2.1 are just 0.2 units apart but on two sides of a cell edge, so a
  // lookup by cell has to try the neighbouring cells too.
  const std::vector<Case> cases = {
      {"a repeated two-glyph line",
       concat({words("ab", 0, 0), words("ab", 1, 1)}),
       {line(0, 2, 10), line(2, 4, 10)},
       {0}},
      {"one-glyph lines are never duplicates",
       concat({words("a", 0, 0), words("a", 0, 0)}),
       {line(0, 1, 10), line(1, 2, 10)},
       {0, 1}},
      {"other text",
       concat({words("ab", 0, 0), words("ac", 0, 0)}),
       {line(0, 2, 10), line(2, 4, 10)},
       {0, 2}},
      {"too far", concat({words("ab", 0, 0), words("ab", 2, 0)}), {line(0, 2, 10), line(2, 4, 10)}, {0, 2}},
      {"other length",
       concat({words("ab", 0, 0), words("abc", 0, 0)}),
       {line(0, 2, 10), line(2, 5, 10)},
       {0, 2}},
      {"across a cell edge",
       concat({words("ab", 1.9f, 0), words("ab", 2.1f, 0)}),
       {line(0, 2, 10), line(2, 4, 10)},
       {0}},
      {"third drawing",
       concat({words("ab", 0, 0), words("ab", 0, 0), words("ab", 0, 0)}),
       {line(0, 2, 10), line(2, 4, 10), line(4, 6, 10)},
       {0}},
  };
  for (const Case& c : cases) {
    const auto kept = identity(c.glyphs.size());
    std::vector<std::size_t> starts;
    // The start is enough to tell which line was kept, as the ranges of a case do not overlap.
    for (const Line& l : drop_duplicate_lines(c.lines, {c.glyphs, kept})) starts.push_back(l.start);
    EXPECT_EQ(starts, c.starts) << c.label;
  }
}

TEST(TextLayoutLines, DuplicateSearchIsBounded) {
  // 40 different lines share one place and one fingerprint's neighbours
  // cannot be told apart by the key: only 32 earlier lines are compared, so
  // a copy of the first is no longer found behind 39 others.
  std::vector<Glyph> glyphs;
  std::vector<Line> lines;
  for (int i = 0; i < 40; ++i) {
    const std::size_t start = glyphs.size();
    for (const Glyph& g : words("ab", 0, 0)) glyphs.push_back(g);
    // The second glyph drops by 3 units, 0.3 heights, from one line to the next, so no two of the
    // 40 are duplicates. The first glyph stays at the same place in all of them, which keeps the
    // lines close to each other for the search.
    glyphs[start + 1].x0 = static_cast<float>(i) * 0.01f;  // not the same glyphs
    glyphs[start + 1].y0 = static_cast<float>(i) * 3.0f;
    lines.push_back(Line{.start = start, .end = start + 2, .height = 10});
  }
  const std::size_t copy = glyphs.size();
  // The standard allows pushing an element of the same vector, even when the push reallocates.
  glyphs.push_back(glyphs[0]);
  glyphs.push_back(glyphs[1]);
  lines.push_back(Line{.start = copy, .end = copy + 2, .height = 10});
  const auto kept = identity(glyphs.size());
  EXPECT_EQ(drop_duplicate_lines(lines, {glyphs, kept}).size(), 41u);
  lines.erase(lines.begin() + 1, lines.begin() + 10);  // now 31 lines stand before the copy
  EXPECT_EQ(drop_duplicate_lines(lines, {glyphs, kept}).size(), 31u);
}

// A line of one glyph at position start. After a merge, the ranges in extra therefore name exactly
// the pieces that were absorbed.
Line box_line(std::size_t start, float x0, float y0, float x1, float y1) {
  return Line{.start = start, .end = start + 1, .x0 = x0, .y0 = y0, .x1 = x1, .y1 = y1, .height = y1 - y0};
}

TEST(TextLayoutLines, MergeLines) {
  StepBudget budget;
  // Pieces of one baseline join in scan order; a piece absorbed with its own
  // absorbed pieces hands them on after its own range.
  auto merged = merge_lines({box_line(0, 0, 0, 10, 10), box_line(1, 60, 0, 70, 10),
                             box_line(2, 22, 0, 32, 10), box_line(3, 11, 0, 21, 10)},
                            budget);
  // The limit is strict: piece 2 starts 12 units after piece 0 ends, and 12 is not below 1.2 * 10.
  // Piece 3, at distance 1, extends the line to 21, and then piece 2 is 1 unit away. This is why
  // pairs already turned down have to be looked at again after a join.
  ASSERT_EQ(merged.size(), 2u);
  EXPECT_EQ(merged[0].start, 0u);
  EXPECT_EQ(merged[0].extra, (std::vector<Range>{{3, 4}, {2, 3}}));  // 2 was 12 units away until 3 joined
  EXPECT_EQ(merged[0].x1, 32);
  EXPECT_EQ(merged[1].start, 1u);  // 28 units away: more than 1.2 heights

  Line carrier = box_line(5, 0, 0, 10, 10);
  carrier.extra = {{7, 8}};
  merged = merge_lines({box_line(4, 11, 0, 20, 10), carrier}, budget);
  ASSERT_EQ(merged.size(), 1u);
  EXPECT_EQ(merged[0].extra, (std::vector<Range>{{5, 6}, {7, 8}}));

  // A script line goes to the base line with the nearest centre; the base's
  // band stays.
  // Here both bases qualify and the second is nearer.
  merged = merge_lines(
      {box_line(0, 115, -2, 215, 14), box_line(1, 0, 0, 100, 10), box_line(2, 100, -3, 110, 5)}, budget);
  // The script's centre is at 1, that of the first base at 6 and that of the second at 5, so the
  // second wins by 4 to 5. The bases do not join each other: their centres are close, but 16 / 10
  // differs from 1 by 0.6, above the limit of 0.35.
  ASSERT_EQ(merged.size(), 2u);
  EXPECT_EQ(merged[1].extra, (std::vector<Range>{{2, 3}}));
  EXPECT_EQ(merged[1].y0, 0);
  EXPECT_EQ(merged[1].y1, 10);
  EXPECT_EQ(merged[1].x1, 110);
  EXPECT_TRUE(merged[0].extra.empty());
}

// merge_lines written as the rule reads: restart the scan from the first
// pair after every join.
std::vector<Line> merge_lines_by_restarts(std::vector<Line> lines) {
  auto centre = [](const Line& l) { return (l.y0 + l.y1) / 2; };
  // Takes its arguments in a fixed order because the height test is not symmetric. For heights 10
  // and 14 the ratio is 0.71 and passes when a is the lower line, but 1.4 and fails when a is the
  // higher one. Lines that overlap have a negative gap and pass that part of the test.
  auto baseline = [&](const Line& a, const Line& b) {
    const float m = std::min(a.height, b.height);
    return std::abs(centre(a) - centre(b)) < 0.3f * m && std::abs(a.height / b.height - 1.0f) < 0.35f &&
           std::max(b.x0 - a.x1, a.x0 - b.x1) < 1.2f * m;
  };
  // Joining on the baseline and attaching scripts alternate until a pass attaches nothing, since
  // an attached script can widen a line enough for another join. Each join or attachment removes a
  // line, so the loop ends.
  while (true) {
    // Both inner loops stop as soon as a pair has joined, and this loop then starts them again at
    // the first pair.
    for (bool joined = true; joined;) {
      joined = false;
      for (std::size_t i = 0; i < lines.size() && !joined; ++i) {
        for (std::size_t j = 0; j < lines.size() && !joined; ++j) {
          if (j == i || !baseline(lines[i], lines[j])) continue;
          // A copy, because the erase on the next line destroys the element before it is absorbed.
          const Line b = lines[j];
          lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(j));
          // If the erased line stood before line i, line i has moved down by one place.
          absorb_line(lines[j < i ? i - 1 : i], b);
          joined = true;
        }
      }
    }
    // The second phase looks for a base for each line. A base must be strictly wider than the
    // script and less than 1.2 of the base's own height away, where the baseline test takes the
    // smaller of the two heights.
    bool attached = false;
    for (std::size_t i = 0; i < lines.size();) {
      const Line& a = lines[i];
      // The size of the list stands for "no base found yet".
      std::size_t best = lines.size();
      for (std::size_t j = 0; j < lines.size(); ++j) {
        const Line& b = lines[j];
        if (j == i || !(b.x1 - b.x0 > a.x1 - a.x0) ||
            !(std::max(a.x0 - b.x1, b.x0 - a.x1) < 1.2f * b.height) ||
            !is_script_of(line_band(a), line_band(b)))
          continue;
        // The comparison is strict, so of two bases whose centres are equally near the earlier one
        // is kept.
        if (best == lines.size() ||
            std::abs(centre(b) - centre(a)) < std::abs(centre(lines[best]) - centre(a)))
          best = j;
      }
      if (best == lines.size()) {
        ++i;
        continue;
      }
      // Copied before the erase for the same reason as above. The index i is not advanced
      // afterwards, because the next line has moved into its place; best needs the same correction
      // by one if it stood behind i.
      const Line s = lines[i];
      lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(i));
      absorb_line(lines[best > i ? best - 1 : best], s);
      attached = true;
    }
    if (!attached) return lines;
  }
}

TEST(TextLayoutLines, MergeLinesJoinsWhatRestartsWould) {
  // Joins resume after the grown line instead of restarting; on crowded
  // random pieces the result must equal the restarting scan's.
  std::mt19937 random(11);
  // The tops and heights are chosen to collide: a top of 0 with height 10 and a top of 1 with
  // height 9 have centres 5 and 5.5 and can share a baseline, while small heights beside large
  // ones make script candidates. The tops 12, 13 and 30 add further rows.
  const std::vector<float> tops = {0, 1, 2.5f, 3, 12, 13, 30};
  const std::vector<float> heights = {4, 6, 9, 10, 11, 14};
  for (int trial = 0; trial < 300; ++trial) {
    std::vector<Line> lines;
    // Between 2 and 41 pieces within about 150 units of width, so that chains of joins are common.
    const int count = 2 + static_cast<int>(random() % 40);
    for (int i = 0; i < count; ++i) {
      const float top = tops[random() % tops.size()];
      const float x = static_cast<float>(random() % 120);
      lines.push_back(box_line(static_cast<std::size_t>(i), x, top, x + 2 + static_cast<float>(random() % 30),
                               top + heights[random() % heights.size()]));
    }
    // A new budget for each trial. If it ran out, merge_lines could stop before the reference
    // does, and the comparison would say nothing about the rule.
    StepBudget budget;
    EXPECT_EQ(merge_lines(lines, budget), merge_lines_by_restarts(lines)) << "trial " << trial;
  }
}

TEST(TextLayoutBlocks, BuildBlocks) {
  struct Case {
    std::string label;
    std::vector<Line> lines;
    std::vector<std::vector<std::size_t>> blocks;
  };
  // In the gap case the space of 16 is above 1.1 * 14 = 15.4, so a block ends. The narrow line is
  // 3 wide and overlaps by 1, a third of its width, which is enough. The sliver is 0.5 wide and
  // overlaps by 0.2, a larger share, but falls short of the 0.3 units needed in any case.
  const std::vector<Case> cases = {
      {"a paragraph",
       {box_line(0, 0, 0, 100, 10), box_line(1, 0, 12, 80, 22), box_line(2, 0, 24, 90, 34)},
       {{0, 1, 2}}},
      {"lines in any order go by their top",
       {box_line(0, 0, 24, 90, 34), box_line(1, 0, 0, 100, 10), box_line(2, 0, 12, 80, 22)},
       {{1, 2, 0}}},
      {"a gap above 1.1 heights starts a block",
       {box_line(0, 0, 0, 100, 14), box_line(1, 0, 30, 100, 40), box_line(2, 0, 42, 100, 52)},
       {{0}, {1, 2}}},
      {"a heading twice as high starts a block",
       {box_line(0, 0, 0, 100, 20), box_line(1, 0, 22, 100, 32)},
       {{0}, {1}}},
      {"side by side columns",
       {box_line(0, 0, 0, 100, 10), box_line(1, 200, 0, 300, 10), box_line(2, 0, 12, 100, 22),
        box_line(3, 200, 12, 300, 22)},
       {{0, 2}, {1, 3}}},
      {"a narrow line overlapping by a third of its width",
       {box_line(0, 0, 0, 100, 10), box_line(1, 99, 12, 102, 22)},
       {{0, 1}}},
      {"a sliver needs 0.3 units of overlap",
       {box_line(0, 0, 0, 100, 10), box_line(1, 99.8f, 12, 100.3f, 22)},
       {{0}, {1}}},
  };
  for (const Case& c : cases) {
    StepBudget budget;
    std::vector<std::vector<std::size_t>> got;
    // A block lists its lines by index, from top to bottom. The second case shows it: tops 24, 0
    // and 12 give the list 1, 2, 0.
    for (const Block& b : build_blocks(c.lines, budget)) got.push_back(b.lines);
    EXPECT_EQ(got, c.blocks) << c.label;
  }
  // Without steps the lines go, in top order, to one block.
  const std::vector<Line> columns = {box_line(0, 200, 0, 300, 10), box_line(1, 0, 5, 100, 15),
                                     box_line(2, 0, 50, 100, 60)};
  StepBudget none{.left = 0};
  const auto blocks = build_blocks(columns, none);
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0].lines, (std::vector<std::size_t>{0, 1, 2}));
  EXPECT_EQ(blocks[0].x0, 0);
  EXPECT_EQ(blocks[0].y1, 60);
}

// ---- Glyphs of a line ----------------------------------------------------------------

TEST(TextLayoutLineOrder, OrderLine) {
  struct Case {
    std::string label;
    std::vector<Glyph> glyphs;
    Line line;
    // order and breaks both name glyphs. A break is the glyph that needs a space before it, not
    // its place in the order: in the case with the third range, d is glyph 2 and is read fourth,
    // and the break is 2.
    std::vector<std::size_t> order;
    std::vector<std::size_t> breaks;
  };
  // The interleaved drawings a b c and d e f cover 0 to 50 and 5 to 55. Sorting them by left edge
  // would give "adbecf", so each is read whole, with a break at the second. Ranges that overlap by
  // just 2 units at height 10 do not count as interleaved and need no break.
  const std::vector<Case> cases = {
      {"one range by left edge",
       reversed(words("abc", 0, 0)),
       Line{.start = 0, .end = 3, .height = 10},
       {2, 1, 0},
       {}},
      {"a zero-width mark goes after the glyphs left of it",
       concat({words("cafe", 0, 0), {glyph("'", 12.5f, 0, 12.5f, 3)}}),
       Line{.start = 0, .end = 4, .extra = {{4, 5}}, .height = 10},
       {0, 1, 2, 4, 3},
       {}},
      {"marks a rounding error past the next letter stay where they are drawn",
       {glyph("\u0E04", 0, 0, 6, 10), glyph("\u0E37", 6.00001f, 0, 6.00001f, 3),
        glyph("\u0E2D", 6, 0, 12, 10), glyph("\u0E49", 12.05f, 0, 12.05f, 3), glyph("\u0E32", 12, 0, 17, 10)},
       Line{.start = 0, .end = 5, .height = 10},
       {0, 1, 2, 3, 4},
       {}},
      {"so do they in a line of two drawings",
       {glyph("\u0E08", 0, 0, 5, 10), glyph("\u0E4D", 5.06f, 0, 11, 10), glyph("\u0E32", 5, 0, 9, 10),
        glyph("x", 40, 0, 45, 10)},
       Line{.start = 0, .end = 3, .extra = {{3, 4}}, .height = 10},
       {0, 1, 2, 3},
       {}},
      {"a mark left of every glyph goes first",
       concat({words("ab", 0, 0), {glyph("'", -1, 0, -1, 3)}}),
       Line{.start = 0, .end = 2, .extra = {{2, 3}}, .height = 10},
       {2, 0, 1},
       {}},
      {"ranges side by side are read by left edge",
       concat({words("cd", 10, 0), words("ab", 0, 0)}),
       Line{.start = 0, .end = 2, .extra = {{2, 4}}, .height = 10},
       {2, 3, 0, 1},
       {}},
      {"interleaved ranges are read range by range with a break",
       {glyph("a", 0, 0, 10, 10), glyph("b", 20, 0, 30, 10), glyph("c", 40, 0, 50, 10),
        glyph("d", 5, 0, 15, 10), glyph("e", 25, 0, 35, 10), glyph("f", 45, 0, 55, 10)},
       Line{.start = 0, .end = 3, .extra = {{3, 6}}, .height = 10},
       {0, 1, 2, 3, 4, 5},
       {3}},
      {"a third range beside interleaved ones stays a segment of its own",
       {glyph("a", 0, 0, 10, 10), glyph("b", 20, 0, 30, 10), glyph("d", 5, 0, 15, 10),
        glyph("e", 25, 0, 35, 10), glyph("x", 60, 0, 65, 10), glyph("y", -20, 0, -15, 10)},
       Line{.start = 0, .end = 2, .extra = {{2, 4}, {4, 6}}, .height = 10},
       {5, 0, 1, 2, 3, 4},
       {2}},
      {"touching ranges do not interleave",
       {glyph("a", 0, 0, 10, 10), glyph("b", 8, 0, 18, 10)},
       Line{.start = 0, .end = 1, .extra = {{1, 2}}, .height = 10},
       {0, 1},
       {}},
  };
  for (const Case& c : cases) {
    const auto kept = identity(c.glyphs.size());
    const LineOrder result = order_line(c.line, {c.glyphs, kept});
    EXPECT_EQ(result.order, c.order) << c.label;
    EXPECT_EQ(result.breaks, c.breaks) << c.label;
  }
}

TEST(TextLayoutLineOrder, OverlapBudgetReadsAllRangesAsOneGroup) {
  // Many ranges of one wide glyph each, all over the same place: the
  // overlap tests run out and the ranges form one group, read range by
  // range by their left edge, each after the first with a break.
  std::vector<Glyph> glyphs;
  // Only the range, extra and height are set; the line's box keeps its defaults.
  Line line{.start = 0, .end = 1, .height = 10};
  for (std::size_t i = 0; i < 200; ++i) {
    // The left edges run backwards, from 1.99 for glyph 0 down to 0 for glyph 199. The line's own
    // first range has no privilege and is therefore read last. Testing every pair of the 200
    // ranges would take 19,900 comparisons.
    const float x = static_cast<float>(199 - i) * 0.01f;
    glyphs.push_back(glyph("w", x, 0, x + 50, 10));
    if (i > 0) line.extra.push_back({i, i + 1});
  }
  const auto kept = identity(glyphs.size());
  const LineOrder result = order_line(line, {glyphs, kept});
  ASSERT_EQ(result.order.size(), 200u);
  EXPECT_EQ(result.order.front(), 199u);
  EXPECT_EQ(result.order.back(), 0u);
  // One break for each range except the one read first.
  EXPECT_EQ(result.breaks.size(), 199u);
}

// ---- Word spaces -----------------------------------------------------------------------

// Glyphs of the given texts left to right, 5 wide and 10 high, separated by
// the given gaps.
std::vector<Glyph> spaced(const std::vector<std::string>& texts, const std::vector<float>& gaps) {
  // gaps[i - 1] is the space before text i, so there must be one gap fewer than there are texts.
  // For example, {"a", "b"} with {4.5} puts a at 0 to 5 and b at 9.5 to 14.5. A negative gap makes
  // the glyphs overlap.
  std::vector<Glyph> out;
  float x = 0;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) x += gaps[i - 1];
    out.push_back(glyph(texts[i], x, 0, x + 5, 10));
    x += 5;
  }
  return out;
}

// Splits into code points, so text outside ASCII gives one string of several bytes per character.
std::vector<std::string> letters(std::string_view text) {
  std::vector<std::string> out;
  cos::for_each_code_point(text, [&](char32_t c) {
    out.emplace_back();
    cos::append_utf8(out.back(), c);
  });
  return out;
}

TEST(TextLayoutWords, SpaceFlags) {
  struct Case {
    std::string label;
    std::vector<Glyph> glyphs;
    std::vector<std::size_t> breaks;
    std::vector<std::uint8_t> flags;
  };
  // What counts as a space depends on the line's own spacing: a gap of 3 is none among letters
  // spaced by 3, but a space after touching ones. In the case with leader dots the gap of 2
  // between b and c is a space only because the dots' gaps of 3 are left out of the usual spacing.
  // Script matters as well: a gap of 5 parts Latin letters but not Thai ones, and CJK glyphs part
  // at 3.5 but not at 2.5.
  const std::vector<Case> cases = {
      {"one glyph", spaced({"a"}, {}), {}, {0}},
      {"one wide gap among even letters",
       spaced(letters("abcdefg"), {1, 1, 1, 4, 1, 1}),
       {},
       {0, 0, 0, 0, 1, 0, 0}},
      {"a gap only a little wider",
       spaced(letters("abcdefg"), {1, 1, 1, 2.4f, 1, 1}),
       {},
       {0, 0, 0, 0, 0, 0, 0}},
      {"leader dots leave the statistics",
       spaced(letters("abcd........9"), {0, 2, 0, 2, 3, 3, 3, 3, 3, 3, 3, 2}),
       {},
       {0, 0, 1, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
      {"CJK glyphs 0.25 heights apart", spaced(letters("\u4E00\u4E8C\u4E09"), {0, 2.5f}), {}, {0, 0, 0}},
      {"CJK glyphs 0.35 heights apart", spaced(letters("\u4E00\u4E8C\u4E09"), {0, 3.5f}), {}, {0, 0, 1}},
      {"every gap wide", spaced(letters("abcd"), {4.5f, 5, 4.5f}), {}, {0, 1, 1, 1}},
      {"two glyphs a word space apart", spaced(letters("ab"), {4.5f}), {}, {0, 1}},
      {"letters spaced a third of a height",
       spaced(letters("abcdef"), {3, 3, 6, 3, 3}),
       {},
       {0, 0, 0, 1, 0, 0}},
      {"Thai words half a height apart", spaced(letters("\u0E01\u0E02\u0E03"), {0, 5}), {}, {0, 0, 0}},
      {"Latin words half a height apart", spaced(letters("abc"), {0, 5}), {}, {0, 0, 1}},
      {"a break forces a space", spaced(letters("abcd"), {0, -3, 0}), {2}, {0, 0, 1, 0}},
      {"a break on the first glyph gives nothing", spaced(letters("ab"), {0}), {0}, {0, 0}},
      {"a break does not override a script rule", spaced(letters("\u0E01\u0E02"), {0}), {1}, {0, 0}},
      {"an empty text gets no space", spaced({"a", "", "b"}, {0, 20}), {}, {0, 0, 0}},
      {"negative gaps count as no gap", spaced(letters("abcd"), {-2, -2, 3}), {}, {0, 0, 0, 1}},
      // A tight justified line: the gap after a full stop or comma narrower
      // than its word spaces still parts two sentences or clauses; an
      // abbreviation or a number set solid stays one word.
      {"a narrow space after a full stop",
       spaced(letters("ab.Cdef"), {0, 0, 1.2f, 0, 2, 0}),
       {},
       {0, 0, 0, 1, 0, 1, 0}},
      {"a narrow space after a comma", spaced(letters("ab,cd"), {0, 0, 1.2f, 0}), {}, {0, 0, 0, 1, 0}},
      {"an abbreviation set solid", spaced(letters("e.g.x"), {0, 0.2f, 0, 0.2f}), {}, {0, 0, 0, 0, 0}},
      {"the same narrow gap between letters", spaced(letters("abcdef"), {0, 0, 1.2f, 0, 0}), {}, {0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    const auto kept = identity(c.glyphs.size());
    // The glyphs are passed in reading order, so flag i belongs to glyph i. The 10 is the line's
    // height.
    EXPECT_EQ(space_flags({c.glyphs, kept}, identity(c.glyphs.size()), 10, c.breaks), c.flags) << c.label;
  }
  // Letters drawn under a shear lean over the gap after them; the gap is
  // measured between the bottom edges of their cells, where the pen moved.
  {
    std::vector<Glyph> slanted;
    for (const auto& [text, x] :
         std::vector<std::pair<std::string, float>>{{"a", 0}, {"b", 5}, {"c", 12.5f}, {"d", 17.5f}}) {
      Glyph g = glyph(text, x, 0, x + 5 + 3.6f, 10);
      // The corners run bottom left, bottom right, top right, top left, with y = 10 at the bottom.
      // The boxes of b and c overlap, 13.6 against 12.5, and would show no gap at all. Along the
      // bottom edge b ends at 10 and c starts at 12.5, a gap of 2.5 that gives the space.
      g.quad = {Point{x, 10}, Point{x + 5, 10}, Point{x + 8.6f, 0}, Point{x + 3.6f, 0}};
      slanted.push_back(g);
    }
    const auto kept = identity(slanted.size());
    EXPECT_EQ(space_flags({slanted, kept}, kept, 10, {}), (std::vector<std::uint8_t>{0, 0, 1, 0}));
    for (Glyph& g : slanted) {  // leaning backwards
      const float x = g.x0;
      // The same boxes with the lean mirrored: the bottom edges move right by 3.6 for every glyph,
      // so the gap from b to c is still 16.1 - 13.6 = 2.5.
      g.quad = {Point{x + 3.6f, 10}, Point{x + 8.6f, 10}, Point{x + 5, 0}, Point{x, 0}};
    }
    EXPECT_EQ(space_flags({slanted, kept}, kept, 10, {}), (std::vector<std::uint8_t>{0, 0, 1, 0}));
  }
  // A gap that is not a number is no space unless forced.
  auto glyphs = spaced(letters("abc"), {0, 9});
  // The gap before c was 9, clearly a space. With the NaN it cannot be measured, so no space is
  // set, while a break on c still forces one.
  glyphs[2].x0 = kNaN;
  const auto kept = identity(3);
  EXPECT_EQ(space_flags({glyphs, kept}, kept, 10, {}), (std::vector<std::uint8_t>{0, 0, 0}));
  EXPECT_EQ(space_flags({glyphs, kept}, kept, 10, std::vector<std::size_t>{2}),
            (std::vector<std::uint8_t>{0, 0, 1}));
}

// ---- Right-to-left lines -------------------------------------------------------------------

TEST(TextLayoutWords, ReorderRightToLeft) {
  struct Case {
    std::string label;
    std::vector<std::string> texts;  // left to right
    std::vector<std::uint8_t> flags;
    std::string expected;  // in reading order, "_" for a space flag
  };
  const std::string alef = "\u05D0", bet = "\u05D1", gimel = "\u05D2";
  const std::string seen = "\u0633", ain = "\u0639", reh = "\u0631";
  // A flag means a space before its glyph, so it has to change owner when the order turns. For
  // gimel, bet, alef with flags 0, 1, 0 the space lies between gimel and bet. Read as alef, bet,
  // gimel, it must come before gimel.
  const std::vector<Case> cases = {
      {"one glyph", {alef}, {0}, alef},
      {"a Hebrew word", {gimel, bet, alef}, {0, 0, 0}, alef + bet + gimel},
      {"Hebrew words keep their spaces", {gimel, bet, alef}, {0, 1, 0}, alef + bet + "_" + gimel},
      {"a decimal number in an Arabic line",
       {"1", "2", ".", "5", reh, ain, seen},
       {0, 0, 0, 0, 1, 0, 0},
       seen + ain + reh + "_12.5"},
      {"a dollar sign right after a number stays with it",
       {"1", "2", "$", reh, ain, seen},
       {0, 0, 0, 1, 0, 0},
       seen + ain + reh + "_12$"},
      {"a dollar sign after a space stays neutral",
       {"1", "2", "$", reh, ain, seen},
       {0, 0, 1, 1, 0, 0},
       seen + ain + reh + "_$_12"},
      {"a Hebrew word in a left-to-right line is reversed in place",
       {"s", "e", "e", gimel, bet, alef, "n", "o", "w"},
       {0, 0, 0, 1, 0, 0, 1, 0, 0},
       "see_" + alef + bet + gimel + "_now"},
      {"a number after Latin text in a right-to-left line reads with the Latin text",
       {alef, bet, "a", "1", gimel},
       {0, 0, 1, 0, 1},
       gimel + "_a1_" + bet + alef},
      {"Arabic-Indic digits alone keep their order",
       {"\u0661", "\u0662", "\u0663"},
       {0, 0, 0},
       "\u0661\u0662\u0663"},
      {"missing flags count as 0", {gimel, bet, alef}, {}, alef + bet + gimel},
  };
  for (const Case& c : cases) {
    std::vector<Glyph> glyphs;
    // The boxes are identical on purpose: the visual order is given by the order passed in, so the
    // outcome cannot depend on coordinates.
    for (const auto& t : c.texts) glyphs.push_back(glyph(t, 0, 0, 5, 10));
    const auto kept = identity(glyphs.size());
    const ReorderedLine result = reorder_right_to_left({glyphs, kept}, kept, c.flags);
    ASSERT_EQ(result.order.size(), glyphs.size()) << c.label;
    // The flags come back at full length even when fewer were passed in, which the last case
    // relies on.
    ASSERT_EQ(result.flags.size(), glyphs.size()) << c.label;
    std::string text;
    for (std::size_t i = 0; i < result.order.size(); ++i) {
      if (result.flags[i]) text += "_";
      text += glyphs[result.order[i]].text;
    }
    EXPECT_EQ(text, c.expected) << c.label;
  }
}

TEST(TextLayoutWords, CharacterClasses) {
  // U+3000 is the ideographic space. U+200B, the zero width space, does not have the Unicode white
  // space property in spite of its name.
  EXPECT_TRUE(is_white_space(U'\u3000'));
  EXPECT_FALSE(is_white_space(U'\u200B'));
  EXPECT_TRUE(is_alphanumeric(U'\u00E9'));
  EXPECT_TRUE(is_alphanumeric(U'\u0663'));  // Nd
  EXPECT_TRUE(is_alphanumeric(U'\u00BD'));  // No
  EXPECT_FALSE(is_alphanumeric(U'.'));
  // U+066B is the Arabic decimal separator, which holds a number together as a full stop does in
  // 12.5. The test is on the whole text of a glyph, so two stops in one glyph are no separator.
  EXPECT_TRUE(is_separator_text("\u066B"));
  EXPECT_FALSE(is_separator_text(".."));
  // One right-to-left letter anywhere in the text is enough, even after a Latin one.
  EXPECT_TRUE(holds_right_to_left("a\u05D0"));
  EXPECT_FALSE(holds_right_to_left("abc"));
}

}  // namespace
}  // namespace vexa::render::text
