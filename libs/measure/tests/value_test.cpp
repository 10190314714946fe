/*
 * Tests turning page vertices into measurements: one call judges whether the points form a valid
 * shape for their kind, another computes value, length, area, angle and label under a scale. The
 * two are independent. Measuring repeats the range and vertex-limit checks but accepts a lone
 * point, so code that needs a well-formed shape has to run the geometry check itself. Results are
 * mostly compared as text, either "ok" or the exact error message, so rewording an error breaks
 * these tests.
 */
#include "measure/value.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "fixture.hpp"

namespace vexa::measure {
namespace {

using fixture::near;
using fixture::outcome;

// One message covers three failures: a non-finite coordinate, one out of range, and too many
// vertices. A case expecting it must therefore break just one of these rules to show which was
// caught.
constexpr const char* kGeometry =
    "measurement geometry must be finite, within 1e9 user units, and have at most 2048 vertices";

// One user unit is 1/72 in, so 72 units measure 1 in, printed with two decimals as "1.00 in".
Scale inches() { return *scale_from_factor("in", 2, 1.0 / 72); }

TEST(CheckGeometry, CountsSeparationAndCrossings) {
  using K = MeasureKind;
  struct Case {
    const char* name;
    K kind;
    std::vector<Point> points;
    const char* expected;
  };
  // The order of checks decides which message a row gets. "closed segment" has four points, so its
  // closing repeat is dropped, and the remaining (5, 0) and (5, 5e-7) are closer than the 1e-6
  // that still passes. "two points closed" has only three, keeps its repeat and so meets the
  // minimum for an area. In "bow tie", edge 0 and edge 2 cross at (5, 5).
  const Case cases[] = {
      {"distance", K::Distance, {{0, 0}, {1, 1}}, "ok"},
      {"distance of three points",
       K::Distance,
       {{0, 0}, {1, 1}, {2, 2}},
       "distance needs exactly two points"},
      {"perimeter of one point", K::Perimeter, {{0, 0}}, "perimeter needs at least two points"},
      {"perimeter", K::Perimeter, {{0, 0}, {1, 0}, {1, 1}}, "ok"},
      {"area of two points", K::Area, {{0, 0}, {1, 0}}, "area needs at least three points"},
      {"square", K::Area, {{0, 0}, {72, 0}, {72, 72}, {0, 72}}, "ok"},
      {"square closed", K::Area, {{0, 0}, {72, 0}, {72, 72}, {0, 72}, {0, 0}}, "ok"},
      // A closing repeat is dropped only from four points on.
      {"triangle closed", K::Area, {{0, 0}, {5, 0}, {0, 5}, {0, 0}}, "ok"},
      {"closed segment",
       K::Area,
       {{0, 0}, {5, 0}, {5, 5e-7}, {0, 0}},
       "adjacent measurement vertices must be distinct"},
      {"two points closed", K::Area, {{0, 0}, {5, 0}, {0, 0}}, "ok"},
      {"collinear", K::Area, {{0, 0}, {1, 0}, {2, 0}}, "ok"},
      {"5e-7 apart", K::Perimeter, {{0, 0}, {5e-7, 0}}, "adjacent measurement vertices must be distinct"},
      {"1e-6 apart", K::Perimeter, {{0, 0}, {1e-6, 0}}, "ok"},
      {"repeated middle point",
       K::Area,
       {{0, 0}, {4, 0}, {4, 0}, {0, 4}},
       "adjacent measurement vertices must be distinct"},
      {"bow tie", K::Area, {{0, 0}, {10, 10}, {10, 0}, {0, 10}}, "area boundary must not intersect itself"},
      // The last vertex lies on the first edge: touching counts as crossing.
      {"vertex on an edge",
       K::Area,
       {{0, 0}, {10, 0}, {10, 10}, {5, 0}},
       "area boundary must not intersect itself"},
      // Edges 0 and 2 lie on the x axis and overlap: parallel, not reported.
      {"overlapping collinear edges", K::Area, {{0, 0}, {4, 0}, {2, 0}, {6, 0}, {6, -3}}, "ok"},
      {"concave", K::Area, {{0, 0}, {10, 0}, {10, 10}, {5, 2}, {0, 10}}, "ok"},
      {"coordinate 1e9", K::Distance, {{-1e9, 0}, {1e9, 1e9}}, "ok"},
      {"coordinate above 1e9", K::Distance, {{0, 0}, {1e9 + 1000, 0}}, kGeometry},
      {"NaN", K::Distance, {{0, 0}, {NAN, 0}}, kGeometry},
      // Range comes before counting.
      {"NaN in a lone point", K::Perimeter, {{INFINITY, 0}}, kGeometry},
  };
  for (const Case& c : cases) EXPECT_EQ(outcome(check_geometry(c.kind, c.points)), c.expected) << c.name;
}

TEST(CheckGeometry, AtMost2048Points) {
  std::vector<Point> points;
  // The y values alternate between 0 and 1, and x grows by 1, so neighbours stay distinct and the
  // vertex count is the only thing under test.
  for (int i = 0; i < 2048; ++i) points.push_back({double(i), double(i % 2)});
  EXPECT_EQ(outcome(check_geometry(MeasureKind::Perimeter, points)), "ok");
  EXPECT_EQ(outcome(measure_value(MeasureKind::Perimeter, points, inches())), "ok");
  // Point 2049 is finite, in range and away from its neighbour, so the refusal can come only from
  // the count.
  points.push_back({3000, 0});
  EXPECT_EQ(outcome(check_geometry(MeasureKind::Perimeter, points)), kGeometry);
  EXPECT_EQ(outcome(measure_value(MeasureKind::Perimeter, points, inches())), kGeometry);
}

TEST(MeasureValue, DistanceUnderTheInchScale) {
  const auto right = measure_value(MeasureKind::Distance, std::vector<Point>{{0, 0}, {72, 0}}, inches());
  ASSERT_TRUE(right) << outcome(right);
  EXPECT_DOUBLE_EQ(right->value, 1);
  EXPECT_EQ(right->label, "1.00 in");
  EXPECT_EQ(right->unit, "in");
  EXPECT_DOUBLE_EQ(right->delta_x, 1);
  EXPECT_EQ(right->delta_y, 0);
  EXPECT_EQ(right->angle, 0);
  EXPECT_EQ(right->area, 0);
  // Direction is kept in the signs: 72 units down gives delta_y -1 and an angle of -90 degrees,
  // not 270.
  const auto down = measure_value(MeasureKind::Distance, std::vector<Point>{{0, 0}, {0, -72}}, inches());
  ASSERT_TRUE(down);
  EXPECT_DOUBLE_EQ(down->angle, -90);
  EXPECT_DOUBLE_EQ(down->delta_y, -1);
}

// Values under scales other than the unit one, against sums worked out by
// hand.
TEST(MeasureValue, AgreesWithHandComputedValues) {
  // 1 in = 10 ft: one user unit is 10/72 ft.
  const Scale feet = *scale_from_ratio({0, 0}, {1, 0}, PageUnit::In, "ft", 1, 10, 2);
  // Axes of their own: x in 0.5 m, y in 0.25 m per unit, lengths times 2,
  // areas times 3.
  Scale stretched = *scale_from_factor("m", 3, 0.5);
  // Overwriting y makes the axes differ, so a mix-up of x and y shows in the results. Each side is
  // scaled per axis, then its length is multiplied by distance_factor. A square unit becomes 0.5 *
  // 0.25 * 3 = 0.375, without distance_factor.
  stretched.y = 0.25;
  stretched.distance_factor = 2;
  stretched.area_factor = 3;

  using K = MeasureKind;
  struct Case {
    const char* name;
    K kind;
    // A reference, so the scales must outlive the table, and changing one after the table is built
    // would change its rows too.
    const Scale& scale;
    std::vector<Point> points;
    // The value repeats the length for distances and perimeters, and the area for areas. The angle
    // runs from the first point to the last after axis scaling: the clockwise rectangle ends at
    // (10, 0) and gives 0, its counterpart ends at (0, 20) and gives 90. A path back at its start
    // gives 0.
    double value, length, area, angle;
    const char* label;
  };
  const double f = 10.0 / 72;
  // Lengths cover only the sides listed: the triangle in feet counts 36 + 48 = 84 units, while the
  // closed perimeter adds the 60 back to the start for 144. "far square" guards precision:
  // products of its raw coordinates are near 1e16, where doubles are 2 apart, so summing them
  // directly would lose an area of 1.
  const Case cases[] = {
      // A 3-4-5 triangle's hypotenuse of 60 units.
      {"distance in feet",
       K::Distance,
       feet,
       {{10, 20}, {46, 68}},
       60 * f,
       60 * f,
       0,
       std::atan2(48.0, 36.0) * 180 / M_PI,
       "8.33 ft"},
      {"perimeter in feet",
       K::Perimeter,
       feet,
       {{0, 0}, {36, 0}, {36, 48}, {0, 0}},
       144 * f,
       144 * f,
       36 * 48 / 2.0 * f * f,
       0,
       "20.00 ft"},
      // The right triangle 36 by 48: 864 square units.
      {"triangle in feet",
       K::Area,
       feet,
       {{0, 0}, {36, 0}, {36, 48}},
       864 * f * f,
       84 * f,
       864 * f * f,
       std::atan2(48.0, 36.0) * 180 / M_PI,
       "16.67 ft^2"},
      // Scaled dx = 4 * 0.5 = 2, dy = 6 * 0.25 = 1.5: 2.5 m, times 2.
      {"distance on stretched axes",
       K::Distance,
       stretched,
       {{0, 0}, {4, 6}},
       5,
       5,
       0,
       std::atan2(1.5, 2.0) * 180 / M_PI,
       "5.000 m"},
      // A 10 by 20 rectangle: 200 units, times 0.5 * 0.25 * 3.
      {"rectangle on stretched axes",
       K::Area,
       stretched,
       {{0, 0}, {10, 0}, {10, 20}, {0, 20}},
       75,
       (5 + 5 + 5) * 2,
       75,
       90,
       "75.000 m^2"},
      // Clockwise points give the same positive area.
      {"clockwise rectangle",
       K::Area,
       stretched,
       {{0, 0}, {0, 20}, {10, 20}, {10, 0}},
       75,
       (5 + 5 + 5) * 2,
       75,
       0,
       "75.000 m^2"},
      // An L shape of 3 squares of 10: 300 units.
      {"concave L",
       K::Area,
       stretched,
       {{0, 0}, {20, 0}, {20, 10}, {10, 10}, {10, 20}, {0, 20}},
       300 * 0.375,
       (10 + 2.5 + 5 + 2.5 + 5) * 2,
       300 * 0.375,
       90,
       "112.500 m^2"},
      // A unit square far from the origin keeps its area exactly.
      {"far square",
       K::Area,
       stretched,
       {{1e8, 1e8}, {1e8 + 1, 1e8}, {1e8 + 1, 1e8 + 1}, {1e8, 1e8 + 1}},
       0.375,
       (0.5 + 0.25 + 0.5) * 2,
       0.375,
       90,
       "0.375 m^2"},
  };
  for (const Case& c : cases) {
    const auto v = measure_value(c.kind, c.points, c.scale);
    // Asserted rather than expected, because the lines below dereference the result.
    ASSERT_TRUE(v) << c.name << ": " << outcome(v);
    EXPECT_TRUE(near(v->value, c.value)) << c.name << ": " << v->value << " vs " << c.value;
    EXPECT_TRUE(near(v->length, c.length)) << c.name << ": " << v->length << " vs " << c.length;
    // An expected area of zero is also accepted by exact equality, so those rows do not depend on
    // how near treats zero.
    EXPECT_TRUE(near(v->area, c.area) || (c.area == 0 && v->area == 0)) << c.name << ": " << v->area;
    // The tolerance is absolute, in degrees, which also suits the rows expecting 0.
    EXPECT_NEAR(v->angle, c.angle, 1e-9) << c.name;
    EXPECT_EQ(v->label, c.label) << c.name;
    EXPECT_EQ(v->kind, c.kind) << c.name;
  }
}

// The area closes the outline itself, so repeating the first point adds nothing to it, while the
// length does change.
TEST(MeasureValue, ClosedAndOpenSquaresShareTheirArea) {
  const std::vector<Point> open{{0, 0}, {72, 0}, {72, 72}, {0, 72}};
  std::vector<Point> closed = open;
  closed.push_back({0, 0});
  const auto a = measure_value(MeasureKind::Area, open, inches());
  const auto b = measure_value(MeasureKind::Area, closed, inches());
  ASSERT_TRUE(a && b);
  EXPECT_DOUBLE_EQ(a->area, 1);
  EXPECT_DOUBLE_EQ(b->area, 1);
  EXPECT_EQ(a->label, "1.00 in^2");
  EXPECT_EQ(b->label, "1.00 in^2");
  EXPECT_DOUBLE_EQ(a->length, 3);  // the path stays open
  EXPECT_DOUBLE_EQ(b->length, 4);  // the repeat adds the closing side
}

// Ties are rounded to the even digit, on the exact binary value. 0.375 is also a tie and goes up
// to 0.38 because 8 is even; rounding halves up would print 2.5 as "3 m" and 0.125 as "0.13 m".
// Precision 0 prints no decimal point, and large values get no digit grouping.
TEST(MeasureValue, LabelPrecision) {
  struct Case {
    double factor;
    std::uint8_t precision;
    const char* label;
  };
  // Distances of one user unit, so the value is the factor itself.
  const Case cases[] = {
      {2.5, 0, "2 m"},                              // a tie goes to the even digit
      {3.5, 0, "4 m"},       {0.125, 2, "0.12 m"},  // 0.125 is exact: a tie
      {0.375, 2, "0.38 m"},  {0.1, 6, "0.100000 m"},      {1.0 / 3, 6, "0.333333 m"},
      {2.0 / 3, 1, "0.7 m"}, {1234567.0, 0, "1234567 m"},
  };
  for (const Case& c : cases) {
    const auto v = measure_value(MeasureKind::Distance, std::vector<Point>{{0, 0}, {1, 0}},
                                 *scale_from_factor("m", c.precision, c.factor));
    ASSERT_TRUE(v);
    EXPECT_EQ(v->label, c.label) << c.factor;
  }
}

TEST(MeasureValue, ChecksTheScaleAndRangeButNotTheCount) {
  // A single point has a value: nothing, with area 0.
  const auto one = measure_value(MeasureKind::Area, std::vector<Point>{{3, 4}}, inches());
  ASSERT_TRUE(one);
  EXPECT_EQ(one->value, 0);
  EXPECT_EQ(one->label, "0.00 in^2");
  // With no points there is no first or last vertex to subtract, and the deltas must still come
  // out as 0.
  const auto none = measure_value(MeasureKind::Distance, {}, inches());
  ASSERT_TRUE(none);
  EXPECT_EQ(none->delta_x, 0);
  // The fields can be changed after the scale is built, so measuring has to validate the scale
  // again.
  Scale bad = inches();
  bad.unit = "";
  EXPECT_EQ(outcome(measure_value(MeasureKind::Distance, std::vector<Point>{{0, 0}, {1, 0}}, bad)),
            "unit labels must be 1 to 24 printable characters");
  // Both the unit and a coordinate are bad here, and the geometry message wins: points are checked
  // before the scale.
  EXPECT_EQ(outcome(measure_value(MeasureKind::Distance, std::vector<Point>{{0, 0}, {NAN, 0}}, bad)),
            kGeometry);
}

}  // namespace
}  // namespace vexa::measure
