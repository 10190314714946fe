// Borders of nodes, ui elements and rectangles: four edges, four corners,
// an optional fill colour.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "xfa/style.hpp"

namespace vexa::xfa {

enum class Stroke : std::uint8_t { Solid = 0, Dashed = 1, Dotted = 2, Relief = 3 };

// One side of a border; the default is 0.5 points, black, visible, solid.
struct Edge {
  double thickness = 0.5;
  Color color;
  Presence presence = Presence::Visible;
  Stroke stroke = Stroke::Solid;
  friend bool operator==(const Edge&, const Edge&) = default;
};

// The default corner is square (radius 0), visible and not inverted.
struct Corner {
  double radius = 0;
  Presence presence = Presence::Visible;
  bool inverted = false;
  friend bool operator==(const Corner&, const Corner&) = default;
};

struct Border {
  std::optional<Color> fill;
  // In the order of the corner elements.
  std::array<Corner, 4> corners;
  // Top, right, bottom, left.
  std::array<Edge, 4> edges;
  Presence presence = Presence::Visible;
  friend bool operator==(const Border&, const Border&) = default;
};

}  // namespace vexa::xfa
