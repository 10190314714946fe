// Reading, storing and joining objects for redaction, and the strict decoding of pruning.
#include "redact/objects.hpp"

#include "redact/error.hpp"

namespace vexa::redact {

// Answers every call with a constant and looks at none of its arguments, so no document is read or
// changed here. Functions that return std::expected give an error, and the optional lookups give
// none. The remaining ones return a fixed value such as zero, false or an empty container. Callers
// therefore get the same answer whatever they pass in.
std::optional<Matrix> matrix_operands(std::span<const cos::Object>) { return std::nullopt; }
std::optional<std::size_t> containing_rect(std::span<const Rect>, const Rect&) { return std::nullopt; }
std::expected<void, cos::Error> replace_object(cos::Document&, cos::ObjectId, cos::Object) {
  return std::unexpected(refusal("storing an object is not available yet"));
}
// The 0 names no stored object: in a PDF, object number 0 is reserved for the head of the free
// list.
std::uint32_t add_object(cos::Document&, cos::Object) { return 0; }
void insert_object_at(cos::Document&, cos::ObjectId, cos::Object) {}
std::expected<void, cos::Error> set_resources(cos::Document&, cos::ObjectId, const cos::Dictionary&) {
  return std::unexpected(refusal("storing resources is not available yet"));
}
std::expected<void, cos::Error> put_resources(cos::Document&, cos::ObjectId, const cos::Dictionary&) {
  return std::unexpected(refusal("storing resources is not available yet"));
}
bool objects_equal(const cos::Object&, const cos::Object&) { return false; }
Joined join_streams(std::span<const cos::Bytes>) { return {}; }
bool is_general_filter(std::string_view) { return false; }
std::expected<cos::Object, ChainError> resolve_chain(const cos::Document&, const cos::Object*) {
  // A null object pointer gets this same error, since the pointer is not looked at.
  return std::unexpected(ChainError::Unreadable);
}
cos::Dictionary dict_entry(const cos::Document&, const cos::Dictionary&, std::string_view) { return {}; }
std::optional<cos::Dictionary> deref_dict(const cos::Document&, const cos::Object&) { return std::nullopt; }
std::uint8_t resource_category(std::uint8_t, std::string_view) { return 0; }
std::vector<cos::ObjectId> reference_ids(std::span<const cos::Object>) { return {}; }
std::optional<std::string> name_bytes(const cos::Object&) { return std::nullopt; }
// The state is Invalid, with an empty box beside it that carries no meaning.
BoxRead form_bbox(const cos::Document&, const cos::Dictionary&) { return {BoxRead::State::Invalid, {}}; }
std::optional<Matrix> xobject_matrix(const cos::Document&, const cos::Dictionary&) { return std::nullopt; }
std::optional<Rect> read_rect(const cos::Document&, const cos::Object&) { return std::nullopt; }
// Agrees with deref_dict, which yields no dictionary for the same object.
bool is_not_dictionary(const cos::Document&, const cos::Object&) { return true; }
std::expected<cos::Bytes, cos::Error> decode_for_pruning(const cos::Document&, const cos::Stream&,
                                                         PruneBudget&) {
  // The budget is left uncharged.
  return std::unexpected(refusal("decoding for pruning is not available yet"));
}

}  // namespace vexa::redact
