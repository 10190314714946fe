#include "measure/snap.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixture.hpp"
#include "testing/pdf_builder.hpp"

namespace vexa::measure {
namespace {

using fixture::outcome;

// A page drawing `content`, with Form XObjects /F0, /F1 ... given as
// (dictionary entries, content) pairs stored as objects 5, 6, ...
cos::Document drawing(const std::string& content,
                      const std::vector<std::pair<std::string, std::string>>& forms = {}) {
  std::string xobjects;
  std::vector<std::string> more{testing::stream(content)};
  for (std::size_t i = 0; i < forms.size(); ++i) {
    xobjects += fmt::format("/F{} {} 0 R ", i, 5 + i);
    more.push_back(testing::stream(forms[i].second, "/Type /XObject /Subtype /Form " + forms[i].first));
  }
  return testing::objects::open(testing::make_pdf([&] {
    std::vector<std::string> all{"<< /Type /Catalog /Pages 2 0 R >>",
                                 "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                 "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 600 600] /Contents 4 0 R "
                                 "/Resources << /XObject << " +
                                     xobjects + ">> >> >>"};
    all.insert(all.end(), more.begin(), more.end());
    return all;
  }()));
}

SnapTargets targets_of(const cos::Document& document) {
  auto targets = snap_targets(document, 0);
  EXPECT_TRUE(targets) << outcome(targets);
  return targets ? *targets : SnapTargets{};
}

TEST(SnapTargets, WhatEachPaintingOperatorKeeps) {
  struct Case {
    const char* content;
    std::size_t segments, endpoints, midpoints;
  };
  const Case cases[] = {
      {"10 10 100 50 re S", 4, 8, 4},
      {"10 10 100 50 re n", 0, 0, 0},
      {"10 10 100 50 re W n", 0, 0, 0},
      // An open triangle: the fill closes it, stroking does not, s does.
      {"0 0 m 100 0 l 50 80 l f", 3, 6, 3},
      {"0 0 m 100 0 l 50 80 l S", 2, 4, 2},
      {"0 0 m 100 0 l 50 80 l s", 3, 6, 3},
      {"0 0 m 100 0 l 50 80 l h S", 3, 6, 3},
      // Two open subpaths filled: both get their closing sides.
      {"0 0 m 10 0 l 10 10 l 50 50 m 60 50 l 60 60 l f*", 6, 12, 6},
      // An unpainted path goes nowhere.
      {"0 0 m 100 0 l", 0, 0, 0},
      {"100 0 l S", 0, 0, 0},
      {"0 0 m 1e-10 0 l S", 0, 0, 0},
      {"0 0 m (x) 5 l S", 0, 0, 0},
      {"BT /F1 12 Tf (text) Tj ET 0 0 100 100 re f", 4, 8, 4},
  };
  for (const Case& c : cases) {
    const SnapTargets t = targets_of(drawing(c.content));
    EXPECT_EQ(t.segments.size(), c.segments) << c.content;
    EXPECT_EQ(t.endpoints.size(), c.endpoints) << c.content;
    EXPECT_EQ(t.midpoints.size(), c.midpoints) << c.content;
    EXPECT_FALSE(t.truncated) << c.content;
  }
}

TEST(SnapTargets, CurvesFlattenCloseToTheCurve) {
  const SnapTargets t = targets_of(drawing("0 0 m 0 100 100 100 100 0 c S"));
  // One pair of ends and one middle for the curve, however many chords.
  EXPECT_EQ(t.endpoints, (std::vector<Point>{{0, 0}, {100, 0}}));
  EXPECT_EQ(t.midpoints, (std::vector<Point>{{50, 75}}));
  ASSERT_GT(t.segments.size(), 8u);
  // The chords join end to end from the start to the end, and their length
  // is that of the curve within the flatness allowed.
  EXPECT_EQ(t.segments.front().a, (Point{0, 0}));
  EXPECT_EQ(t.segments.back().b, (Point{100, 0}));
  double chords = 0;
  for (std::size_t i = 0; i < t.segments.size(); ++i) {
    if (i > 0) {
      EXPECT_EQ(t.segments[i].a, t.segments[i - 1].b);
    }
    chords += std::hypot(t.segments[i].b.x - t.segments[i].a.x, t.segments[i].b.y - t.segments[i].a.y);
  }
  double curve = 0;
  Point last{0, 0};
  for (int i = 1; i <= 100000; ++i) {
    const double u = i / 100000.0, v = 1 - u;
    // x = 3uv²·0 + 3u²v·100 + u³·100, y = 3u v²·100 + 3u²v·100.
    const Point p{3 * u * u * v * 100 + u * u * u * 100, 3 * u * v * v * 100 + 3 * u * u * v * 100};
    curve += std::hypot(p.x - last.x, p.y - last.y);
    last = p;
  }
  EXPECT_LE(chords, curve + 1e-6);
  EXPECT_GT(chords, curve - 0.5);
}

TEST(SnapTargets, TransformsStatesAndForms) {
  // Scaled by 2 after the first save; Q on an empty stack goes back to the
  // start.
  SnapTargets t = targets_of(drawing("q 2 0 0 2 0 0 cm 0 0 m 10 0 l S Q Q Q 0 0 m 10 0 l S"));
  ASSERT_EQ(t.segments.size(), 2u);
  EXPECT_EQ(t.segments[0], (Segment{{0, 0}, {20, 0}}));
  EXPECT_EQ(t.segments[1], (Segment{{0, 0}, {10, 0}}));

  // A form with its matrix, drawn under a translation.
  t = targets_of(
      drawing("1 0 0 1 100 0 cm /F0 Do", {{"/BBox [0 0 50 50] /Matrix [3 0 0 3 0 0]", "0 0 m 10 0 l S"}}));
  ASSERT_EQ(t.segments.size(), 1u);
  EXPECT_EQ(t.segments[0], (Segment{{100, 0}, {130, 0}}));

  // A form that draws itself is walked once inside the page's call.
  t = targets_of(drawing(
      "/F0 Do", {{"/BBox [0 0 50 50] /Resources << /XObject << /F0 5 0 R >> >>", "0 0 m 10 0 l S /F0 Do"}}));
  EXPECT_EQ(t.segments.size(), 1u);
  EXPECT_FALSE(t.truncated);

  // 256 saves pass; the 257th ends the walk.
  std::string saves;
  for (int i = 0; i < 256; ++i) saves += "q ";
  t = targets_of(drawing(saves + "0 0 m 10 0 l S"));
  EXPECT_EQ(t.segments.size(), 1u);
  EXPECT_FALSE(t.truncated);
  t = targets_of(drawing(saves + "q 0 0 m 10 0 l S"));
  EXPECT_EQ(t.segments.size(), 0u);
  EXPECT_TRUE(t.truncated);
}

TEST(SnapTargets, NestingStopsAt31Levels) {
  // Forms F0 .. F40 each draw a line and the next.
  std::vector<std::pair<std::string, std::string>> forms;
  for (int i = 0; i < 40; ++i) {
    forms.push_back({fmt::format("/BBox [0 0 9 9] /Resources << /XObject << /N {} 0 R >> >>", 6 + i),
                     fmt::format("0 {} m 5 {} l S /N Do", i, i)});
  }
  forms.push_back({"/BBox [0 0 9 9]", "0 0 m 1 1 l S"});
  const SnapTargets t = targets_of(drawing("/F0 Do", forms));
  EXPECT_TRUE(t.truncated);
  EXPECT_EQ(t.segments.size(), 31u);
}

TEST(SnapTargets, ManyLinesAreCapped) {
  std::string content;
  for (int i = 0; i < 25000; ++i) content += fmt::format("0 {} m 10 {} l S\n", i, i);
  const SnapTargets t = targets_of(drawing(content));
  EXPECT_TRUE(t.truncated);
  // Each line brings two ends and a middle: the point limit comes first.
  EXPECT_LE(t.endpoints.size() + t.midpoints.size(), kMaxSnapPoints);
  EXPECT_GT(t.endpoints.size() + t.midpoints.size(), kMaxSnapPoints - 4);
  EXPECT_EQ(t.segments.size() * 2, t.endpoints.size());
  EXPECT_EQ(outcome(snap_targets(drawing(""), 2)), "measurement page does not exist");
}

SnapTargets cross_targets() {
  SnapTargets t;
  t.segments = {{{0, 0}, {10, 10}}, {{0, 10}, {10, 0}}};
  t.endpoints = {{0, 0}, {10, 10}, {0, 10}, {10, 0}};
  t.midpoints = {{5, 5}, {5, 5}};
  return t;
}

std::string snapped(const std::expected<std::optional<Snap>, Error>& result) {
  if (!result) return outcome(result);
  if (!*result) return "none";
  return fmt::format("{} {:.9g} {:.9g} {:.9g}", snap_kind_text((*result)->kind), (*result)->point.x,
                     (*result)->point.y, (*result)->distance);
}

TEST(SnapPoint, NearestOfTheKindsSwitchedOn) {
  struct Case {
    const char* name;
    Point point;
    std::array<bool, 4> kinds;
    double tolerance;
    const char* expected;
  };
  const Case cases[] = {
      {"endpoint", {1, 0}, {true, true, true, true}, 2, "endpoint 0 0 1"},
      {"at the tolerance", {1, 0}, {true, true, true, true}, 1, "endpoint 0 0 1"},
      {"beyond it", {1, 0}, {true, true, true, true}, 0.99, "path 0.5 0.5 0.707106781"},
      // The middle and the crossing are the same point: the midpoint came first.
      {"midpoint before crossing", {5, 6}, {true, true, true, true}, 3, "midpoint 5 5 1"},
      {"crossing", {5, 6}, {true, false, true, true}, 3, "intersection 5 5 1"},
      {"line only", {5, 6}, {false, false, false, true}, 3, "path 5.5 5.5 0.707106781"},
      {"nothing on", {5, 6}, {false, false, false, false}, 3, "none"},
      {"zero tolerance on a point", {10, 10}, {true, true, true, true}, 0, "endpoint 10 10 0"},
      {"zero tolerance off it", {10, 10.001}, {true, true, true, true}, 0, "none"},
      {"negative",
       {1, 1},
       {true, true, true, true},
       -1,
       "snap tolerance must be between 0 and 10000 user units"},
      {"too large",
       {1, 1},
       {true, true, true, true},
       10000.5,
       "snap tolerance must be between 0 and 10000 user units"},
      {"infinite",
       {1, 1},
       {true, true, true, true},
       INFINITY,
       "snap tolerance must be between 0 and 10000 user units"},
      {"largest", {1, 1}, {true, true, true, true}, 10000, "endpoint 0 0 1.41421356"},
      {"bad point",
       {NAN, 1},
       {true, true, true, true},
       1,
       "measurement geometry must be finite, within 1e9 user units, and have at most 2048 vertices"},
  };
  const SnapTargets t = cross_targets();
  for (const Case& c : cases) {
    EXPECT_EQ(snapped(snap_point(t, c.point, c.kinds[0], c.kinds[1], c.kinds[2], c.kinds[3], c.tolerance)),
              c.expected)
        << c.name;
  }
}

// Two crossing lines y = x + k and y = -x + k meet at (0, k).
std::vector<Segment> crossing_at(double k) { return {{{-1, k - 1}, {1, k + 1}}, {{-1, k + 1}, {1, k - 1}}}; }

TEST(SnapPoint, AnEarlierCandidateKeepsItsPlaceUnlessClearlyNearer) {
  SnapTargets t;
  t.endpoints = {{1, 0}};
  // The crossing is nearer than the endpoint by only 1e-12.
  t.segments = crossing_at(1 - 1e-12);
  EXPECT_EQ(snapped(snap_point(t, {0, 0}, true, false, true, false, 2)), "endpoint 1 0 1");
  t.segments = crossing_at(0.5);
  EXPECT_EQ(snapped(snap_point(t, {0, 0}, true, false, true, false, 2)), "intersection 0 0.5 0.5");
}

TEST(SnapPoint, CrossingsAmongTheFirst256NearSegments) {
  SnapTargets t;
  // 300 horizontal lines through the point's neighbourhood, then one
  // vertical line: its crossings are past the first 256 near segments.
  for (int i = 0; i < 300; ++i) t.segments.push_back({{-10, i * 0.01}, {10, i * 0.01}});
  t.segments.push_back({{0.5, -10}, {0.5, 10}});
  EXPECT_TRUE(intersection_limited(t, {0, 0}, 5));
  EXPECT_FALSE(intersection_limited(t, {0, 0}, 0.5));
  EXPECT_EQ(snap_point(t, {0.5, 0}, false, false, true, false, 5)->has_value(), false);
  t.segments.erase(t.segments.begin() + 100, t.segments.end() - 1);
  EXPECT_FALSE(intersection_limited(t, {0, 0}, 5));
  const auto found = snap_point(t, {0.5, 0}, false, false, true, false, 5);
  ASSERT_TRUE(found && *found);
  EXPECT_EQ((*found)->kind, SnapKind::Intersection);
  EXPECT_NEAR((*found)->point.x, 0.5, 1e-12);
  EXPECT_NEAR((*found)->point.y, 0, 1e-12);
}

}  // namespace
}  // namespace vexa::measure
