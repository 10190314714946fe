// Pruning resources shared through the page tree and forms.
#include "redact/resources.hpp"

namespace vexa::redact {

// An error for every call, even with no pages listed, and the document is left as it was. Callers
// have to pass the failure on.
std::expected<void, cos::Error> own_page_resources(cos::Document&, std::span<const std::size_t>) {
  return std::unexpected(refusal("giving pages their own resources is not available yet"));
}
// Fails before touching the document or the budget, so nothing is half pruned when the caller sees
// the error.
Result<void> prune_shared_resources(cos::Document&, std::span<const cos::ObjectId>,
                                    std::span<const cos::Object>, PruneBudget&) {
  return std::unexpected(RedactError::message("pruning shared resources is not available yet"));
}
// The state is Failed for every id, which a caller must check before it uses the rest of the
// Holder.
Holder resources_holder(const cos::Document&, cos::ObjectId) { return {HolderState::Failed, {}}; }
std::expected<bool, cos::Error> prune_properties(const cos::Document&, cos::Dictionary&,
                                                 std::span<const std::string>,
                                                 std::span<const std::vector<cos::Bytes>>, PruneBudget&) {
  return std::unexpected(refusal("pruning property lists is not available yet"));
}
// Answers an empty list whatever the dictionary and the ids hold.
std::vector<std::string> names_referring(const cos::Dictionary&, const IdSet&) { return {}; }
std::vector<std::pair<cos::ObjectId, cos::Dictionary>> node_resources(const cos::Document&,
                                                                      std::span<const cos::ObjectId>) {
  return {};
}
Result<void> prune_tree_patterns(cos::Document&, std::span<const cos::ObjectId>) {
  return std::unexpected(RedactError::message("pruning shared patterns is not available yet"));
}

}  // namespace vexa::redact
