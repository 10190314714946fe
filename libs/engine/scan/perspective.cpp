/*
 * Puts the corners of a quadrilateral in a fixed order and solves for the projective map between
 * two quadrilaterals. The functions share no state, but from_quad pairs points by position, so
 * both its arguments need the same corner order, which order_corners can supply. Both return none
 * for non-finite or degenerate input.
 */
#include "engine/scan/perspective.hpp"

#include <algorithm>
#include <cmath>
#include <compare>
#include <numeric>

namespace vexa::geom::perspective {

std::optional<Quad> order_corners(const Quad& quad) {
  for (double v : quad)
    if (!std::isfinite(v)) return std::nullopt;
  const double cx = (quad[0] + quad[2] + quad[4] + quad[6]) * 0.25;
  const double cy = (quad[1] + quad[3] + quad[5] + quad[7]) * 0.25;
  std::array<std::size_t, 4> order{0, 1, 2, 3};
  std::array<double, 4> angle{};
  for (std::size_t k = 0; k < 4; ++k) angle[k] = std::atan2(quad[2 * k + 1] - cy, quad[2 * k] - cx);
  std::ranges::stable_sort(order, [&](std::size_t a, std::size_t b) {
    return std::strong_order(angle[a], angle[b]) < 0;
  });
  // Rotates the cycle without changing its direction; on equal sums the corner that comes first by
  // angle stays.
  std::size_t first = 0;
  for (std::size_t k = 1; k < 4; ++k) {
    const double sum = quad[2 * order[k]] + quad[2 * order[k] + 1];
    const double best = quad[2 * order[first]] + quad[2 * order[first] + 1];
    if (std::strong_order(sum, best) < 0) first = k;
  }
  Quad out{};
  for (std::size_t k = 0; k < 4; ++k) {
    const std::size_t from = order[(first + k) % 4];
    out[2 * k] = quad[2 * from];
    out[2 * k + 1] = quad[2 * from + 1];
  }
  double min_x = out[0], max_x = out[0], min_y = out[1], max_y = out[1];
  for (std::size_t k = 1; k < 4; ++k) {
    min_x = std::min(min_x, out[2 * k]);
    max_x = std::max(max_x, out[2 * k]);
    min_y = std::min(min_y, out[2 * k + 1]);
    max_y = std::max(max_y, out[2 * k + 1]);
  }
  const double tall = max_y - min_y;
  const double wide = max_x - min_x;
  const double s = std::isnan(tall) ? wide : std::max(tall, wide);
  const double s2 = s * s;
  double area2 = 0;
  // Each three consecutive corners must turn the same way, by more than a tiny share of the
  // squared size, so the verdict doesn't depend on scale. Four equal points give turn = 0 and s2 =
  // 0 and are refused as well.
  for (std::size_t k = 0; k < 4; ++k) {
    const std::size_t a = k, b = (k + 1) % 4, c = (k + 2) % 4;
    const double turn = (out[2 * b] - out[2 * a]) * (out[2 * c + 1] - out[2 * a + 1]) -
                        (out[2 * b + 1] - out[2 * a + 1]) * (out[2 * c] - out[2 * a]);
    if (!(turn > 1e-9 * s2)) return std::nullopt;
    area2 += turn;
  }
  if (!(area2 * 0.5 > 1e-6 * s2)) return std::nullopt;
  return out;
}

std::optional<Perspective> from_quad(const Quad& from, const Quad& to) {
  for (std::size_t k = 0; k < 8; ++k)
    if (!std::isfinite(from[k]) || !std::isfinite(to[k])) return std::nullopt;
  std::array<std::array<double, 8>, 8> a{};
  std::array<double, 8> b{};
  // X = (h0 x + h1 y + h2) / (h6 x + h7 y + 1), multiplied out, is linear in h; each point
  // supplies two of the eight equations.
  for (std::size_t k = 0; k < 4; ++k) {
    const double x = from[2 * k], y = from[2 * k + 1], X = to[2 * k], Y = to[2 * k + 1];
    a[2 * k] = {x, y, 1, 0, 0, 0, -X * x, -X * y};
    b[2 * k] = X;
    a[2 * k + 1] = {0, 0, 0, x, y, 1, -Y * x, -Y * y};
    b[2 * k + 1] = Y;
  }
  // Gauss-Jordan elimination: the largest remaining entry is swapped in to avoid dividing by a
  // tiny one, and clearing the column above and below leaves a diagonal, so each unknown is simply
  // b / a.
  for (std::size_t i = 0; i < 8; ++i) {
    std::size_t pivot = i;
    for (std::size_t r = i + 1; r < 8; ++r)
      if (std::abs(a[r][i]) >= std::abs(a[pivot][i])) pivot = r;
    if (std::abs(a[pivot][i]) < 1e-12) return std::nullopt;
    std::swap(a[i], a[pivot]);
    std::swap(b[i], b[pivot]);
    for (std::size_t j = 0; j < 8; ++j) {
      if (j == i) continue;
      const double f = a[j][i] / a[i][i];
      if (f == 0) continue;
      for (std::size_t c = 0; c < 8; ++c) a[j][c] -= f * a[i][c];
      b[j] -= f * b[i];
    }
  }
  Perspective p;
  for (std::size_t k = 0; k < 8; ++k) {
    p.h[k] = b[k] / a[k][k];
    if (!std::isfinite(p.h[k])) return std::nullopt;
  }
  p.h[8] = 1;
  const auto& h = p.h;
  // Sends the four points through the result, as a nearly singular system can pass the pivot check
  // and still be inaccurate. A largest target coordinate of 999 allows an error of 0.001.
  for (std::size_t k = 0; k < 4; ++k) {
    const double x = from[2 * k], y = from[2 * k + 1], X = to[2 * k], Y = to[2 * k + 1];
    const double w = h[6] * x + h[7] * y + 1;
    if (!std::isfinite(w) || std::abs(w) < 1e-12) return std::nullopt;
    const double mx = (h[0] * x + h[1] * y + h[2]) / w;
    const double my = (h[3] * x + h[4] * y + h[5]) / w;
    if (!std::isfinite(mx) || !std::isfinite(my)) return std::nullopt;
    const double tolerance = (std::max(std::abs(X), std::abs(Y)) + 1) * 1e-6;
    if (std::abs(mx - X) > tolerance || std::abs(my - Y) > tolerance) return std::nullopt;
  }
  return p;
}

}  // namespace vexa::geom::perspective
