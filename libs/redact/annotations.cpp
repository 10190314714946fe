// Annotations and form fields under redaction marks.
#include "redact/page_pass.hpp"

namespace vexa::redact {

Result<void> redact_page_annotations(cos::Document&, const PageGroup&, ApplyState&) {
  return std::unexpected(RedactError::message("redacting annotations is not available yet"));
}
Result<void> remove_orphaned_annotations(cos::Document&, ApplyState&) {
  return std::unexpected(RedactError::message("redacting annotations is not available yet"));
}
Result<void> delete_covered_fields(cos::Document&, ApplyState&) {
  return std::unexpected(RedactError::message("redacting form fields is not available yet"));
}
// An empty optional means the references are unknown, not that there are none;
// unmarked_pages_use_appearances takes it as a possible use, which widens the pattern check to the
// whole page tree.
std::optional<std::vector<cos::ObjectId>> appearance_refs(const cos::Document&, const cos::Dictionary&) {
  return std::nullopt;
}

}  // namespace vexa::redact
