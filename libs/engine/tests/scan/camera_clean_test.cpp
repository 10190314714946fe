/*
 * Checks the cleaning of camera pictures held as plain byte buffers with one grey or three colour
 * bytes a pixel. The settings travel as one packed word, so the word layout is pinned first and
 * the later tests build their options through it. clean() gives a new buffer, or an empty result
 * when the sizes don't fit, while despeckle() changes its buffer in place. clean_photo() takes RGB
 * and a look, and its result says through `colour` whether the pixels are still RGB or one byte
 * each.
 */
#include "engine/scan/camera_clean.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace vexa::engine::camera_clean {
namespace {

// Edge shadows take bit 0, despeckle bit 8 and the level bits 16 to 23, so word(true, true, 100)
// is 0x640101, where 0x64 is 100.
std::uint32_t word(bool edges, bool specks, std::uint8_t level) { return CleanOptions{edges, specks, level}.pack(); }

// A grey page: paper `paper`, a few dark strokes.
std::vector<std::uint8_t> page(std::uint32_t width, std::uint32_t height, std::uint8_t paper) {
  std::vector<std::uint8_t> out(std::size_t{width} * height, paper);
  // Strokes are one pixel high, on rows 10, 22, 34 and so on, and leave five columns of paper at
  // each side. Writing the bound as x + 5 < width keeps the unsigned sum from wrapping on a narrow
  // page, as width - 5 would.
  for (std::uint32_t y = 10; y < height; y += 12)
    for (std::uint32_t x = 5; x + 5 < width; ++x) out[std::size_t{y} * width + x] = 40;
  return out;
}

TEST(CleanOptions, PacksIntoOneWord) {
  EXPECT_EQ(word(true, false, 0), 1U);
  EXPECT_EQ(word(false, true, 0), 0x100U);
  EXPECT_EQ(word(true, true, 100), 0x640101U);
  // Byte by byte from the low end: 01 switches edge shadows on, 00 leaves despeckle off, 0x32 is
  // level 50, and the top byte 0xFF must not leak into any field.
  const CleanOptions back = CleanOptions::unpack(0xFF320001U);  // high bits ignored
  EXPECT_TRUE(back.edge_shadows);
  EXPECT_FALSE(back.despeckle);
  EXPECT_EQ(back.level, 0x32);
}

TEST(Clean, RefusesBuffersThatDontMatchTheirSize) {
  const std::vector<std::uint8_t> pixels(60, 100);
  // 2 x 5 x 6 is 60 and matches the buffer, so it is the channel count of 2 that gets refused.
  EXPECT_FALSE(clean(pixels, 2, 5, 6, 0));
  EXPECT_FALSE(clean(pixels, 3, 0, 6, 0));
  // 3 x 5 x 4 needs 60 bytes and gets 59; one byte short is enough to refuse.
  EXPECT_FALSE(clean(std::span(pixels).first(59), 3, 5, 4, 0));
  EXPECT_TRUE(clean(pixels, 3, 5, 4, 0));
  EXPECT_TRUE(clean(pixels, 1, 10, 6, 0));
}

TEST(Clean, NothingSwitchedOnGivesAnExactCopy) {
  const auto pixels = page(64, 48, 190);
  const auto out = clean(pixels, 1, 64, 48, word(false, false, 0));
  ASSERT_TRUE(out);
  EXPECT_EQ(*out, pixels);
}

TEST(Clean, BackgroundTurnsWhiteAndInkStaysDark) {
  // Uniform grey at full strength divides out to white.
  const std::vector<std::uint8_t> grey(40 * 30 * 3, 128);
  const auto white = clean(grey, 3, 40, 30, word(false, false, 100));
  ASSERT_TRUE(white);
  EXPECT_TRUE(std::ranges::all_of(*white, [](std::uint8_t v) { return v == 255; }));

  // Above 100 the level acts as 100.
  const auto pixels = page(96, 80, 170);
  EXPECT_EQ(clean(pixels, 1, 96, 80, word(false, false, 150)), clean(pixels, 1, 96, 80, word(false, false, 100)));

  const auto cleaned = clean(pixels, 1, 96, 80, word(false, false, 50));
  ASSERT_TRUE(cleaned);
  EXPECT_EQ((*cleaned)[0], 255);            // paper
  // Index 10 * 96 + 40 is column 40 of the first stroke row, which page() set to 40. Cleaning has
  // to widen the contrast: paper goes up from 170 while ink goes below 40.
  EXPECT_LT((*cleaned)[10 * 96 + 40], 40);  // stroke, darker than before

  // A yellowed page in colour: the cast is removed, the paper is white.
  std::vector<std::uint8_t> yellowed(64 * 64 * 3);
  for (std::size_t i = 0; i < yellowed.size(); i += 3) {
    yellowed[i] = 230;
    yellowed[i + 1] = 215;
    yellowed[i + 2] = 160;
  }
  const auto fixed = clean(yellowed, 3, 64, 64, word(false, false, 100));
  ASSERT_TRUE(fixed);
  // Bytes 300 to 302 are the red, green and blue of pixel 100. They started at 230, 215 and 160,
  // so equal values at the end mean the yellow is gone.
  EXPECT_EQ((*fixed)[300], 255);
  EXPECT_EQ((*fixed)[301], 255);
  EXPECT_EQ((*fixed)[302], 255);
}

TEST(Clean, EdgeShadowsLightenDarkBordersOnly) {
  // 100 x 40, paper 200, a shadow of 100 over columns 0..9.
  const std::uint32_t w = 100, h = 40;
  std::vector<std::uint8_t> pixels(std::size_t{w} * h, 200);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < 10; ++x) pixels[std::size_t{y} * w + x] = 100;
  // Level 0 leaves the background alone, so any change here comes from the edge shadow step.
  const auto out = clean(pixels, 1, w, h, word(true, false, 0));
  ASSERT_TRUE(out);
  for (std::uint32_t y = 0; y < h; ++y) {
    // Columns 0 and 9 are the two ends of the shadow and must both rise from 100 to the paper's
    // 200. Column 50 is plain paper and must not move.
    EXPECT_EQ((*out)[std::size_t{y} * w + 0], 200) << y;
    EXPECT_EQ((*out)[std::size_t{y} * w + 9], 200) << y;
    EXPECT_EQ((*out)[std::size_t{y} * w + 50], 200) << y;
  }

  // Rows 0..2 four times darker than the paper: more than a shadow, kept.
  std::vector<std::uint8_t> deep(std::size_t{w} * h, 200);
  // The buffer is stored row by row, so the first 3 * w bytes are rows 0 to 2. Paper over border
  // is 200 / 50 = 4 here, against 200 / 100 = 2 for the shadow that was lifted above.
  std::fill_n(deep.begin(), 3 * w, 50);
  const auto kept = clean(deep, 1, w, h, word(true, false, 0));
  ASSERT_TRUE(kept);
  EXPECT_EQ(*kept, deep);
}

TEST(Despeckle, RemovesOnlySpecksThatStandApartFromEveryGlyph) {
  // `kept` lists the pixels that must still be dark afterwards; an empty list means that every
  // dark pixel goes.
  struct Case {
    const char* what;
    std::vector<std::pair<int, int>> dark;   // (x, y) on a 7 x 5 white picture
    std::vector<std::pair<int, int>> kept;
  };
  const std::vector<std::pair<int, int>> block = {{3, 3}, {4, 3}, {3, 4}, {4, 4}};  // a glyph's stem
  const auto with_block = [&](std::vector<std::pair<int, int>> dark) {
    dark.insert(dark.end(), block.begin(), block.end());
    return dark;
  };
  // In the cases with the block, the dot at (3, 1) is two rows above (3, 3) and the pair's (6, 2)
  // is two columns right of (4, 3), so they stay. The speck at (0, 0) is three away from (3, 3)
  // both ways and goes.
  const Case cases[] = {
      {"a lone speck", {{3, 2}}, {}},
      {"one with one neighbour", {{3, 2}, {4, 2}}, {}},
      {"a pair touching at a corner", {{3, 2}, {4, 3}}, {}},
      {"a run of three", {{2, 2}, {3, 2}, {4, 2}}, {}},
      {"a 2 x 2 block stays", block, block},
      {"a speck in the corner", {{0, 0}}, {}},
      // The ends of a thin stroke belong to it.
      {"a stroke keeps its ends",
       {{1, 2}, {2, 2}, {3, 2}, {4, 2}, {5, 2}},
       {{1, 2}, {2, 2}, {3, 2}, {4, 2}, {5, 2}}},
      // A dot two pixels above its letter is the letter's (an i, a comma, an accent).
      {"a dot beside a glyph stays", with_block({{3, 1}}), with_block({{3, 1}})},
      {"a pair beside a glyph stays", with_block({{6, 1}, {6, 2}}), with_block({{6, 1}, {6, 2}})},
      {"a speck three pixels off goes", with_block({{0, 0}}), block},
  };
  for (const Case& c : cases) {
    for (std::uint32_t channels : {1U, 3U}) {
      std::vector<std::uint8_t> pixels(7 * 5 * channels, 255);
      // All channels of a pixel get the same 20, so the grey and the RGB run describe the same
      // picture and must keep the same pixels.
      for (auto [x, y] : c.dark) std::fill_n(pixels.begin() + (y * 7 + x) * channels, channels, 20);
      despeckle(pixels, channels, 7, 5);
      std::vector<std::pair<int, int>> kept;
      for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x)
          if (pixels[(y * 7 + x) * channels] < 128) kept.emplace_back(x, y);
      // Both lists are put in row order, y before x, so a case may write its pixels in any order.
      std::ranges::sort(kept, [](auto a, auto b) { return std::pair(a.second, a.first) < std::pair(b.second, b.first); });
      auto expected = c.kept;
      std::ranges::sort(expected, [](auto a, auto b) { return std::pair(a.second, a.first) < std::pair(b.second, b.first); });
      EXPECT_EQ(kept, expected) << c.what << ", " << channels << " channels";
    }
  }
}

TEST(CleanPhoto, EachLookGivesItsKindOfPicture) {
  std::vector<std::uint8_t> rgb(32 * 24 * 3, 180);
  for (std::size_t i = 0; i < 32 * 3; ++i) rgb[12 * 32 * 3 + i] = 30;  // a dark line
  const auto original = clean_photo(rgb, 32, 24, CameraLook::Original, 80);
  ASSERT_TRUE(original);
  EXPECT_TRUE(original->colour);
  // Original passes the pixels through untouched, even at level 80.
  EXPECT_EQ(original->pixels, rgb);

  const auto colour = clean_photo(rgb, 32, 24, CameraLook::Colour, 80);
  ASSERT_TRUE(colour);
  EXPECT_TRUE(colour->colour);
  EXPECT_EQ(colour->pixels.size(), rgb.size());
  EXPECT_EQ(colour->pixels[0], 255);

  const auto grey = clean_photo(rgb, 32, 24, CameraLook::Greyscale, 0);
  ASSERT_TRUE(grey);
  EXPECT_FALSE(grey->colour);
  // Greyscale has one byte a pixel, a third of the input. Red, green and blue are all 180 here, so
  // the grey value is 180 as well.
  ASSERT_EQ(grey->pixels.size(), 32U * 24);
  EXPECT_EQ(grey->pixels[0], 180);  // level 0 changes nothing

  const auto bw = clean_photo(rgb, 32, 24, CameraLook::Bw, 0);
  ASSERT_TRUE(bw);
  EXPECT_FALSE(bw->colour);
  EXPECT_TRUE(std::ranges::all_of(bw->pixels, [](std::uint8_t v) { return v == 0 || v == 255; }));
  EXPECT_EQ(bw->pixels[0], 255);
  // Row 12 is the dark line of 30, which has to fall on the black side.
  EXPECT_EQ(bw->pixels[12 * 32 + 5], 0);

  // A buffer one byte short is refused, and so is a width of zero, even for the look that changes
  // nothing.
  EXPECT_FALSE(clean_photo(std::span(rgb).first(rgb.size() - 1), 32, 24, CameraLook::Colour, 0));
  EXPECT_FALSE(clean_photo(rgb, 0, 24, CameraLook::Original, 0));
}

}  // namespace
}  // namespace vexa::engine::camera_clean
