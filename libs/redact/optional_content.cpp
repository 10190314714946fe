// Whether optional content is hidden.
#include "redact/optional_content.hpp"

namespace vexa::redact::optional_content {

// Gives constant answers about optional content without reading the document or touching the id
// sets and counters passed in. Nothing is reported as hidden, while evaluating a visibility
// expression yields Undecidable, and the remaining checks answer false.
bool is_hidden(interp::RewriteContext&, const cos::Document&, const cos::Object&) { return false; }
Visibility eval_ve(interp::RewriteContext&, const cos::Document&, const cos::Object&, std::size_t, IdSet&,
                   std::uint64_t&) {
  return Visibility::Undecidable;
}
bool ve_mentions_off(interp::RewriteContext&, const cos::Document&, const cos::Object&, std::size_t, IdSet&,
                     std::uint64_t&) {
  return false;
}
bool collect_ve_groups(const cos::Document&, const cos::Object&, const IdSet&, std::size_t, IdSet&,
                       std::uint64_t&, IdSet&) {
  return false;
}
bool all_operands(const VeWalk&, std::span<const cos::Object>) { return false; }

}  // namespace vexa::redact::optional_content
