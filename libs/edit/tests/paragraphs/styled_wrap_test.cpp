// Measuring styled replacement text and wrapping it into rows: advances in
// a page font, widths with each run's formatting, fit factors, rows broken
// at white space and East Asian characters, and the bound on rows.
#include "edit/paragraphs/styled_wrap.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "fonts/shaping.hpp"
#include "styled_measure_fixture.hpp"

namespace vexa::edit::text_regions::styled {
namespace {

using namespace testing_fixture;

TEST(StyledWrap, TextAdvanceAddsSpacingPerCode) {
  Measure m;
  const auto& half = m.table.at("F1");
  const auto& cjk = m.table.at("F2");
  const struct {
    const char* label;
    const fonts::PdfFont* font;
    std::string text;
    double expected;
  } cases[] = {
      // size 10, space advance 0.33, character spacing 1, word spacing 2
      {"codes with character spacing", &half, "ab", 12},
      {"a one-byte blank takes word spacing", &half, "a b", 20},
      {"a two-byte blank takes none", &cjk, "中 文", 33},
      // The blank has no code here: pieces are measured apart and each
      // blank advances 0.33 em and both spacings.
      {"a text the font cannot encode whole", &cjk, "中 x 文", 11 + 6.3 + 0 + 6.3 + 11},
      {"empty", &half, "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_NEAR(text_advance(*c.font, c.text, 10, 0.33, 1, 2), c.expected, 1e-9);
  }
}

TEST(StyledWrap, FitFactorsKeepARunAsWideAsItsBox) {
  Measure m;
  // "abcd" advances 20 points in F1 at 10 points.
  const auto run = [](double box_width, double scale = 1, const std::string& font = "F1") {
    PageTextRun r = plain_run(font);
    r.text = "abcd";
    r.text_matrix = {scale, 0, 0, scale, 0, 0};
    r.bbox = {100, 0, 100 + box_width, 10};
    return r;
  };
  m.runs = {run(10), run(40), run(100), run(5), run(22), run(40, 2), run(10), run(10, 1, "Nowhere"), run(0)};
  m.ranges[6].font = FontStyle{};
  const auto factors = fit_factors(m.runs, m.table, std::nullopt, m.ranges, m.spaces);
  const FitFactors expected = {{0, 0.8}, {1, 1.25}, {2, 1.25}, {3, 0.8}, {4, 1.1}, {5, 1}, {6, 1}, {8, 0.8}};
  EXPECT_EQ(factors, expected);
  // A font selected for the whole text leaves every run as it measures.
  for (const auto& [run, factor] : fit_factors(m.runs, m.table, "Helv", m.ranges, m.spaces)) {
    EXPECT_EQ(factor, 1) << run;
  }
}

// With the boxes of a run's glyph stretches known, only the glyphs count:
// the room between its words (a justified line, dot leaders) stretches no
// new letter, while glyphs drawn wider than their widths still do.
TEST(StyledWrap, FitFactorsCompareGlyphsNotTheRoomBetweenThem) {
  Measure m;
  // "ab" and "cd" advance 10 points each in F1 at 10 points.
  const auto run = [](double word_width) {
    PageTextRun r = plain_run("F1");
    r.text = "ab cd";
    r.bbox = {100, 0, 200, 10};
    r.word_boxes = {{100, 0, 100 + word_width, 10}, {200 - word_width, 0, 200, 10}};
    return r;
  };
  // A run with a word its font has no codes for cannot be measured: its
  // glyphs keep their widths.
  PageTextRun unmeasured = plain_run("F1");
  unmeasured.text = "ab \u4e2d\u6587";
  unmeasured.bbox = {100, 0, 200, 10};
  // Nor one with a glyph its font gives no width (drawn from another font
  // the run was merged with, as a ligature's subset beside its text face).
  PageTextRun borrowed = plain_run("F1");
  borrowed.text = "ab\u00e9";
  borrowed.bbox = {100, 0, 200, 10};
  // A run set with character spacing (1 point a code): each box ends at
  // its word's last glyph, before the spacing after it, so "ab" spans 11
  // points where its glyphs and the spacing between them are as wide as
  // the font says.
  PageTextRun spaced = run(11);
  spaced.state.char_spacing = 1;
  m.runs = {run(10), run(11), unmeasured, borrowed, spaced};
  const FitFactors expected = {{0, 1}, {1, 1.1}, {2, 1}, {3, 1}, {4, 1}};
  EXPECT_EQ(fit_factors(m.runs, m.table, std::nullopt, m.ranges, m.spaces), expected);
}

TEST(StyledWrap, WidthsFollowEachRunsFormatting) {
  const struct {
    const char* label;
    void (*setup)(Measure&);
    double expected;
  } cases[] = {
      {"plain", [](Measure&) {}, 10},
      {"range size", [](Measure& m) { m.ranges[0].size = 20; }, 20},
      {"request size under a range without one",
       [](Measure& m) {
         m.ranges[0].color = std::array<double, 3>{1, 0, 0};
         m.request.size = 5;
       },
       5},
      {"character spacing in points", [](Measure& m) { m.request.char_spacing = 1; }, 12},
      {"range scale over the request's",
       [](Measure& m) {
         m.request.scale = 200;
         m.ranges[0].scale = 50;
       },
       5},
      {"scale is clamped", [](Measure& m) { m.request.scale = 5000; }, 100},
      {"fit factor", [](Measure& m) { m.factors[0] = 2; }, 20},
      // A run drawn at twice the scale: 20 points, 10 units in text space.
      {"scaled text space",
       [](Measure& m) {
         m.runs[0].text_matrix = {2, 0, 0, 2, 0, 0};
         m.runs[0].y_scale = 2;
         m.runs[0].size = 20;
       },
       20},
      {"degenerate baseline takes the text scale",
       [](Measure& m) {
         m.runs[0].text_matrix = {0, 0, 0, 2, 0, 0};
         m.runs[0].y_scale = 2;
         m.runs[0].size = 20;
       },
       20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Measure m;
    c.setup(m);
    const auto chars = assign("ab");
    EXPECT_NEAR(simple_width(chars, m.context()), c.expected, 1e-9);
    const auto measured = measure_assignments(m.context(), chars);
    ASSERT_TRUE(measured);
    EXPECT_NEAR(*measured, c.expected, 1e-9);
  }
  Measure m;
  EXPECT_EQ(simple_width(std::vector<CharFont>{{0, 'a', "Nowhere"}}, m.context()), 0);
}

TEST(StyledWrap, MeasuresComplexTextFromItsShapedAdvance) {
  Measure m;
  m.request.char_spacing = 0.5;
  const std::string text = "سلام عليكم";
  const auto shaped = fonts::shape_text(arabic_program(), text);
  ASSERT_TRUE(shaped);
  // Ten characters with 0.5 points each, one blank without word spacing,
  // the shaped advance at 10 points; no fit factor.
  m.factors[0] = 2;
  std::vector<CharFont> chars = assign(text);
  for (auto& c : chars) c.font = "F3";
  const auto measured = measure_assignments(m.context(), chars);
  ASSERT_TRUE(measured) << measured.error().fmt();
  EXPECT_NEAR(*measured, 10 * 0.5 + shaped->advance * 10, 1e-9);
  // Complex text in a font without its complete face ends the measurement.
  const auto refused = measure_assignments(m.context(), std::vector<CharFont>{{0, U'ש', "F1"}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().fmt(),
            "complex text needs the complete source TrueType/OpenType face; load that font before editing");
}

TEST(StyledWrap, WrapsAtWhiteSpaceAndBetweenEastAsianCharacters) {
  using Spans = std::vector<std::pair<std::size_t, std::size_t>>;
  const struct {
    const char* label;
    std::string text;
    double width;
    std::vector<std::string> rows;
    std::vector<std::size_t> hard_lines;
    std::vector<bool> after_wrap;
    std::vector<std::size_t> dropped;
    Spans spans;
  } cases[] = {
      // Each character of F1 is 5 points wide.
      {"wrap at a blank", "aaa bbb", 30, {"aaa", "bbb"}, {0, 0}, {false, true}, {0, 1}, {{0, 3}, {4, 7}}},
      {"a width equal to the limit fits", "aaa bbb", 34.5, {"aaa bbb"}, {0}, {false}, {0}, {{0, 7}}},
      {"just past the limit wraps",
       "aaa bbb",
       34.4,
       {"aaa", "bbb"},
       {0, 0},
       {false, true},
       {0, 1},
       {{0, 3}, {4, 7}}},
      {"a long word has a row of its own", "aaaaaaaaaa", 10, {"aaaaaaaaaa"}, {0}, {false}, {0}, {{0, 10}}},
      {"two long words",
       "aaaaa bbbbb",
       10,
       {"aaaaa", "bbbbb"},
       {0, 0},
       {false, true},
       {0, 1},
       {{0, 5}, {6, 11}}},
      {"blanks never wrap", "aaa      ", 15, {"aaa      "}, {0}, {false}, {0}, {{0, 9}}},
      {"blanks dropped at a wrap are counted",
       "aa  bb cc",
       25,
       {"aa", "bb cc"},
       {0, 0},
       {false, true},
       {0, 2},
       {{0, 2}, {4, 9}}},
      {"empty hard line",
       "a\n\nb",
       100,
       {"a", "", "b"},
       {0, 1, 2},
       {false, false, false},
       {0, 0, 0},
       {{0, 1}, {2, 2}, {3, 4}}},
      {"a closing line feed adds no row", "a\n", 100, {"a"}, {0}, {false}, {0}, {{0, 1}}},
      {"carriage return and line feed",
       "ab\r\ncd",
       100,
       {"ab", "cd"},
       {0, 1},
       {false, false},
       {0, 0},
       {{0, 3}, {4, 6}}},
      {"wrap after a line feed",
       "a\nbb cc",
       20,
       {"a", "bb", "cc"},
       {0, 1, 1},
       {false, false, true},
       {0, 0, 1},
       {{0, 1}, {2, 4}, {5, 7}}},
      // Ideographs are 10 points wide; the full stop may not begin a row.
      {"between ideographs", "中文字", 25, {"中文", "字"}, {0, 0}, {false, true}, {0, 0}, {{0, 2}, {2, 3}}},
      {"not before closing punctuation",
       "中文字。",
       35,
       {"中文", "字。"},
       {0, 0},
       {false, true},
       {0, 0},
       {{0, 2}, {2, 4}}},
      {"no wrap at a no-break space",
       "aa bb\u00a0cc",
       30,
       {"aa", "bb\u00a0cc"},
       {0, 0},
       {false, true},
       {0, 1},
       {{0, 2}, {3, 8}}},
      {"no text", "", 100, {}, {}, {}, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Measure m;
    const auto chars = assign(c.text);
    const auto wrapped = wrap_rows(chars, m.context(), c.width);
    ASSERT_TRUE(wrapped) << wrapped.error().fmt();
    std::vector<std::string> rows;
    for (const auto& row : wrapped->rows) rows.push_back(text_of(row));
    EXPECT_EQ(rows, c.rows);
    EXPECT_EQ(wrapped->hard_lines, c.hard_lines);
    EXPECT_EQ(wrapped->after_wrap, c.after_wrap);
    EXPECT_EQ(wrapped->dropped_spaces, c.dropped);
    EXPECT_EQ(wrapped->row_spans, c.spans);
  }
}

TEST(StyledWrap, RowWidthsAndTheirErrors) {
  Measure m;
  const std::vector<std::vector<CharFont>> rows = {assign("aa"), assign("中文"), {}};
  const auto widths = row_widths(rows, m.context());
  ASSERT_TRUE(widths);
  EXPECT_EQ(*widths, (std::vector<double>{10, 20, 0}));
  const std::vector<std::vector<CharFont>> bad = {assign("aa"), {{0, U'ש', "F1"}}};
  EXPECT_FALSE(row_widths(bad, m.context()));
  EXPECT_FALSE(wrap_rows(bad[1], m.context(), 100));
}

TEST(StyledWrap, EndsWithAnErrorPastTheRowLimit) {
  Measure m;
  std::vector<CharFont> chars;
  for (std::size_t k = 0; k < kMaxWrappedRows; ++k) {
    chars.push_back({0, 'a', "F1"});
    chars.push_back({0, '\n', "F1"});
  }
  EXPECT_TRUE(wrap_rows(chars, m.context(), 100));
  chars.push_back({0, 'a', "F1"});
  const auto wrapped = wrap_rows(chars, m.context(), 100);
  ASSERT_FALSE(wrapped);
  EXPECT_EQ(wrapped.error().fmt(), "the replacement text wraps into more than 100000 rows");
}

}  // namespace
}  // namespace vexa::edit::text_regions::styled
