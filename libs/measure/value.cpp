/*
 * Checks the points of a measurement and turns them into scaled numbers and a label. The two entry
 * points are independent and keep no state: check_geometry applies the rules of each kind, while
 * measure_value applies just the range rule and the scale's own validation. A caller that needs a
 * well-formed shape therefore has to call check_geometry itself. Both begin with the same range
 * test, which keeps the arithmetic after it on finite, bounded coordinates.
 */
#include "measure/value.hpp"

#include <fmt/format.h>

#include <cmath>

namespace vexa::measure {

namespace {

Error message(std::string text) { return Error::message(std::move(text)); }

// The count is tested first, which also bounds the pairwise edge test in check_geometry. An empty
// list passes.
bool points_in_range(std::span<const Point> points) {
  if (points.size() > kMaxPoints) return false;
  for (const Point& p : points) {
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || std::abs(p.x) > kMaxCoordinate ||
        std::abs(p.y) > kMaxCoordinate) {
      return false;
    }
  }
  return true;
}

double distance(Point a, Point b) { return std::hypot(b.x - a.x, b.y - a.y); }
double cross(Point a, Point b) { return a.x * b.y - a.y * b.x; }
Point minus(Point a, Point b) { return {a.x - b.x, a.y - b.y}; }

// Whether two edges, from p to p + r and from g to g + q, meet. Parallel
// edges, overlapping ones included, count as not meeting.
bool edges_cross(Point p, Point r, Point g, Point q) {
  // Solves p + s*r = g + t*q; the edges meet when s and t both lie in 0 to 1, ends included, so
  // touching counts. For p (0, 0), r (2, 2), g (0, 2), q (2, -2), d is -8 and s and t are both
  // 0.5, the crossing at (1, 1).
  const double d = cross(r, q);
  if (!std::isfinite(d) || std::abs(d) < 1e-12) return false;
  const Point gp = minus(g, p);
  const double s = cross(gp, q) / d;
  const double t = cross(gp, r) / d;
  return s >= 0 && s <= 1 && t >= 0 && t <= 1;
}

}  // namespace

std::string_view kind_text(MeasureKind kind) {
  switch (kind) {
    case MeasureKind::Perimeter:
      return "perimeter";
    case MeasureKind::Area:
      return "area";
    // Shares the return after the switch, which also serves a value outside the enumerators.
    case MeasureKind::Distance:
      break;
  }
  return "distance";
}

std::expected<void, Error> check_geometry(MeasureKind kind, std::span<const Point> points) {
  if (!points_in_range(points)) return std::unexpected(message(kGeometryMessage));
  switch (kind) {
    case MeasureKind::Distance:
      if (points.size() != 2) return std::unexpected(message("distance needs exactly two points"));
      break;
    case MeasureKind::Perimeter:
      if (points.size() < 2) return std::unexpected(message("perimeter needs at least two points"));
      break;
    case MeasureKind::Area:
      // A last point on the first one closes the ring and is not a vertex.
      if (points.size() >= 4 && distance(points.front(), points.back()) < kMinSeparation) {
        // Shortens the local view, not the caller's list: A, B, C, A is checked as the triangle A,
        // B, C.
        points = points.first(points.size() - 1);
      }
      if (points.size() < 3) return std::unexpected(message("area needs at least three points"));
      break;
  }
  for (std::size_t i = 1; i < points.size(); ++i) {
    // A gap of exactly kMinSeparation is accepted.
    if (!(distance(points[i - 1], points[i]) >= kMinSeparation)) {
      return std::unexpected(message("adjacent measurement vertices must be distinct"));
    }
  }
  if (kind != MeasureKind::Area) return {};

  // Edge i runs from point i to point i + 1, the last one back to point 0.
  const std::size_t n = points.size();
  for (std::size_t i = 0; i < n; ++i) {
    const Point p = points[i];
    const Point r = minus(points[(i + 1) % n], p);
    // Starts two edges on because edge i + 1 shares a point with edge i and would be reported as
    // meeting it. With four points only the pairs 0-2 and 1-3 remain.
    for (std::size_t j = i + 2; j < n; ++j) {
      if (i == 0 && j == n - 1) continue;  // the first and last edges share point 0
      const Point g = points[j];
      const Point q = minus(points[(j + 1) % n], g);
      if (edges_cross(p, r, g, q)) return std::unexpected(message("area boundary must not intersect itself"));
    }
  }
  return {};
}

std::expected<MeasureValue, Error> measure_value(MeasureKind kind, std::span<const Point> points,
                                                 const Scale& scale) {
  if (!points_in_range(points)) return std::unexpected(message(kGeometryMessage));
  if (auto valid = validate_scale(scale); !valid) return std::unexpected(valid.error());

  MeasureValue result;
  result.kind = kind;
  double path = 0;
  for (std::size_t i = 1; i < points.size(); ++i) {
    // Each axis is scaled before the length is taken, since the factors may differ: a step of (3,
    // 4) with factors 2 and 1 is hypot(6, 4), not a multiple of 5.
    path += std::hypot((points[i].x - points[i - 1].x) * scale.x, (points[i].y - points[i - 1].y) * scale.y);
  }
  if (!points.empty()) {
    result.delta_x = (points.back().x - points.front().x) * scale.x;
    result.delta_y = (points.back().y - points.front().y) * scale.y;
  }
  // Radians to degrees, from the scaled offsets. With no points or one point both offsets are 0
  // and so is the angle.
  result.angle = std::atan2(result.delta_y, result.delta_x) * 57.29577951308232;
  if (points.size() >= 3) {
    // The shoelace sum about the first point keeps the products small for
    // polygons far from the origin.
    const Point origin = points.front();
    // A 2 by 2 square gives terms 0, 4, 4, 0, so the area is 4 before scaling. The sign depends on
    // the winding and is dropped below. A repeated closing point adds nothing, as its terms
    // involve the origin.
    double sum = 0;
    for (std::size_t i = 0; i < points.size(); ++i) {
      const Point a = minus(points[i], origin);
      const Point b = minus(points[(i + 1) % points.size()], origin);
      sum += cross(a, b);
    }
    result.area = std::abs(sum / 2) * scale.x * scale.y * scale.area_factor;
  }
  result.length = path * scale.distance_factor;
  const bool area = kind == MeasureKind::Area;
  result.value = area ? result.area : result.length;
  result.unit = area ? scale.area_unit : scale.unit;
  // Finite inputs can still overflow once multiplied by the scale, so this comes before the number
  // is formatted.
  if (!std::isfinite(result.value)) return std::unexpected(message("measurement overflows its scale"));
  result.label = fmt::format("{} {}", fixed_decimal(result.value, scale.precision), result.unit);
  return result;
}

}  // namespace vexa::measure
