// The shapes of the covered-text audit: convex polygons in page user space
// (a rectangle under any matrix, a clip region) and how much of a glyph's
// box they take in.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "annot/audit.hpp"

namespace vexa::annot::audit {

struct Point {
  double x = 0;
  double y = 0;
};

// A convex polygon, corners counter-clockwise; empty when it has no area.
using Polygon = std::vector<Point>;

// The rectangle's corners as a polygon.
Polygon polygon_of(const Rect& rect);

// Most corners a shape may be given with: the shapes the audit takes are
// quadrilaterals, with a few corners repeated or on their sides.
inline constexpr std::size_t kMaxCorners = 16;

// The corners as a convex polygon, counter-clockwise, when they outline one
// with an area: corners that repeat or lie on the line between their
// neighbours are dropped. None for a polygon that is not convex (or whose
// outline crosses itself), or that is given with more than kMaxCorners.
std::optional<Polygon> convex_polygon(std::span<const Point> corners);

// Twice the signed area: positive for counter-clockwise corners.
double signed_area2(std::span<const Point> corners);

double area(const Polygon& polygon);

// The smallest rectangle around the polygon.
Rect bounds(const Polygon& polygon);

// The part of the polygon inside the convex window.
Polygon intersect(const Polygon& polygon, const Polygon& window);

// The area of the box that lies inside the polygon.
double area_inside(const Polygon& polygon, const Rect& box);

// Whether the polygon is a rectangle with sides along the axes.
bool is_axis_rectangle(const Polygon& polygon);

}  // namespace vexa::annot::audit
