// The small value types the annotation code draws and measures with.
#pragma once

#include <array>

namespace vexa::annot {

// A rectangle as x0, y0, x1, y1 in user space.
using Rect = std::array<double, 4>;

// A colour as red, green and blue, each nominally 0..1.
using Rgb = std::array<double, 3>;

struct Point {
  double x = 0;
  double y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

// A width and a height in points.
struct Size {
  double width = 0;
  double height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

}  // namespace vexa::annot
