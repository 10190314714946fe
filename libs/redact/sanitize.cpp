// Removing the chosen categories of hidden information.
#include "redact/sanitize.hpp"

namespace vexa::redact::sanitize {

// Both calls that return a Result hand back an error with the same message and leave the document
// as it is, and the two helpers that return nothing have no effect, so callers meet the failure
// branch.
Result<Removed> sanitize_document(cos::Document&, std::span<const SanitizeCategory>) {
  return std::unexpected(RedactError::message("sanitising is not available yet"));
}
Result<Removed> run(cos::Document&) {
  return std::unexpected(RedactError::message("sanitising is not available yet"));
}
void collect_removed_annotations(const cos::Document&, std::span<const SanitizeCategory>, bool, IdSet&,
                                 std::span<const cos::Object>) {}
void remove_keys(cos::Object&, KeyContext, std::span<const std::string_view>, std::size_t) {}

}  // namespace vexa::redact::sanitize
