/*
 * Reduces a list of corners to a convex counter-clockwise polygon, clips one such polygon by
 * another and measures what remains. Corner lists enter through convex_polygon, which rejects
 * unusable outlines and fixes the direction; intersect relies on that direction in its window to
 * tell inside from outside. The functions share no state, and the sign of cross decides both
 * convexity and clipping.
 */
#include "annot/audit_shape.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vexa::annot::audit {
namespace {

// Positive when b lies to the left of the line from o to a, negative to the right: (0,0), (1,0),
// (0,1) gives 1.
double cross(const Point& o, const Point& a, const Point& b) {
  return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

double distance(const Point& a, const Point& b) { return std::hypot(a.x - b.x, a.y - b.y); }

// Whether b lies on the line from a to c, or repeats one of them.
bool needless(const Point& a, const Point& b, const Point& c) {
  const double ab = distance(a, b);
  const double bc = distance(b, c);
  // Scaling by both lengths makes this a limit on the sine of the turn, so it holds for tiny and
  // huge shapes alike. A spike that doubles straight back also counts as needless.
  return ab <= 1e-9 || bc <= 1e-9 || std::abs(cross(a, b, c)) <= 1e-9 * ab * bc;
}

// The corners with the needless ones dropped, until none is left.
std::vector<Point> essential(std::span<const Point> corners) {
  std::vector<Point> p(corners.begin(), corners.end());
  bool dropped = true;
  while (dropped && p.size() >= 3) {
    dropped = false;
    for (std::size_t i = 0; i < p.size() && p.size() >= 3; ++i) {
      const std::size_t n = p.size();
      if (needless(p[(i + n - 1) % n], p[i], p[(i + 1) % n])) {
        p.erase(p.begin() + static_cast<std::ptrdiff_t>(i));
        dropped = true;
        // Dropping a corner gives its neighbours new neighbours, so the scan starts again from the
        // first one.
        break;
      }
    }
  }
  return p;
}

}  // namespace

Polygon polygon_of(const Rect& rect) {
  // Counter-clockwise only while x0 <= x1 and y0 <= y1; with one pair swapped, intersect would
  // keep the wrong side.
  return {{rect[0], rect[1]}, {rect[2], rect[1]}, {rect[2], rect[3]}, {rect[0], rect[3]}};
}

double signed_area2(std::span<const Point> corners) {
  double sum = 0;
  for (std::size_t i = 0; i < corners.size(); ++i) {
    const Point& a = corners[i];
    const Point& b = corners[(i + 1) % corners.size()];
    sum += a.x * b.y - b.x * a.y;
  }
  return sum;
}

std::optional<Polygon> convex_polygon(std::span<const Point> corners) {
  // Counted before repeats are dropped, which also bounds the rescans in essential.
  if (corners.size() > kMaxCorners) return std::nullopt;
  for (const Point& p : corners) {
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return std::nullopt;
  }
  Polygon p = essential(corners);
  const std::size_t n = p.size();
  if (n < 3) return std::nullopt;
  // Every corner turns the same way, and the turns add up to one full turn
  // (a star turns the same way at every corner, but twice round).
  const double first = cross(p[n - 1], p[0], p[1]);
  double turning = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const Point& a = p[(i + n - 1) % n];
    const Point& b = p[i];
    const Point& c = p[(i + 1) % n];
    if ((cross(a, b, c) > 0) != (first > 0)) return std::nullopt;
    const double in = std::atan2(b.y - a.y, b.x - a.x);
    // Wrapped to the short way round: from 170 to -170 degrees is -340 raw, but a turn of 20.
    double turn = std::atan2(c.y - b.y, c.x - b.x) - in;
    while (turn > std::numbers::pi) turn -= 2 * std::numbers::pi;
    while (turn < -std::numbers::pi) turn += 2 * std::numbers::pi;
    turning += turn;
  }
  // A square sums to 2 pi, or -2 pi when clockwise; a five-pointed star reaches 4 pi and is
  // refused.
  if (std::abs(std::abs(turning) - 2 * std::numbers::pi) > 1e-6) return std::nullopt;
  if (first < 0) std::reverse(p.begin(), p.end());
  return p;
}

double area(const Polygon& polygon) { return polygon.size() < 3 ? 0.0 : std::abs(signed_area2(polygon)) / 2; }

Rect bounds(const Polygon& polygon) {
  if (polygon.empty()) return {0, 0, 0, 0};
  Rect r{polygon[0].x, polygon[0].y, polygon[0].x, polygon[0].y};
  for (const Point& p : polygon) {
    r = {std::min(r[0], p.x), std::min(r[1], p.y), std::max(r[2], p.x), std::max(r[3], p.y)};
  }
  return r;
}

Polygon intersect(const Polygon& polygon, const Polygon& window) {
  if (window.size() < 3) return {};
  // Cut by each edge of the window in turn, keeping what lies on its left.
  Polygon out = polygon;
  for (std::size_t e = 0; e < window.size() && !out.empty(); ++e) {
    const Point& a = window[e];
    const Point& b = window[(e + 1) % window.size()];
    const Polygon in = std::move(out);
    out.clear();
    for (std::size_t i = 0; i < in.size(); ++i) {
      const Point& p = in[i];
      const Point& q = in[(i + 1) % in.size()];
      const double sp = cross(a, b, p);
      const double sq = cross(a, b, q);
      if (sp >= 0) out.push_back(p);
      if ((sp >= 0) != (sq >= 0)) {
        // The signs differ here, so the divisor is never zero. With sp = 3 and sq = -1, t is 0.75,
        // three quarters of the way from p to q.
        const double t = sp / (sp - sq);
        out.push_back({p.x + t * (q.x - p.x), p.y + t * (q.y - p.y)});
      }
    }
  }
  if (out.size() < 3) out.clear();
  return out;
}

double area_inside(const Polygon& polygon, const Rect& box) {
  // Written as negations so that a NaN side also yields 0.
  if (!(box[2] > box[0]) || !(box[3] > box[1])) return 0;
  return area(intersect(polygon, polygon_of(box)));
}

bool is_axis_rectangle(const Polygon& polygon) {
  if (polygon.size() != 4) return false;
  constexpr double kTolerance = 1e-6;
  const auto near = [](double a, double b) { return std::abs(a - b) <= kTolerance; };
  const Polygon& p = polygon;
  // The first side may run along either axis, depending on the corner the outline starts from.
  return (near(p[0].y, p[1].y) && near(p[1].x, p[2].x) && near(p[2].y, p[3].y) && near(p[3].x, p[0].x)) ||
         (near(p[0].x, p[1].x) && near(p[1].y, p[2].y) && near(p[2].x, p[3].x) && near(p[3].y, p[0].y));
}

}  // namespace vexa::annot::audit
