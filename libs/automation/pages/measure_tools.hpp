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
#include "measure/snap.hpp"

namespace vexa::automation::measure {

struct PagePoints {
  std::uint64_t page = 0;  // 0-based
  std::vector<::vexa::measure::Point> points;
};

// `doc`, `page` and `points` ([x, y] each, at most 2048), the points
// converted to user space.
std::expected<PagePoints, ToolError> points_arg(engine::Session& session, const nlohmann::json& args);

// The answer of a snap: `point` (tool coordinates), `kind` and `distance`
// from the point asked for (tool coordinates; null when not finite). `doc`
// is checked again, and the snapped point converted back from user space.
std::expected<nlohmann::json, ToolError> snap_json(engine::Session& session, const nlohmann::json& args,
                                                   std::uint64_t page, const ::vexa::measure::Snap& snap,
                                                   ::vexa::measure::Point asked);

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
// Reads the scale at a point ({scale}), or adds a measurement viewport with
// a scale made from calibration points, a ratio or units per point (the
// document's state with `scale`).
JsonAnswer measure_scale(engine::Session& session, const nlohmann::json& args);
// {snap, segments, truncated, intersection_limited}; the document is not
// changed.
JsonAnswer measure_snap(engine::Session& session, const nlohmann::json& args);

}  // namespace vexa::automation::measure_tools
