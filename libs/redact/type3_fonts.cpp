// The Type 3 fonts of a resource dictionary.
#include "redact/type3.hpp"

namespace vexa::redact {

// Refuses Type 3 font pruning and collection with an error result, so that a caller does not take
// an untouched dictionary for a pruned one; no argument is read and no state is kept.
std::expected<void, cos::Error> prune_unused_type3_fonts(const cos::Document&, cos::Dictionary&,
                                                         std::span<const cos::Bytes>, PruneBudget&) {
  return std::unexpected(refusal("Type 3 font pruning is not available yet"));
}
// Gives an empty optional for every input, which is no error to the caller.
std::optional<cos::Object> gstate_font(const cos::Document&, const cos::Object&) { return std::nullopt; }
std::expected<void, cos::Error> note_type3_font(const cos::Document&, Type3FontMap&, const cos::Object&) {
  return std::unexpected(refusal("Type 3 font collection is not available yet"));
}
std::expected<void, cos::Error> collect_type3_fonts(const cos::Document&, const cos::Dictionary&,
                                                    Type3FontMap&) {
  return std::unexpected(refusal("Type 3 font collection is not available yet"));
}
// False for every input, with the dictionary left as it was.
bool remove_font_refs(std::uint32_t, std::uint16_t, const cos::Document&, cos::Dictionary&) { return false; }

}  // namespace vexa::redact
