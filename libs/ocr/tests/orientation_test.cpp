#include "ocr/orientation.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "ocr/line_recognizer.hpp"
#include "ocr/preprocess.hpp"
#include "ocr_test_support.hpp"

namespace vexa::ocr {
namespace {

TEST(OcrOrientation, TurnsPixelsAsPreprocessingDoes) {
  // A 3 x 2 image whose pixels carry their own index.
  std::vector<std::uint8_t> rgba;
  for (std::uint8_t i = 0; i < 6; ++i) rgba.insert(rgba.end(), {i, i, i, 255});
  auto image = Image::create(rgba, 3, 2);
  ASSERT_TRUE(image);
  auto firsts = [](const std::vector<std::uint8_t>& bytes) {
    std::vector<int> out;
    for (std::size_t i = 0; i < bytes.size(); i += 4) out.push_back(bytes[i]);
    return out;
  };
  // 0 1 2      clockwise: 3 0     half: 5 4 3     counter-clockwise: 2 5
  // 3 4 5                 4 1           2 1 0                        1 4
  //                       5 2                                        0 3
  const struct {
    int turns;
    std::vector<int> expected;
  } cases[] = {{0, {0, 1, 2, 3, 4, 5}}, {1, {3, 0, 4, 1, 5, 2}}, {2, {5, 4, 3, 2, 1, 0}}, {3, {2, 5, 1, 4, 0, 3}}};
  for (const auto& c : cases) {
    Image turned = *image;
    turn_image(turned, c.turns);
    EXPECT_EQ(firsts(turned.bytes()), c.expected) << c.turns;
  }

  // The same clockwise turn as the preprocessing step's.
  PreprocessOptions options;
  options.auto_rotate = true;
  options.turn_judge = [](const Image&) { return std::optional<int>(1); };
  // Large enough for the turn step: repeat the pattern on a 40 x 40 page.
  std::vector<std::uint8_t> page(40 * 40 * 4, 255);
  page[0] = 7;  // top-left
  auto big = Image::create(page, 40, 40);
  ASSERT_TRUE(big);
  auto prepared = preprocess_image(std::move(*big), options, 300);
  ASSERT_TRUE(prepared);
  // After a clockwise turn the old top-left pixel is the top-right one.
  EXPECT_EQ(prepared->image.bytes()[39 * 4], 7);
  const auto back = prepared->to_source.apply(39, 0);
  EXPECT_DOUBLE_EQ(back.x, 0);
  EXPECT_DOUBLE_EQ(back.y, 0);
}

TEST(OcrOrientation, TurnsOnlyOnAClearMargin) {
  const struct {
    std::array<double, 4> confidence;
    std::size_t pieces;
    int expected;
  } cases[] = {
      {{700, 90, 200, 90}, 10, 0},   // upright
      {{0, 120, 60, 650}, 10, 3},    // sideways
      {{80, 60, 700, 60}, 10, 2},    // upside down
      {{500, 0, 600, 0}, 10, 0},     // surer upside down, but only by 10 points a piece
      {{300, 0, 360, 0}, 4, 0},      // 15 points a piece, but not a quarter as sure again
      {{0, 400, 0, 380}, 4, 0},      // on its side, but either way up reads nearly as well
      {{20, 90, 40, 380}, 4, 3},     // sideways, one way clearly
      {{0, 0, 0, 0}, 0, 0},          // no text
  };
  for (const auto& c : cases) EXPECT_EQ(choose_quarter_turns(c.confidence, c.pieces), c.expected);
}

TEST(OcrOrientation, SaysWhenTheTextDoesNotTell) {
  const struct {
    std::array<double, 4> mean;
    std::size_t pieces;
    std::optional<int> expected;
  } cases[] = {
      {{80, 20, 30, 20}, 5, 0},             // upright and clearly so
      {{20, 75, 30, 20}, 5, 1},             // sideways
      {{80, 20, 30, 20}, 2, std::nullopt},  // too few lines to tell it upright
      {{10, 90, 30, 20}, 1, 1},             // one line read clearly sideways is enough
      {{30, 25, 20, 20}, 6, std::nullopt},  // reads poorly every way
      {{60, 55, 20, 20}, 6, std::nullopt},  // turned reads nearly as well
      {{50, 60, 20, 20}, 6, std::nullopt},  // surer turned, but not by a clear margin
      {{0, 0, 0, 0}, 0, std::nullopt},      // no text
  };
  for (const auto& c : cases) EXPECT_EQ(judge_quarter_turns(c.mean, c.pieces), c.expected) << c.mean[0];
}

TEST(OcrOrientation, ProbabilitiesAreNotSoftmaxedAgain) {
  // Two steps of three classes: probabilities as a softmax model gives them,
  // and logits. Each step's best is class 1 or 2 (not the blank).
  const std::vector<float> probabilities = {0.05f, 0.9f, 0.05f, 0.1f, 0.2f, 0.7f};
  EXPECT_NEAR(line_confidence(probabilities, 2, 3), 70.0f, 1e-3);
  const std::vector<float> logits = {0.0f, 2.0f, 0.0f, -1.0f, -1.0f, 0.5f};
  const float p = std::exp(1.5f) / (2.0f + std::exp(1.5f));  // the second step's, the weaker
  EXPECT_NEAR(line_confidence(logits, 2, 3), 100.0f * p, 1e-3);
}

std::optional<Image> orientation_page(int quarter_turns) {
  const auto line = testing::test_image("hello-line.pgm");
  if (!line) return std::nullopt;
  const std::uint32_t w = line->width(), h = line->height();
  // The line three times on a white page, then turned.
  const std::uint32_t pw = w + 80, ph = 3 * h + 160;
  std::vector<std::uint8_t> rgba(std::size_t{pw} * ph * 4, 255);
  for (std::uint32_t copy = 0; copy < 3; ++copy) {
    for (std::uint32_t y = 0; y < h; ++y) {
      std::copy_n(line->bytes().data() + std::size_t{y} * w * 4, std::size_t{w} * 4,
                  rgba.data() + ((std::size_t{40 + copy * (h + 40)} + y) * pw + 40) * 4);
    }
  }
  auto image = Image::create(std::move(rgba), pw, ph);
  if (!image) return std::nullopt;
  turn_image(*image, quarter_turns);
  return std::move(*image);
}

TEST(OcrOrientation, ReadsWhichWayUpTheTextStands) {
  if (!testing::have_models()) GTEST_SKIP() << "no runtime or models in the build folder (scripts/setup)";
  auto backend = build_backend(testing::build_models() / "text-detection.onnx",
                               testing::build_models() / "text-recognition.onnx");
  ASSERT_TRUE(backend) << backend.error().message();
  ASSERT_TRUE((*backend)->default_lines);
  for (int turned = 0; turned < 4; ++turned) {
    auto page = orientation_page(turned);
    ASSERT_TRUE(page);
    // Turned k quarter turns clockwise, it needs 4 - k more to stand upright.
    EXPECT_EQ(upright_quarter_turns(**backend, *page), (4 - turned) & 3) << turned;
  }
}

// Lines of text sloping 3 degrees (as on a scan fed in askew) with a short
// line of larger text across the foot of the page, as a page number or a
// footnote mark stands, turned k quarter turns clockwise after that.
std::optional<Image> skewed_page(int quarter_turns, bool sideways_foot) {
  const auto line = testing::test_image("hello-line.pgm");
  if (!line) return std::nullopt;
  const std::uint32_t w = line->width(), h = line->height();
  const std::uint32_t pw = w + 200, ph = 6 * h + 200;
  std::vector<std::uint8_t> flat(std::size_t{pw} * ph * 4, 255);
  for (std::uint32_t copy = 0; copy < 6; ++copy) {
    for (std::uint32_t y = 0; y < h; ++y) {
      std::copy_n(line->bytes().data() + std::size_t{y} * w * 4, std::size_t{w} * 4,
                  flat.data() + ((std::size_t{100 + copy * h} + y) * pw + 100) * 4);
    }
  }
  // Turned 3 degrees about the middle, nearest pixel, white where nothing falls.
  const double a = 3.0 * 3.14159265358979 / 180.0, co = std::cos(a), si = std::sin(a);
  const double cx = pw / 2.0, cy = ph / 2.0;
  std::vector<std::uint8_t> rgba(flat.size(), 255);
  for (std::uint32_t y = 0; y < ph; ++y) {
    for (std::uint32_t x = 0; x < pw; ++x) {
      const long sx = std::lround(cx + co * (x - cx) - si * (y - cy));
      const long sy = std::lround(cy + si * (x - cx) + co * (y - cy));
      if (sx < 0 || sy < 0 || sx >= static_cast<long>(pw) || sy >= static_cast<long>(ph)) continue;
      std::copy_n(flat.data() + (static_cast<std::size_t>(sy) * pw + static_cast<std::size_t>(sx)) * 4, 4,
                  rgba.data() + (std::size_t{y} * pw + x) * 4);
    }
  }
  auto image = Image::create(std::move(rgba), pw, ph);
  if (!image) return std::nullopt;
  if (!sideways_foot) {
    turn_image(*image, quarter_turns);
    return std::move(*image);
  }
  // The page turned first, then the foot line written across it the right
  // way up for a reader who holds the page as it now stands: the detector
  // finds one line along the rows, which reads well, and the page's own
  // lines on end.
  turn_image(*image, quarter_turns);
  const std::uint32_t iw = image->width(), ih = image->height();
  std::vector<std::uint8_t> bytes = std::move(*image).take_bytes();
  const std::uint32_t keep = std::min(w, iw);
  for (std::uint32_t y = 0; y < h; ++y) {
    std::copy_n(line->bytes().data() + std::size_t{y} * w * 4, std::size_t{keep / 2} * 4,
                bytes.data() + ((std::size_t{10} + y) * iw + 10) * 4);
  }
  auto out = Image::create(std::move(bytes), iw, ih);
  if (!out) return std::nullopt;
  return std::move(*out);
}

TEST(OcrOrientation, ReadsSkewedAndSidewaysPagesWhichWayUp) {
  if (!testing::have_models()) GTEST_SKIP() << "no runtime or models in the build folder (scripts/setup)";
  auto backend = build_backend(testing::build_models() / "text-detection.onnx",
                               testing::build_models() / "text-recognition.onnx");
  ASSERT_TRUE(backend) << backend.error().message();
  for (int turned = 0; turned < 4; ++turned) {
    auto page = skewed_page(turned, false);
    ASSERT_TRUE(page);
    EXPECT_EQ(upright_quarter_turns(**backend, *page), (4 - turned) & 3) << "skewed, turned " << turned;
  }
  for (int turned : {1, 3}) {
    auto page = skewed_page(turned, true);
    ASSERT_TRUE(page);
    EXPECT_EQ(upright_quarter_turns(**backend, *page), (4 - turned) & 3) << "with a line across, turned " << turned;
  }
}

}  // namespace
}  // namespace vexa::ocr
