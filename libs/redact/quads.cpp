// Plane geometry of quadrilateral marks.
#include "redact/quads.hpp"

#include <algorithm>
#include <cmath>

namespace vexa::redact {

namespace {

// Corners within this distance of the bounding box's edges make an
// upright quadrilateral.
constexpr double kUprightTolerance = 0.01;
// A frame edge shorter than this is no edge.
constexpr double kShortestEdge = 0.01;
// The corners of a parallelogram: the two diagonals' midpoints may differ
// by this much plus this share of the diagonal.
constexpr double kParallelogramSlack = 0.01;
// The share is taken of the distances 0-3 and 1-2 added together: with 50 each, the tolerance is
// 0.01 + 0.001 * 100 = 0.11.
constexpr double kParallelogramShare = 0.001;

// Twice the signed area of the triangle o, a, b: positive when b lies to the left of the direction
// from o to a, zero when the three are in line. For (0,0), (1,0), (0,1) it is 1.
double cross(PlanePoint o, PlanePoint a, PlanePoint b) {
  return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

PlanePoint corner(const Quad& quad, std::size_t i) { return {quad[2 * i], quad[2 * i + 1]}; }

// A point that no longer fits the fixed array is dropped silently.
void push(Outline& outline, PlanePoint point) {
  if (outline.count < outline.corners.size()) outline.corners[outline.count++] = point;
}

// The crossing of segment a-b with the line through c-d.
PlanePoint crossing(PlanePoint a, PlanePoint b, PlanePoint c, PlanePoint d) {
  // Both values are distances from the line scaled by the same factor, so their ratio gives the
  // share of the way from a to b: 3 and -1 give t = 0.75. The points must lie on different sides,
  // or the divisor can be zero; intersect calls this only in that case.
  const double da = cross(c, d, a), db = cross(c, d, b);
  const double t = da / (da - db);
  return {a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)};
}

bool close_to(PlanePoint a, PlanePoint b, double tolerance) {
  return std::abs(a.x - b.x) <= tolerance && std::abs(a.y - b.y) <= tolerance;
}

}  // namespace

// Corner order is top-left, top-right, bottom-left, bottom-right, the first order slanted_frame
// tries. The rectangle {0, 0, 10, 5} becomes {0,5, 10,5, 0,0, 10,0}.
Quad rect_quad(const Rect& r) { return {r[0], r[3], r[2], r[3], r[0], r[1], r[2], r[1]}; }

Rect quad_bounds(const Quad& quad) {
  Rect box{quad[0], quad[1], quad[0], quad[1]};
  for (std::size_t i = 1; i < 4; ++i) {
    box[0] = std::min(box[0], quad[2 * i]);
    box[1] = std::min(box[1], quad[2 * i + 1]);
    box[2] = std::max(box[2], quad[2 * i]);
    box[3] = std::max(box[3], quad[2 * i + 1]);
  }
  return box;
}

// Accepts the corners in any order, but each corner of the bounding box must be taken by one of
// them. Four points that all sit on box corners with one repeated therefore fail.
bool is_upright(const Quad& quad) {
  const Rect box = quad_bounds(quad);
  bool corners[4] = {false, false, false, false};
  for (std::size_t i = 0; i < 4; ++i) {
    const double x = quad[2 * i], y = quad[2 * i + 1];
    const bool left = std::abs(x - box[0]) <= kUprightTolerance;
    const bool right = std::abs(x - box[2]) <= kUprightTolerance;
    const bool bottom = std::abs(y - box[1]) <= kUprightTolerance;
    const bool top = std::abs(y - box[3]) <= kUprightTolerance;
    if (!(left || right) || !(bottom || top)) return false;
    if (left && bottom) corners[0] = true;
    if (right && bottom) corners[1] = true;
    if (left && top) corners[2] = true;
    if (right && top) corners[3] = true;
  }
  return corners[0] && corners[1] && corners[2] && corners[3];
}

Outline convex_outline(std::span<const PlanePoint> points) {
  std::array<PlanePoint, 12> sorted{};
  // Points after the twelfth are ignored. The hull array has room for both chains over twelve
  // points.
  const std::size_t n = std::min(points.size(), sorted.size());
  std::copy_n(points.begin(), n, sorted.begin());
  std::sort(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(n),
            [](PlanePoint a, PlanePoint b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
  // Andrew's monotone chain: the lower hull left to right, then the upper
  // hull right to left.
  std::array<PlanePoint, 25> hull{};
  std::size_t k = 0;
  for (std::size_t i = 0; i < n; ++i) {
    while (k >= 2 && cross(hull[k - 2], hull[k - 1], sorted[i]) <= 0) --k;
    hull[k++] = sorted[i];
  }
  // Starts at the second-last point, since the last already ends the lower hull, and `lower` keeps
  // the loop from removing points of that hull. The result runs counter-clockwise, which intersect
  // and contains rely on.
  for (std::size_t i = n, lower = k + 1; i-- > 1;) {
    while (k >= lower && cross(hull[k - 2], hull[k - 1], sorted[i - 1]) <= 0) --k;
    hull[k++] = sorted[i - 1];
  }
  Outline outline;
  // The last point repeats the first.
  for (std::size_t i = 0; i + 1 < k; ++i) push(outline, hull[i]);
  return outline;
}

Outline outline_of(const Quad& quad) {
  const std::array<PlanePoint, 4> points = {corner(quad, 0), corner(quad, 1), corner(quad, 2), corner(quad, 3)};
  return convex_outline(points);
}

// Cuts the subject with one edge of the clip after another, keeping what lies to its left, so both
// outlines must be convex and the clip counter-clockwise. Squares spanning 0 to 10 and 5 to 15 on
// both axes leave the one from 5 to 10.
Outline intersect(const Outline& subject, const Outline& clip) {
  if (subject.count < 3 || clip.count < 3) return {};
  Outline current = subject;
  for (std::size_t e = 0; e < clip.count && current.count > 0; ++e) {
    const PlanePoint c = clip.corners[e], d = clip.corners[(e + 1) % clip.count];
    Outline next;
    for (std::size_t i = 0; i < current.count; ++i) {
      const PlanePoint a = current.corners[i], b = current.corners[(i + 1) % current.count];
      // A point on the edge counts as inside, so outlines that only touch can give a result with
      // corners but no area.
      const bool a_in = cross(c, d, a) >= 0, b_in = cross(c, d, b) >= 0;
      if (a_in) push(next, a);
      if (a_in != b_in) push(next, crossing(a, b, c, d));
    }
    current = next;
  }
  return current;
}

// The shoelace sum; the absolute value makes the direction of the corners irrelevant. A 10 by 5
// rectangle sums to 100 and gives 50.
double area(const Outline& outline) {
  double twice = 0;
  for (std::size_t i = 0; i < outline.count; ++i) {
    const PlanePoint a = outline.corners[i], b = outline.corners[(i + 1) % outline.count];
    twice += a.x * b.y - b.x * a.y;
  }
  return std::abs(twice) / 2;
}

// The values are lengths only when the axis has length 1; (1, 0) gives the smallest and largest x.
std::pair<double, double> extent(const Outline& outline, PlanePoint axis) {
  if (outline.count == 0) return {0, 0};
  double low = outline.corners[0].x * axis.x + outline.corners[0].y * axis.y, high = low;
  for (std::size_t i = 1; i < outline.count; ++i) {
    const double v = outline.corners[i].x * axis.x + outline.corners[i].y * axis.y;
    low = std::min(low, v);
    high = std::max(high, v);
  }
  return {low, high};
}

// A positive tolerance also accepts points slightly outside, a negative one demands a distance
// from every edge.
bool contains(const Outline& outline, PlanePoint point, double tolerance) {
  if (outline.count < 3) return false;
  for (std::size_t i = 0; i < outline.count; ++i) {
    const PlanePoint a = outline.corners[i], b = outline.corners[(i + 1) % outline.count];
    const double length = std::hypot(b.x - a.x, b.y - a.y);
    // Repeated corners form an edge without direction, and dividing by its length would fail.
    if (length == 0) continue;
    // Signed distance from the edge, positive inside.
    if (cross(a, b, point) / length < -tolerance) return false;
  }
  return true;
}

std::optional<QuadFrame> slanted_frame(const Quad& quad) {
  if (is_upright(quad)) return std::nullopt;
  const PlanePoint p[4] = {corner(quad, 0), corner(quad, 1), corner(quad, 2), corner(quad, 3)};
  const auto frame = [](PlanePoint bottom_left, PlanePoint bottom_right,
                        PlanePoint top_left) -> std::optional<QuadFrame> {
    const double ax = bottom_right.x - bottom_left.x, ay = bottom_right.y - bottom_left.y;
    const double bx = top_left.x - bottom_left.x, by = top_left.y - bottom_left.y;
    const double width = std::hypot(ax, ay), height = std::hypot(bx, by);
    // Written as negated comparisons so that a NaN length is rejected too.
    if (!(width >= kShortestEdge) || !(height >= kShortestEdge) || !std::isfinite(width) ||
        !std::isfinite(height))
      return std::nullopt;
    // A mirrored frame would draw the text backwards.
    if (ax * by - ay * bx <= 0) return std::nullopt;
    // The edge directions are scaled to length 1, so the frame keeps the quad's units: a bottom
    // edge of (3, 4) gives 0.6, 0.8 and width 5.
    return QuadFrame{{ax / width, ay / width, bx / height, by / height, bottom_left.x, bottom_left.y}, width,
                     height};
  };
  // Four points form a parallelogram exactly when the diagonals halve each other, so comparing
  // midpoints also reveals which corner order the quad uses.
  const auto midpoint = [](PlanePoint a, PlanePoint b) { return PlanePoint{(a.x + b.x) / 2, (a.y + b.y) / 2}; };
  const double diagonal = std::hypot(p[3].x - p[0].x, p[3].y - p[0].y) + std::hypot(p[2].x - p[1].x, p[2].y - p[1].y);
  const double tolerance = kParallelogramSlack + kParallelogramShare * diagonal;
  // Top-left, top-right, bottom-left, bottom-right: the diagonals are 0-3 and 1-2.
  if (close_to(midpoint(p[0], p[3]), midpoint(p[1], p[2]), tolerance)) return frame(p[2], p[3], p[0]);
  // Counter-clockwise from the bottom-left: the diagonals are 0-2 and 1-3.
  if (close_to(midpoint(p[0], p[2]), midpoint(p[1], p[3]), tolerance)) return frame(p[0], p[1], p[3]);
  return std::nullopt;
}

}  // namespace vexa::redact
