// The PDF/A tools: the verification of PDF/A-2b or 3b, and the conversion
// as one undoable edit that answers the verification of its result, and the
// removal of what identifies a document as PDF/A or PDF/X.
#pragma once

#include <expected>
#include <nlohmann/json.hpp>

#include "automation/handler.hpp"
#include "engine/session.hpp"
#include "preflight/pdfa.hpp"

namespace vexa::automation::documents {
// `level`: absent or null is PDF/A-2b; else a string that
// preflight::parse_level reads.
std::expected<preflight::PdfaLevel, ToolError> read_pdfa_level(const nlohmann::json& args);
}  // namespace vexa::automation::documents

namespace vexa::automation::accessibility_tools {

// {compliant, declared, issues, level} of an open document; a document
// without an object model can't be verified.
JsonAnswer pdfa_verification(const engine::OpenDocument& document, preflight::PdfaLevel level);

// `doc`, `level`.
JsonAnswer pdfa_verify(engine::Session& session, const nlohmann::json& args);
JsonAnswer pdfa_convert(engine::Session& session, const nlohmann::json& args);
// `standard`: "pdfa" or "pdfx": the claim of that standard removed.
JsonAnswer standards_remove_id(engine::Session& session, const nlohmann::json& args);

}  // namespace vexa::automation::accessibility_tools
