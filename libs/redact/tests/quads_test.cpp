// The plane geometry of quadrilateral marks.
#include "redact/quads.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace vexa::redact {
namespace {

// A w x h rectangle at (x, y) turned by `degrees` about that corner, in the
// order marks write: top-left, top-right, bottom-left, bottom-right.
Quad turned(double x, double y, double w, double h, double degrees) {
  const double a = degrees * std::numbers::pi / 180, c = std::cos(a), s = std::sin(a);
  const auto at = [&](double u, double v) { return PlanePoint{x + u * c - v * s, y + u * s + v * c}; };
  const PlanePoint tl = at(0, h), tr = at(w, h), bl = at(0, 0), br = at(w, 0);
  return {tl.x, tl.y, tr.x, tr.y, bl.x, bl.y, br.x, br.y};
}

TEST(RedactQuads, UprightQuadrilateralsAreTheirBoxes) {
  struct Case {
    Quad quad;
    bool upright;
  };
  const std::vector<Case> cases = {
      {rect_quad({10, 20, 90, 40}), true},
      // Stored counter-clockwise from the bottom-left: the same rectangle.
      {{10, 20, 90, 20, 90, 40, 10, 40}, true},
      {turned(10, 20, 80, 20, 0.0001), true},
      {turned(10, 20, 80, 20, 45), false},
      {turned(10, 20, 80, 20, 90), true},
      // Three corners of the box and one inside it.
      {{10, 40, 90, 40, 10, 20, 50, 30}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_upright(c.quad), c.upright) << c.quad[0] << " " << c.quad[1];
  const Rect box = quad_bounds(turned(0, 0, 10, 10, 45));
  const Rect expected{-std::sqrt(50.0), 0, std::sqrt(50.0), std::sqrt(200.0)};
  for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(box[i], expected[i], 1e-9);
}

TEST(RedactQuads, OverlapOfConvexOutlines) {
  const Outline square = outline_of(rect_quad({0, 0, 10, 10}));
  EXPECT_DOUBLE_EQ(area(square), 100);
  // The same square turned by 45 degrees about its centre overlaps it in an
  // octagon: the square less four corner triangles.
  const double r = std::sqrt(50.0);
  const Outline diamond = outline_of({5, 5 + r, 5 + r, 5, 5 - r, 5, 5, 5 - r});
  const double corner = (10 - 2 * (r - 5)) / 2;
  EXPECT_NEAR(area(intersect(square, diamond)), 100 - 4 * (corner * corner / 2), 1e-9);
  EXPECT_EQ(intersect(square, diamond).count, 8u);
  // Apart, touching along an edge, and one inside the other.
  EXPECT_EQ(intersect(square, outline_of(rect_quad({20, 0, 30, 10}))).count, 0u);
  EXPECT_NEAR(area(intersect(square, outline_of(rect_quad({10, 0, 20, 10})))), 0, 1e-9);
  EXPECT_NEAR(area(intersect(square, outline_of(rect_quad({2, 2, 4, 4})))), 4, 1e-9);
  // Corners in any order give the same outline; four points on a line none.
  EXPECT_DOUBLE_EQ(area(outline_of({0, 0, 10, 10, 10, 0, 0, 10})), 100);
  EXPECT_LT(outline_of({0, 0, 1, 1, 2, 2, 3, 3}).count, 3u);
  const auto [low, high] = extent(diamond, {1, 0});
  EXPECT_NEAR(low, 5 - r, 1e-9);
  EXPECT_NEAR(high, 5 + r, 1e-9);
  EXPECT_TRUE(contains(diamond, {5, 5}, 0));
  EXPECT_FALSE(contains(diamond, {0.5, 0.5}, 0));
  EXPECT_TRUE(contains(square, {10.005, 5}, 0.01));
}

TEST(RedactQuads, SlantedFramesFollowTheText) {
  // 80 x 20 at 30 degrees: the frame maps the upright rectangle onto it.
  const Quad quad = turned(100, 200, 80, 20, 30);
  for (const Quad& stored : {quad, Quad{quad[4], quad[5], quad[6], quad[7], quad[2], quad[3], quad[0], quad[1]}}) {
    const auto frame = slanted_frame(stored);
    ASSERT_TRUE(frame.has_value());
    EXPECT_NEAR(frame->width, 80, 1e-9);
    EXPECT_NEAR(frame->height, 20, 1e-9);
    const Matrix& m = frame->matrix;
    EXPECT_NEAR(m[0], std::cos(std::numbers::pi / 6), 1e-9);
    EXPECT_NEAR(m[1], 0.5, 1e-9);
    EXPECT_NEAR(m[4], 100, 1e-9);
    EXPECT_NEAR(m[5], 200, 1e-9);
  }
  // Upright, not a parallelogram, and mirrored (it would draw the text
  // backwards): no frame.
  EXPECT_FALSE(slanted_frame(rect_quad({0, 0, 10, 10})));
  EXPECT_FALSE(slanted_frame({0, 10, 10, 12, 0, 0, 13, 3}));
  EXPECT_FALSE(slanted_frame({quad[2], quad[3], quad[0], quad[1], quad[6], quad[7], quad[4], quad[5]}));
}

}  // namespace
}  // namespace vexa::redact
