#include "automation/editing/edit_apply.hpp"

#include "automation/documents/documents.hpp"
#include "engine/edit_warnings.hpp"

namespace vexa::automation {

namespace documents {

std::expected<nlohmann::json, ToolError> apply_edit_tool(engine::Session& session, const nlohmann::json& args,
                                                         engine::EditOp op) {
  auto id = resolve_doc_id(session, args);
  if (!id) return std::unexpected(id.error());
  if (auto applied = session.apply_edit(*id, std::move(op)); !applied) {
    return std::unexpected(ToolError::failed_owned(applied.error().fmt()));
  }
  // The edit may have replaced the record; look it up again.
  auto document = resolve_doc(session, args);
  if (!document) return std::unexpected(document.error());
  return json::editing_answer(**document);
}

}  // namespace documents

namespace json {

nlohmann::json editing_answer(const engine::OpenDocument& document) {
  nlohmann::json answer = document_state(document);
  // What the last edit found comes after the document's own warnings.
  std::vector<std::string> warnings = document.warnings();
  for (std::string& text : engine::review::finding_warnings(document.edit_findings)) {
    warnings.push_back(std::move(text));
  }
  if (!warnings.empty()) answer["warnings"] = warnings;
  return answer;
}

}  // namespace json
}  // namespace vexa::automation
