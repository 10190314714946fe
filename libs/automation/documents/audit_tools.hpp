// The covered-text audit as a tool: `doc_audit_redactions` lists the faux
// redactions of an open document (text that is only painted over, and
// redaction marks never applied) with their rectangles in tool coordinates.
#pragma once

#include <nlohmann/json.hpp>

#include "automation/handler.hpp"
#include "engine/session.hpp"

namespace vexa::automation::audit_tools {

// Answers {count, findings: [{covered_text, kind, page, rect}]}; fails with
// "page {}: {}" for the first part of a page that could not be read, so that
// a document the audit could not check completely is never answered.
JsonAnswer doc_audit_redactions(engine::Session& session, const nlohmann::json& args);

}  // namespace vexa::automation::audit_tools
