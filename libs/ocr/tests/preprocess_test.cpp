#include "ocr/preprocess.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace vexa::ocr {
namespace {

using Rgba = std::array<std::uint8_t, 4>;
constexpr Rgba kWhite{255, 255, 255, 255};
constexpr Rgba kBlack{0, 0, 0, 255};

// A plain RGBA raster the tests draw on before making an Image of it.
struct Canvas {
  std::uint32_t w = 0, h = 0;
  std::vector<std::uint8_t> px;

  Canvas(std::uint32_t width, std::uint32_t height, Rgba fill = kWhite) : w(width), h(height) {
    px.resize(std::size_t{w} * h * 4);
    for (std::size_t i = 0; i < px.size(); i += 4) std::copy(fill.begin(), fill.end(), px.begin() + i);
  }
  explicit Canvas(const Image& image) : w(image.width()), h(image.height()), px(image.bytes()) {}
  void set(std::uint32_t x, std::uint32_t y, Rgba c) {
    std::copy(c.begin(), c.end(), px.begin() + (std::size_t{y} * w + x) * 4);
  }
  Rgba at(std::uint32_t x, std::uint32_t y) const {
    const std::size_t i = (std::size_t{y} * w + x) * 4;
    return {px[i], px[i + 1], px[i + 2], px[i + 3]};
  }
  Image image() const { return *Image::create(px, w, h); }
};

// The test's own quarter turns, written from the pixel pictures: clockwise
// moves the top row to the right column, counter-clockwise to the left one.
Canvas turned_clockwise(const Canvas& c) {
  Canvas out(c.h, c.w);
  for (std::uint32_t y = 0; y < c.h; ++y)
    for (std::uint32_t x = 0; x < c.w; ++x) out.set(c.h - 1 - y, x, c.at(x, y));
  return out;
}
Canvas turned_counter_clockwise(const Canvas& c) {
  Canvas out(c.h, c.w);
  for (std::uint32_t y = 0; y < c.h; ++y)
    for (std::uint32_t x = 0; x < c.w; ++x) out.set(y, c.w - 1 - x, c.at(x, y));
  return out;
}
Canvas turned_half(const Canvas& c) { return turned_clockwise(turned_clockwise(c)); }

// Horizontal black bands separated by white rows: the upper half of each
// band solid, the lower half black only in every fifth column.
Canvas banded(std::uint32_t w, std::uint32_t h, std::uint32_t band = 10, std::uint32_t gap = 6) {
  Canvas c(w, h);
  for (std::uint32_t top = gap; top + band <= h; top += band + gap)
    for (std::uint32_t y = top; y < top + band; ++y)
      for (std::uint32_t x = 0; x < w; ++x)
        if (y < top + band / 2 || x % 5 == 0) c.set(x, y, kBlack);
  return c;
}

// Bands of rows separated by `gap` white rows; row i of a band is black in
// the columns where fills[i](x) holds.
using ColumnFill = bool (*)(std::uint32_t);
Canvas row_bands(std::uint32_t w, std::uint32_t h, const std::vector<ColumnFill>& fills, std::uint32_t gap = 3) {
  Canvas c(w, h);
  const auto band = static_cast<std::uint32_t>(fills.size());
  for (std::uint32_t top = gap; top + band <= h; top += band + gap)
    for (std::uint32_t i = 0; i < band; ++i)
      for (std::uint32_t x = 0; x < w; ++x)
        if (fills[i](x)) c.set(x, top + i, kBlack);
  return c;
}
bool fill_all(std::uint32_t) { return true; }
bool fill_three_fifths(std::uint32_t x) { return x % 5 < 3; }
bool fill_tenth(std::uint32_t x) { return x % 10 == 0; }

// Text-like lines: dashes ("words") three pixels thick along lines through
// the image centre's column that fall by `degrees` to the right (y down).
Canvas skewed_lines(std::uint32_t w, std::uint32_t h, double degrees, Rgba paper = kWhite) {
  Canvas c(w, h, paper);
  const double t = std::tan(degrees * std::numbers::pi / 180.0);
  for (std::uint32_t base = 60; base + 60 < h; base += 36)
    for (std::uint32_t x = std::min(40u, w / 10); x + std::min(40u, w / 10) < w; ++x) {
      if ((x / 30) % 4 == 3) continue;  // a gap between words
      const double y = base + (x - w * 0.5) * t;
      for (int d = 0; d < 3; ++d) c.set(x, static_cast<std::uint32_t>(std::lround(y)) + d, kBlack);
    }
  return c;
}

PreparedImage run(const Canvas& c, PreprocessOptions options, float dpi = 300) {
  auto r = preprocess_image(c.image(), options, dpi);
  EXPECT_TRUE(r.has_value());
  if (!r) return {Image(*Image::create(std::vector<std::uint8_t>(4, 0), 1, 1)), {}, 0};
  return std::move(*r);
}

double rotation_degrees(const Affine& t) { return std::atan2(t.b, t.a) * 180.0 / std::numbers::pi; }

const PreprocessOptions kAll{true, true, true, true};
const PreprocessOptions kRotate{.auto_rotate = true};
const PreprocessOptions kDeskew{.deskew = true};
const PreprocessOptions kDenoise{.denoise = true};
const PreprocessOptions kBinarize{.binarize = true};

// ---- Resolution and resampling ------------------------------------------

TEST(PreprocessResolution, NoStepLeavesTheImageItsSizeAndResolution) {
  const Canvas c = skewed_lines(300, 200, 3);
  const PreparedImage r = run(c, PreprocessOptions{}, 72);
  EXPECT_EQ(r.image.width(), 300u);
  EXPECT_EQ(r.image.height(), 200u);
  EXPECT_EQ(r.image.bytes(), c.px);
  EXPECT_EQ(r.to_source, Affine{});
  EXPECT_EQ(r.dpi, 72.0f);
}

TEST(PreprocessResolution, UnusableResolutionsCountAs300) {
  const Canvas c(40, 30, {10, 20, 30, 255});
  for (const float dpi : {0.0f, -1.0f, 0.5f, std::numeric_limits<float>::quiet_NaN(),
                          std::numeric_limits<float>::infinity()}) {
    SCOPED_TRACE(dpi);
    for (const PreprocessOptions& o : {PreprocessOptions{}, kDenoise}) {
      const PreparedImage r = run(c, o, dpi);
      EXPECT_EQ(r.dpi, 300.0f);
      EXPECT_EQ(r.image.width(), 40u);
      EXPECT_EQ(r.image.height(), 30u);
      EXPECT_EQ(r.to_source, Affine{});
    }
  }
  // At 300 and above there is no resampling either; the resolution is kept.
  const PreparedImage high = run(c, kDenoise, 600);
  EXPECT_EQ(high.dpi, 600.0f);
  EXPECT_EQ(high.image.width(), 40u);
}

TEST(PreprocessResolution, ResamplesTo300AndMapsBackToTheInput) {
  const PreparedImage r = run(Canvas(1000, 1400), kDenoise, 150);
  EXPECT_EQ(r.image.width(), 2000u);
  EXPECT_EQ(r.image.height(), 2800u);
  EXPECT_EQ(r.dpi, 300.0f);
  const auto corner = r.to_source.apply(2000, 2800);
  EXPECT_DOUBLE_EQ(corner.x, 1000);
  EXPECT_DOUBLE_EQ(corner.y, 1400);
  const auto origin = r.to_source.apply(0, 0);
  EXPECT_DOUBLE_EQ(origin.x, 0);
  EXPECT_DOUBLE_EQ(origin.y, 0);
}

TEST(PreprocessResolution, NewSizeUsesTheSinglePrecisionScaleRoundedUp) {
  struct Case {
    float dpi;
    std::uint32_t side, expected;
  };
  // 300/250 in single precision is a little above 1.2, so 5 px become 7
  // (6 with a double-precision scale); 300/72 is a little below 25/6.
  for (const Case k : {Case{250, 5, 7}, Case{72, 30, 125}, Case{110, 11, 31}, Case{150, 7, 14}}) {
    SCOPED_TRACE(k.dpi);
    const PreparedImage r = run(Canvas(k.side, k.side), kDenoise, k.dpi);
    EXPECT_EQ(r.image.width(), k.expected);
    EXPECT_EQ(r.image.height(), k.expected);
  }
}

TEST(PreprocessResolution, BilinearSamplesExtrapolateAtTheStartAndRoundHalvesUp) {
  struct Case {
    std::uint8_t left, right;
    std::array<std::uint8_t, 4> expected;  // a 2-pixel row doubled to 4
  };
  // Output column 0 samples at -0.25 against column 0 (weights 1.25, -0.25);
  // the last column samples beyond the edge with both taps on the last pixel.
  for (const Case k : {Case{100, 200, {75, 125, 175, 200}}, Case{0, 2, {0, 1, 2, 2}},
                       Case{0, 255, {0, 64, 191, 255}}, Case{255, 0, {255, 191, 64, 0}}}) {
    SCOPED_TRACE(int{k.left});
    Canvas c(2, 1);
    c.set(0, 0, {k.left, 0, 0, k.left});
    c.set(1, 0, {k.right, 0, 0, k.right});
    // Upright needs 32 pixels a side, so only the resampling acts.
    const PreparedImage r = run(c, kRotate, 150);
    ASSERT_EQ(r.image.width(), 4u);
    ASSERT_EQ(r.image.height(), 2u);
    const Canvas out(r.image);
    for (std::uint32_t y = 0; y < 2; ++y)
      for (std::uint32_t x = 0; x < 4; ++x)
        EXPECT_EQ(out.at(x, y), (Rgba{k.expected[x], 0, 0, k.expected[x]})) << x << "," << y;
  }
}

TEST(PreprocessResolution, TooLargeAt300FailsWhateverStepIsChosen) {
  struct Case {
    std::uint32_t w, h;
    float dpi;
  };
  // 2500 at 72 dpi would be 10417 wide; 4001x4000 at 150 is 8002x8000 > 64 Mpx.
  for (const Case k : {Case{2500, 2500, 72}, Case{4001, 4000, 150}, Case{5001, 10, 150}}) {
    const std::vector<std::uint8_t> white(std::size_t{k.w} * k.h * 4, 255);
    for (const PreprocessOptions& o : {kRotate, kDeskew, kDenoise, kBinarize}) {
      SCOPED_TRACE(k.w);
      auto r = preprocess_image(*Image::create(white, k.w, k.h), o, k.dpi);
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error().kind, Error::Kind::ImageTooLarge);
    }
  }
}

TEST(PreprocessResolution, AWorkingResolutionLiftsALowResolutionImageWithoutSteps) {
  const PreprocessOptions lift{.working_dpi = 300};
  struct Case {
    const char* what;
    std::uint32_t w, h;
    float dpi;
    std::uint32_t out_w, out_h;
    float out_dpi;
  };
  const Case cases[] = {
      {"a 150-dpi page doubles", 500, 700, 150, 1000, 1400, 300},
      {"a 200-dpi page", 400, 500, 200, 600, 750, 300},
      {"at the working resolution", 500, 700, 300, 500, 700, 300},
      {"less than 5% to gain", 500, 700, 290, 500, 700, 290},
      // 4.17 times would be 24 Mpx: lifted to kWorkingPixels only.
      {"bounded by the working pixels", 1000, 1400, 72, 2536, 3551, 72 * 2.536f},
      // Already an A4 page's 300-dpi pixels: a page rendered small on purpose.
      {"a large page at a reduced scale", 2480, 3508, 212, 2480, 3508, 212},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const PreparedImage r = run(Canvas(c.w, c.h), lift, c.dpi);
    EXPECT_EQ(r.image.width(), c.out_w);
    EXPECT_EQ(r.image.height(), c.out_h);
    EXPECT_NEAR(r.dpi, c.out_dpi, 0.01);
    EXPECT_LE(std::uint64_t{r.image.width()} * r.image.height(), kWorkingPixels + c.out_w + c.out_h);
    // The prepared image's pixels map back onto the given image.
    const auto corner = r.to_source.apply(c.out_w, c.out_h);
    EXPECT_NEAR(corner.x, c.w, 1.0);
    EXPECT_NEAR(corner.y, c.h, 1.0);
  }
  // Lifting never fails where the steps' own resampling would.
  const std::vector<std::uint8_t> white(std::size_t{2500} * 2500 * 4, 255);
  auto wide = preprocess_image(*Image::create(white, 2500, 2500), lift, 72);
  ASSERT_TRUE(wide.has_value());
  EXPECT_LE(std::uint64_t{wide->image.width()} * wide->image.height(), kWorkingPixels + 2 * 3000);
  // A step chosen resamples to 300 as before, whatever the working resolution.
  const PreparedImage denoised = run(Canvas(500, 700), {.denoise = true, .working_dpi = 200}, 150);
  EXPECT_EQ(denoised.image.width(), 1000u);
  EXPECT_EQ(denoised.dpi, 300.0f);
}

// ---- Upright ---------------------------------------------------------------

TEST(PreprocessUpright, BandedPageEndsWithItsSolidHalvesBelow) {
  const Canvas up = banded(240, 180);
  struct Case {
    std::string name;
    Canvas input;
    Canvas expected;
  };
  const Case cases[] = {
      {"solid halves above: half turn", up, turned_half(up)},
      {"solid halves below: unchanged", turned_half(up), turned_half(up)},
      {"solid halves left: counter-clockwise", turned_counter_clockwise(up), turned_half(up)},
      {"solid halves right: clockwise", turned_clockwise(up), turned_half(up)},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const PreparedImage r = run(k.input, kRotate);
    ASSERT_EQ(r.image.width(), k.expected.w);
    ASSERT_EQ(r.image.height(), k.expected.h);
    EXPECT_EQ(r.image.bytes(), k.expected.px);
    // Every output pixel maps back onto the input pixel it came from.
    const Canvas out(r.image);
    for (std::uint32_t y = 0; y < out.h; y += 7)
      for (std::uint32_t x = 0; x < out.w; x += 3) {
        const auto s = r.to_source.apply(x, y);
        ASSERT_GE(s.x, 0);
        ASSERT_GE(s.y, 0);
        ASSERT_EQ(out.at(x, y), k.input.at(static_cast<std::uint32_t>(s.x), static_cast<std::uint32_t>(s.y)))
            << x << "," << y;
      }
  }
}

TEST(PreprocessUpright, TurnAfterResamplingMapsToTheOriginalPixels) {
  // At 150 dpi the 120x90 page becomes 240x180 and is then turned a half
  // turn: output (x, y) is 300-dpi (239 - x, 179 - y), i.e. input half that.
  const PreparedImage r = run(banded(120, 90, 6, 4), kRotate, 150);
  ASSERT_EQ(r.image.width(), 240u);
  const auto o = r.to_source.apply(0, 0);
  EXPECT_DOUBLE_EQ(o.x, 119.5);
  EXPECT_DOUBLE_EQ(o.y, 89.5);
  const auto far = r.to_source.apply(239, 179);
  EXPECT_DOUBLE_EQ(far.x, 0);
  EXPECT_DOUBLE_EQ(far.y, 0);
}

TEST(PreprocessUpright, TurnsOnlyOnClearlyRougherRowsAndAOneSidedHalf) {
  struct Case {
    std::string name;
    Canvas input;
    bool half_turn;
  };
  const Case cases[] = {
      // Eight bands of 240 columns: the one-in-five columns of the sparse
      // halves make the column profile rough too; rows are 1.27 times as
      // rough with 20-row bands, 1.57 times with 18-row ones.
      {"rows 1.27x rougher", banded(240, 6 + 8 * 26, 20, 6), false},
      {"rows 1.57x rougher", banded(240, 6 + 8 * 24, 18, 6), true},
      // Three-row bands, full middle row: the middle bin belongs to the
      // second half read either way, so both directions look bottom-heavy.
      {"odd runs heavy in the middle", row_bands(200, 90, {fill_tenth, fill_all, fill_tenth}), false},
      // Five-row bands 60%, 60%, 100%, 10%, 10%: with the middle row in the
      // second half, read from the top the halves balance; from the bottom
      // the second half holds 200 + 240 of 480 pixels a band.
      {"middle row in the second half",
       row_bands(200, 90, {fill_three_fifths, fill_three_fifths, fill_all, fill_tenth, fill_tenth}), true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const PreparedImage r = run(k.input, kRotate);
    EXPECT_EQ(r.image.bytes(), k.half_turn ? turned_half(k.input).px : k.input.px);
  }
}

TEST(PreprocessUpright, SmallOrBlankImagesAreNotTurned) {
  struct Case {
    std::string name;
    Canvas input;
    bool turned;
  };
  // The banded page on its side, 31 and 32 pixels wide.
  const Case cases[] = {
      {"31 wide", turned_counter_clockwise(banded(1000, 31, 4, 2)), false},
      {"32 wide", turned_counter_clockwise(banded(1000, 32, 4, 2)), true},
      {"blank", Canvas(200, 300), false},
      {"uniform grey", Canvas(200, 300, {90, 90, 90, 255}), false},
      // Grey at exactly the split value between black and white is not ink:
      // what is left is one black pixel.
      {"bands at the split grey", [] {
         Canvas c = banded(240, 180);
         for (std::size_t i = 0; i < c.px.size(); i += 4)
           if (c.px[i] == 0) c.px[i] = c.px[i + 1] = c.px[i + 2] = 127;
         c.set(100, 100, kBlack);
         return c;
       }(),
       false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const PreparedImage r = run(k.input, PreprocessOptions{.auto_rotate = true, .deskew = true});
    EXPECT_EQ(r.image.bytes() != k.input.px, k.turned);
    EXPECT_EQ(r.to_source != Affine{}, k.turned);
  }
}

// ---- Deskew ----------------------------------------------------------------

TEST(PreprocessDeskew, ScoreCountsSquaredBinsAndSkipsThoseOutside) {
  // One level line of 10 pixels on row 2 of a 10x5 mask.
  std::vector<std::uint8_t> mask(50, 0);
  for (int x = 0; x < 10; ++x) mask[2 * 10 + x] = 1;
  struct Case {
    std::uint32_t margin;
    double degrees, expected;
  };
  // At 45 degrees pixel x lands in bin 7 - x + margin: each alone; with no
  // margin only x = 2..7 fall inside the 6 bins.
  for (const Case k : {Case{0, 0, 100}, Case{3, 0, 100}, Case{0, 45, 6}, Case{10, 45, 10}, Case{10, -45, 10}}) {
    SCOPED_TRACE(k.degrees);
    EXPECT_DOUBLE_EQ(deskew_score(mask, 10, 5, k.margin, k.degrees), k.expected);
  }
  // A line falling by 3 degrees to the right scores most at +3.
  std::vector<std::uint8_t> skew(200 * 40, 0);
  const double t = std::tan(3 * std::numbers::pi / 180);
  for (int x = 0; x < 200; ++x) skew[static_cast<std::size_t>(std::lround(20 + (x - 100) * t)) * 200 + x] = 1;
  EXPECT_DOUBLE_EQ(deskew_score(skew, 200, 40, 11, 3), 200.0 * 200.0);
  for (const double other : {-3.0, 0.0, 2.5, 3.5})
    EXPECT_LT(deskew_score(skew, 200, 40, 11, other), 200.0 * 200.0 / 2) << other;
}

TEST(PreprocessDeskew, SkewedLinesComeOutLevelWithWhiteCorners) {
  struct Case {
    double degrees;
    double tolerance;
  };
  for (const Case k : {Case{3, 1e-9}, Case{-3, 1e-9}, Case{2, 0.3}, Case{-4.6, 0.3}}) {
    SCOPED_TRACE(k.degrees);
    // Grey translucent paper, so white corners can only come from the rotation.
    const Canvas c = skewed_lines(800, 600, k.degrees, {220, 220, 220, 100});
    const PreparedImage r = run(c, kDeskew);
    ASSERT_EQ(r.image.width(), 800u);
    ASSERT_EQ(r.image.height(), 600u);
    EXPECT_NEAR(rotation_degrees(r.to_source), k.degrees, k.tolerance);
    const Canvas out(r.image);
    for (const auto& [x, y] : {std::pair{0u, 0u}, {799u, 0u}, {0u, 599u}, {799u, 599u}})
      EXPECT_EQ(out.at(x, y), kWhite) << x << "," << y;
    // Level lines: every ink row of a line holds far more ink than a
    // skewed one could (a 3-degree line over 720 px covers ~38 rows).
    std::vector<int> rows(600, 0);
    for (std::uint32_t y = 0; y < 600; ++y)
      for (std::uint32_t x = 0; x < 800; ++x) rows[y] += out.at(x, y) == kBlack;
    EXPECT_GT(*std::max_element(rows.begin(), rows.end()), 400);
    // The centre pixel maps back to itself; others map into the input.
    const auto centre = r.to_source.apply(400, 300);
    EXPECT_NEAR(centre.x, 400, 1e-9);
    EXPECT_NEAR(centre.y, 300, 1e-9);
  }
}

TEST(PreprocessDeskew, OutputPixelsAreTheInputPixelsTheTransformNames) {
  const Canvas c = skewed_lines(500, 400, 2.5);
  const PreparedImage r = run(c, kDeskew);
  ASSERT_NE(r.to_source, Affine{});
  const Canvas out(r.image);
  int checked = 0;
  for (std::uint32_t y = 0; y < out.h; y += 5)
    for (std::uint32_t x = 0; x < out.w; x += 5) {
      const auto s = r.to_source.apply(x, y);
      const long sx = std::lround(s.x), sy = std::lround(s.y);
      if (sx < 0 || sy < 0 || sx >= 500 || sy >= 400) {
        EXPECT_EQ(out.at(x, y), kWhite);
        continue;
      }
      ASSERT_EQ(out.at(x, y), c.at(static_cast<std::uint32_t>(sx), static_cast<std::uint32_t>(sy))) << x << "," << y;
      ++checked;
    }
  EXPECT_GT(checked, 7000);
}

// Two level lines 300 px long above two lines falling by 3 degrees of
// `skewed_length` px: +3 degrees beats 0 by about the square of the length
// ratio.
Canvas level_and_skewed(std::uint32_t skewed_length) {
  Canvas c(500, 300);
  const double t = std::tan(3 * std::numbers::pi / 180.0);
  for (const std::uint32_t base : {40u, 90u})
    for (std::uint32_t x = 100; x < 400; ++x) c.set(x, base, kBlack), c.set(x, base + 1, kBlack);
  for (const std::uint32_t base : {170u, 240u})
    for (std::uint32_t x = 250 - skewed_length / 2; x < 250 + skewed_length / 2; ++x) {
      const auto y = static_cast<std::uint32_t>(std::lround(base + (x - 250.0) * t));
      c.set(x, y, kBlack), c.set(x, y + 1, kBlack);
    }
  return c;
}

std::vector<std::uint8_t> ink_of(const Canvas& c) {
  std::vector<std::uint8_t> mask(std::size_t{c.w} * c.h);
  for (std::size_t i = 0; i < mask.size(); ++i) mask[i] = c.px[i * 4] == 0;
  return mask;
}

TEST(PreprocessDeskew, TurnsOnlyWhenTheBestAngleBeatsLevelByTwoPercent) {
  struct Case {
    std::uint32_t skewed_length;
    bool beats_level;  // +3 degrees scores strictly above 0
    bool turned;       // ... and by at least 2%
  };
  for (const Case k : {Case{300, false, false}, Case{302, true, false}, Case{316, true, true}}) {
    SCOPED_TRACE(k.skewed_length);
    const Canvas c = level_and_skewed(k.skewed_length);
    // The fixture is what it claims: +3 is the best angle apart from 0.
    const auto mask = ink_of(c);
    const auto margin = static_cast<std::uint32_t>(std::ceil(0.08748866352592401 * 250)) + 2;
    const double level = deskew_score(mask, 500, 300, margin, 0), at3 = deskew_score(mask, 500, 300, margin, 3);
    for (int i = -20; i <= 20; ++i) {
      if (i != 0 && i != 12) {
        ASSERT_LT(deskew_score(mask, 500, 300, margin, i * 0.25), at3) << i;
      }
    }
    ASSERT_EQ(at3 > level, k.beats_level);
    ASSERT_EQ(at3 >= 1.02 * level, k.turned);

    const PreparedImage r = run(c, kDeskew);
    if (k.turned) {
      EXPECT_NEAR(rotation_degrees(r.to_source), 3, 1e-9);
    } else {
      EXPECT_EQ(r.image.bytes(), c.px);
      EXPECT_EQ(r.to_source, Affine{});
    }
  }
}

TEST(PreprocessDeskew, EqualBestScoresKeepTheFirstAngle) {
  // A line falling by 3 degrees and its mirror image about the centre
  // column, rising by 3: -3 and +3 score exactly alike; -3 comes first.
  Canvas c(400, 300);
  const double t = std::tan(3 * std::numbers::pi / 180.0);
  for (std::uint32_t x = 60; x <= 340; ++x) {
    const auto fall = static_cast<std::uint32_t>(std::lround(100 + (x - 200.0) * t));
    const auto rise = static_cast<std::uint32_t>(std::lround(200 - (x - 200.0) * t));
    for (std::uint32_t d = 0; d < 2; ++d) c.set(x, fall + d, kBlack), c.set(x, rise + d, kBlack);
  }
  const auto mask = ink_of(c);
  ASSERT_EQ(deskew_score(mask, 400, 300, 20, -3), deskew_score(mask, 400, 300, 20, 3));
  EXPECT_NEAR(rotation_degrees(run(c, kDeskew).to_source), -3, 1e-9);
}

TEST(PreprocessDeskew, LevelBlankOrNarrowImagesAreNotRotated) {
  struct Case {
    std::string name;
    Canvas input;
  };
  const Case cases[] = {
      {"level lines", skewed_lines(400, 300, 0)},
      {"blank", Canvas(400, 300)},
      {"63 wide", skewed_lines(63, 1000, 3)},
      // Grey at exactly the split value between black and white is not ink.
      {"skewed lines at the split grey", [] {
         Canvas c = skewed_lines(400, 300, 3, kWhite);
         for (std::size_t i = 0; i < c.px.size(); i += 4)
           if (c.px[i] == 0) c.px[i] = c.px[i + 1] = c.px[i + 2] = 127;
         for (std::uint32_t x = 100; x < 300; ++x) c.set(x, 20, kBlack);
         return c;
       }()},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const PreparedImage r = run(k.input, kDeskew);
    EXPECT_EQ(r.image.bytes(), k.input.px);
    EXPECT_EQ(r.to_source, Affine{});
  }
  // One pixel wider and the same lines are straightened.
  EXPECT_NEAR(rotation_degrees(run(skewed_lines(64, 1000, 3), kDeskew).to_source), 3, 0.3);
}

// ---- Denoise ---------------------------------------------------------------

TEST(PreprocessDenoise, ChannelMediansWithEdgesRepeatedAndAlphaKept) {
  Canvas c(23, 17);
  std::mt19937 rng(3);
  for (auto& b : c.px) b = static_cast<std::uint8_t>(rng());
  const PreparedImage r = run(c, kDenoise);
  const Canvas out(r.image);
  for (std::uint32_t y = 0; y < c.h; ++y)
    for (std::uint32_t x = 0; x < c.w; ++x) {
      Rgba want{};
      for (int ch = 0; ch < 3; ++ch) {
        std::vector<std::uint8_t> v;
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx) {
            const auto sx = static_cast<std::uint32_t>(std::clamp<int>(static_cast<int>(x) + dx, 0, 22));
            const auto sy = static_cast<std::uint32_t>(std::clamp<int>(static_cast<int>(y) + dy, 0, 16));
            v.push_back(c.at(sx, sy)[ch]);
          }
        std::nth_element(v.begin(), v.begin() + 4, v.end());
        want[ch] = v[4];
      }
      want[3] = c.at(x, y)[3];
      ASSERT_EQ(out.at(x, y), want) << x << "," << y;
    }
  EXPECT_EQ(r.to_source, Affine{});
}

TEST(PreprocessDenoise, IsolatedSpeckleDisappearsAndStrokesStay) {
  Canvas c(20, 20);
  c.set(5, 5, kBlack);                                      // speckle
  for (std::uint32_t x = 2; x < 18; ++x) c.set(x, 12, kBlack), c.set(x, 13, kBlack), c.set(x, 14, kBlack);
  const Canvas out(run(c, kDenoise).image);
  EXPECT_EQ(out.at(5, 5), kWhite);
  EXPECT_EQ(out.at(10, 13), kBlack);
  EXPECT_EQ(out.at(10, 12), kBlack);
}

// ---- Binarize --------------------------------------------------------------

TEST(PreprocessBinarize, UniformImages) {
  struct Case {
    Rgba fill;
    std::uint8_t expected;
  };
  for (const Case k : {Case{{128, 128, 128, 77}, 255}, Case{{0, 0, 0, 77}, 0}, Case{{255, 255, 255, 0}, 255},
                       Case{{1, 1, 1, 200}, 255}}) {
    SCOPED_TRACE(int{k.fill[0]});
    const Canvas out(run(Canvas(37, 29, k.fill), kBinarize).image);
    const Rgba want{k.expected, k.expected, k.expected, k.fill[3]};
    for (std::uint32_t y = 0; y < out.h; ++y)
      for (std::uint32_t x = 0; x < out.w; ++x) ASSERT_EQ(out.at(x, y), want) << x << "," << y;
  }
}

TEST(PreprocessBinarize, OneInkPixelStaysOnePixel) {
  struct Case {
    std::uint32_t x, y;
  };
  for (const Case k : {Case{10, 10}, Case{0, 0}, Case{29, 29}, Case{29, 3}}) {
    SCOPED_TRACE(k.x * 100 + k.y);
    Canvas c(30, 30);
    c.set(k.x, k.y, kBlack);
    const Canvas out(run(c, kBinarize).image);
    for (std::uint32_t y = 0; y < 30; ++y)
      for (std::uint32_t x = 0; x < 30; ++x)
        ASSERT_EQ(out.at(x, y), x == k.x && y == k.y ? kBlack : kWhite) << x << "," << y;
  }
}

// The threshold of one pixel computed directly over its window.
bool sauvola_ink(const std::vector<int>& grey, int w, int h, int x, int y, int half) {
  std::uint64_t s = 0, q = 0, n = 0;
  for (int yy = std::max(0, y - half); yy <= std::min(h - 1, y + half - 1); ++yy)
    for (int xx = std::max(0, x - half); xx <= std::min(w - 1, x + half - 1); ++xx) {
      const auto g = static_cast<std::uint64_t>(grey[static_cast<std::size_t>(yy * w + xx)]);
      s += g;
      q += g * g;
      ++n;
    }
  const double m = static_cast<double>(s) / static_cast<double>(n);
  const double v = static_cast<double>(q) / static_cast<double>(n) - m * m;
  const double t = m * (1 + 0.34 * (std::sqrt(std::max(v, 0.0)) / 128 - 1));
  return grey[static_cast<std::size_t>(y * w + x)] <= t;
}

TEST(PreprocessBinarize, MatchesTheWindowThresholdOnAShadedPage) {
  // Shaded paper with soft strokes and noise: every window differs.
  constexpr int w = 61, h = 43;
  Canvas c(w, h);
  std::mt19937 rng(11);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      int v = 120 + x + y - static_cast<int>(rng() % 40);
      if ((x / 5 + y / 7) % 3 == 0) v -= 90;
      const auto b = static_cast<std::uint8_t>(std::clamp(v, 0, 255));
      c.set(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), {b, b, static_cast<std::uint8_t>(b / 2), 9});
    }
  std::vector<int> grey(static_cast<std::size_t>(w * h));
  for (int i = 0; i < w * h; ++i) {
    const auto* p = &c.px[static_cast<std::size_t>(i) * 4];
    grey[static_cast<std::size_t>(i)] = (299 * p[0] + 587 * p[1] + 114 * p[2]) / 1000;
  }
  // The window is 40 pixels a side at 300 dpi and 80 at 600.
  for (const auto& [dpi, half] : {std::pair{300.0f, 20}, std::pair{600.0f, 40}}) {
    SCOPED_TRACE(dpi);
    const Canvas out(run(c, kBinarize, dpi).image);
    int ink = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const bool want = sauvola_ink(grey, w, h, x, y, half);
        ink += want;
        const std::uint8_t v = want ? 0 : 255;
        ASSERT_EQ(out.at(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y)), (Rgba{v, v, v, 9}))
            << x << "," << y;
      }
    EXPECT_GT(ink, 200);
    EXPECT_LT(ink, w * h - 200);
  }
}

// ---- All steps -------------------------------------------------------------

TEST(PreprocessAll, SidewaysBandedPageComesOutUprightAndBlackOnWhite) {
  // Solid band halves on the right: turned clockwise, already level. The
  // median removes the one-pixel columns of the sparse halves away from the
  // solid rows; the binarizer keeps the solid halves as they are.
  const Canvas up = banded(240, 180);
  const PreparedImage r = run(turned_clockwise(up), kAll, 300);
  ASSERT_EQ(r.image.width(), 240u);
  ASSERT_EQ(r.image.height(), 180u);
  EXPECT_EQ(r.to_source, (Affine{0, -1, 1, 0, 0, 239}));
  const Canvas out(r.image);
  const Canvas upright = turned_half(up);
  std::vector<int> solid_rows;
  for (std::uint32_t y = 0; y < 180; ++y)
    if (upright.at(1, y) == kBlack && upright.at(2, y) == kBlack) solid_rows.push_back(static_cast<int>(y));
  for (std::uint32_t y = 0; y < 180; ++y) {
    int distance = 1000;
    for (const int s : solid_rows) distance = std::min(distance, std::abs(s - static_cast<int>(y)));
    if (distance == 1 || distance == 2) continue;  // sparse columns beside a solid row survive the median
    for (std::uint32_t x = 2; x < 238; ++x)
      ASSERT_EQ(out.at(x, y), distance == 0 ? kBlack : kWhite) << x << "," << y;
  }
}

// The page as it stood before the clean-up goes along with a cleaned one,
// resampled, turned and straightened as it was, so that lines found on the
// one can be read from the other; without a clean-up step there is none.
TEST(PreprocessAll, TheGreyPageBeforeTheCleanUpComesAlongWithTheSameGeometry) {
  Canvas grey = skewed_lines(300, 240, 3, Rgba{230, 230, 230, 255});
  for (std::uint32_t y = 0; y < grey.h; y += 7) grey.set((y * 13) % grey.w, y, kBlack);  // speckle
  const Canvas sideways = turned_clockwise(grey);
  struct Case {
    const char* name;
    bool denoise, binarize;
  };
  for (const Case& c : {Case{"denoise", true, false}, Case{"binarize", false, true}, Case{"both", true, true}}) {
    SCOPED_TRACE(c.name);
    PreprocessOptions options{.auto_rotate = true, .deskew = true, .denoise = c.denoise, .binarize = c.binarize};
    options.turn_judge = [](const Image&) { return std::optional<int>(3); };
    // What the plain image must be: the same steps without the clean-up.
    PreprocessOptions plain = options;
    plain.denoise = plain.binarize = false;
    const PreparedImage want = run(sideways, plain, 150);
    const PreparedImage r = run(sideways, options, 150);
    ASSERT_TRUE(r.plain);
    EXPECT_EQ(r.to_source, want.to_source);
    EXPECT_EQ(r.plain->width(), r.image.width());
    EXPECT_EQ(r.plain->height(), r.image.height());
    EXPECT_EQ(r.plain->bytes(), want.image.bytes());
    EXPECT_NE(r.image.bytes(), want.image.bytes());
  }
  for (const PreprocessOptions& options : {PreprocessOptions{}, kRotate, kDeskew})
    EXPECT_FALSE(run(sideways, options, 150).plain);
}

}  // namespace
}  // namespace vexa::ocr
