#include "engine/scan/signature_ink.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace vexa::engine::signature_scan {
namespace {

std::vector<std::uint8_t> plane(std::size_t w, std::size_t h, std::uint8_t value) {
  return std::vector<std::uint8_t>(w * h, value);
}

void fill(std::vector<std::uint8_t>& p, std::size_t w, std::size_t x0, std::size_t y0, std::size_t x1,
          std::size_t y1, std::uint8_t value) {
  for (std::size_t y = y0; y < y1; ++y)
    for (std::size_t x = x0; x < x1; ++x) p[y * w + x] = value;
}

TEST(InkMask, BlackStrokesOnGreyPaperAreInkAndNothingElseIs) {
  const std::size_t w = 200, h = 120;
  auto p = plane(w, h, 180);
  fill(p, w, 40, 50, 160, 53, 0);  // a stroke 3 pixels wide
  fill(p, w, 60, 30, 63, 90, 0);   // and a crossing one
  const InkMask mask = ink_mask(p, w, h, InkOptions{});
  ASSERT_TRUE(mask.found);
  EXPECT_EQ(mask.x, 40U);
  EXPECT_EQ(mask.y, 30U);
  EXPECT_EQ(mask.width, 120U);
  EXPECT_EQ(mask.height, 60U);
  EXPECT_EQ(mask.alpha[51 * w + 100], 255);
  EXPECT_EQ(mask.alpha[10 * w + 10], 0);

  for (std::uint8_t paper : {255, 128}) {
    const auto blank = plane(w, h, paper);
    const InkMask none = ink_mask(blank, w, h, InkOptions{});
    EXPECT_FALSE(none.found);
    EXPECT_TRUE(std::ranges::all_of(none.alpha, [](std::uint8_t a) { return a == 0; }));
  }
  EXPECT_FALSE(ink_mask(std::span(p).first(p.size() - 1), w, h, InkOptions{}).found);
}

TEST(InkMask, SensitivityDecidesAboutFaintStrokes) {
  // A pen line of 150 on paper of 230: strength about 88.7.
  const std::size_t w = 160, h = 80;
  auto p = plane(w, h, 230);
  fill(p, w, 20, 40, 140, 43, 150);
  EXPECT_FALSE(ink_mask(p, w, h, InkOptions{std::nullopt, false, 0}).found);
  const InkMask kept = ink_mask(p, w, h, InkOptions{std::nullopt, false, 50});
  ASSERT_TRUE(kept.found);
  EXPECT_EQ(kept.alpha[41 * w + 80], 255);
}

TEST(InkMask, ShadowEdgesAndSpecksAreNoInk) {
  // Paper 220 on the left, a shadow of 60 on the right: no ink along the edge.
  const std::size_t w = 200, h = 100;
  auto p = plane(w, h, 220);
  fill(p, w, 100, 0, 200, 100, 60);
  EXPECT_FALSE(ink_mask(p, w, h, InkOptions{}).found);

  // With drop_specks a region of a 600 x 600 plane needs 7 confident
  // pixels (the count rounded, at least 6): a dot of 6 is dropped, one of 8
  // kept; without it any dot is kept.
  auto big = plane(600, 600, 200);
  fill(big, 600, 300, 300, 302, 303, 0);
  EXPECT_FALSE(ink_mask(big, 600, 600, InkOptions{std::nullopt, true, 50}).found);
  EXPECT_TRUE(ink_mask(big, 600, 600, InkOptions{std::nullopt, false, 50}).found);
  fill(big, 600, 300, 300, 302, 304, 0);
  EXPECT_TRUE(ink_mask(big, 600, 600, InkOptions{std::nullopt, true, 50}).found);
}

TEST(InkOperations, GreyBlurFilterAndLabels) {
  const std::vector<std::uint8_t> rgb{255, 0, 0, 255, 255, 255};
  EXPECT_EQ(to_gray(rgb, 2, 1), (std::vector<std::uint8_t>{76, 255}));

  std::vector<float> row{0, 0, 10, 0, 0};
  box_blur(row, 5, 1, 1);
  const float third = 10.0f / 3;
  EXPECT_FLOAT_EQ(row[0], 0);
  EXPECT_FLOAT_EQ(row[1], third);
  EXPECT_FLOAT_EQ(row[2], third);
  EXPECT_FLOAT_EQ(row[3], third);
  EXPECT_FLOAT_EQ(row[4], 0);
  std::vector<float> same{1, 2, 3};
  box_blur(same, 3, 1, 0);
  EXPECT_EQ(same, (std::vector<float>{1, 2, 3}));

  const std::vector<std::uint8_t> line{5, 1, 1, 1, 1, 9};
  EXPECT_EQ(minmax_filter_line(line, 2, true), (std::vector<std::uint8_t>{5, 5, 5, 9, 9, 9}));
  EXPECT_EQ(minmax_filter_line(line, 1, false), (std::vector<std::uint8_t>{1, 1, 1, 1, 1, 1}));
  // Square windows: a single dark pixel spreads to its 3 x 3 neighbourhood.
  auto square = plane(5, 5, 200);
  square[12] = 0;
  const auto opened = minmax_filter(square, 5, 5, 1, false);
  EXPECT_EQ(opened[6], 0);
  EXPECT_EQ(opened[18], 0);
  EXPECT_EQ(opened[0], 200);

  // Two regions touching at a corner are one; a separate one is the next.
  const std::vector<std::uint8_t> set{1, 0, 0, 1,  //
                                      0, 1, 0, 1,  //
                                      0, 0, 0, 0};
  const auto [labels, count] = label_regions(set, 4, 3);
  EXPECT_EQ(count, 2U);
  EXPECT_EQ(labels, (std::vector<std::uint32_t>{1, 0, 0, 2, 0, 1, 0, 2, 0, 0, 0, 0}));
}

}  // namespace
}  // namespace vexa::engine::signature_scan
