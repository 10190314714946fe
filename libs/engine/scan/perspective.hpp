// Four-point perspective geometry: putting the corners of a sheet in a fixed
// order (refusing shapes that are no proper convex quadrilateral) and the
// projective transform that maps one quadrilateral onto another.
#pragma once

#include <array>
#include <optional>

namespace vexa::geom::perspective {

// Four points x1, y1, x2, y2, x3, y3, x4, y4.
using Quad = std::array<double, 8>;

// h0..h8 row-major, h8 = 1: (x, y) maps to ((h0 x + h1 y + h2) / w,
// (h3 x + h4 y + h5) / w) with w = h6 x + h7 y + h8.
struct Perspective {
  std::array<double, 9> h{};
};

// The points ordered by angle about their centre (clockwise on a raster
// with y downwards), starting at the one with the smallest x + y; none when
// a coordinate is not finite or the shape is crossed, concave, flat or too
// thin.
std::optional<Quad> order_corners(const Quad& quad);

// The transform taking the k-th point of `from` to the k-th point of `to`;
// none when the points are not finite or the system is singular.
std::optional<Perspective> from_quad(const Quad& from, const Quad& to);

}  // namespace vexa::geom::perspective
