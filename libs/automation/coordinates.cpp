#include "automation/coordinates.hpp"

#include <algorithm>
#include <cmath>

namespace vexa::automation::coords {
namespace {

// A position as fractions of a page: `a` across, `b` down. Fractions are
// held in double precision: a whole-point coordinate divided by the page's
// size and multiplied back then comes out whole in single precision, so a
// field drawn at x 10 is written at 10, not at 10.000000953674316.
struct Fractions {
  double a;
  double b;
};

// Any rotation other than a quarter, half or three-quarter turn counts as
// none.
unsigned quarter_turns(const render::PageInfo& page) {
  switch (page.rotation) {
    case 90:
      return 1;
    case 180:
      return 2;
    case 270:
      return 3;
    default:
      return 0;
  }
}

// Displayed fractions (u across, v down the shown page) to fractions of the
// unrotated box (p from its left edge, q from its top edge).
Fractions displayed_to_box(unsigned turns, Fractions uv) {
  const double u = uv.a;
  const double v = uv.b;
  switch (turns) {
    case 1:
      return {v, 1.0 - u};
    case 2:
      return {1.0 - u, 1.0 - v};
    case 3:
      return {1.0 - v, u};
    default:
      return {u, v};
  }
}

// The inverse of displayed_to_box.
Fractions box_to_displayed(unsigned turns, Fractions pq) {
  const double p = pq.a;
  const double q = pq.b;
  switch (turns) {
    case 1:
      return {1.0 - q, p};
    case 2:
      return {1.0 - p, 1.0 - q};
    case 3:
      return {q, 1.0 - p};
    default:
      return {p, q};
  }
}

PointF32 to_user(const render::PageInfo& page, float x, float y) {
  const double x0 = page.x0, y0 = page.y0, x1 = page.x1, y1 = page.y1;
  const Fractions uv{x / static_cast<double>(std::max(page.width, MIN_EXTENT)),
                     y / static_cast<double>(std::max(page.height, MIN_EXTENT))};
  const Fractions pq = displayed_to_box(quarter_turns(page), uv);
  return {static_cast<float>(x0 + pq.a * (x1 - x0)), static_cast<float>(y1 - pq.b * (y1 - y0))};
}

PointF32 to_display(const render::PageInfo& page, float x, float y) {
  const double x0 = page.x0, y0 = page.y0, x1 = page.x1, y1 = page.y1;
  const Fractions pq{(x - x0) / static_cast<double>(std::max(page.x1 - page.x0, MIN_EXTENT)),
                     (y1 - y) / static_cast<double>(std::max(page.y1 - page.y0, MIN_EXTENT))};
  const Fractions uv = box_to_displayed(quarter_turns(page), pq);
  return {static_cast<float>(uv.a * page.width), static_cast<float>(uv.b * page.height)};
}

// Two corners to [xmin, ymin, xmax, ymax]. std::fmin and std::fmax answer
// the other operand when one is not a number, which is the rule for a
// corner with a missing coordinate.
template <class T>
std::array<T, 4> ordered(const std::array<T, 2>& a, const std::array<T, 2>& b) {
  return {std::fmin(a[0], b[0]), std::fmin(a[1], b[1]), std::fmax(a[0], b[0]), std::fmax(a[1], b[1])};
}

}  // namespace

double hundredths(float value) noexcept { return static_cast<double>(std::round(value * 100.0f)) / 100.0; }

RectF64 hundredths(const RectF32& rect) noexcept {
  return {hundredths(rect[0]), hundredths(rect[1]), hundredths(rect[2]), hundredths(rect[3])};
}

std::vector<double> points_to_display_list(std::span<const float> leading, std::span<const PointF64> points,
                                           const render::PageInfo& page, std::span<const float> trailing) {
  std::vector<double> out;
  out.reserve(leading.size() + 2 * points.size() + trailing.size());
  for (float v : leading) out.push_back(hundredths(v));
  const double width = std::max(static_cast<double>(page.x1) - page.x0, 0.001);
  const double height = std::max(static_cast<double>(page.y1) - page.y0, 0.001);
  for (const PointF64& point : points) {
    const double p = (point[0] - page.x0) / width;
    const double q = (page.y1 - point[1]) / height;
    double u = p, v = q;
    switch (page.rotation) {
      case 90: u = 1 - q; v = p; break;
      case 180: u = 1 - p; v = 1 - q; break;
      case 270: u = q; v = 1 - p; break;
      default: break;
    }
    out.push_back(hundredths(static_cast<float>(u * page.width)));
    out.push_back(hundredths(static_cast<float>(v * page.height)));
  }
  for (float v : trailing) out.push_back(hundredths(v));
  return out;
}

PointF32 point_to_user(const render::PageInfo& page, float x, float y) noexcept {
  return to_user(page, x, y);
}

PointF32 point_to_display(const render::PageInfo& page, float x, float y) noexcept {
  return to_display(page, x, y);
}

PointF64 point_to_user_f64(const render::PageInfo& page, double x, double y) noexcept {
  const PointF32 user = to_user(page, static_cast<float>(x), static_cast<float>(y));
  return {user[0], user[1]};
}

RectF64 rect_to_user(const render::PageInfo& page, const RectF64& rect) noexcept {
  const PointF64 a = point_to_user_f64(page, rect[0], rect[1]);
  const PointF64 b = point_to_user_f64(page, rect[2], rect[3]);
  return ordered(a, b);
}

RectF32 rect_to_display_unrounded(const render::PageInfo& page, const RectF64& rect) noexcept {
  const PointF32 a = to_display(page, static_cast<float>(rect[0]), static_cast<float>(rect[1]));
  const PointF32 b = to_display(page, static_cast<float>(rect[2]), static_cast<float>(rect[3]));
  return ordered(a, b);
}

RectF64 rect_to_display(const render::PageInfo& page, const RectF32& rect) noexcept {
  const PointF32 a = to_display(page, rect[0], rect[1]);
  const PointF32 b = to_display(page, rect[2], rect[3]);
  return hundredths(ordered(a, b));
}

}  // namespace vexa::automation::coords
