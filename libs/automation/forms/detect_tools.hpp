// The tool that finds the blanks of a printed form and adds them as form
// fields: a thin layer over the engine's field detection.
#pragma once

#include <nlohmann/json.hpp>

#include "automation/handler.hpp"
#include "engine/session.hpp"

namespace vexa::automation::form_tools {

// {"fields"}: the blanks of `pages` (1-based; every page when absent) in
// detection order, each with its page, kind, name, rectangle and, for a
// row of comb cells, `comb`; with `add` (default true) they are then added
// as fields in one undoable step.
JsonAnswer form_detect_fields(engine::Session& session, const nlohmann::json& args);

}  // namespace vexa::automation::form_tools
