// The reading view tools: hiding a document's text or images and painting
// its pages in reading colours. They change how the open document is drawn,
// never the document, and drop its cached render session when an option
// changes so that the next render uses the new options.
#pragma once

#include <nlohmann/json.hpp>

#include "automation/handler.hpp"
#include "engine/session.hpp"

namespace vexa::automation::view_tools {

// `hidden` (default true); answers {hidden}.
JsonAnswer view_hide_text(engine::Session& session, const nlohmann::json& args);
JsonAnswer view_hide_images(engine::Session& session, const nlohmann::json& args);
// `mode`, `text`, `background`, `only_black`, `line_art`; answers the
// scheme set: {background, line_art, mode, only_black, text}.
JsonAnswer view_reading_colors(engine::Session& session, const nlohmann::json& args);

}  // namespace vexa::automation::view_tools
