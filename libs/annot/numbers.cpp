#include "annot/numbers.hpp"

#include <fmt/format.h>

#include <cmath>

#include "content/content.hpp"

namespace vexa::annot {

std::string fmt_number(double value) { return content::format_number(value); }

namespace {

// Steps per point of stored geometry, and the magnitude from which a double
// holds no thousandths any more.
constexpr double kGeometrySteps = 1000;
constexpr double kMaxRoundedGeometry = 1e12;

}  // namespace

cos::Object geometry_number(double value) {
  if (!std::isfinite(value) || std::abs(value) >= kMaxRoundedGeometry) return cos::Object::real(value);
  const double rounded = std::round(value * kGeometrySteps) / kGeometrySteps;
  return cos::Object::real(rounded == 0 ? 0.0 : rounded);
}

cos::Object clone_object(const cos::Object& value) { return value.clone(); }
cos::Dictionary clone_dict(const cos::Dictionary& dict) { return dict.clone(); }
cos::Array clone_objects(std::span<const cos::Object> values) {
  return cos::Array(values.begin(), values.end());
}
cos::Document clone_document(const cos::Document& document) { return document; }

}  // namespace vexa::annot
