// Conversions between tool coordinates and PDF user space.
//
// Tools speak of the page as it is displayed: points measured from the
// top-left corner of the page after its rotation, x to the right and y
// downwards. The engine works in user space: origin at the bottom left of
// the unrotated page box, y upwards. Tool arguments are converted to user
// space before an edit is built; user-space rectangles found in a document
// are converted back (rounded to hundredths of a point) before they are
// answered.
//
// Values are single precision (the mapping itself is worked in double
// precision and rounded once at its end); the double-precision entry points
// narrow their inputs first and widen their results. Rounded answers are
// doubles holding a whole number of hundredths. The conversions are
// pure, never fail and do not allocate. Points outside the page are not
// clamped, and a coordinate that is not a number passes through.
#pragma once

#include <array>
#include <span>
#include <vector>

#include "render/document.hpp"

namespace vexa::automation::coords {

// Divisors (the displayed size when reading a tool point, the box's size
// when writing one) are at least this many points, so that degenerate
// pages still give finite results.
inline constexpr float MIN_EXTENT = 0.001f;

// A point [x, y] and a rectangle [x0, y0, x1, y1] (two opposite corners).
using PointF32 = std::array<float, 2>;
using PointF64 = std::array<double, 2>;
using RectF32 = std::array<float, 4>;
using RectF64 = std::array<double, 4>;

// A displayed point to user space.
PointF32 point_to_user(const render::PageInfo& page, float x, float y) noexcept;
PointF64 point_to_user_f64(const render::PageInfo& page, double x, double y) noexcept;

// A user-space point to displayed coordinates; not rounded.
PointF32 point_to_display(const render::PageInfo& page, float x, float y) noexcept;

// A displayed rectangle (corners in any order) to the user-space rectangle
// [xmin, ymin, xmax, ymax]; not rounded.
RectF64 rect_to_user(const render::PageInfo& page, const RectF64& rect) noexcept;

// A user-space rectangle (corners in any order) to the displayed rectangle
// [xmin, ymin, xmax, ymax], each value rounded to 0.01 point (halves away
// from zero).
RectF64 rect_to_display(const render::PageInfo& page, const RectF32& rect) noexcept;

// A coordinate rounded to hundredths of a point, halves away from zero. The
// hundredths are counted in single precision, as the value is held, and the
// result is the double nearest to that many hundredths, so that an answer
// shows 119.55 rather than the single-precision neighbour of 119.55 widened.
double hundredths(float value) noexcept;
RectF64 hundredths(const RectF32& rect) noexcept;

// The leading values, then every user-space point as displayed x and y,
// then the trailing values, each rounded to hundredths, in one list.
std::vector<double> points_to_display_list(std::span<const float> leading, std::span<const PointF64> points,
                                          const render::PageInfo& page, std::span<const float> trailing);

// As rect_to_display, without the rounding.
RectF32 rect_to_display_unrounded(const render::PageInfo& page, const RectF64& rect) noexcept;

}  // namespace vexa::automation::coords
