// Measurement scales: the record that relates user-space lengths and areas
// to real-world units, its validation, its storage as a rectilinear Measure
// dictionary with NumberFormat arrays, the three ways of building one (a
// factor, two calibration points, a written ratio), the page units of
// ratios and the number texts the scales show.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "annot/geometry.hpp"
#include "cos/document.hpp"
#include "cos/object.hpp"
#include "measure/error.hpp"

namespace vexa::measure {

using Point = annot::Point;

struct Scale {
  // Unit labels of lengths and areas, such as "in" and "in^2".
  std::string unit;
  std::string area_unit;
  // The ratio shown to people (the Measure dictionary's /R); may be empty.
  std::string ratio;
  // Factors from user-space units along x and y to `unit`.
  double x = 1;
  double y = 1;
  // Factors applied to lengths in `unit` and to areas in `unit` squared.
  double distance_factor = 1;
  double area_factor = 1;
  // Decimal places of displayed values, 0 to 6.
  std::uint8_t precision = 2;

  friend bool operator==(const Scale&, const Scale&) = default;
};

// The page side of a written ratio.
enum class PageUnit : std::uint8_t { Pt = 0, In = 1, Mm = 2, Cm = 3 };

// Points (1/72 inch) in one page unit.
double points_per_unit(PageUnit unit);
// "pt", "in", "mm" or "cm".
std::string_view unit_name(PageUnit unit);

// One NumberFormat read from a Measure dictionary.
struct NumberFormat {
  std::string unit;
  double factor = 0;
  std::uint8_t precision = 2;
};

// The limits of a valid scale.
inline constexpr double kMinFactor = 1e-12;
inline constexpr double kMaxFactor = 1e12;
inline constexpr std::uint8_t kMaxPrecision = 6;
inline constexpr std::size_t kMaxUnitChars = 24;
inline constexpr std::size_t kMaxRatioBytes = 256;

// The size and range limits of a point list: coordinates in user space.
inline constexpr std::size_t kMaxPoints = 2048;
inline constexpr double kMaxCoordinate = 1e9;
// Points closer than this are the same point.
inline constexpr double kMinSeparation = 1e-6;

// Nothing, or the error of the first rule the scale breaks.
std::expected<void, Error> validate_scale(const Scale& scale);

// The NumberFormat array stored under `key` (X, Y, D or A) of a Measure
// dictionary. Only single-unit decimal and whole-unit formats are read.
std::expected<NumberFormat, Error> parse_number_format(const cos::Document& document,
                                                       const cos::Dictionary& measure, std::string_view key);

// An array holding one NumberFormat dictionary.
cos::Object number_format_dict(std::string_view unit, double factor, std::uint8_t precision);

// The scale of a Measure dictionary (`value` may be a reference to it).
std::expected<Scale, Error> parse_measure(const cos::Document& document, const cos::Object& value);

// A new Measure dictionary for the scale, or its validation error. Reading
// it back with parse_measure gives the same scale.
std::expected<cos::Dictionary, Error> measure_dict(const Scale& scale);

// A scale with one factor for both axes, its area unit "{unit}^2" and the
// ratio "1 pt = {factor} {unit}".
std::expected<Scale, Error> scale_from_factor(std::string_view unit, std::uint8_t precision, double factor);

// A scale in which the user-space distance from p0 to p1 measures
// `distance` in `unit`.
std::expected<Scale, Error> calibrate(Point p0, Point p1, std::string_view unit, std::uint8_t precision,
                                      double distance);

// A scale in which `page_distance` page units equal `real_distance` in
// `unit`. p0 and p1 are the user-space images of two displayed-page points
// one point apart along x, so that the page's user unit is accounted for.
std::expected<Scale, Error> scale_from_ratio(Point p0, Point p1, PageUnit page_unit, std::string_view unit,
                                             double page_distance, double real_distance,
                                             std::uint8_t precision);

// The page unit a text names ("pt", "in", "mm", "cm", white space around
// allowed), or none.
std::optional<PageUnit> parse_unit(std::string_view text);

// A number inside a ratio: at most six decimals without trailing zeros,
// falling back to the shortest form for values that would read "0" or
// take more than 24 characters.
std::string number_text(double value);

// The shortest decimal digits that read back as the same double, never with
// an exponent.
std::string shortest_decimal(double value);

// The value with exactly `precision` decimals, correctly rounded (an exact
// tie goes to the even digit); no decimal point for precision 0.
std::string fixed_decimal(double value, int precision);

}  // namespace vexa::measure
