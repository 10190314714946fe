#include "automation/coordinates.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace vexa::automation::coords {
namespace {

// A page whose displayed size is the box's size times `user_unit`, the two
// exchanged for a quarter turn.
render::PageInfo page(float x0, float y0, float x1, float y1, std::uint16_t rotation, float user_unit = 1) {
  render::PageInfo info;
  info.x0 = x0;
  info.y0 = y0;
  info.x1 = x1;
  info.y1 = y1;
  info.rotation = rotation;
  const float w = (x1 - x0) * user_unit;
  const float h = (y1 - y0) * user_unit;
  const bool quarter = rotation == 90 || rotation == 270;
  info.width = quarter ? h : w;
  info.height = quarter ? w : h;
  return info;
}

constexpr float kTolerance = 1e-3f;

template <class Got, class Want>
void expect_near(const Got& got, const Want& want) {
  for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(got[i], want[i], kTolerance) << "value " << i;
}

TEST(Coordinates, PointsOnALetterPage) {
  struct Case {
    std::uint16_t rotation;
    float x, y;    // tool point
    float ux, uy;  // user-space point
  };
  const std::vector<Case> cases = {
      {0, 0, 0, 0, 792},
      {0, 612, 792, 612, 0},
      {0, 306, 396, 306, 396},
      {90, 0, 0, 0, 0},
      {90, 792, 0, 0, 792},
      {90, 0, 612, 612, 0},
      {180, 0, 0, 612, 0},
      {270, 0, 0, 612, 792},
      // Any rotation but a multiple of a quarter turn counts as none.
      {45, 0, 0, 0, 792},
      {45, 612, 792, 612, 0},
      // Points off the page are not clamped.
      {0, -10, 800, -10, -8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "rotation " << c.rotation << " point " << c.x << "," << c.y);
    const auto info = page(0, 0, 612, 792, c.rotation == 45 ? 0 : c.rotation);
    auto with_rotation = info;
    with_rotation.rotation = c.rotation;
    const PointF32 user = point_to_user(with_rotation, c.x, c.y);
    EXPECT_NEAR(user[0], c.ux, kTolerance);
    EXPECT_NEAR(user[1], c.uy, kTolerance);
    const PointF64 wide = point_to_user_f64(with_rotation, c.x, c.y);
    EXPECT_NEAR(wide[0], c.ux, kTolerance);
    EXPECT_NEAR(wide[1], c.uy, kTolerance);
  }
  // The displayed origin is the box's top-left corner, not user (0, 0).
  const PointF32 inset = point_to_user(page(36, 36, 576, 756, 0), 0, 0);
  EXPECT_FLOAT_EQ(inset[0], 36);
  EXPECT_FLOAT_EQ(inset[1], 756);
}

// Box 50 20 350 420 shown at user unit 2 (600 x 800, or 800 x 600 turned).
// The user rectangle 110 60 290 320 has these displayed bounds; both
// directions are checked, corners given in every order.
TEST(Coordinates, RoundTripsForEveryRotationWithOffsetBoxAndUserUnit) {
  struct Case {
    std::uint16_t rotation;
    RectF32 display;
  };
  const std::vector<Case> cases = {
      {0, {120, 200, 480, 720}},
      {90, {80, 120, 600, 480}},
      {180, {120, 80, 480, 600}},
      {270, {200, 120, 720, 480}},
  };
  const RectF32 user{110, 60, 290, 320};
  const std::vector<RectF32> user_orders = {
      {110, 60, 290, 320}, {290, 320, 110, 60}, {110, 320, 290, 60}, {290, 60, 110, 320}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "rotation " << c.rotation);
    const auto info = page(50, 20, 350, 420, c.rotation, 2);
    for (const auto& order : user_orders) {
      expect_near(rect_to_display(info, order), c.display);
      expect_near(rect_to_display_unrounded(info, RectF64{order[0], order[1], order[2], order[3]}),
                  c.display);
    }
    const RectF64 shown{c.display[0], c.display[1], c.display[2], c.display[3]};
    const RectF64 want{user[0], user[1], user[2], user[3]};
    expect_near(rect_to_user(info, shown), want);
    expect_near(rect_to_user(info, RectF64{shown[2], shown[3], shown[0], shown[1]}), want);
    expect_near(rect_to_user(info, RectF64{shown[0], shown[3], shown[2], shown[1]}), want);
    // Back again: the rectangle found after the edit is the one given.
    const RectF64 back = rect_to_user(info, shown);
    expect_near(rect_to_display(info, RectF32{static_cast<float>(back[0]), static_cast<float>(back[1]),
                                              static_cast<float>(back[2]), static_cast<float>(back[3])}),
                c.display);
  }
}

TEST(Coordinates, LetterRectangleBothWays) {
  const auto letter = page(0, 0, 612, 792, 0);
  const RectF64 shown = rect_to_display(letter, {100, 100, 200, 150});
  EXPECT_EQ(shown, (RectF64{100, 642, 200, 692}));
  EXPECT_EQ(rect_to_user(letter, {100, 642, 200, 692}), (RectF64{100, 100, 200, 150}));
}

// Rounded values are the doubles nearest to the hundredths, not the
// single-precision neighbours of them widened (119.55f is 119.5500030...).
TEST(Coordinates, DisplayedRectanglesAreRoundedToHundredths) {
  const auto letter = page(0, 0, 612, 792, 0);
  const RectF64 shown = rect_to_display(letter, {72.126f, 100, 300.4449f, 200});
  EXPECT_EQ(shown[0], 72.13);
  EXPECT_EQ(shown[2], 300.44);
  EXPECT_EQ(rect_to_display(letter, {119.55f, 588.45f, 200.35f, 792}), (RectF64{119.55, 0, 200.35, 203.55}));
  EXPECT_EQ(hundredths(RectF32{119.55f, -0.1f, 83.51f, 1e6f}), (RectF64{119.55, -0.1, 83.51, 1e6}));
  const RectF32 unrounded = rect_to_display_unrounded(letter, {72.126, 100, 300.4449, 200});
  EXPECT_NEAR(unrounded[0], 72.126f, 1e-4f);
  EXPECT_NEAR(unrounded[2], 300.4449f, 1e-4f);

  // A unit box maps x to itself exactly, so halves reach the rounding
  // as they are: they go away from zero.
  const auto unit = page(0, 0, 1, 1, 0);
  struct Case {
    float x;
    double want;
  };
  const std::vector<Case> cases = {
      {0.125f, 0.13}, {-0.125f, -0.13}, {0.375f, 0.38}, {-0.375f, -0.38}, {0.12f, 0.12}, {0, 0},
      // The hundredths are counted as the value is held: 0.145f lies just
      // below 0.145 but a hundred times it is 14.5 in single precision.
      {0.145f, 0.15},
  };
  for (const auto& c : cases) {
    const RectF64 r = rect_to_display(unit, {c.x, 0, c.x, 0});
    EXPECT_EQ(r[0], c.want) << c.x;
    EXPECT_EQ(r[2], c.want) << c.x;
  }
}

TEST(Coordinates, ValuesThatAreNotNumbersTakeTheOtherCorner) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const auto letter = page(0, 0, 612, 792, 0);
  const RectF64 shown = rect_to_display(letter, {nan, 100, 200, 150});
  EXPECT_EQ(shown, (RectF64{200, 642, 200, 692}));
  const RectF64 user = rect_to_user(letter, {100, nan, 200, 150});
  EXPECT_EQ(user, (RectF64{100, 642, 200, 642}));
  const RectF64 both = rect_to_user(letter, {nan, 0, nan, 0});
  EXPECT_TRUE(std::isnan(both[0]));
  EXPECT_TRUE(std::isnan(both[2]));
}

TEST(Coordinates, DegeneratePagesGiveFiniteResults) {
  for (std::uint16_t rotation : {0, 90, 180, 270}) {
    render::PageInfo flat;  // box and displayed size all zero
    flat.rotation = rotation;
    const PointF32 user = point_to_user(flat, 10, 20);
    EXPECT_TRUE(std::isfinite(user[0]) && std::isfinite(user[1])) << rotation;
    for (double v : rect_to_display(flat, {1, 2, 3, 4})) EXPECT_TRUE(std::isfinite(v)) << rotation;
    for (double v : rect_to_user(flat, {1, 2, 3, 4})) EXPECT_TRUE(std::isfinite(v)) << rotation;
  }
}

TEST(Coordinates, PointListsAreDisplayedAndRoundedToHundredths) {
  // The box's top-left corner, then its bottom-right, on a 200 x 100 box.
  const std::array<PointF64, 2> corners{{{10, 120}, {210, 20}}};
  const std::array<float, 1> lead{1.006f};
  const std::array<float, 1> tail{2.333f};
  struct Case {
    std::uint16_t rotation;
    std::vector<double> want;
  };
  const Case cases[] = {
      {0, {1.01, 0, 0, 200, 100, 2.33}},
      {90, {1.01, 100, 0, 0, 200, 2.33}},
      {180, {1.01, 200, 100, 0, 0, 2.33}},
      {270, {1.01, 0, 200, 100, 0, 2.33}},
  };
  for (const Case& c : cases) {
    const auto info = page(10, 20, 210, 120, c.rotation);
    EXPECT_EQ(points_to_display_list(lead, corners, info, tail), c.want) << c.rotation;
  }
  const auto third = page(0, 0, 300, 300, 0);
  const std::array<PointF64, 1> point{{{100, 200}}};
  EXPECT_EQ(points_to_display_list({}, point, third, {}), (std::vector<double>{100, 100}));
}

}  // namespace
}  // namespace vexa::automation::coords
