/*
 * Runs the faux redaction search over the object model of an open document and turns its findings
 * into JSON. An audit that failed, or that reports problems, becomes an error before a single
 * finding is converted. Rectangles are then moved from user space to display space through the
 * page they belong to.
 */
#include "automation/documents/audit_tools.hpp"

#include <array>

#include "annot/audit.hpp"
#include "automation/coordinates.hpp"
#include "automation/documents/documents.hpp"
#include "automation/json_values.hpp"

namespace vexa::automation::audit_tools {

JsonAnswer doc_audit_redactions(engine::Session& session, const nlohmann::json& args) {
  auto document = documents::resolve_doc(session, args);
  if (!document) return std::unexpected(document.error());
  const engine::OpenDocument& open = **document;
  // Without an object model there is nothing to search, so this is an error and not a count of
  // zero.
  if (!open.object_model) return std::unexpected(ToolError::failed("the document can't be read"));

  auto audited = annot::audit::find_faux_redactions(*open.object_model);
  if (!audited) return std::unexpected(ToolError::failed_owned(audited.error().fmt()));
  // A document that could not be checked completely gets no answer that
  // could be read as clean: the first part that failed is the error.
  if (!audited->problems.empty())
    return std::unexpected(ToolError::failed_owned(audited->problems.front().fmt()));

  nlohmann::json findings = nlohmann::json::array();
  for (const annot::audit::AuditFinding& finding : audited->findings) {
    const coords::RectF32 user{static_cast<float>(finding.rect[0]), static_cast<float>(finding.rect[1]),
                               static_cast<float>(finding.rect[2]), static_cast<float>(finding.rect[3])};
    // A page index outside the document's page list has no geometry to convert with, so such a
    // finding keeps its user space rectangle.
    const nlohmann::json rect = finding.page < open.pages().size()
                                    ? json::rect_f64(coords::rect_to_display(open.pages()[finding.page], user))
                                    : json::rect_f32(user);
    // The audit counts pages from 0 and the answer from 1: index 0 is reported as page 1.
    findings.push_back(nlohmann::json{{"covered_text", finding.covered_text},
                                      {"kind", annot::audit::kind_name(finding.kind)},
                                      {"page", finding.page + 1},
                                      {"rect", rect}});
  }
  return nlohmann::json{{"count", audited->findings.size()}, {"findings", std::move(findings)}};
}

}  // namespace vexa::automation::audit_tools
