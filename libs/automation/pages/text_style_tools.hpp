// The text style tool: text_styles lists the styles a document's text is
// set in (font, size, bold, italic, how many lines and pages, a sample),
// for choosing those bookmark_from_text_styles makes bookmarks from.
#pragma once

#include <nlohmann/json.hpp>
#include <vector>

#include "automation/handler.hpp"
#include "engine/session.hpp"
#include "engine/edits/text_styles.hpp"

namespace vexa::automation {

namespace text {

// One row per style: font, size (null when not finite), bold, italic,
// lines, pages, sample.
nlohmann::json styles_json(std::vector<engine::TextStyleEntry> styles);

// `doc`: answers `styles`, empty for a document that cannot be edited.
JsonAnswer text_styles(engine::Session& session, const nlohmann::json& args);

}  // namespace text
}  // namespace vexa::automation
