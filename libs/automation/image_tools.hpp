// The tools that address one image of a page by its number in the page's
// listing (`page_images`): Save Image As.
#pragma once

#include <nlohmann/json.hpp>

#include "automation/handler.hpp"
#include "engine/session.hpp"

namespace vexa::automation::image_tools {

// `doc`, `page`, `image` (1-based), `path`: writes the image in its own
// format ("jpg" for stored JPEG data, else "png"), adding that extension
// when the path has none; answers {bytes, format, path}.
JsonAnswer image_save(engine::Session& session, const nlohmann::json& args);

}  // namespace vexa::automation::image_tools
