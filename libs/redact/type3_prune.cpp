// Pruning the unused glyph procedures of one Type 3 font.
#include "redact/type3.hpp"

namespace vexa::redact {

Result<void> prune_type3_font(cos::Document&, std::span<const ResourceOwner>, std::span<const FormResources>,
                              cos::ObjectId, const cos::Dictionary&, const std::unordered_set<std::string>&) {
  return std::unexpected(RedactError::message("Type 3 glyph pruning is not available yet"));
}

}  // namespace vexa::redact
