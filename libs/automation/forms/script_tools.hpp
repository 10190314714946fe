// The tools that set a form field's event scripts, list, add, replace and
// delete the document-level JavaScripts, run a script on a document, and
// switch document JavaScript on or off for the session.
#pragma once

#include <nlohmann/json.hpp>

#include "automation/handler.hpp"
#include "engine/session.hpp"

namespace vexa::automation::form_tools {

// Sets or removes (`script` absent or null) the field's script for `event`
// as one undoable edit; answers {"console", "errors", "event", "field"} with
// the output form scripts left on the document, which it takes.
JsonAnswer form_set_script(engine::Session& session, const nlohmann::json& args);

// {"scripts": [{"name", "script"}, ...]} in name order.
JsonAnswer js_document_scripts(engine::Session& session, const nlohmann::json& args);

// Adds or replaces the document script `name`, or deletes it (`script`
// absent or null), as one undoable edit; answers as js_document_scripts.
JsonAnswer js_set_document_script(engine::Session& session, const nlohmann::json& args);

// Runs `script` on the document as its console does, or (`field`) as that
// field's mouse-up script; what it changed is applied as one undoable step.
// Answers {"alerts", "console", "document_errors", "error", "requests",
// "result"}; a script that fails is its `error`, not a failure of the call.
JsonAnswer js_run(engine::Session& session, const nlohmann::json& args);

// Sets (`enabled`) or reads the session's setting that lets document
// JavaScript run; answers {"enabled"}.
JsonAnswer js_enabled(engine::Session& session, const nlohmann::json& args);

}  // namespace vexa::automation::form_tools
