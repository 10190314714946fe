#include "optimize/placements.hpp"

namespace vexa::optimize {

namespace {

// The most page-tree nodes one walk from a page towards the root visits,
// the page included.
constexpr int kMaxTreeNodes = 64;

// The dictionary of a value that is a dictionary or a stream.
const cos::Dictionary* dictionary_of(const cos::Object& value) {
  if (const cos::Dictionary* dict = value.as_dictionary()) return dict;
  if (const cos::Stream* stream = value.as_stream()) return &stream->dict;
  return nullptr;
}

}  // namespace

std::size_t XObjectReferenceHash::operator()(const XObjectReference& r) const noexcept {
  std::size_t h = std::hash<std::string>{}(r.name);
  h ^= (std::size_t{r.target} << 1) ^ (std::size_t{r.holder} << 33) ^ static_cast<std::size_t>(r.kind);
  return h;
}

ImagePlacements page_resources(const cos::Document&, std::span<const cos::ObjectId>) { return {}; }

std::optional<cos::Bytes> page_content_bytes(const cos::Document& document, const cos::Object& contents,
                                             cos::StreamBudget& allowance) {
  cos::Bytes joined;
  for (auto& part : document.content_bytes(allowance, contents)) {
    if (!part) return std::nullopt;
    joined.insert(joined.end(), part->begin(), part->end());
    // Keeps the last token of one stream apart from the first of the next.
    joined.push_back(' ');
  }
  return joined;
}

std::optional<HeldResources> inherited_resources(const cos::Document& document, cos::ObjectId page) {
  cos::ObjectId node = page;
  for (int visited = 0; visited < kMaxTreeNodes; ++visited) {
    const cos::ObjectPtr object = document.get_object(node.number, node.generation);
    const cos::Dictionary* dict = dictionary_of(*object);
    if (!dict) return std::nullopt;
    if (const cos::Object* raw = dict->get("Resources")) {
      // The nearest node that names resources decides, even when they are
      // unusable: an ancestor's resources do not apply below it.
      const cos::ObjectPtr resources = document.resolve(*raw);
      const cos::Dictionary* found = dictionary_of(*resources);
      if (!found) return std::nullopt;
      return HeldResources{*found, raw->as_reference().value_or(node)};
    }
    const std::optional<cos::ObjectId> parent = dict->get_reference("Parent");
    if (!parent) return std::nullopt;
    node = *parent;
  }
  return std::nullopt;
}

}  // namespace vexa::optimize
