// The common end of every tool that changes a document: one edit operation
// applied as one undoable step, answered with the document's state and its
// warnings.
#pragma once

#include <expected>
#include <nlohmann/json.hpp>

#include "automation/tool_error.hpp"
#include "engine/edit_op.hpp"
#include "engine/session.hpp"

namespace vexa::automation {

namespace documents {

// Resolves `doc` as resolve_doc does, applies the operation through
// engine::Session::apply_edit and answers json::editing_answer of the
// document. The session's refusal is a failure with its text; the
// document is then as it was.
std::expected<nlohmann::json, ToolError> apply_edit_tool(engine::Session& session, const nlohmann::json& args,
                                                         engine::EditOp op);

}  // namespace documents

namespace json {

// The document's state (document_state) with `warnings`: the document's
// current warnings in order, then the sentences of what its last edit
// found; present only when there is at least one.
nlohmann::json editing_answer(const engine::OpenDocument& document);

}  // namespace json
}  // namespace vexa::automation
