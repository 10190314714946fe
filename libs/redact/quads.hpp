// Marks as quadrilaterals: the corners a /QuadPoints group stores, the
// convex outline they enclose, and the plane geometry that decides how
// much of a glyph box (a parallelogram that follows the text's direction)
// lies under such an outline.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <utility>

#include "redact/content/objects.hpp"

namespace vexa::redact {

// Four corners as x, y pairs in the order /QuadPoints stores them; marks
// placed by this program write top-left, top-right, bottom-left,
// bottom-right of the text they cover.
using Quad = std::array<double, 8>;

struct PlanePoint {
  double x = 0;
  double y = 0;
};

// A convex polygon, counter-clockwise. Eight corners hold the overlap of
// two quadrilaterals; the rest is room for the clipping steps.
struct Outline {
  std::array<PlanePoint, 12> corners{};
  std::size_t count = 0;
};

// The corners of a rectangle in the order marks write them.
Quad rect_quad(const Rect& rect);
// The bounding box of the four corners.
Rect quad_bounds(const Quad& quad);
// Whether the corners are those of the bounding box (within 0.01): such a
// mark is the rectangle itself.
bool is_upright(const Quad& quad);

// The convex hull of the points, counter-clockwise; fewer than three
// corners when they all lie on one line.
Outline convex_outline(std::span<const PlanePoint> points);
Outline outline_of(const Quad& quad);
// The part of `subject` inside `clip` (both convex).
Outline intersect(const Outline& subject, const Outline& clip);
double area(const Outline& outline);
// The lowest and highest value of p·axis over the corners.
std::pair<double, double> extent(const Outline& outline, PlanePoint axis);
// Whether the point lies inside, or within `tolerance` of an edge.
bool contains(const Outline& outline, PlanePoint point, double tolerance);

// The frame of a quadrilateral that is a slanted parallelogram: the
// matrix from a width × height rectangle at the origin (x along the text,
// y up) onto it, for overlay text that follows the covered text. None for
// upright quadrilaterals and for corners that form no parallelogram in
// either of the orders readers use (top-left, top-right, bottom-left,
// bottom-right, or counter-clockwise from the bottom-left).
struct QuadFrame {
  Matrix matrix{};
  double width = 0;
  double height = 0;
};
std::optional<QuadFrame> slanted_frame(const Quad& quad);

}  // namespace vexa::redact
