// Catalogue lookups of sanitising and the hidden layers.
#include "redact/sanitize.hpp"

namespace vexa::redact::sanitize {

std::optional<std::pair<cos::ObjectId, cos::Dictionary>> catalog(const cos::Document&) {
  return std::nullopt;
}
std::optional<cos::Dictionary> dict_at(const cos::Document&, const cos::Dictionary&, std::string_view) {
  return std::nullopt;
}
std::vector<cos::ObjectId> hidden_layers(const cos::Document&) { return {}; }

}  // namespace vexa::redact::sanitize
