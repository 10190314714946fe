// Number arrays of annotation dictionaries: reading them back tolerantly,
// and building the coordinate arrays that new comments are written with.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "annot/geometry.hpp"
#include "cos/document.hpp"
#include "cos/object.hpp"

namespace vexa::annot {

// Four corners of a quadrilateral, in the order they are written.
using Quad = std::array<Point, 4>;

// The integers (as floating point) and reals among the elements, in order;
// every other element, references included, is skipped.
std::vector<double> collect_numbers(std::span<const cos::Object> elements);

// The numbers of an array value (the value and each element resolved;
// elements that are not numbers skipped); empty for no value and for
// anything that is not an array.
std::vector<double> number_list(const cos::Document& document, const cos::Object* value);

// x0 y0 x1 y1 ... of the points, in order.
std::vector<double> flatten_points(std::span<const Point> points);
// Eight numbers per quadrilateral, its four corners in their order.
std::vector<double> flatten_quads(std::span<const Quad> quads);

// The /InkList arrays: one array of reals x0 y0 x1 y1 ... per stroke that has
// at least one point.
cos::Array ink_list_arrays(std::span<const std::vector<Point>> strokes);
// One /SVOutline entry: the reals of a contour of three or more points, none
// for a shorter one.
std::optional<cos::Object> outline_array_next(std::span<const Point> contour);
// The /SVOutline arrays: one per contour of three or more points.
cos::Array outline_arrays(std::span<const std::vector<Point>> contours);

// The numbers under `key` as single-precision floats: the value and each
// element are resolved; an element that is not a number reads 0. Empty when
// the key is missing or its value is not an array. Used for /Rect,
// /QuadPoints, /Vertices, /L and /C of listed comments.
std::vector<float> reference_array(const cos::Dictionary& dict, const cos::Document& document,
                                   std::string_view key);

// The numbers of the array stored directly under `key` (elements that are
// not numbers skipped) as (x, y) pairs; none when the value is not an array,
// when it has fewer than four numbers or an odd count, or when a number is
// not finite.
std::optional<std::vector<Point>> number_array_of(const cos::Dictionary& dict, std::string_view key);

// The box (smallest x, smallest y, largest x, largest y) of ink strokes as
// they are drawn: every point, and for strokes of three or more points the
// control points of the smoothed curve through them. Not-a-number
// coordinates are ignored. None when no stroke holds a point.
std::optional<std::array<double, 4>> ink_bounds(std::span<const std::vector<Point>> strokes);

}  // namespace vexa::annot
