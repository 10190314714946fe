// The handlers of the redaction tools.
#include "automation/redact/redact_tools.hpp"

#include <string_view>

namespace vexa::automation::redact {

namespace {
JsonAnswer not_yet(std::string_view tool) {
  return std::unexpected(ToolError::failed_owned(std::string(tool) + ": this tool is not available yet"));
}
}  // namespace

JsonAnswer redact_mark(engine::Session&, const nlohmann::json&) { return not_yet("redact_mark"); }
JsonAnswer redact_apply(engine::Session&, const nlohmann::json&) { return not_yet("redact_apply"); }
JsonAnswer redact_clear(engine::Session&, const nlohmann::json&) { return not_yet("redact_clear"); }
JsonAnswer doc_hidden_info(engine::Session&, const nlohmann::json&) { return not_yet("doc_hidden_info"); }
JsonAnswer doc_remove_hidden(engine::Session&, const nlohmann::json&) { return not_yet("doc_remove_hidden"); }

}  // namespace vexa::automation::redact
