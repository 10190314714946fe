/*
 * Audits how an open document's bytes are spent and renders the result as JSON. doc_audit_space
 * resolves the document, runs the optimiser over its object model and passes the rows to
 * audit_space_json, then sets the report's byte totals beside them.
 */
#include "automation/documents/space_audit.hpp"

#include <cmath>

#include "automation/documents/documents.hpp"

namespace vexa::automation::space {

nlohmann::json audit_space_json(std::span<const SpaceRow> rows) {
  nlohmann::json out = nlohmann::json::array();
  for (const SpaceRow& row : rows) {
    // Scaling by 100 before rounding keeps two decimals: 33.3333 becomes 3333.33, then 3333, then
    // 33.33. A NaN or infinity stays non-finite through this and becomes null below.
    const double rounded = std::round(row.percent * 100) / 100;
    out.push_back(
        nlohmann::json{{"bytes", row.bytes},
                       {"category", category_name(row.category)},
                       {"percent", std::isfinite(rounded) ? nlohmann::json(rounded) : nlohmann::json()}});
  }
  return out;
}

JsonAnswer doc_audit_space(engine::Session& session, const nlohmann::json& args) {
  auto document = documents::resolve_doc(session, args);
  if (!document) return std::unexpected(document.error());
  const engine::OpenDocument& open = **document;
  if (!open.object_model) return nlohmann::json{{"categories", nlohmann::json::array()}};
  const optimize::SpaceReport report = optimize::audit_space(*open.object_model);
  return nlohmann::json{{"categories", audit_space_json(report.rows)},
                        {"file_bytes", report.file_bytes},
                        {"total_bytes", report.total_bytes},
                        {"unsaved_bytes", report.unsaved_bytes}};
}

}  // namespace vexa::automation::space
