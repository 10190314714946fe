// Tools that turn photographed and scanned pages into clean ones: a camera
// page straightened inside its corners, scanned pictures cleaned in place.
#pragma once

#include <array>
#include <nlohmann/json_fwd.hpp>

#include "automation/handler.hpp"
#include "engine/session.hpp"
#include "render/document.hpp"

namespace vexa::automation::camera {

// `page`, `corners` (tool coordinates, optional), `level`, `mode`.
JsonAnswer page_enhance_camera(engine::Session& session, const nlohmann::json& args);

// Corners in tool coordinates of the displayed page (x1, y1 .. x4, y4) in
// the page's user space, in the order given.
std::array<double, 8> corners_to_user_space(const std::array<double, 8>& corners, const render::PageInfo& page);

}  // namespace vexa::automation::camera

namespace vexa::automation::pages {

// `pages` (default all), `level`, `edge_shadows`, `despeckle`.
JsonAnswer page_enhance_scan(engine::Session& session, const nlohmann::json& args);

}  // namespace vexa::automation::pages
