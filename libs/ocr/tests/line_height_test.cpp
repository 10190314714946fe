#include "ocr/line_height.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace vexa::ocr {
namespace {

using text_engine_steps::fit_text_height;

constexpr std::uint32_t kWidth = 400, kHeight = 120;

// A grey page of three lines of "letters": upright strokes `stroke`
// pixels wide, one every 8 pixels from x = 20 to 380, over a band 10 rows
// high (rows 22..31, 50..59 and 78..87), with an ascender on every tenth
// (6 rows above its band) and a descender on every eleventh (4 rows
// below); with `serif`, each stroke has a bar that many pixels wide on the
// band's top and bottom rows, as the letters of a thin monospaced face do.
std::vector<std::uint8_t> three_lines(std::uint32_t stroke = 3, std::uint32_t serif = 0) {
  std::vector<std::uint8_t> page(std::size_t{kWidth} * kHeight, 255);
  const auto ink = [&](std::uint32_t x, std::uint32_t y) { page[std::size_t{y} * kWidth + x] = 20; };
  for (std::uint32_t band : {22u, 50u, 78u}) {
    for (std::uint32_t x = 20, n = 0; x + 8 <= 380; x += 8, ++n) {
      const std::uint32_t top = n % 10 == 0 ? band - 6 : band;
      const std::uint32_t bottom = n % 11 == 0 ? band + 14 : band + 10;
      for (std::uint32_t y = top; y < bottom; ++y)
        for (std::uint32_t i = 0; i < stroke; ++i) ink(x + i, y);
      for (std::uint32_t i = 0; i < serif; ++i) {
        ink(x + i, band);
        ink(x + i, band + 9);
      }
    }
  }
  return page;
}

RotatedRect level(float x0, float y0, float x1, float y1) {
  RotatedRect r;
  r.cx = (x0 + x1) / 2;
  r.cy = (y0 + y1) / 2;
  r.width = x1 - x0;
  r.height = y1 - y0;
  return r;
}

// A box of the middle line that reaches into both of its neighbours is
// brought to 2.5 times its letters' band (10 rows), a row above the band's
// middle (55): the same width and ends. An underline across the line does
// not count as its letters, and the thin middle rows of letters with
// heavy serifs belong to their band.
TEST(OcrLineHeight, ATallBoxIsBroughtToItsLettersBand) {
  std::vector<std::uint8_t> underlined = three_lines();
  for (std::uint32_t x = 10; x < 390; ++x) underlined[std::size_t{65} * kWidth + x] = 20;
  for (const auto& page : {three_lines(), underlined, three_lines(1, 6)}) {
    const RotatedRect fitted = fit_text_height(level(10, 32, 390, 78), page, kWidth, kHeight);
    EXPECT_NEAR(fitted.height, 25, 0.01);
    EXPECT_NEAR(fitted.cy, 54, 0.01);
    EXPECT_FLOAT_EQ(fitted.cx, 200);
    EXPECT_FLOAT_EQ(fitted.width, 380);
    EXPECT_FLOAT_EQ(fitted.ux, 1);
    EXPECT_FLOAT_EQ(fitted.uy, 0);
  }
}

// Boxes whose ink tells nothing more are read as they stand: one on white,
// one the line's letters already fill, one cut from a single rule.
TEST(OcrLineHeight, BoxesWithoutAClearBandStandAsTheyAre) {
  std::vector<std::uint8_t> rule(std::size_t{kWidth} * kHeight, 255);
  for (std::uint32_t x = 0; x < kWidth; ++x) rule[std::size_t{60} * kWidth + x] = 0;
  const struct {
    const char* name;
    std::vector<std::uint8_t> page;
    RotatedRect box;
  } cases[] = {
      {"white", std::vector<std::uint8_t>(std::size_t{kWidth} * kHeight, 255), level(10, 32, 390, 78)},
      {"filled", three_lines(), level(10, 45, 390, 66)},
      {"rule", rule, level(10, 40, 390, 80)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RotatedRect fitted = fit_text_height(c.box, c.page, kWidth, kHeight);
    EXPECT_FLOAT_EQ(fitted.cy, c.box.cy);
    EXPECT_FLOAT_EQ(fitted.height, c.box.height);
  }
}

// A box turned a quarter turn (its width running down the page) is
// narrowed across its own direction, in x.
TEST(OcrLineHeight, ATurnedBoxIsNarrowedAcrossItsDirection) {
  const std::vector<std::uint8_t> level_page = three_lines();
  // The page turned: (x, y) -> (kHeight - 1 - y, x), kHeight wide.
  std::vector<std::uint8_t> turned(std::size_t{kWidth} * kHeight, 255);
  for (std::uint32_t y = 0; y < kHeight; ++y)
    for (std::uint32_t x = 0; x < kWidth; ++x)
      turned[std::size_t{x} * kHeight + (kHeight - 1 - y)] = level_page[std::size_t{y} * kWidth + x];
  RotatedRect box;
  box.cx = static_cast<float>(kHeight) - 55;
  box.cy = 200;
  box.ux = 0;
  box.uy = 1;
  box.width = 380;
  box.height = 46;
  const RotatedRect fitted = fit_text_height(box, turned, kHeight, kWidth);
  EXPECT_NEAR(fitted.height, 25, 0.01);
  EXPECT_NEAR(fitted.cx, static_cast<float>(kHeight) - 54, 0.51);
  EXPECT_FLOAT_EQ(fitted.cy, 200);
}

}  // namespace
}  // namespace vexa::ocr
