// The engine's services behind the measurement tools: each hands an open
// document's object model to one measurement operation and gives back its
// result, or its error's text.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "engine/session.hpp"
#include "measure/scale.hpp"
#include "measure/snap.hpp"

namespace vexa::engine::review {

// The paths the page paints, for snapping.
std::expected<measure::SnapTargets, std::string> measure_snap_targets(const OpenDocument& document,
                                                                      std::uint64_t page);
// The scale at a user-space point: that of the page's viewport there, or
// inches (one point is 1/72 inch).
std::expected<measure::Scale, std::string> measure_scale_at(const OpenDocument& document, std::uint64_t page,
                                                            measure::Point point);
// A point of the displayed page (top-left origin, y down) in user space.
std::expected<measure::Point, std::string> measure_view_to_user(const OpenDocument& document,
                                                                std::uint64_t page, measure::Point point);
// A user-space point on the displayed page.
std::expected<measure::Point, std::string> measure_user_to_view(const OpenDocument& document,
                                                                std::uint64_t page, measure::Point point);

}  // namespace vexa::engine::review
