/*
 * Finds a sheet of paper by shrinking the raster to a brightness grid, marking the cells where
 * brightness changes sharply and letting those cells vote for straight lines. find_edges drives it
 * all: pairs of strong lines are crossed into quadrilaterals, side_support checks each side
 * against the edge cells, and refine fits the winner's sides again through the same cells. Between
 * the shrinking and the last step everything is in grid cells; the returned corners are scaled
 * back to raster pixels. No state outlives a call.
 */
#include "engine/scan/camera_edges.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/scan/perspective.hpp"

namespace vexa::engine::camera_edges {
namespace {

// The grid stays this many cells on its longer side at most.
constexpr double kGridCells = 400;
// Bounds the corner search, which grows with the fourth power of the line count: 12 lines each way
// already give 66 x 66 = 4356 quadrilaterals.
constexpr std::size_t kMaxLines = 24;
// Also the half-width, in degrees and in rho cells, of the patch cleared around each peak.
constexpr int kVoteSpread = 6;  // degrees either side of a cell's own direction
// In radians, about 20 degrees.
constexpr float kAngleSlack = 0.35f;
constexpr float kPiF = 3.14159265358979f;

// Repeats the border: -1 becomes 0 and n becomes n - 1. n must be at least 1, or the upper bound
// would fall below the lower one.
std::size_t clamped(std::ptrdiff_t v, std::size_t n) {
  return static_cast<std::size_t>(std::clamp<std::ptrdiff_t>(v, 0, static_cast<std::ptrdiff_t>(n) - 1));
}

struct Gradients {
  std::vector<float> magnitude;
  std::vector<float> angle;
};

// The angle points towards the brighter side, so it is the normal of the edge and not its
// direction. A straight step from 0 to 255 gives a magnitude of 4 x 255 = 1020, the scale on which
// find_edges sets its threshold.
Gradients sobel(const CellGrid& g) {
  Gradients out;
  out.magnitude.resize(g.values.size());
  out.angle.resize(g.values.size());
  const auto at = [&](std::ptrdiff_t x, std::ptrdiff_t y) {
    return g.values[clamped(y, g.height) * g.width + clamped(x, g.width)];
  };
  for (std::size_t y = 0; y < g.height; ++y) {
    for (std::size_t x = 0; x < g.width; ++x) {
      const auto X = static_cast<std::ptrdiff_t>(x);
      const auto Y = static_cast<std::ptrdiff_t>(y);
      const float gx = (at(X + 1, Y - 1) + 2 * at(X + 1, Y) + at(X + 1, Y + 1)) -
                       (at(X - 1, Y - 1) + 2 * at(X - 1, Y) + at(X - 1, Y + 1));
      const float gy = (at(X - 1, Y + 1) + 2 * at(X, Y + 1) + at(X + 1, Y + 1)) -
                       (at(X - 1, Y - 1) + 2 * at(X, Y - 1) + at(X + 1, Y - 1));
      out.magnitude[y * g.width + x] = std::hypot(gx, gy);
      out.angle[y * g.width + x] = std::atan2(gy, gx);
    }
  }
  return out;
}

// Whether an edge cell's gradient agrees with the expected normal angle.
bool agrees(float angle, float phi, bool inclusive) {
  // The remainder modulo pi drops the gradient's sign, so a sheet lighter or darker than its
  // background counts alike. Both ends of the range are close to phi: a remainder of 3.0 is
  // accepted, being 0.14 short of pi, while 1.0 is refused.
  float r = std::fmod(angle - phi, kPiF);
  if (r < 0) r += kPiF;
  if (inclusive) return r <= kAngleSlack || r >= kPiF - kAngleSlack;
  return r < kAngleSlack || r > kPiF - kAngleSlack;
}

struct EdgeField {
  std::size_t gw = 0;
  std::size_t gh = 0;
  std::vector<EdgeCell> cells;
  const EdgeCell* at(double x, double y) const {
    // Rounds to the nearest cell; the negated test also refuses NaN before it can reach the
    // integer casts.
    const double rx = std::round(x);
    const double ry = std::round(y);
    if (!(rx >= 0 && ry >= 0 && rx < static_cast<double>(gw) && ry < static_cast<double>(gh))) return nullptr;
    return &cells[static_cast<std::size_t>(ry) * gw + static_cast<std::size_t>(rx)];
  }
};

// The share, 0 to 1, of sample points along the side from p to q that have an edge cell of
// matching direction close by.
double side_support(const EdgeField& f, double px, double py, double qx, double qy) {
  const double dx = qx - px;
  const double dy = qy - py;
  const double length = std::hypot(dx, dy);
  if (length < 1) return 0;
  const double ux = dx / length;
  const double uy = dy / length;
  // The side's normal (-uy, ux), to be compared with gradient angles: a horizontal side with ux =
  // 1 and uy = 0 gives pi / 2.
  const auto phi = static_cast<float>(std::atan2(ux, -uy));
  // One sample for every two cells of length, within 8 to 200: a side of 300 cells gets 150.
  const auto n = static_cast<std::size_t>(std::clamp(std::trunc(length * 0.5), 8.0, 200.0));
  std::size_t hits = 0;
  for (std::size_t k = 0; k < n; ++k) {
    // Keeps to the middle 90 per cent of the side, away from the corners where another edge joins
    // in. With n = 8, t runs from 0.106 to 0.894.
    const double t = ((static_cast<double>(k) + 0.5) * 0.9 / static_cast<double>(n)) + 0.05;
    const double sx = px + dx * t;
    const double sy = py + dy * t;
    // Searches up to two cells either way along the normal; the break lets a sample count only
    // once.
    for (int m = 2; m >= -2; --m) {
      const EdgeCell* cell = f.at(sx + m * uy, sy - m * ux);
      if (cell && cell->is_edge && agrees(cell->angle, phi, false)) {
        ++hits;
        break;
      }
    }
  }
  return static_cast<double>(hits) / static_cast<double>(n);
}

struct FitLine {
  double x = 0, y = 0, dx = 0, dy = 0;
};

// Fits a line through the edge cells near the side by total least squares, which treats steep and
// flat sides alike. The result is the cells' mean point and a unit direction; none for a side
// under 4 cells or with fewer than 10 matching cells.
std::optional<FitLine> fit_side(const EdgeField& f, double px, double py, double qx, double qy) {
  const double dx = qx - px;
  const double dy = qy - py;
  const double length = std::hypot(dx, dy);
  if (length < 4) return std::nullopt;
  const double ux = dx / length;
  const double uy = dy / length;
  const auto phi = static_cast<float>(std::atan2(ux, -uy));
  const double last_row = static_cast<double>(f.gh) - 1;
  const double last_col = static_cast<double>(f.gw) - 1;
  // The box is widened by 3 cells to match the distance limit below, then clipped to the grid. A
  // side wholly outside the grid leaves it empty, which the check below catches before the
  // unsigned casts.
  const double r0 = std::max(0.0, std::floor(std::min(py, qy)) - 3);
  const double r1 = std::min(last_row, std::ceil(std::max(py, qy)) + 3);
  const double c0 = std::max(0.0, std::floor(std::min(px, qx)) - 3);
  const double c1 = std::min(last_col, std::ceil(std::max(px, qx)) + 3);
  if (!(r0 <= r1 && c0 <= c1)) return std::nullopt;
  std::vector<std::pair<double, double>> points;
  for (auto y = static_cast<std::size_t>(r0); y <= static_cast<std::size_t>(r1); ++y) {
    for (auto x = static_cast<std::size_t>(c0); x <= static_cast<std::size_t>(c1); ++x) {
      const EdgeCell& cell = f.cells[y * f.gw + x];
      if (!cell.is_edge || !agrees(cell.angle, phi, true)) continue;
      const double X = static_cast<double>(x), Y = static_cast<double>(y);
      if (std::abs((Y - py) * ux - (X - px) * uy) > 3.0) continue;
      // Position along the side as a fraction; the ends are left out because cells of the
      // neighbouring sides would pull the fit.
      const double along = ((X - px) * ux + (Y - py) * uy) / length;
      if (along < 0.05 || along > 0.95) continue;
      points.emplace_back(X, Y);
    }
  }
  if (points.size() < 10) return std::nullopt;
  double mx = 0, my = 0;
  for (const auto& [x, y] : points) {
    mx += x;
    my += y;
  }
  mx /= static_cast<double>(points.size());
  my /= static_cast<double>(points.size());
  double sxx = 0, syy = 0, sxy = 0;
  for (const auto& [x, y] : points) {
    sxx += (x - mx) * (x - mx);
    syy += (y - my) * (y - my);
    sxy += (x - mx) * (y - my);
  }
  // The main axis of the scatter lies at half of alpha. Cells in one row have syy = sxy = 0,
  // giving alpha 0 and direction (1, 0); cells in one column give alpha pi and direction (0, 1).
  const double alpha = std::atan2(2 * sxy, sxx - syy);
  return FitLine{mx, my, std::cos(alpha / 2), std::sin(alpha / 2)};
}

std::optional<std::pair<double, double>> meet(const FitLine& a, const FitLine& b) {
  // The sine of the angle between the two unit directions, so nearly parallel lines are refused
  // before the division.
  const double den = a.dx * b.dy - a.dy * b.dx;
  if (std::abs(den) < 1e-6) return std::nullopt;
  const double t = ((b.x - a.x) * b.dy - (b.y - a.y) * b.dx) / den;
  const double x = a.x + a.dx * t;
  const double y = a.y + a.dy * t;
  if (!std::isfinite(x) || !std::isfinite(y)) return std::nullopt;
  return std::pair{x, y};
}

// All or nothing: when a side can't be fitted, two lines don't meet or a corner would move more
// than 6 cells, the answer is none and find_edges keeps the corners it had. The corners must go
// round the sheet in order, as side e joins corner e to the next.
std::optional<geom::perspective::Quad> refine(const EdgeField& f, const geom::perspective::Quad& c) {
  std::array<FitLine, 4> lines;
  for (std::size_t e = 0; e < 4; ++e) {
    const std::size_t n = (e + 1) % 4;
    auto line = fit_side(f, c[2 * e], c[2 * e + 1], c[2 * n], c[2 * n + 1]);
    if (!line) return std::nullopt;
    lines[e] = *line;
  }
  geom::perspective::Quad out{};
  for (std::size_t k = 0; k < 4; ++k) {
    // Corner k lies between side k - 1 and side k.
    auto p = meet(lines[(k + 3) % 4], lines[k]);
    if (!p) return std::nullopt;
    if (std::hypot(p->first - c[2 * k], p->second - c[2 * k + 1]) > 6.0) return std::nullopt;
    out[2 * k] = p->first;
    out[2 * k + 1] = p->second;
  }
  return geom::perspective::order_corners(out);
}

}  // namespace

// The nine weights add up to 16, hence the factor 0.0625. A grid whose value count doesn't match
// its sides comes back unchanged.
CellGrid blur_grid(const CellGrid& grid) {
  CellGrid out{grid.width, grid.height, std::vector<float>(grid.values.size(), 0)};
  if (grid.values.size() != grid.width * grid.height) return grid;
  static constexpr std::array<float, 3> w{1, 2, 1};
  for (std::size_t y = 0; y < grid.height; ++y) {
    for (std::size_t x = 0; x < grid.width; ++x) {
      float sum = 0;
      for (int j = -1; j <= 1; ++j)
        for (int i = -1; i <= 1; ++i)
          sum += w[static_cast<std::size_t>(i + 1)] * w[static_cast<std::size_t>(j + 1)] *
                 grid.values[clamped(static_cast<std::ptrdiff_t>(y) + j, grid.height) * grid.width +
                             clamped(static_cast<std::ptrdiff_t>(x) + i, grid.width)];
      out.values[y * grid.width + x] = sum * 0.0625f;
    }
  }
  return out;
}

std::optional<Corners> find_edges(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                  std::uint32_t height) {
  if (width < 16 || height < 16) return std::nullopt;
  // Two 32-bit sides times 4 can exceed 64 bits, so the product is taken in 128 and cannot wrap
  // round to a false match.
  if (static_cast<unsigned __int128>(rgba.size()) != static_cast<unsigned __int128>(width) * height * 4)
    return std::nullopt;

  // Brightness grid.
  const std::uint32_t longer = std::max(width, height);
  // Pixels per cell side, rounded up to keep within the limit: 4000 x 3000 gives step 10 and a 400
  // x 300 grid, 1000 x 800 gives step 3 and 334 x 267.
  const auto step = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::ceil(longer / kGridCells)));
  const std::size_t gw = (width + step - 1) / step;
  const std::size_t gh = (height + step - 1) / step;
  CellGrid grid{gw, gh, std::vector<float>(gw * gh, 255.0f)};
  {
    std::vector<double> sums(gw * gh, 0);
    std::vector<std::uint32_t> counts(gw * gh, 0);
    for (std::uint32_t y = 0; y < height; ++y) {
      const std::size_t row = (y / step) * gw;
      const std::uint8_t* p = rgba.data() + std::uint64_t{y} * width * 4;
      for (std::uint32_t x = 0; x < width; ++x, p += 4) {
        // Lays the pixel over white: with premultiplied colour that means adding 255 - alpha to
        // each channel, so a fully transparent pixel counts as 255.
        const float over = 255.0f - p[3];
        const float v = ((p[1] + over) * 0.587f + (p[0] + over) * 0.299f) + (p[2] + over) * 0.114f;
        sums[row + x / step] += v;
        ++counts[row + x / step];
      }
    }
    for (std::size_t i = 0; i < grid.values.size(); ++i)
      if (counts[i]) grid.values[i] = static_cast<float>(sums[i] / counts[i]);
  }
  // Can differ from step because the last cell may be only partly filled: 1000 pixels over 334
  // cells give 2.994.
  const double ratio = static_cast<double>(longer) / static_cast<double>(std::max(gw, gh));
  // Smoothing has to come before the gradients, which would otherwise respond to fine print and
  // grain.
  grid = blur_grid(blur_grid(grid));
  const Gradients g = sobel(grid);

  // Threshold: a quarter of the 98th percentile, at least 24.
  float threshold = 24.0f;
  {
    std::vector<float> finite;
    finite.reserve(g.magnitude.size());
    for (float m : g.magnitude)
      if (std::isfinite(m)) finite.push_back(m);
    if (!finite.empty()) {
      const std::size_t k = 98 * finite.size() / 100;
      std::nth_element(finite.begin(), finite.begin() + static_cast<std::ptrdiff_t>(k), finite.end());
      // The floor keeps an almost even picture from turning its noise into edges; a percentile of
      // 400 gives a threshold of 100.
      threshold = std::max(0.25f * finite[k], 24.0f);
    }
  }

  EdgeField field{gw, gh, std::vector<EdgeCell>(gw * gh)};
  const auto magnitude_at = [&](std::ptrdiff_t x, std::ptrdiff_t y) -> float {
    if (x < 0 || y < 0 || x >= static_cast<std::ptrdiff_t>(gw) || y >= static_cast<std::ptrdiff_t>(gh)) return 0;
    return g.magnitude[static_cast<std::size_t>(y) * gw + static_cast<std::size_t>(x)];
  };
  for (std::size_t y = 2; y + 2 < gh; ++y) {
    for (std::size_t x = 2; x + 2 < gw; ++x) {
      const std::size_t i = y * gw + x;
      const float m = g.magnitude[i];
      if (!(m >= threshold)) continue;
      // Keeps a cell only if it is at least as strong as both neighbours along its gradient, which
      // thins a broad ramp to a narrow ridge. Rounding picks the neighbour: 20 degrees gives (1,
      // 0), 45 degrees gives (1, 1).
      const auto dx = static_cast<std::ptrdiff_t>(std::round(std::cos(g.angle[i])));
      const auto dy = static_cast<std::ptrdiff_t>(std::round(std::sin(g.angle[i])));
      const auto X = static_cast<std::ptrdiff_t>(x), Y = static_cast<std::ptrdiff_t>(y);
      if (m >= magnitude_at(X + dx, Y + dy) && m >= magnitude_at(X - dx, Y - dy))
        field.cells[i] = EdgeCell{true, m, g.angle[i]};
    }
  }

  // Hough voting near each cell's own direction.
  const auto D = static_cast<std::ptrdiff_t>(std::ceil(std::sqrt(static_cast<double>(gw * gw + gh * gh))));
  // rho lies between -D and D, D being the grid's diagonal, and is stored shifted by D to keep the
  // index from going negative: a 400 x 300 grid has D = 500 and 1001 slots per angle.
  const std::size_t span = static_cast<std::size_t>(2 * D + 1);
  std::vector<float> acc(180 * span, 0.0f);
  std::array<std::pair<double, double>, 180> table{};
  for (std::size_t k = 0; k < 180; ++k)
    table[k] = {std::cos(static_cast<double>(k) * 0.017453292519943295),
                std::sin(static_cast<double>(k) * 0.017453292519943295)};
  for (std::size_t y = 0; y < gh; ++y) {
    for (std::size_t x = 0; x < gw; ++x) {
      const EdgeCell& cell = field.cells[y * gw + x];
      if (!cell.is_edge) continue;
      // Opposite gradients describe the same line, so the angle is folded into a half turn and rho
      // carries the sign. Rounding can still give 180, which the wrap below turns into 0, just as
      // it turns -6 into 174.
      double a = std::fmod(static_cast<double>(cell.angle) * 57.29577951308232, 180.0);
      if (a < 0) a += 180;
      const auto c = static_cast<std::ptrdiff_t>(std::round(a));
      for (std::ptrdiff_t t = c - kVoteSpread; t <= c + kVoteSpread; ++t) {
        const auto b = static_cast<std::size_t>(((t % 180) + 180) % 180);
        const auto rho = static_cast<std::ptrdiff_t>(
            std::round(table[b].first * static_cast<double>(x) + table[b].second * static_cast<double>(y)));
        const std::ptrdiff_t index = rho + D;
        if (index >= 0 && index < static_cast<std::ptrdiff_t>(span))
          acc[b * span + static_cast<std::size_t>(index)] += cell.magnitude;
      }
    }
  }

  // Peak lines, strongest first.
  std::vector<HoughLine> lines;
  {
    float m = 0;
    for (float v : acc) m = std::max(m, v);
    // Takes the strongest slot left, then zeroes its surroundings, or the next round would find
    // the same line again. m stays at the first peak's value, so lines under 8 per cent of it end
    // the search.
    for (std::size_t found = 0; found < kMaxLines; ++found) {
      std::size_t best = 0;
      for (std::size_t i = 1; i < acc.size(); ++i)
        if (acc[i] >= acc[best]) best = i;
      const float value = acc[best];
      if (value <= 0 || value < 0.08f * m) break;
      const auto ai = static_cast<std::ptrdiff_t>(best / span);
      const auto di = static_cast<std::ptrdiff_t>(best % span);
      lines.push_back({static_cast<double>(ai) * std::numbers::pi / 180, static_cast<double>(di - D)});
      for (std::ptrdiff_t t = -kVoteSpread; t <= kVoteSpread; ++t) {
        std::ptrdiff_t a = ai + t;
        std::ptrdiff_t centre = di;
        // Past either end of the half turn the same line has the opposite rho. With D = 500, angle
        // 178 and slot 700 (rho 200), t = 3 leads to angle 1 and slot 300 (rho -200).
        if (a < 0 || a >= 180) {
          a = (a + 180) % 180;
          centre = 2 * D - di;
        }
        for (std::ptrdiff_t o = -kVoteSpread; o <= kVoteSpread; ++o) {
          const std::ptrdiff_t d = centre + o;
          if (d < 0 || d > 2 * D) continue;
          acc[static_cast<std::size_t>(a) * span + static_cast<std::size_t>(d)] = 0;
        }
      }
    }
  }
  std::vector<HoughLine> near_h, near_v;
  for (const HoughLine& line : lines) {
    // theta belongs to the line's normal, so 90 is a horizontal line; 45 to 135 goes to near_h,
    // the rest to near_v.
    const double degrees = std::round(line.theta * 180 / std::numbers::pi);
    (std::abs(degrees - 90) <= 45 ? near_h : near_v).push_back(line);
  }
  if (near_h.empty() || near_v.empty()) return std::nullopt;

  const auto cross = [](const HoughLine& a, const HoughLine& b) -> std::optional<std::pair<double, double>> {
    const double det = std::cos(a.theta) * std::sin(b.theta) - std::sin(a.theta) * std::cos(b.theta);
    if (std::abs(det) < 1e-6) return std::nullopt;
    const double x = (a.rho * std::sin(b.theta) - b.rho * std::sin(a.theta)) / det;
    const double y = (std::cos(a.theta) * b.rho - std::cos(b.theta) * a.rho) / det;
    if (!std::isfinite(x) || !std::isfinite(y)) return std::nullopt;
    return std::pair{x, y};
  };
  const double fw = static_cast<double>(gw), fh = static_cast<double>(gh);
  std::optional<geom::perspective::Quad> best;
  double best_score = 0;
  for (std::size_t i = 0; i < near_h.size(); ++i) {
    for (std::size_t j = i + 1; j < near_h.size(); ++j) {
      for (std::size_t k = 0; k < near_v.size(); ++k) {
        for (std::size_t l = k + 1; l < near_v.size(); ++l) {
          const auto p0 = cross(near_h[i], near_v[k]);
          const auto p1 = cross(near_h[i], near_v[l]);
          const auto p2 = cross(near_h[j], near_v[l]);
          const auto p3 = cross(near_h[j], near_v[k]);
          if (!p0 || !p1 || !p2 || !p3) continue;
          // Refuses crossings that form no convex shape, and makes side e run from corner e to
          // corner e + 1, which the area and support steps rely on.
          auto quad = geom::perspective::order_corners(
              {p0->first, p0->second, p1->first, p1->second, p2->first, p2->second, p3->first, p3->second});
          if (!quad) continue;
          const auto& c = *quad;
          bool inside = true;
          // Allows corners 2 per cent beyond the grid, 8 cells on a side of 400, for a sheet that
          // runs slightly out of the picture.
          for (std::size_t q = 0; q < 4; ++q)
            inside = inside && c[2 * q] >= -0.02 * fw && c[2 * q] <= 1.02 * fw && c[2 * q + 1] >= -0.02 * fh &&
                     c[2 * q + 1] <= 1.02 * fh;
          if (!inside) continue;
          const double area = std::abs(c[0] * c[3] - c[2] * c[1] + c[2] * c[5] - c[4] * c[3] + c[4] * c[7] -
                                       c[6] * c[5] + c[6] * c[1] - c[0] * c[7]) /
                              2;
          if (area < 0.12 * fw * fh) continue;
          std::array<double, 4> s{};
          bool supported = true;
          // One weak side refuses the shape however good the others are, and ends the loop early.
          for (std::size_t e = 0; e < 4 && supported; ++e) {
            const std::size_t n = (e + 1) % 4;
            s[e] = side_support(field, c[2 * e], c[2 * e + 1], c[2 * n], c[2 * n + 1]);
            supported = s[e] >= 0.55;
          }
          if (!supported) continue;
          const double mean = (((s[0] + s[1]) + s[2]) + s[3]) * 0.25;
          // Squaring the mean lets good support beat sheer size: area 50000 at 0.6 scores 18000,
          // area 30000 at 0.9 scores 24300.
          const double score = area * mean * mean;
          if (!best || score > best_score) {
            best = quad;
            best_score = score;
          }
        }
      }
    }
  }
  if (!best) return std::nullopt;
  if (auto refined = refine(field, *best)) best = refined;

  Corners out;
  // Adding 0.5 goes from a cell's index to its centre: with ratio 10, cell 0 becomes pixel 5. The
  // result is not clamped, so a corner may lie slightly outside the raster.
  for (std::size_t k = 0; k < 4; ++k)
    out[k] = {((*best)[2 * k] + 0.5) * ratio, ((*best)[2 * k + 1] + 0.5) * ratio};
  return out;
}

}  // namespace vexa::engine::camera_edges
