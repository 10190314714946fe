// What the measurement tools share: the failure that carries a measurement
// error's text, the member setters their answers are built with, and the
// JSON of a scale and of a measured value.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string_view>

#include "automation/tool_error.hpp"
#include "measure/error.hpp"
#include "measure/scale.hpp"
#include "measure/value.hpp"

namespace vexa::automation::measure {

// ToolError::Failed with the error's own text (an annotation error's text
// unchanged).
ToolError measure_error(const ::vexa::measure::Error& error);

// Members of an answer under construction; `object` is a JSON object.
void set_text(nlohmann::json& object, std::string_view name, std::string_view text);
// A number that is not finite is written as null.
void set_number(nlohmann::json& object, std::string_view name, double value);
// `precision` as an integer.
void set_precision(nlohmann::json& object, std::uint8_t precision);
void set_unsigned(nlohmann::json& object, std::string_view name, std::uint64_t value);

// area_factor, area_unit, distance_factor, precision, ratio, unit, x, y.
nlohmann::json scale_json(const ::vexa::measure::Scale& scale);
// angle, area, delta_x, delta_y, kind, label, length, unit, value.
nlohmann::json value_json(const ::vexa::measure::MeasureValue& value);

}  // namespace vexa::automation::measure
