#include "ocr/text_engine.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace vexa::ocr {
namespace {

using text_engine_steps::Point;
using text_engine_steps::StepChar;

// The points of a filled w x h rectangle turned by `degrees` about (cx, cy).
std::vector<Point> turned_rect_points(float cx, float cy, float w, float h, float degrees) {
  const float a = degrees * std::numbers::pi_v<float> / 180;
  std::vector<Point> pts;
  for (float u = -w / 2; u <= w / 2 + 1e-3f; u += 1.0f)
    for (float v = -h / 2; v <= h / 2 + 1e-3f; v += 1.0f)
      pts.push_back({cx + u * std::cos(a) - v * std::sin(a), cy + u * std::sin(a) + v * std::cos(a)});
  return pts;
}

RotatedRect level(float x0, float y0, float x1, float y1) {
  RotatedRect r;
  r.cx = (x0 + x1) / 2;
  r.cy = (y0 + y1) / 2;
  r.width = x1 - x0;
  r.height = y1 - y0;
  return r;
}

TEST(OcrTextEngine, CornersRunClockwiseFromTopLeft) {
  const auto c = level(10, 20, 50, 30).corners();
  EXPECT_EQ(c[0], (std::array<float, 2>{10, 20}));
  EXPECT_EQ(c[1], (std::array<float, 2>{50, 20}));
  EXPECT_EQ(c[2], (std::array<float, 2>{50, 30}));
  EXPECT_EQ(c[3], (std::array<float, 2>{10, 30}));
  RotatedRect turned = level(0, 0, 20, 10);
  turned.ux = 0;
  turned.uy = 1;  // width pointing down: the top-left corner is at the right
  const auto t = turned.corners();
  EXPECT_NEAR(t[0][0], 15, 1e-5);
  EXPECT_NEAR(t[0][1], -5, 1e-5);
}

TEST(OcrTextEngine, SmallestRectangleFollowsTheTextDirection) {
  struct Case {
    const char* what;
    float w, h, degrees;
    float expect_w, expect_h, expect_degrees;
  } cases[] = {
      {"level line", 200, 20, 0, 200, 20, 0},
      {"turned 2 degrees", 400, 30, 2, 400, 30, 2},
      {"turned -10 degrees", 300, 40, -10, 300, 40, -10},
      // A tall box keeps its width along x: a narrow character is not a
      // line turned a quarter.
      {"tall and level", 20, 60, 0, 20, 60, 0},
      {"tall turned 5 degrees", 30, 90, 5, 30, 90, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const RotatedRect r = text_engine_steps::min_area_rect(turned_rect_points(500, 400, c.w, c.h, c.degrees));
    EXPECT_NEAR(r.cx, 500, 0.5);
    EXPECT_NEAR(r.cy, 400, 0.5);
    EXPECT_NEAR(r.width, c.expect_w, 1.0);
    EXPECT_NEAR(r.height, c.expect_h, 1.0);
    EXPECT_GT(r.ux, 0);
    EXPECT_NEAR(std::atan2(r.uy, r.ux) * 180 / std::numbers::pi, c.expect_degrees, 0.3);
  }
  // Pixel steps of a level line do not turn it.
  std::vector<Point> steps;
  for (int x = 0; x < 300; ++x) {
    const float top = (x / 100) % 2 ? 1.0f : 0.0f;
    steps.push_back({float(x), top});
    steps.push_back({float(x), 20});
  }
  const RotatedRect r = text_engine_steps::min_area_rect(steps);
  EXPECT_EQ(r.ux, 1.0f);
  EXPECT_EQ(r.uy, 0.0f);
}

TEST(OcrTextEngine, MapRectanglesAreGrownAndFilteredByMeanProbability) {
  const std::uint32_t w = 400, h = 200;
  std::vector<float> map(std::size_t{w} * h, 0.0f);
  const auto fill = [&](std::uint32_t x0, std::uint32_t y0, std::uint32_t x1, std::uint32_t y1, float p) {
    for (std::uint32_t y = y0; y < y1; ++y)
      for (std::uint32_t x = x0; x < x1; ++x) map[std::size_t{y} * w + x] = p;
  };
  fill(50, 40, 150, 50, 0.9f);    // 100 x 10: kept
  fill(200, 40, 300, 50, 0.35f);  // text pixels, mean below the box threshold
  fill(50, 120, 52, 160, 0.9f);   // 2 wide: too thin
  TextEngineSettings settings;
  const auto rects = text_engine_steps::map_rects(map, w, h, settings);
  ASSERT_EQ(rects.size(), 1u);
  const float grow = 100.0f * 10.0f * settings.unclip_ratio / (2 * 110.0f);
  EXPECT_NEAR(rects[0].width, 100 + 2 * grow, 1e-3);
  EXPECT_NEAR(rects[0].height, 10 + 2 * grow, 1e-3);
  EXPECT_NEAR(rects[0].cx, 100, 1e-3);
  EXPECT_NEAR(rects[0].cy, 45, 1e-3);
  // Diagonal neighbours join: a staircase is one component.
  std::vector<float> stairs(std::size_t{w} * h, 0.0f);
  for (std::uint32_t i = 0; i < 60; ++i)
    for (std::uint32_t k = 0; k < 8; ++k) stairs[std::size_t{20 + i} * w + 20 + i * 2 + k] = 0.9f;
  EXPECT_EQ(text_engine_steps::map_rects(stairs, w, h, settings).size(), 1u);
}

TEST(OcrTextEngine, PiecesFormLinesInReadingOrder) {
  // Two columns of two lines each, the right column's lines level with the
  // left's; a title across both; a piece further along the first line.
  const RotatedRect title = level(100, 50, 900, 100);
  const RotatedRect l1a = level(100, 200, 300, 240), l1b = level(320, 200, 450, 240);
  const RotatedRect l2 = level(100, 250, 450, 290);
  const RotatedRect r1 = level(550, 200, 900, 240), r2 = level(550, 250, 900, 290);
  const auto lines = text_engine_steps::group_lines({r2, l2, r1, l1b, title, l1a});
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0].size(), 1u);
  EXPECT_EQ(lines[0][0].cx, title.cx);
  ASSERT_EQ(lines[1].size(), 2u);
  EXPECT_EQ(lines[1][0].cx, l1a.cx);
  EXPECT_EQ(lines[1][1].cx, l1b.cx);
  EXPECT_EQ(lines[2][0].cx, l2.cx);
  EXPECT_EQ(lines[3][0].cx, r1.cx);
  EXPECT_EQ(lines[4][0].cx, r2.cx);

  // A line turned 2 degrees: its pieces follow its direction, while the
  // next line down stays apart.
  const float slope = std::tan(2 * std::numbers::pi_v<float> / 180);
  const auto piece = [&](float x0, float x1, float y_at_0) {
    RotatedRect r = level(x0, 0, x1, 40);
    r.cy = y_at_0 + slope * r.cx;
    r.ux = std::cos(2 * std::numbers::pi_v<float> / 180);
    r.uy = std::sin(2 * std::numbers::pi_v<float> / 180);
    return r;
  };
  const auto skewed = text_engine_steps::group_lines(
      {piece(100, 600, 500), piece(620, 1100, 500), piece(1120, 1600, 500), piece(100, 600, 548)});
  ASSERT_EQ(skewed.size(), 2u);
  EXPECT_EQ(skewed[0].size(), 3u);
  EXPECT_EQ(skewed[1].size(), 1u);
  // Pieces of very different heights are not one line.
  EXPECT_EQ(text_engine_steps::group_lines({level(0, 100, 100, 140), level(110, 80, 300, 180)}).size(), 2u);
}

TEST(OcrTextEngine, OneLineJoinedAcrossAGutterIsCutByTheColumnsBesideIt) {
  // Two columns whose lines the detector gives apart, but for one line in
  // the middle that runs across the 40-pixel gutter; and the same page as
  // one column, whose middle line has a wide space where the lines around
  // it have ink.
  const std::uint32_t w = 600, h = 220;
  const auto page = [&](bool columns) {
    std::vector<std::uint8_t> grey(std::size_t{w} * h, 255);
    std::vector<RotatedRect> rects;
    for (std::uint32_t line = 0; line < 5; ++line) {
      const std::uint32_t y = 20 + line * 40;
      const bool joined = line == 2;
      for (std::uint32_t yy = y; yy < y + 20; ++yy)
        for (std::uint32_t x = 10; x < 590; ++x)
          if (!(columns || joined) || x < 280 || x >= 320) grey[std::size_t{yy} * w + x] = 0;
      if (columns && !joined) {
        rects.push_back(level(4, float(y) - 5, 286, float(y) + 25));
        rects.push_back(level(314, float(y) - 5, 596, float(y) + 25));
      } else {
        rects.push_back(level(4, float(y) - 5, 596, float(y) + 25));
      }
    }
    return std::pair{grey, rects};
  };
  const auto [column_grey, column_rects] = page(true);
  EXPECT_EQ(text_engine_steps::split_at_gutters(column_rects, column_grey, w, h).size(), 10u);
  const auto [single_grey, single_rects] = page(false);
  EXPECT_EQ(text_engine_steps::split_at_gutters(single_rects, single_grey, w, h).size(), 5u);
}

TEST(OcrTextEngine, RectanglesAcrossAGutterAreCutThere) {
  // Four lines of two columns whose detector rectangles run across the
  // 40-pixel gutter, and a line across the page below with one wide gap of
  // its own elsewhere.
  const std::uint32_t w = 600, h = 260;
  std::vector<std::uint8_t> grey(std::size_t{w} * h, 255);
  const auto ink = [&](std::uint32_t x0, std::uint32_t x1, std::uint32_t y0, std::uint32_t y1) {
    for (std::uint32_t y = y0; y < y1; ++y)
      for (std::uint32_t x = x0; x < x1; ++x) grey[std::size_t{y} * w + x] = 0;
  };
  std::vector<RotatedRect> rects;
  for (std::uint32_t line = 0; line < 4; ++line) {
    const std::uint32_t y = 20 + line * 40;
    ink(10, 280, y, y + 20);
    ink(320, 590, y, y + 20);
    rects.push_back(level(4, float(y) - 5, 596, float(y) + 25));
  }
  ink(10, 100, 200, 220);
  ink(200, 590, 200, 220);
  rects.push_back(level(4, 195, 596, 225));
  const auto cut = text_engine_steps::split_at_gutters(rects, grey, w, h);
  ASSERT_EQ(cut.size(), 9u);
  for (std::size_t line = 0; line < 4; ++line) {
    const RotatedRect& left = cut[2 * line];
    const RotatedRect& right = cut[2 * line + 1];
    EXPECT_NEAR(left.cx - left.width / 2, 4, 1e-3);
    EXPECT_NEAR(left.cx + left.width / 2, 281, 1.5);
    EXPECT_NEAR(right.cx - right.width / 2, 319, 1.5);
    EXPECT_NEAR(right.cx + right.width / 2, 596, 1e-3);
    EXPECT_EQ(left.cy, rects[line].cy);
    EXPECT_EQ(left.height, rects[line].height);
  }
  EXPECT_EQ(cut[8].width, rects[4].width);
  // The same gaps in lines far apart are spaces, not a gutter.
  std::vector<std::uint8_t> sparse(std::size_t{w} * 700, 255);
  std::vector<RotatedRect> apart;
  for (std::uint32_t line = 0; line < 3; ++line) {
    const std::uint32_t y = 20 + line * 200;
    for (std::uint32_t yy = y; yy < y + 20; ++yy)
      for (std::uint32_t x = 10; x < 590; ++x)
        if (x < 280 || x >= 320) sparse[std::size_t{yy} * w + x] = 0;
    apart.push_back(level(4, float(y) - 5, 596, float(y) + 25));
  }
  EXPECT_EQ(text_engine_steps::split_at_gutters(apart, sparse, w, 700).size(), 3u);

  // Read as lines: the left column first, then the right one, then the line below.
  const auto lines = text_engine_steps::group_lines(cut);
  ASSERT_EQ(lines.size(), 9u);
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_LT(lines[i][0].cx, 300) << i;
    EXPECT_GT(lines[4 + i][0].cx, 300) << i;
  }
  EXPECT_EQ(lines[8][0].width, rects[4].width);
}

TEST(OcrTextEngine, FaintInkIsNotCutAtItsLetters) {
  // Three lines of letters in faint brown-grey ink (120 on paper of 235),
  // 20 pixels wide with 6 pixels between them: only the stem of each letter
  // is darker than 80, as where a scan's ink is faint, so that the letters'
  // own pixels leave 25-pixel runs between the stems, more than half a
  // line's height, in every line alike. They are letters, not gutters.
  const std::uint32_t w = 600, h = 200;
  std::vector<std::uint8_t> grey(std::size_t{w} * h, 235);
  std::vector<RotatedRect> rects;
  for (std::uint32_t line = 0; line < 3; ++line) {
    const std::uint32_t y = 20 + line * 60;
    for (std::uint32_t x = 10; x + 20 <= 590; x += 26)
      for (std::uint32_t yy = y; yy < y + 40; ++yy)
        for (std::uint32_t xx = x; xx < x + 20; ++xx) grey[std::size_t{yy} * w + xx] = xx == x ? 40 : 120;
    rects.push_back(level(4, float(y), 596, float(y) + 40));
  }
  EXPECT_EQ(text_engine_steps::split_at_gutters(rects, grey, w, h).size(), 3u);
  // A gutter in the same faint ink is still one.
  for (std::uint32_t line = 0; line < 3; ++line) {
    const std::uint32_t y = 20 + line * 60;
    for (std::uint32_t yy = y; yy < y + 40; ++yy)
      for (std::uint32_t xx = 270; xx < 340; ++xx) grey[std::size_t{yy} * w + xx] = 235;
  }
  EXPECT_EQ(text_engine_steps::split_at_gutters(rects, grey, w, h).size(), 6u);
}

// Scores of a sequence of best classes, each step certain.
std::vector<float> certain(std::size_t classes, const std::vector<std::size_t>& best) {
  std::vector<float> s(classes * best.size(), -10.0f);
  for (std::size_t t = 0; t < best.size(); ++t) s[t * classes + best[t]] = 0.0f;
  return s;
}

TEST(OcrTextEngine, DecodedCharactersKeepTheirTimeSteps) {
  const std::vector<std::string> alphabet = {"a", "b", "\xC3\xA6", "fi", " "};
  const std::size_t classes = alphabet.size() + 1;
  const auto chars = text_engine_steps::decode_steps(
      certain(classes, {0, 1, 1, 0, 1, 2, 0, 5, 4, 4, 0, 3, 0}), 13, classes, alphabet);
  struct Want {
    char32_t ch;
    std::size_t first, last;
  } want[] = {{U'a', 1, 2}, {U'a', 4, 4}, {U'b', 5, 5},       {U' ', 7, 7},
              {U'f', 8, 9}, {U'i', 8, 9}, {U'\u00E6', 11, 11}};
  ASSERT_EQ(chars.size(), std::size(want));
  for (std::size_t i = 0; i < chars.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(chars[i].ch, want[i].ch);
    EXPECT_EQ(chars[i].first, want[i].first);
    EXPECT_EQ(chars[i].last, want[i].last);
  }
}

// A character's probability is its class's share of the step's normaliser,
// the highest over the steps it covers: a model ending in softmax gives it
// as its score, one that ends in logits through exp(score - best).
TEST(OcrTextEngine, DecodedCharactersCarryTheirClassProbability) {
  const std::vector<std::string> alphabet = {"a", "b", "c"};
  const std::size_t classes = alphabet.size() + 1;
  // Probabilities: blank, a (0.6 then 0.8 over two steps), blank, b (0.5), c (0.3).
  const std::vector<float> softmax = {0.9f,  0.05f, 0.03f, 0.02f,  //
                                      0.2f,  0.6f,  0.1f,  0.1f,   //
                                      0.1f,  0.8f,  0.05f, 0.05f,  //
                                      0.7f,  0.1f,  0.1f,  0.1f,   //
                                      0.2f,  0.1f,  0.5f,  0.2f,   //
                                      0.25f, 0.2f,  0.25f, 0.3f};
  // Logits: a step of scores 0, 0, ln 2, 0 gives its best class 2 / 5.
  const float ln2 = std::log(2.0f);
  const std::vector<float> logits = {3.0f, 0.0f, 0.0f, 0.0f,  //
                                     0.0f, 0.0f, ln2,  0.0f,  //
                                     5.0f, 1.0f, 1.0f, 1.0f};
  struct Case {
    const std::vector<float>* scores;
    std::size_t steps;
    std::u32string text;
    std::vector<float> probabilities;
    // ln(chosen / rival), the highest over the steps: the best other
    // non-blank class, and the blank.
    std::vector<float> margins, blank_margins;
  } cases[] = {
      {&softmax,
       6,
       U"abc",
       {0.8f, 0.5f, 0.3f},
       {std::log(16.0f), std::log(2.5f), std::log(1.2f)},
       {std::log(8.0f), std::log(2.5f), std::log(1.2f)}},
      {&logits, 3, U"b", {0.4f}, {ln2}, {ln2}},
  };
  for (const Case& c : cases) {
    const auto chars = text_engine_steps::decode_steps(*c.scores, c.steps, classes, alphabet);
    ASSERT_EQ(chars.size(), c.text.size());
    for (std::size_t i = 0; i < chars.size(); ++i) {
      EXPECT_EQ(chars[i].ch, c.text[i]);
      EXPECT_NEAR(chars[i].probability, c.probabilities[i], 1e-5) << i;
      EXPECT_NEAR(chars[i].margin, c.margins[i], 1e-5) << i;
      EXPECT_NEAR(chars[i].blank_margin, c.blank_margins[i], 1e-5) << i;
    }
  }
}

TEST(OcrTextEngine, EachStepsBestClassIsTheFirstWithTheHighestScore) {
  // 21 classes: the blank, two blocks of eight and four after them, so that
  // the best class is looked for in full blocks and in the rest.
  std::vector<std::string> alphabet;
  for (char c = 'a'; c < 'a' + 20; ++c) alphabet.emplace_back(1, c);
  const std::size_t classes = alphabet.size() + 1;
  struct Case {
    std::vector<std::pair<std::size_t, float>> high;  // classes above the rest (-5)
    char32_t want;                                     // 0: the blank
    float margin = 7.0f;                               // over the best other non-blank class
    float blank_margin = 7.0f;                         // over the blank
  } cases[] = {
      {{{1, 2.0f}}, U'a'},
      {{{7, 2.0f}}, U'g'},
      {{{8, 2.0f}}, U'h'},
      {{{15, 2.0f}}, U'o'},
      {{{16, 2.0f}}, U'p'},
      {{{20, 2.0f}}, U't'},
      {{{0, 1.0f}, {20, 0.5f}}, 0},
      {{{3, 1.0f}, {19, 1.0f}}, U'c', 0.0f, 6.0f},   // a tie: the first
      {{{19, 1.0f}, {11, 1.0f}}, U'k', 0.0f, 6.0f},  // a tie across blocks
      {{{4, -1.0f}, {17, -0.5f}}, U'q', 0.5f, 4.5f},
      {{{2, 1e-7f}, {12, 2e-7f}}, U'l', 1e-7f, 5.0f},
      // The runner-up in the best class's own lane of a block, in another
      // block's, in the rest after the blocks, and the best in the rest.
      {{{1, 2.0f}, {9, 1.5f}}, U'a', 0.5f},
      {{{1, 2.0f}, {14, 1.0f}}, U'a', 1.0f},
      {{{3, 2.0f}, {18, 1.25f}}, U'c', 0.75f},
      {{{18, 2.0f}, {5, 1.0f}, {6, 1.5f}}, U'r', 0.5f},
      // The blank close behind: the rival letter is the best other one.
      {{{5, 2.0f}, {0, 1.5f}, {9, 0.5f}}, U'e', 1.5f, 0.5f},
  };
  for (const Case& c : cases) {
    // Blank, the case's step, blank: the character stands alone.
    std::vector<float> scores(3 * classes, -5.0f);
    scores[0] = scores[2 * classes] = 9.0f;
    for (const auto& [k, v] : c.high) scores[classes + k] = v;
    const auto chars = text_engine_steps::decode_steps(scores, 3, classes, alphabet);
    if (c.want == 0) {
      EXPECT_TRUE(chars.empty()) << c.high.front().first;
    } else {
      ASSERT_EQ(chars.size(), 1u) << c.high.front().first;
      EXPECT_EQ(chars[0].ch, c.want) << c.high.front().first;
      EXPECT_EQ(chars[0].first, 1u);
      EXPECT_NEAR(chars[0].margin, c.margin, 1e-6f) << c.high.front().first;
      EXPECT_NEAR(chars[0].blank_margin, c.blank_margin, 1e-6f) << c.high.front().first;
    }
  }
}

TEST(OcrTextEngine, WideBlankRunsBetweenCharactersBecomeSpaces) {
  // Columns:  a at 5, b at 15 (gap 3 blank), c at 40 (gap 12 blank), space, d.
  std::vector<std::uint8_t> ink(60, 0);
  for (int c : {3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 16, 17, 18, 19,
                20, 21, 22, 23, 24, 36, 37, 38, 39, 40, 41, 42, 50, 51})
    ink[c] = 1;
  const std::vector<StepChar> chars = {{U'a', 0, 0}, {U'b', 1, 1}, {U'c', 2, 2}, {U' ', 3, 3}, {U'd', 4, 4}};
  const std::vector<float> centres = {7, 20, 39, 45, 50};
  const auto out = text_engine_steps::add_gap_spaces(chars, centres, ink, 8);
  std::u32string text;
  for (const auto& c : out) text.push_back(c.ch);
  EXPECT_EQ(text, U"ab c d");
  // A threshold above the widest run adds nothing.
  EXPECT_EQ(text_engine_steps::add_gap_spaces(chars, centres, ink, 20).size(), chars.size());
}

// The detector's tiles along one axis: one when it fits, else the fewest
// windows of one length (a multiple of 32, at most the longest) from 0 to
// the end, each pair overlapping by at least the overlap asked for, and
// owned parts that cover the axis once, each cut in the middle of an
// overlap (so at least half of it from its window's cut edges).
TEST(OcrTextEngine, DetectionWindowsCoverTheAxisOnceFromTheirMiddles) {
  struct Case {
    std::uint32_t size, longest, overlap;
    std::uint32_t count, length;
  } cases[] = {
      {704, 960, 128, 1, 704},   // fits whole
      {960, 960, 128, 1, 960},
      {960, 256, 128, 7, 256},   // strips of a 300-dpi page at the detector's scale
      {960, 480, 128, 3, 416},
      {992, 320, 64, 4, 320},
      {4000, 960, 64, 5, 864},
      {100, 64, 200, 3, 64},     // the overlap bounded by half the window
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.size << " / " << c.longest << " / " << c.overlap);
    const auto [length, windows] = text_engine_steps::detect_windows(c.size, c.longest, c.overlap);
    EXPECT_EQ(length, c.length);
    ASSERT_EQ(windows.size(), c.count);
    const std::uint32_t overlap = std::min(c.overlap, c.longest / 2);
    EXPECT_EQ(windows.front().start, 0u);
    EXPECT_EQ(windows.back().start + length, std::max(c.size, length));
    EXPECT_EQ(windows.front().own_from, 0u);
    EXPECT_EQ(windows.back().own_to, c.size);
    for (std::size_t i = 0; i < windows.size(); ++i) {
      const auto& w = windows[i];
      EXPECT_LT(w.own_from, w.own_to);
      EXPECT_GE(w.own_from, w.start);
      EXPECT_LE(w.own_to, w.start + length);
      if (i == 0) continue;
      const auto& before = windows[i - 1];
      EXPECT_EQ(w.own_from, before.own_to);
      EXPECT_GE(before.start + length - w.start + 1, overlap);
      EXPECT_GE(w.own_from - w.start + 1, overlap / 2);
      EXPECT_GE(before.start + length - before.own_to + 1, overlap / 2);
    }
  }
}

}  // namespace
}  // namespace vexa::ocr
