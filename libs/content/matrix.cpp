/*
 * Reads a six-number operand list as a matrix, maps a rectangle to its bounding box and inverts a
 * matrix, keeping no state between calls.
 */
#include "content/matrix.hpp"

#include <cmath>
#include <limits>

namespace vexa::content {

std::optional<Matrix> operand_matrix(std::span<const cos::Object> operands) {
  if (operands.size() != 6) return std::nullopt;
  Matrix m{};
  for (std::size_t i = 0; i < 6; ++i) {
    const auto v = operands[i].as_number();
    if (!v) return std::nullopt;
    m[i] = *v;
  }
  return m;
}

Rect transform_rect(const Matrix& m, const Rect& r) {
  constexpr double kMax = std::numeric_limits<double>::max();
  // The box starts inside out, so the first comparable corner sets all four sides. A quarter turn
  // {0, 1, -1, 0, 0, 0} sends corner (10, 20) to (-20, 10).
  Rect out{kMax, kMax, -kMax, -kMax};
  const double xs[2] = {r[0], r[2]};
  const double ys[2] = {r[1], r[3]};
  for (double y : ys) {
    for (double x : xs) {
      const double mx = m[0] * x + m[2] * y + m[4];
      const double my = m[1] * x + m[3] * y + m[5];
      // Comparisons with NaN are false: a NaN coordinate changes nothing.
      if (mx < out[0]) out[0] = mx;
      if (my < out[1]) out[1] = my;
      if (mx > out[2]) out[2] = mx;
      if (my > out[3]) out[3] = my;
    }
  }
  return out;
}

std::optional<Matrix> invert_matrix(const Matrix& m) {
  const auto [a, b, c, d, e, f] = m;
  const double ad = a * d;
  const double bc = b * c;
  const double det = ad - bc;
  if (det == 0 || !std::isfinite(det) ||
      std::fabs(det) <= kSingularTolerance * (std::fabs(ad) + std::fabs(bc))) {
    return std::nullopt;
  }
  Matrix inv{};
  inv[0] = d / det;
  inv[1] = -b / det;
  inv[2] = -c / det;
  inv[3] = a / det;
  // Needs inv[0] to inv[3] first: the old translation goes through the inverted linear part and is
  // negated. Scale 2 with move 10 gives -(10 * 0.5) = -5.
  inv[4] = -(e * inv[0] + f * inv[2]);
  inv[5] = -(e * inv[1] + f * inv[3]);
  // A finite determinant can still overflow an entry: 1e300 / 1e-10 is infinite.
  for (double v : inv) {
    if (!std::isfinite(v)) return std::nullopt;
  }
  return inv;
}

}  // namespace vexa::content
