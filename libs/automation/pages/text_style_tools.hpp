// The text style tools: text_styles lists the styles a document's text is
// set in (font, size, bold, italic, how many lines and pages, a sample),
// and bookmark_from_text_styles turns the lines set in one chosen style per
// level into a bookmark tree, as one undoable step.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <vector>

#include "automation/arguments.hpp"
#include "automation/handler.hpp"
#include "engine/edit_op.hpp"
#include "engine/session.hpp"
#include "engine/edits/text_styles.hpp"

namespace vexa::automation {

namespace args {

// The most bookmark levels one call may style.
inline constexpr std::size_t kMaxBookmarkLevels = 9;

// `levels`: one style per bookmark level from the top, each an object with
// `font` (a name text_styles listed), `size` and the optional flags `bold`
// and `italic`.
Read<std::vector<engine::StyleLevel>> bookmark_levels(const nlohmann::json& args);

}  // namespace args

namespace text {

// One row per style: font, size (null when not finite), bold, italic,
// lines, pages, sample.
nlohmann::json styles_json(std::vector<engine::TextStyleEntry> styles);

// `doc`: answers `styles`, empty for a document that cannot be edited.
JsonAnswer text_styles(engine::Session& session, const nlohmann::json& args);
// `doc` and `levels`; the answer adds the first page of bookmark_list
// (`bookmarks`, `next`).
JsonAnswer bookmark_from_text_styles(engine::Session& session, const nlohmann::json& args);

}  // namespace text
}  // namespace vexa::automation
