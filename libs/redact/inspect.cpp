// Decoding page content and pruning the resources redacted content no longer uses.
#include "redact/resources.hpp"

namespace vexa::redact {

// Answers questions about page content and its resources without reading the document or spending
// any budget. Functions with an expected result return an error, the draws question returns
// Undecided, and pruning undrawn XObjects leaves the dictionary as it was. No state is shared, so
// the calls depend on no order.
Result<PageContents> page_contents(const cos::Document&, const cos::Dictionary&, std::size_t page_index,
                                   ContentBudget&) {
  // The index counts from zero and the error from one: index 0 is reported as page 1.
  return std::unexpected(RedactError::unreadable_content(page_index + 1));
}
std::expected<std::vector<content::Operation>, cos::Error> inspect_resources(const cos::Document&,
                                                                             const cos::Dictionary&,
                                                                             std::span<const cos::Bytes>,
                                                                             PruneBudget&) {
  return std::unexpected(refusal("inspecting resources is not available yet"));
}
std::expected<std::vector<cos::Object>, cos::Error> inspect_properties(const cos::Document&, cos::Dictionary&,
                                                                       std::span<const cos::Bytes>,
                                                                       PruneBudget&) {
  return std::unexpected(refusal("inspecting property lists is not available yet"));
}
std::expected<void, cos::Error> inspect_xobjects(const cos::Document&, cos::Dictionary&,
                                                 std::span<const cos::Bytes>, PruneBudget&) {
  return std::unexpected(refusal("inspecting XObjects is not available yet"));
}
void prune_undrawn_xobjects(cos::Dictionary&, std::span<const std::string>, std::span<const cos::Bytes>) {}
Draws content_draws(const cos::Document&, std::span<const cos::Bytes>, const cos::Dictionary&,
                    std::string_view, std::size_t, IdSet&, PruneBudget&) {
  // Undecided claims neither that the content draws nor that it does not, so a caller has to treat
  // it as an answer of its own.
  return Draws::Undecided;
}

}  // namespace vexa::redact
