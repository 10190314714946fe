// The tools that read and replace the actions of a form field's widgets,
// with the JSON form of an action that both share: an object holding
// `trigger` and one key naming the kind of action.
#pragma once

#include <nlohmann/json.hpp>

#include "automation/handler.hpp"
#include "engine/session.hpp"

namespace vexa::automation::form_tools {

// {"actions", "field"}: the field's actions, at most one per trigger; empty
// for a field that does not exist or a document that cannot be edited.
JsonAnswer form_actions(engine::Session& session, const nlohmann::json& args);

// Replaces the field's actions by `actions` as one undoable edit and answers
// as form_actions.
JsonAnswer form_set_actions(engine::Session& session, const nlohmann::json& args);

}  // namespace vexa::automation::form_tools
