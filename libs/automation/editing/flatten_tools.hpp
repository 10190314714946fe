// The flattening tool: comments and form fields merged into the pages they
// lie on, as one undoable step.
#pragma once

#include <nlohmann/json.hpp>

#include "automation/handler.hpp"
#include "engine/session.hpp"

namespace vexa::automation::flatten_tools {

// `comments` and `fields` (each true unless given false) choose what is
// flattened on every page; both false is refused with "nothing to flatten".
// Answers the editing answer of the document.
JsonAnswer doc_flatten(engine::Session& session, const nlohmann::json& args);

}  // namespace vexa::automation::flatten_tools
