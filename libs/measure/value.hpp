// Measurement geometry and values: the rules a measurement's points obey
// and the length, area, offsets, angle and value text they give under a
// scale.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "measure/error.hpp"
#include "measure/scale.hpp"

namespace vexa::measure {

enum class MeasureKind : std::uint8_t { Distance = 0, Perimeter = 1, Area = 2 };

// "distance", "perimeter" or "area".
std::string_view kind_text(MeasureKind kind);

struct MeasureValue {
  // The scale's area unit for an area, its unit otherwise.
  std::string unit;
  // The value with the scale's precision, a space and the unit.
  std::string label;
  // The area for an area; the length otherwise.
  double value = 0;
  // Scaled offsets from the first to the last point.
  double delta_x = 0;
  double delta_y = 0;
  // Direction from the first to the last point in degrees, -180 to 180.
  double angle = 0;
  // Length of the open path through the points.
  double length = 0;
  // Enclosed area (0 with fewer than three points).
  double area = 0;
  MeasureKind kind = MeasureKind::Distance;
};

// Nothing, or the first broken rule: size and range, the number of points
// for the kind, distinct consecutive points and, for an area, a boundary
// that does not cross itself.
std::expected<void, Error> check_geometry(MeasureKind kind, std::span<const Point> points);

// The value of the points under the scale. Only the size and range rules
// are applied, so any such list has a value.
std::expected<MeasureValue, Error> measure_value(MeasureKind kind, std::span<const Point> points,
                                                 const Scale& scale);

}  // namespace vexa::measure
