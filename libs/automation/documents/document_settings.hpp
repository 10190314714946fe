// The tools that set how a document is presented: the initial view it opens
// with and which of its layers the views draw.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "automation/handler.hpp"
#include "engine/session.hpp"
#include "organize/initial_view.hpp"

namespace vexa::automation {

namespace json {

// {binding, center_window, display_title, fit_window, full_screen,
// hide_menubar, hide_toolbar, hide_window_ui, language, layout,
// magnification, navigation, page (1-based)} with the viewer's names
// ("SinglePageContinuous", "FitWidth", "Percent(150.0)", "Bookmarks").
nlohmann::json initial_view(const organize::InitialView& view);

// A percentage as "Percent(150.0)": the shortest decimal that reads back
// the same, always with a decimal point.
std::string percent_text(double percent);

}  // namespace json

namespace settings {

// Reads the optional view arguments over the document's current initial
// view; answers {initial_view} when nothing changes, else the editing
// answer of the change with `initial_view` added.
JsonAnswer doc_initial_view(engine::Session& session, const nlohmann::json& args);
// Shows or hides the layers a `layer` name or 1-based position selects, in
// the document's views only; answers {layers: [{name, visible}]}.
JsonAnswer layer_set(engine::Session& session, const nlohmann::json& args);

}  // namespace settings
}  // namespace vexa::automation
