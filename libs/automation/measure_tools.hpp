// The measurement tools: distances, perimeters and areas added as
// annotations, a reading without one, the list and CSV export of a
// document's measurements, measurement scales and snapping. Points come in
// tool coordinates (the displayed page from its top-left corner) and are
// measured in user space.
#pragma once

#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <vector>

#include "automation/handler.hpp"
#include "engine/session.hpp"
#include "measure/scale.hpp"

namespace vexa::automation::measure {

struct PagePoints {
  std::uint64_t page = 0;  // 0-based
  std::vector<::vexa::measure::Point> points;
};

// `doc`, `page` and `points` ([x, y] each, at most 2048), the points
// converted to user space.
std::expected<PagePoints, ToolError> points_arg(engine::Session& session, const nlohmann::json& args);

}  // namespace vexa::automation::measure

namespace vexa::automation::measure_tools {

JsonAnswer measure_distance(engine::Session& session, const nlohmann::json& args);
JsonAnswer measure_perimeter(engine::Session& session, const nlohmann::json& args);
JsonAnswer measure_area(engine::Session& session, const nlohmann::json& args);
// {reading, scale}; the document is not changed.
JsonAnswer measure_info(engine::Session& session, const nlohmann::json& args);
// {count, measurements, unsupported, truncated}.
JsonAnswer measure_list(engine::Session& session, const nlohmann::json& args);
// {path, count, unsupported, truncated}.
JsonAnswer measure_export(engine::Session& session, const nlohmann::json& args);

}  // namespace vexa::automation::measure_tools
