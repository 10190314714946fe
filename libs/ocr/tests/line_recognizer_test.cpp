/*
 * Checks how a text line is cut out of an RGB page, turned into the recogniser's input tensor, and
 * read back from scores as text and confidence. The scores are made to have chosen softmax
 * probabilities, and FakeRun hands them over while recording what it was given. The whole path
 * runs through recognize_line_with; cropping, tensor, decoding and confidence are also checked one
 * by one. Scores, output shape and alphabet have to agree: N entries need N + 2 classes, with 0
 * the blank, 1 to N the entries and N + 1 the space.
 */
#include "ocr/line_recognizer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace vexa::ocr {
namespace {

// Scores of one step whose softmax gives `p` to class `best` and shares the
// rest evenly among the other classes.
std::vector<float> step_scores(std::size_t classes, std::size_t best, float p) {
  // The probabilities sum to 1, so the softmax of their logarithms gives them back unchanged: with
  // 8 classes and p = 0.9 the other seven get about 0.0143 each. This needs at least two classes,
  // p strictly between 0 and 1 for finite logarithms, and p above 1 / classes for `best` to be the
  // largest.
  const float rest = (1.0f - p) / static_cast<float>(classes - 1);
  std::vector<float> row(classes, std::log(rest));
  row[best] = std::log(p);
  return row;
}

// Puts the rows one after another, so the score of class k at step s is at s * classes + k.
std::vector<float> steps_of(std::size_t classes, const std::vector<std::pair<std::size_t, float>>& steps) {
  std::vector<float> all;
  for (const auto& [best, p] : steps) {
    auto row = step_scores(classes, best, p);
    all.insert(all.end(), row.begin(), row.end());
  }
  return all;
}

// A stand-in recogniser that records the input shape and answers fixed scores.
struct FakeRun {
  std::vector<std::int64_t> shape;
  std::vector<float> input;
  std::vector<float> scores;
  std::vector<std::int64_t> out_shape;
  ElementType type = ElementType::Float;
  bool fail = false;
  int calls = 0;

  // The returned function holds a pointer to this object, so the FakeRun must outlive it and stay
  // in place; the tests keep it as a local for the length of the call.
  RunModel fn() {
    return [this](std::span<const float> in,
                  std::span<const std::int64_t> s) -> std::expected<std::vector<Tensor>, std::string> {
      // Counted before the failure branch, so a failed run counts too and zero calls proves the
      // model was not asked.
      ++calls;
      // The spans are views of the caller's memory, so their contents are copied for checks made
      // after the call.
      shape.assign(s.begin(), s.end());
      input.assign(in.begin(), in.end());
      if (fail) return std::unexpected(std::string("run failed"));
      Tensor t;
      t.type = type;
      t.shape = out_shape;
      t.values = scores;
      return std::vector<Tensor>{t};
    };
  }
};

const std::vector<std::string> kAbc = {"a", "b", "c", "\xE2\x88\x95", "1", "2"};  // U+2215 is entry 4

// A box grows by one pixel on all sides, is clamped to the 300 x 100 image and scaled to a height
// of 48. The first becomes 202 x 22, and 48 * 202 / 22 = 440.7 gives 441 columns, above the limit
// of 320. The fourth spans 0 to 41 by 0 to 44 after clamping, and 48 * 41 / 44 = 44.7 gives 45.
TEST(OcrLineRecognizer, CropMarginAndTensorWidth) {
  struct Case {
    const char* what;
    float x0, y0, x1, y1;
    bool read;
    float crop_w, crop_h;
    std::int64_t columns;
  } cases[] = {
      {"200x20: 441 columns lowered to 320", 10, 10, 210, 30, true, 202, 22, 320},
      {"5x40: 8 columns raised to 16", 10, 10, 15, 50, true, 7, 42, 16},
      {"zero width inside: two pixels of margin", 50, 10, 50, 30, true, 2, 22, 16},
      {"clamped at the top left corner", -20, -5, 40, 43, true, 41, 44, 45},
      {"clamped at the bottom right corner", 290, 90, 400, 400, true, 11, 11, 48},
      {"entirely right of the image", 310, 10, 400, 30, false, 0, 0, 0},
      {"entirely below the image", 10, 150, 50, 180, false, 0, 0, 0},
  };
  const std::uint32_t w = 300, h = 100;
  const std::vector<std::uint8_t> rgb(std::size_t{w} * h * 3, 200);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto crop = line_crop(w, h, c.x0, c.y0, c.x1, c.y1);
    ASSERT_EQ(crop.has_value(), c.read);
    FakeRun run;
    run.out_shape = {1, 2, 8};
    run.scores = steps_of(8, {{1, 0.9f}, {0, 0.9f}});
    const auto read = recognize_line_with(run.fn(), kAbc, rgb, w, h, c.x0, c.y0, c.x1, c.y1);
    EXPECT_EQ(read.has_value(), c.read);
    // A box that misses the image must end before the model runs, and `crop` then holds nothing to
    // compare.
    if (!c.read) {
      EXPECT_EQ(run.calls, 0);
      continue;
    }
    EXPECT_FLOAT_EQ(crop->width, c.crop_w);
    EXPECT_FLOAT_EQ(crop->height, c.crop_h);
    EXPECT_EQ(crop->columns, c.columns);
    EXPECT_EQ(run.shape, (std::vector<std::int64_t>{1, 3, 48, c.columns}));
    EXPECT_EQ(run.input.size(), std::size_t(3 * 48 * c.columns));
  }
}

TEST(OcrLineRecognizer, TensorIsBlueGreenRedScaledToPlusMinusOne) {
  // Left half (x < 10) one colour, right half another; the square crop of
  // the whole image is read as 48 columns.
  const std::uint32_t w = 20, h = 20;
  std::vector<std::uint8_t> rgb(std::size_t{w} * h * 3);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* p = &rgb[(std::size_t{y} * w + x) * 3];
      if (x < 10) {
        p[0] = 255, p[1] = 0, p[2] = 51;
      } else {
        p[0] = 0, p[1] = 255, p[2] = 102;
      }
    }
  const auto crop = line_crop(w, h, 0, 0, 20, 20);
  ASSERT_TRUE(crop);
  ASSERT_EQ(crop->columns, 48);
  const auto t = line_tensor(rgb, w, *crop);
  const std::size_t plane = 48 * 48;
  ASSERT_EQ(t.size(), 3 * plane);
  // Column 0 samples x = 0, the last column x = 19; every row alike.
  for (std::size_t row : {0u, 47u}) {
    // The colour planes lie one after another, so a sample is at channel * plane + row * 48 +
    // column. A byte v becomes v / 127.5 - 1: the 51 of the left half gives -0.6, the 102 of the
    // right half -0.2.
    EXPECT_NEAR(t[row * 48], 51 / 127.5 - 1, 1e-6);   // B
    EXPECT_NEAR(t[plane + row * 48], -1.0, 1e-6);     // G
    EXPECT_NEAR(t[2 * plane + row * 48], 1.0, 1e-6);  // R
    EXPECT_NEAR(t[row * 48 + 47], 102 / 127.5 - 1, 1e-6);
    EXPECT_NEAR(t[plane + row * 48 + 47], 1.0, 1e-6);
    EXPECT_NEAR(t[2 * plane + row * 48 + 47], -1.0, 1e-6);
  }
}

TEST(OcrLineRecognizer, DecodesGreedilyWithTheAlphabet) {
  const std::size_t blank = 0, a = 1, b = 2, slash = 4, one = 5, two = 6, space = 7;
  struct Case {
    const char* what;
    std::vector<std::size_t> steps;
    const char* text;
  } cases[] = {
      {"repeats collapse, a blank separates", {a, a, blank, a, b, b}, "aab"},
      {"space class between letters", {a, space, b}, "a b"},
      {"spaces at either end trimmed", {space, space, a, blank, space, b, space}, "a b"},
      {"division slash becomes a solidus", {one, slash, two}, "1/2"},
      {"all blank", {blank, blank, blank}, ""},
  };
  // In the first case a, a gives one a, the blank lets the next a count again, and b, b gives one
  // b: "aab". At 0.8 the other seven classes share 0.2, so the largest score of a step is never in
  // doubt.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::pair<std::size_t, float>> steps;
    for (std::size_t k : c.steps) steps.push_back({k, 0.8f});
    const auto scores = steps_of(8, steps);
    const auto labels = greedy_labels(scores, c.steps.size(), 8);
    EXPECT_EQ(decode_line(labels, kAbc), c.text);
  }
  // Classes past N + 1 add nothing; an entry of several characters adds all of them.
  const std::vector<std::size_t> labels = {1, 9, 2};
  EXPECT_EQ(decode_line(labels, kAbc), "ab");
  const std::vector<std::string> quotes = {"''", "x"};
  const std::vector<std::size_t> q = {1, 2, 1};
  EXPECT_EQ(decode_line(q, quotes), "''x''");
  // Unicode white space is trimmed too (U+3000 ideographic space).
  const std::vector<std::string> wide = {"\xE3\x80\x80", "z"};
  const std::vector<std::size_t> w = {1, 2, 1};
  EXPECT_EQ(decode_line(w, wide), "z");
}

TEST(OcrLineRecognizer, ConfidenceIsTheWeakestNonBlankStep) {
  // The blank at 0.5 is the weakest step of all but does not count, which leaves 0.6 from class 2
  // as the answer, on a scale of 0 to 100.
  const auto scores = steps_of(8, {{0, 0.99f}, {1, 0.9f}, {0, 0.5f}, {2, 0.6f}, {0, 0.7f}, {3, 0.95f}});
  EXPECT_NEAR(line_confidence(scores, 6, 8), 60.0f, 1e-3);
  const auto blanks = steps_of(8, {{0, 0.4f}, {0, 0.9f}});
  EXPECT_EQ(line_confidence(blanks, 2, 8), 0.0f);
  // A step with a non-finite maximum is skipped.
  auto with_inf = steps_of(8, {{1, 0.9f}, {2, 0.7f}});
  // Class 3 of the second step. Without the skip that step would take part; with it the 0.7 goes
  // too, and 90 from the first step remains.
  with_inf[8 + 3] = INFINITY;
  EXPECT_NEAR(line_confidence(with_inf, 2, 8), 90.0f, 1e-3);
}

TEST(OcrLineRecognizer, ReadsTextAndConfidenceOrNothing) {
  const std::uint32_t w = 100, h = 40;
  const std::vector<std::uint8_t> rgb(std::size_t{w} * h * 3, 255);
  const auto good = steps_of(8, {{1, 0.9f}, {0, 0.9f}, {7, 0.8f}, {2, 0.7f}});
  {
    FakeRun run;
    run.out_shape = {1, 4, 8};
    run.scores = good;
    const auto read = recognize_line_with(run.fn(), kAbc, rgb, w, h, 10, 10, 90, 30);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->first, "a b");
    EXPECT_NEAR(read->second, 70.0f, 1e-3);
  }
  {
    SCOPED_TRACE("all blank is an empty text, not nothing");
    FakeRun run;
    run.out_shape = {1, 2, 8};
    run.scores = steps_of(8, {{0, 0.9f}, {0, 0.9f}});
    const auto read = recognize_line_with(run.fn(), kAbc, rgb, w, h, 10, 10, 90, 30);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->first, "");
    EXPECT_EQ(read->second, 0.0f);
  }
  struct Bad {
    const char* what;
    std::vector<std::int64_t> shape;
    ElementType type;
    bool fail;
    std::size_t classes;
  } bad[] = {
      {"N + 1 classes: the alphabet does not fit", {1, 4, 7}, ElementType::Float, false, 7},
      {"N + 3 classes", {1, 4, 9}, ElementType::Float, false, 9},
      {"two dimensions", {4, 8}, ElementType::Float, false, 8},
      {"not float", {1, 4, 8}, ElementType::Other, false, 8},
      {"the run fails", {1, 4, 8}, ElementType::Float, true, 8},
  };
  for (const auto& c : bad) {
    SCOPED_TRACE(c.what);
    FakeRun run;
    run.out_shape = c.shape;
    run.type = c.type;
    run.fail = c.fail;
    // The number of values matches the shape, 4 steps times the classes, so a refusal comes from
    // the one property the case spoils. Two dimensions fail even though 4 x 8 holds the same 32
    // values as the accepted 1 x 4 x 8.
    run.scores = steps_of(c.classes, {{1, 0.9f}, {0, 0.9f}, {2, 0.8f}, {2, 0.7f}});
    EXPECT_FALSE(recognize_line_with(run.fn(), kAbc, rgb, w, h, 10, 10, 90, 30));
  }
}

}  // namespace
}  // namespace vexa::ocr
