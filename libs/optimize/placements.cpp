#include "optimize/placements.hpp"

namespace vexa::optimize {

std::size_t XObjectReferenceHash::operator()(const XObjectReference& r) const noexcept {
  std::size_t h = std::hash<std::string>{}(r.name);
  h ^= (std::size_t{r.target} << 1) ^ (std::size_t{r.holder} << 33) ^ static_cast<std::size_t>(r.kind);
  return h;
}

ImagePlacements page_resources(const cos::Document&, std::span<const cos::ObjectId>) { return {}; }
std::optional<cos::Bytes> page_content_bytes(const cos::Document&, const cos::Object&, cos::StreamBudget&) {
  return std::nullopt;
}
std::optional<HeldResources> inherited_resources(const cos::Document&, cos::ObjectId) { return std::nullopt; }

}  // namespace vexa::optimize
