/*
 * Checks the geometry behind straightening a photographed sheet, from bare corners up to pixels.
 * order_corners() brings four points into one fixed order or refuses them, and from_quad() finds
 * the projective map that takes one quadrilateral onto another. The second half checks what is
 * built for the page picture: check_corners() turns an RGBA raster and four corners into an
 * upright RGB picture or an error text, and enhance_scale() picks the render scale.
 */
#include "engine/scan/perspective.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "engine/scan/camera.hpp"

namespace vexa::geom::perspective {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(OrderCorners, EveryInputOrderGivesTopLeftTopRightBottomRightBottomLeft) {
  // A slightly skewed sheet: corners as a camera sees them.
  const std::array<std::array<double, 2>, 4> points{{{12, 10}, {190, 18}, {200, 280}, {5, 270}}};
  // Has to start sorted: next_permutation() then goes through all 24 orders and returns false once
  // it wraps back to this one.
  std::array<int, 4> order{0, 1, 2, 3};
  do {
    Quad quad{};
    for (std::size_t k = 0; k < 4; ++k) {
      quad[2 * k] = points[order[k]][0];
      quad[2 * k + 1] = points[order[k]][1];
    }
    const auto ordered = order_corners(quad);
    ASSERT_TRUE(ordered);
    // Compared exactly, because the corners are only put in order and their coordinates must come
    // through unchanged.
    EXPECT_EQ(*ordered, (Quad{12, 10, 190, 18, 200, 280, 5, 270}));
  } while (std::next_permutation(order.begin(), order.end()));
}

TEST(OrderCorners, RefusesShapesThatAreNoConvexQuadrilateral) {
  struct Case {
    const char* what;
    Quad quad;
  };
  // The sliver is a proper rectangle, 1000 wide but only 1e-7 high, so a nearly empty area is
  // refused as well as an empty one. In the second case (50, 20) lies within the triangle of the
  // other three, which leaves no convex outline.
  const Case cases[] = {
      {"three in a line", {0, 0, 50, 0, 100, 0, 50, 80}},
      {"one inside the others' triangle", {0, 0, 100, 0, 50, 20, 50, 100}},
      {"two the same", {0, 0, 100, 0, 100, 0, 0, 100}},
      {"all in a line", {0, 0, 1, 1, 2, 2, 3, 3}},
      {"not a number", {0, 0, 100, 0, 100, kNaN, 0, 100}},
      {"infinite", {0, 0, kInf, 0, 100, 100, 0, 100}},
      {"a sliver", {0, 0, 1000, 0, 1000, 1e-7, 0, 1e-7}},
  };
  for (const Case& c : cases) EXPECT_FALSE(order_corners(c.quad)) << c.what;
}

TEST(FromQuad, MapsEachCornerOntoItsPartner) {
  const Quad square{0, 0, 1, 0, 1, 1, 0, 1};
  const auto identity = from_quad(square, square);
  ASSERT_TRUE(identity);
  // The nine numbers are a 3 x 3 matrix, row by row. A projective map stays the same when all nine
  // are scaled together, so comparing with 1 in the last place also fixes that scale.
  const std::array<double, 9> expected{1, 0, 0, 0, 1, 0, 0, 0, 1};
  for (std::size_t k = 0; k < 9; ++k) EXPECT_NEAR(identity->h[k], expected[k], 1e-12) << k;

  const Quad to{12, 10, 190, 18, 200, 280, 5, 270};
  const auto warp = from_quad({0, 0, 300, 0, 300, 400, 0, 400}, to);
  ASSERT_TRUE(warp);
  const auto& h = warp->h;
  const Quad from{0, 0, 300, 0, 300, 400, 0, 400};
  for (std::size_t k = 0; k < 4; ++k) {
    const double x = from[2 * k], y = from[2 * k + 1];
    // The third row gives the divisor that makes the map projective; without dividing by w the
    // points would miss. For the corner (0, 0) only h[2] / h[8] and h[5] / h[8] remain, which must
    // be 12 and 10.
    const double w = h[6] * x + h[7] * y + h[8];
    EXPECT_NEAR((h[0] * x + h[1] * y + h[2]) / w, to[2 * k], 1e-9);
    EXPECT_NEAR((h[3] * x + h[4] * y + h[5]) / w, to[2 * k + 1], 1e-9);
  }

  // A source on one line has no map to a square, and a NaN in the target is refused too.
  EXPECT_FALSE(from_quad({0, 0, 1, 1, 2, 2, 3, 3}, square));
  EXPECT_FALSE(from_quad(square, {0, 0, 1, kNaN, 1, 1, 0, 1}));
}

}  // namespace
}  // namespace vexa::geom::perspective

namespace vexa::engine::camera {
namespace {

// A raster whose pixel (x, y) has red x, green y, blue 7 and full opacity.
std::vector<std::uint8_t> coded_raster(std::uint32_t width, std::uint32_t height) {
  // The colour of a pixel tells where it came from, which holds while both sides are at most 256,
  // as larger coordinates would wrap in a byte.
  std::vector<std::uint8_t> out;
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x)
      out.insert(out.end(), {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), 7, 255});
  return out;
}

TEST(CheckCorners, AnUprightRectangleIsCopiedOutOfTheRaster) {
  const auto raster = coded_raster(20, 16);
  // Given in a scrambled order.
  const auto straight = check_corners(raster, 20, 16, {10, 9, 2, 3, 2, 9, 10, 3});
  ASSERT_TRUE(straight) << straight.error();
  // The corners span x from 2 to 10 and y from 3 to 9, hence 8 x 6 pixels at one output pixel for
  // each raster pixel.
  ASSERT_EQ(straight->width, 8U);
  ASSERT_EQ(straight->height, 6U);
  for (std::uint32_t r = 0; r < 6; ++r) {
    for (std::uint32_t j = 0; j < 8; ++j) {
      const std::uint8_t* p = straight->rgb.data() + (std::size_t{r} * 8 + j) * 3;
      // The centre of output pixel (j, r) falls on the centre of raster pixel (2 + j, 3 + r), so
      // the values must be exact, with no blend of neighbours.
      EXPECT_EQ(p[0], 2 + j);
      EXPECT_EQ(p[1], 3 + r);
      EXPECT_EQ(p[2], 7);
    }
  }
}

TEST(CheckCorners, SheetBeyondTheRasterAndTransparentPixelsComeOutWhite) {
  // A 4 x 4 raster: opaque black left half, transparent right half.
  std::vector<std::uint8_t> raster;
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) raster.insert(raster.end(), {0, 0, 0, static_cast<std::uint8_t>(x < 2 ? 255 : 0)});
  // Corners reaching 4 pixels to the left of the raster.
  const auto straight = check_corners(raster, 4, 4, {-4, 0, 4, 0, 4, 4, -4, 4});
  ASSERT_TRUE(straight);
  ASSERT_EQ(straight->width, 8U);
  // Reads red from row 1. Column j has its centre at x = -4 + j + 0.5, so j = 4 is the raster's
  // first column and j = 7 its last.
  const auto at = [&](std::uint32_t j) { return straight->rgb[(std::size_t{1} * 8 + j) * 3]; };
  EXPECT_EQ(at(0), 255);  // centre at x = -3.5: beyond the raster
  EXPECT_EQ(at(2), 255);  // x = -1.5: still beyond (u = -2)
  EXPECT_EQ(at(4), 0);    // opaque black
  // Transparent pixels are stored as black, so white here shows that alpha was applied and not
  // just dropped.
  EXPECT_EQ(at(7), 255);  // transparent over white
}

TEST(CheckCorners, RefusalsComeInTheOrderOfTheChecks) {
  const auto raster = coded_raster(10, 10);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    std::uint32_t width;
    std::size_t length;
    geom::perspective::Quad corners;
    const char* message;
  };
  // 10 x 10 RGBA pixels need 400 bytes, so 399 are refused. With width 0 the empty buffer does
  // match its size, yet there is no picture to read. The third case has three corners on the line
  // y = 0.
  const Case cases[] = {
      {0, 0, {0, 0, 5, 0, 5, 5, 0, 5}, "the page could not be read as a picture"},
      {10, 399, {0, 0, 5, 0, 5, 5, 0, 5}, "the page could not be read as a picture"},
      {10, 400, {0, 0, 5, 0, 10, 0, 0, 5}, "the four corners must enclose an area (a convex quadrilateral)"},
      {10, 400, {0, 0, 5, nan, 5, 5, 0, 5}, "the four corners must enclose an area (a convex quadrilateral)"},
  };
  for (const Case& c : cases) {
    const auto got = check_corners(std::span(raster).first(c.length), c.width, 10, c.corners);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), c.message);
  }
}

TEST(EnhanceScale, RendersAtThePicturesOwnResolutionWithinLimits) {
  struct Case {
    const char* what;
    float density, width, height, scale;
  };
  // Density and scale are in pixels a point. The scale follows the picture between 1 (72 dpi) and
  // 600 / 72, so 1200 dpi is halved and 40 dpi is raised. The A3 page is also held to 40 million
  // pixels: 842 x 1191 points allow about 6.32, less than 8.33. The smaller page at 600 dpi comes
  // to about 35 million and isn't cut.
  const Case cases[] = {
      {"100 dpi photo", 100.0f / 72, 595, 842, 100.0f / 72},
      {"1200 dpi photo", 1200.0f / 72, 595, 842, 600.0f / 72},
      {"40 dpi photo", 40.0f / 72, 595, 842, 1.0f},
      {"A3 at 600 dpi", 600.0f / 72, 842, 1191,
       static_cast<float>(std::sqrt(40'000'000.0 / (842.0 * 1191.0)))},
  };
  for (const Case& c : cases) EXPECT_FLOAT_EQ(enhance_scale(c.density, c.width, c.height), c.scale) << c.what;
}

}  // namespace
}  // namespace vexa::engine::camera
