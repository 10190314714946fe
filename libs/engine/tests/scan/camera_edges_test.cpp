/*
 * Checks the search for a sheet's four corners in an RGBA raster, and the blur of a small grid of
 * cell values. The pictures are drawn by photo() from known corners, so the found ones can be
 * compared with them. find_edges() gives (x, y) pixel pairs from the top left round to the bottom
 * left, or nothing when there is no full outline or the raster doesn't fit.
 */
#include "engine/scan/camera_edges.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace vexa::engine::camera_edges {
namespace {

// An opaque RGBA raster of `background` with the convex quadrilateral
// `quad` (x, y pairs in order) filled with `sheet`.
std::vector<std::uint8_t> photo(std::uint32_t width, std::uint32_t height, const std::array<double, 8>& quad,
                                std::uint8_t background, std::uint8_t sheet) {
  // Filling with 255 also sets every alpha byte; the loop below writes only red, green and blue.
  std::vector<std::uint8_t> out(std::size_t{width} * height * 4, 255);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      const double px = x + 0.5, py = y + 0.5;
      bool inside = true;
      // A pixel is inside when its centre lies on the same side of all four edges. With y pointing
      // down and corners going top left, top right, bottom right, bottom left, that side has a
      // cross product of zero or more: for the top edge (150, 100) to (850, 100) it is 700 * (py -
      // 100). Corners in the opposite order would leave the sheet unfilled.
      for (int k = 0; k < 4; ++k) {
        const int n = (k + 1) % 4;
        const double cross =
            (quad[2 * n] - quad[2 * k]) * (py - quad[2 * k + 1]) - (quad[2 * n + 1] - quad[2 * k + 1]) * (px - quad[2 * k]);
        inside = inside && cross >= 0;
      }
      std::uint8_t* p = out.data() + (std::size_t{y} * width + x) * 4;
      p[0] = p[1] = p[2] = inside ? sheet : background;
    }
  }
  return out;
}

TEST(FindEdges, FindsTheCornersOfALightSheetOnADarkTable) {
  struct Case {
    const char* what;
    std::uint32_t width, height;
    std::array<double, 8> quad;  // top-left, top-right, bottom-right, bottom-left
  };
  const Case cases[] = {
      {"upright", 1000, 700, {150, 100, 850, 100, 850, 600, 150, 600}},
      {"in perspective", 900, 1200, {160, 130, 760, 180, 820, 1080, 90, 1010}},
      {"small raster", 300, 240, {40, 30, 260, 40, 250, 200, 50, 210}},
  };
  for (const Case& c : cases) {
    const auto raster = photo(c.width, c.height, c.quad, 60, 235);
    const auto found = find_edges(raster, c.width, c.height);
    ASSERT_TRUE(found) << c.what;
    // One percent of the diagonal: about 12 pixels for 1000 x 700, under 4 for 300 x 240.
    const double tolerance = 0.01 * std::hypot(c.width, c.height);
    for (std::size_t k = 0; k < 4; ++k) {
      EXPECT_NEAR((*found)[k].first, c.quad[2 * k], tolerance) << c.what << " corner " << k;
      EXPECT_NEAR((*found)[k].second, c.quad[2 * k + 1], tolerance) << c.what << " corner " << k;
    }
  }
}

TEST(FindEdges, GivesNothingWithoutASheet) {
  const std::vector<std::uint8_t> flat(200 * 150 * 4, 128);
  EXPECT_FALSE(find_edges(flat, 200, 150));
  const std::vector<std::uint8_t> narrow(15 * 1000 * 4, 128);
  EXPECT_FALSE(find_edges(narrow, 15, 1000));
  // 100 x 100 pixels need 40,000 bytes, so this buffer is one short.
  const std::vector<std::uint8_t> short_one(39'999, 128);
  EXPECT_FALSE(find_edges(short_one, 100, 100));
  // A light band across the whole width: two horizontal borders, no
  // vertical ones.
  const auto band = photo(400, 300, {-10, 100, 410, 100, 410, 200, -10, 200}, 60, 235);
  // The band runs from x = -10 to 410, past both sides of the 400 pixel picture, so its left and
  // right sides are never visible.
  EXPECT_FALSE(find_edges(band, 400, 300));
}

TEST(BlurGrid, SmoothsWithTheBinomialKernelRepeatingTheBorder) {
  CellGrid grid{3, 3, {0, 0, 0, 0, 16, 0, 0, 0, 0}};
  const CellGrid out = blur_grid(grid);
  // The weights are 1, 2, 1 in each direction, over 16 in all. The single 16 therefore gives 2 * 2
  // = 4 at its own cell, 2 beside it and 1 at the corner.
  EXPECT_FLOAT_EQ(out.values[4], 4);
  EXPECT_FLOAT_EQ(out.values[1], 2);
  EXPECT_FLOAT_EQ(out.values[0], 1);
  CellGrid flat{4, 2, std::vector<float>(8, 9)};
  // A flat grid must stay exactly flat; counting cells outside it as zero would darken the rim.
  EXPECT_EQ(blur_grid(flat).values, flat.values);
}

}  // namespace
}  // namespace vexa::engine::camera_edges
