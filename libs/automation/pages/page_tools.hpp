// The page order tools: rotating, deleting, moving, reversing, duplicating
// and inserting blank pages, and numbering pages with page labels. Each
// reads its arguments, builds one edit operation and answers the editing
// answer of the document (documents::apply_edit_tool).
#pragma once

#include <nlohmann/json.hpp>

#include "automation/handler.hpp"
#include "engine/session.hpp"

namespace vexa::automation::pages {

// The largest side of an inserted blank page, in points.
inline constexpr double MAX_BLANK_SIDE = 14'400;
// The size of a blank page inserted into a document without pages.
inline constexpr double DEFAULT_BLANK_WIDTH = 612;
inline constexpr double DEFAULT_BLANK_HEIGHT = 792;

// `degrees` (a multiple of 90), `pages` (default all), `subset` and
// `orientation`; adds `rotated`, the number of pages turned.
JsonAnswer page_rotate(engine::Session& session, const nlohmann::json& args);
JsonAnswer page_delete(engine::Session& session, const nlohmann::json& args);
// `pages` and `to`, the place the first moved page is put before.
JsonAnswer page_move(engine::Session& session, const nlohmann::json& args);
// `pages` (default all).
JsonAnswer page_reverse(engine::Session& session, const nlohmann::json& args);
// `pages` and optionally `at`; the copies follow the last listed page
// without it.
JsonAnswer page_duplicate(engine::Session& session, const nlohmann::json& args);
// `at`, `width`, `height`; the size defaults to the displayed size of the
// page that will precede the new one (the first page for `at` 1).
JsonAnswer page_insert_blank(engine::Session& session, const nlohmann::json& args);
// `from`, `to`, `style`, `prefix`, `start`; adds `labels`, every page's
// label after the change.
JsonAnswer page_number(engine::Session& session, const nlohmann::json& args);

}  // namespace vexa::automation::pages
