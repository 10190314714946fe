/*
 * Turns measurement results into JSON: scale_json and value_json start from an empty object and
 * fill it through the small setters, so texts and numbers are written the same way in both.
 */
#include "automation/pages/measure_json.hpp"

#include <cmath>
#include <string>

namespace vexa::automation::measure {

ToolError measure_error(const ::vexa::measure::Error& error) {
  return ToolError::failed_owned(::vexa::measure::error_to_string(error));
}

// Copies name and text, so the views need not outlive the call.
void set_text(nlohmann::json& object, std::string_view name, std::string_view text) {
  object[std::string(name)] = std::string(text);
}

// JSON has no form for NaN or infinity, so such a value becomes null and the member itself stays
// present.
void set_number(nlohmann::json& object, std::string_view name, double value) {
  object[std::string(name)] = std::isfinite(value) ? nlohmann::json(value) : nlohmann::json(nullptr);
}

void set_precision(nlohmann::json& object, std::uint8_t precision) {
  object["precision"] = static_cast<std::uint64_t>(precision);
}

void set_unsigned(nlohmann::json& object, std::string_view name, std::uint64_t value) {
  object[std::string(name)] = value;
}

nlohmann::json scale_json(const ::vexa::measure::Scale& scale) {
  nlohmann::json out = nlohmann::json::object();
  set_number(out, "x", scale.x);
  set_number(out, "y", scale.y);
  set_text(out, "unit", scale.unit);
  set_number(out, "distance_factor", scale.distance_factor);
  set_number(out, "area_factor", scale.area_factor);
  set_text(out, "area_unit", scale.area_unit);
  set_precision(out, scale.precision);
  set_text(out, "ratio", scale.ratio);
  return out;
}

// Writes the same nine members whatever the kind, so a reader can rely on finding them and use
// `kind` to tell the readings apart.
nlohmann::json value_json(const ::vexa::measure::MeasureValue& value) {
  nlohmann::json out = nlohmann::json::object();
  set_text(out, "kind", ::vexa::measure::kind_text(value.kind));
  set_number(out, "value", value.value);
  set_text(out, "unit", value.unit);
  set_text(out, "label", value.label);
  set_number(out, "delta_x", value.delta_x);
  set_number(out, "delta_y", value.delta_y);
  set_number(out, "angle", value.angle);
  set_number(out, "length", value.length);
  set_number(out, "area", value.area);
  return out;
}

}  // namespace vexa::automation::measure
