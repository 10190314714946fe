/*
 * Checks the content stream text that draw_overlay writes for redaction marks: fills, placed and
 * clipped overlay text, and the refusal of bad geometry or of output beyond the budget. Most tests
 * build a mark, change a few fields, and pass it through a helper that draws a single page and
 * returns its operators as a string. They then compare that string, or search it for pieces whose
 * numbers follow from font widths and area sizes. Tests about budgets, errors or several pages
 * call draw_overlay directly, because the helper hides the page list and turns an error into a
 * test failure.
 */
#include "redact/overlay.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

namespace vexa::redact {
namespace {

// Fields not set here keep their defaults, and the tests rely on them: expected strings show red,
// centred Helvetica when a mark says nothing else.
RedactionMark black_mark(std::vector<Rect> areas, std::string text = {}) {
  RedactionMark mark;
  mark.interior = Rgb{0, 0, 0};
  mark.areas = std::move(areas);
  mark.overlay_text = std::move(text);
  return mark;
}

// The overlay of one page holding `marks`; empty when nothing is drawn.
std::string overlay_of(std::vector<RedactionMark> marks) {
  AppearanceBudget budget;
  const std::vector<PageGroup> groups = {{0, std::move(marks)}};
  const auto drawn = draw_overlay(groups, budget);
  if (!drawn) {
    // The empty string returned below also means that nothing was drawn, so the failure has to be
    // recorded here to tell the two apart.
    ADD_FAILURE() << drawn.error().fmt();
    return {};
  }
  return drawn->empty() ? std::string() : drawn->front().second;
}

std::size_t count_of(const std::string& text, std::string_view piece) {
  std::size_t count = 0;
  // The search resumes one character after each match, so overlapping matches count: "aa" occurs
  // twice in "aaa".
  for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++count;
  return count;
}

// Large values are written in full, as 1e6 shows, because PDF numbers have no exponent form. A
// small negative value that rounds to zero keeps its sign and gives "-0".
TEST(RedactOverlay, NumbersHaveAtMostThreeDecimals) {
  struct Case {
    double value;
    std::string_view text;
  };
  const std::vector<Case> cases = {
      {12.0, "12"},   {0.25, "0.25"}, {1.23456, "1.235"}, {-0.0004, "-0"},  {0, "0"},
      {-2.5, "-2.5"}, {100, "100"},   {705.8, "705.8"},   {1e6, "1000000"}, {-17.0001, "-17"},
  };
  for (const Case& c : cases) EXPECT_EQ(format_number(c.value), c.text) << c.value;
}

// The fill has its own q and Q, so its colour does not reach the text. The text is clipped to the
// area, and its parentheses are escaped because they delimit a PDF string.
TEST(RedactOverlay, TheWorkedExampleWritesFillThenCentredText) {
  // Helvetica widths of "(b)(6)": 333 556 333 333 556 333, so 29.328 points
  // at size 12; x = 100 + (200 - 29.328) / 2.
  EXPECT_EQ(overlay_of({black_mark({{100, 700, 300, 720}}, "(b)(6)")}),
            "q 0 0 0 rg\n100 700 200 20 re f\nQ\n"
            "q 100 700 200 20 re W n BT 1 0 0 rg /SVHelv 12 Tf 1 0 0 1 185.336 705.8 Tm (\\(b\\)\\(6\\)) Tj "
            "ET Q\n");
}

TEST(RedactOverlay, FillWithoutTextAndTextWithoutFill) {
  EXPECT_EQ(overlay_of({black_mark({{10, 20, 30, 60}, {0, 0, 5.5, 1}})}),
            "q 0 0 0 rg\n10 20 20 40 re f\n0 0 5.5 1 re f\nQ\n");
  RedactionMark no_fill = black_mark({{10, 20, 30, 60}}, "Secret");
  // Without an interior colour the overlay text is not drawn either, although the mark carries
  // some.
  no_fill.interior.reset();
  EXPECT_EQ(overlay_of({no_fill}), "");
  // The group of a page that draws nothing gives no overlay at all.
  AppearanceBudget budget;
  // Page 3 gets no entry in the result, so the page number has to be read from the pair and not
  // inferred from the position.
  const std::vector<PageGroup> groups = {{3, {no_fill}}, {5, {black_mark({{0, 0, 1, 1}})}}};
  const auto drawn = draw_overlay(groups, budget);
  ASSERT_TRUE(drawn);
  ASSERT_EQ(drawn->size(), 1u);
  EXPECT_EQ(drawn->front().first, 5u);
}

// Covers both ways of placing text in a quadrilateral: a rotated frame for a parallelogram, and a
// level box with a clip path for other shapes.
TEST(RedactOverlay, SlantedMarksArePaintedAsTheirQuadrilaterals) {
  // 80 x 20 at (100, 200) turned by 30 degrees, corners as marks write them.
  const double c = std::cos(std::numbers::pi / 6), s = 0.5;
  // The coordinate u runs along the text and v runs upwards across it. The corner at u 0, v 20
  // lands at x = 100 - 20 * 0.5 = 90 and y = 200 + 20 * 0.866 = 217.321.
  const auto x = [&](double u, double v) { return 100 + u * c - v * s; };
  const auto y = [&](double u, double v) { return 200 + u * s + v * c; };
  // Corners come as top left, top right, bottom left, bottom right. Joining them in that order
  // would give a self-crossing path, so the drawing code has to reorder them into an outline.
  const Quad quad{x(0, 20), y(0, 20), x(80, 20), y(80, 20), x(0, 0), y(0, 0), x(80, 0), y(80, 0)};
  RedactionMark mark = black_mark({quad_bounds(quad)}, "X");
  mark.quads = {quad};
  const std::string overlay = overlay_of({mark});
  // The outline, counter-clockwise from its leftmost corner, filled.
  EXPECT_NE(overlay.find("q 0 0 0 rg\n90 217.321 m 100 200 l 169.282 240 l 159.282 257.321 l h f\nQ\n"),
            std::string::npos)
      << overlay;
  // Filling the bounding box would also cover content beside the slanted mark. The clip of the
  // text ends in "re W n", so it does not match this search.
  EXPECT_EQ(overlay.find(" re f"), std::string::npos) << overlay;
  // The text runs along the mark: drawn in the upright 80 x 20 box of the
  // mark's own frame.
  EXPECT_NE(overlay.find("q 0.866 0.5 -0.5 0.866 100 200 cm\nq 0 0 80 20 re W n BT "), std::string::npos)
      << overlay;
  // One Q closes the fill, one the clipped text and one the rotated frame around it.
  EXPECT_EQ(count_of(overlay, "Q\n"), 3u) << overlay;

  // A quadrilateral that is no parallelogram: its text stays level in the
  // box, clipped to the outline.
  RedactionMark odd = black_mark({{0, 0, 13, 12}}, "X");
  // The top edge runs by (10, 2) and the bottom edge by (13, 3), so opposite sides are not
  // parallel and no single rotated box fits.
  odd.quads = {{0, 10, 10, 12, 0, 0, 13, 3}};
  const std::string level = overlay_of({odd});
  // Two corners share the smallest x, and the outline starts at the lower one, (0, 0).
  EXPECT_NE(level.find("q 0 0 m 13 3 l 10 12 l 0 10 l h W n BT"), std::string::npos) << level;
}

// A margin of 1 point on each side leaves 48 of 50 points for the text, so the automatic size is
// 48 * 1000 / 9440 = 5.085. A given size is not shrunk: at 20 the same text is 188.8 points wide
// and is only clipped. An area 1.5 points wide has no room left after the margins.
TEST(RedactOverlay, SizesFollowTheAreaUnlessTheMarkGivesOne) {
  struct Case {
    std::string name;
    Rect area;
    std::string text;
    double size;                // the mark's size; 0 = automatic
    std::string_view expected;  // the Tf piece, or empty for no text
  };
  // "WWWWWWWWWW" is 10 × 944 = 9440 units wide in Helvetica.
  const std::vector<Case> cases = {
      {"10 high", {0, 0, 100, 10}, "ab", 0, "/SVHelv 7 Tf"},
      {"2.5 high is too small", {0, 0, 100, 2.5}, "ab", 0, ""},
      {"shrunk to the width", {0, 0, 50, 40}, "WWWWWWWWWW", 0, "/SVHelv 5.085 Tf"},
      {"a given size is kept", {0, 0, 50, 40}, "WWWWWWWWWW", 20, "/SVHelv 20 Tf"},
      {"a given size below 2", {0, 0, 50, 40}, "ab", 1.5, ""},
      {"no room at all", {0, 0, 1.5, 40}, "ab", 0, ""},
  };
  for (const Case& c : cases) {
    RedactionMark mark = black_mark({c.area}, c.text);
    mark.font_size = c.size;
    const std::string content = overlay_of({mark});
    // An empty expectation stands for a mark whose fill is drawn but whose text is left out, hence
    // the search for BT and not for an empty overlay.
    if (c.expected.empty()) {
      EXPECT_EQ(content.find("BT"), std::string::npos) << c.name << "\n" << content;
    } else {
      EXPECT_NE(content.find(c.expected), std::string::npos) << c.name << "\n" << content;
    }
  }
}

// Left text starts at 100 + 1, right text at 300 - 1 - 29.328 = 269.672, and centred Courier at
// 100 + (200 - 43.2) / 2 = 178.4. The colour case shows text components limited to 0..1, while the
// fill components are written as given. An alignment of 7 is not refused.
TEST(RedactOverlay, AlignmentFacesAndColours) {
  struct Case {
    std::string name;
    std::uint8_t alignment;
    OverlayFont font;
    Rgb interior, text;
    std::vector<std::string_view> pieces;
  };
  // Courier: 600 units a character, so "(b)(6)" is 43.2 points at 12.
  const std::vector<Case> cases = {
      {"left", 0, OverlayFont::Helvetica, {0, 0, 0}, {1, 0, 0}, {"1 0 0 1 101 705.8 Tm"}},
      {"right", 2, OverlayFont::Helvetica, {0, 0, 0}, {1, 0, 0}, {"1 0 0 1 269.672 705.8 Tm"}},
      {"centred courier",
       1,
       OverlayFont::Courier,
       {0, 0, 0},
       {1, 0, 0},
       {"/SVCour 12 Tf", "1 0 0 1 178.4 705.8 Tm"}},
      {"times", 7, OverlayFont::TimesRoman, {0, 0, 0}, {1, 0, 0}, {"/SVTimes 12 Tf"}},
      {"colours",
       1,
       OverlayFont::Helvetica,
       {2, -1, 0.5},
       {2, -1, 0.5},
       {"q 2 -1 0.5 rg\n", "W n BT 1 0 0.5 rg"}},
  };
  for (const Case& c : cases) {
    RedactionMark mark = black_mark({{100, 700, 300, 720}}, "(b)(6)");
    mark.alignment = c.alignment;
    mark.font = c.font;
    mark.interior = c.interior;
    mark.text_colour = c.text;
    const std::string content = overlay_of({mark});
    for (std::string_view piece : c.pieces) {
      EXPECT_NE(content.find(piece), std::string::npos) << c.name << ": " << piece << "\n" << content;
    }
  }
}

TEST(RedactOverlay, RepeatedTextFillsRowsAndColumns) {
  RedactionMark mark = black_mark({{0, 0, 100, 40}}, "ab");
  mark.font_size = 10;
  mark.repeat = true;
  const std::string content = overlay_of({mark});
  // Rows: floor(40 / 12) = 3, each a line of the text repeated.
  EXPECT_EQ(count_of(content, " Tm "), 3u) << content;
  // Columns: "ab " is (556 + 556 + 278) / 100 = 13.9 points, so
  // floor(98 / 13.9) = 7 repetitions.
  EXPECT_NE(content.find("(ab ab ab ab ab ab ab) Tj"), std::string::npos) << content;
  // The first baseline centres the block: 0 + (36 + 40) / 2 - 9.5, then 12 lower each row.
  EXPECT_NE(content.find("Tm (ab ab ab ab ab ab ab) Tj 1 0 0 1"), std::string::npos);
  // Three rows take 36 of 40 points, so the block runs from 38 down to 2. The first row is centred
  // on 32, and its baseline lies 3.5 lower, 0.35 of the size. The single line of the worked
  // example fits the same ratio: 710 - 0.35 * 12 = 705.8.
  EXPECT_NE(content.find(" 28.5 Tm"), std::string::npos) << content;
  EXPECT_NE(content.find(" 16.5 Tm"), std::string::npos) << content;
  EXPECT_NE(content.find(" 4.5 Tm"), std::string::npos) << content;
}

TEST(RedactOverlay, TheBudgetBoundsTheWholeOverlay) {
  // A repeated short text over hundreds of large areas is refused instead
  // of giving a partial overlay.
  RedactionMark mark = black_mark({}, "x");
  mark.repeat = true;
  mark.font_size = 2;
  // At size 2, "x " advances 1.556 points, so a row holds floor(598 / 1.556) = 384 repetitions, or
  // 767 characters. That is written again for each row of each of the 400 areas.
  for (int i = 0; i < 400; ++i) mark.areas.push_back({0, 0, 600, 800});
  AppearanceBudget budget;
  const std::vector<PageGroup> groups = {{0, {mark}}};
  const auto drawn = draw_overlay(groups, budget);
  ASSERT_FALSE(drawn);
  EXPECT_EQ(drawn.error().kind(), RedactError::Kind::AppearanceRefused);

  // Every group of one apply draws on the same budget.
  AppearanceBudget small{60};
  const std::vector<PageGroup> two = {{0, {black_mark({{0, 0, 1, 1}})}}, {1, {black_mark({{0, 0, 1, 1}})}}};
  // One such page costs 26 bytes, which leaves 34 of the 60.
  EXPECT_TRUE(draw_overlay(std::span(two).first(1), small));
  // Both pages together need 52 bytes and would fit a fresh budget of 60. The refusal therefore
  // shows that the charge of the first call persists in the object.
  EXPECT_FALSE(draw_overlay(two, small));
}

// Finite corners are not enough: -1.7e308 and 1.7e308 are valid doubles, but their difference
// overflows to infinity. The value 1e39 is finite too, yet lies above the single-precision maximum
// of about 3.4e38.
TEST(RedactOverlay, InvalidGeometryIsRefused) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    std::string name;
    RedactionMark mark;
  };
  std::vector<Case> cases = {
      {"infinite corner", black_mark({{0, 0, inf, 10}})},
      {"NaN corner", black_mark({{0, nan, 10, 10}})},
      {"width overflows", black_mark({{-1.7e308, 0, 1.7e308, 10}})},
      {"beyond what readers take", black_mark({{0, 0, 1e39, 10}})},
  };
  RedactionMark colour = black_mark({{0, 0, 10, 10}});
  colour.interior = Rgb{nan, 0, 0};
  cases.push_back({"NaN fill", colour});
  // The mark needs text here, since a size or a text colour matters only when text is drawn.
  RedactionMark size = black_mark({{0, 0, 10, 10}}, "x");
  size.font_size = inf;
  cases.push_back({"infinite size", size});
  RedactionMark text_colour = black_mark({{0, 0, 10, 10}}, "x");
  text_colour.text_colour = Rgb{0, nan, 0};
  cases.push_back({"NaN text colour", text_colour});
  for (const Case& c : cases) {
    // An exhausted budget is reported with the same error kind, so each case starts with a full
    // one to make the geometry or colour the reason for the refusal.
    AppearanceBudget budget;
    const std::vector<PageGroup> groups = {{0, {c.mark}}};
    const auto drawn = draw_overlay(groups, budget);
    ASSERT_FALSE(drawn) << c.name;
    EXPECT_EQ(drawn.error().kind(), RedactError::Kind::AppearanceRefused) << c.name;
  }
}

// An append happens whole or not at all. Three bytes against the 2 remaining change neither the
// content nor the budget, while exactly 2 still fit. The "a" already in the string is not charged.
TEST(RedactOverlay, AppendingChargesTheBudget) {
  AppearanceBudget budget{5};
  std::string content = "a";
  ASSERT_TRUE(append_within_budget(content, "bcd", budget));
  EXPECT_EQ(budget.remaining, 2u);
  EXPECT_FALSE(append_within_budget(content, "xyz", budget));
  EXPECT_EQ(content, "abcd");
  EXPECT_EQ(budget.remaining, 2u);
  ASSERT_TRUE(append_within_budget(content, "ef", budget));
  EXPECT_EQ(budget.remaining, 0u);
  EXPECT_EQ(content, "abcdef");
}

}  // namespace
}  // namespace vexa::redact
