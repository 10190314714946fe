// The tools that set how pages are presented: their page boxes and their
// transitions in a full-screen presentation.
#pragma once

#include <nlohmann/json.hpp>

#include "automation/handler.hpp"
#include "engine/session.hpp"

namespace vexa::automation::pages {

// Sets (`margins` or `rect`) or resets one `box` (default crop) of `pages`
// (default all); the editing answer with `page_sizes` after the change.
JsonAnswer page_set_box(engine::Session& session, const nlohmann::json& args);
// Sets the transition `style` with its options, or removes it (no style or
// "none"), and the `display` time of `pages` (default all).
JsonAnswer page_transition_set(engine::Session& session, const nlohmann::json& args);

}  // namespace vexa::automation::pages
