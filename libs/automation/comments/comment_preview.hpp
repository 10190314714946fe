// The preview of a picture signature or initials already on a page: the
// page drawn without it, or its own picture with transparency, with the
// placement facts a caller needs to preview moving or resizing it. Neither
// the document nor its undo history changes.
#pragma once

#include <nlohmann/json.hpp>

#include "automation/handler.hpp"
#include "engine/session.hpp"

namespace vexa::automation::comments {

// The resolution of the background layer: default and bounds, dots per
// inch.
inline constexpr double PREVIEW_DEFAULT_DPI = 96;
inline constexpr double PREVIEW_MIN_DPI = 1;
inline constexpr double PREVIEW_MAX_DPI = 600;

// The comment (`id`, or `page` and `index`), `dpi` (default 96), `doc`,
// `layer` ("background", the default, or "image"). Answers {dpi,
// image_rotation, index, layer, opacity, page, rect, rotation} and the PNG.
OutputAnswer comment_image_preview(engine::Session& session, const nlohmann::json& args);

}  // namespace vexa::automation::comments
