// The geometry helpers the content editors use on operands: a cm-style
// operand list as a matrix, a rectangle mapped through a matrix, and the
// inverse of a matrix.
#pragma once

#include <array>
#include <optional>
#include <span>

#include "cos/object.hpp"

namespace vexa::content {

// [a b c d e f]: (x, y) maps to (a·x + c·y + e, b·x + d·y + f).
using Matrix = std::array<double, 6>;
// (x0, y0, x1, y1).
using Rect = std::array<double, 4>;

// A matrix is treated as singular when its determinant is no larger than
// this fraction of the sum of the magnitudes of its two products.
inline constexpr double kSingularTolerance = 1e-12;

// Exactly six numeric operands (Integers or Reals) in order; else nothing.
std::optional<Matrix> operand_matrix(std::span<const cos::Object> operands);

// The bounding box of the rectangle's four mapped corners. NaN coordinates
// are passed over, so all-NaN corners give (max, max, lowest, lowest).
Rect transform_rect(const Matrix& m, const Rect& r);

// The inverse; nothing for a singular or nearly singular matrix or when an
// entry of the inverse is not finite.
std::optional<Matrix> invert_matrix(const Matrix& m);

}  // namespace vexa::content
