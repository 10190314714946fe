// The tools of a document's history and of its document-level data:
// stepping back and forward through the undo history, listing the saved
// revisions and opening one as a document of its own, setting an entry of
// the document information and removing a conformance claim.
#pragma once

#include <nlohmann/json.hpp>

#include "automation/handler.hpp"
#include "engine/session.hpp"

namespace vexa::automation::edit_tools {

// {undone: label, document: state}; the engine's "nothing to undo" fails.
JsonAnswer edit_undo(engine::Session& session, const nlohmann::json& args);
// {redone: label, document: state}; the engine's "nothing to redo" fails.
JsonAnswer edit_redo(engine::Session& session, const nlohmann::json& args);
// `key` and `value`: one entry of the document information.
JsonAnswer doc_set_info(engine::Session& session, const nlohmann::json& args);
// {revisions: [{bytes, end, revision, signed_by}], unsaved_changes}.
JsonAnswer doc_revisions(engine::Session& session, const nlohmann::json& args);
// `revision` (1-based): the file as it was after that revision, opened as a
// new document; answers the new document's state.
JsonAnswer doc_open_revision(engine::Session& session, const nlohmann::json& args);

}  // namespace vexa::automation::edit_tools
