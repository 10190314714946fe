// The tools that address one image of a page by its number in the page's
// listing (`page_images`): Save Image As, and the hit test that finds those
// numbers under a point.
#pragma once

#include <nlohmann/json.hpp>

#include "automation/handler.hpp"
#include "edit/images/images.hpp"
#include "engine/session.hpp"
#include "render/document.hpp"

namespace vexa::automation::image_tools {

// `doc`, `page`, `image` (1-based), `path`: writes the image in its own
// format ("jpg" for stored JPEG data, else "png"), adding that extension
// when the path has none; answers {bytes, format, path}.
JsonAnswer image_save(engine::Session& session, const nlohmann::json& args);

// The largest coordinate a hit test takes.
inline constexpr double kMaxHitCoordinate = 1e9;

// `doc`, `page`, `image` (1-based), `action` with the action's arguments:
// one undoable edit of the image (move, crop, rotate, rotate_by,
// flip_horizontal, flip_vertical, replace, delete, transform, remove_crop,
// bring_to_front, send_to_back, bring_forward, send_backward); answers the
// edit answer of the document.
JsonAnswer image_edit(engine::Session& session, const nlohmann::json& args);

// The smallest |a·d − b·c| of a transform matrix: anything flatter would
// collapse the image to a line.
inline constexpr double kMinTransformDeterminant = 1e-9;

// A matrix given for tool coordinates (points from the top left of the
// displayed page) as the matrix that does the same in the page's user space,
// from the images of three corners of the crop box. Refuses a matrix that is
// not finite or keeps no area, a page without area, and a result that is not
// finite.
std::expected<edit::Matrix, ToolError> transform_to_user(const render::PageInfo& page, const edit::Matrix& matrix);

// `doc`, `page`, `point` ([x, y] from the top left of the displayed page):
// answers {images, page}, the numbers of the images and forms under the
// point as the page draws them (clips included).
JsonAnswer image_hit(engine::Session& session, const nlohmann::json& args);

}  // namespace vexa::automation::image_tools
