// The covered-text audit as a tool: `doc_audit_redactions` lists the faux
// redactions of an open document (text that is only painted over, and
// redaction marks never applied) with their rectangles in tool coordinates.
#pragma once

#include <nlohmann/json.hpp>

#include "automation/handler.hpp"
#include "engine/session.hpp"

namespace vexa::automation::audit_tools {

// Answers {count, findings: [{covered_text, kind, page, rect}]}, and
// errors (one "page {}: {}" text per part of a page that could not be
// read) when the audit could not check everything.
JsonAnswer doc_audit_redactions(engine::Session& session, const nlohmann::json& args);

}  // namespace vexa::automation::audit_tools
