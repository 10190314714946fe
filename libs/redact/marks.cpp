// Reading and removing redaction marks, and the reason-code sets.
#include "redact/marks.hpp"

namespace vexa::redact {

MarkScan read_marks(const cos::Document&) { return {}; }
Result<std::uint64_t> remove_marks(cos::Document&, std::optional<std::span<const std::size_t>>) {
  return std::unexpected(RedactError::message("removing redaction marks is not available yet"));
}
std::vector<cos::Object> annots_of(const cos::Document&, const cos::Dictionary&) { return {}; }
std::optional<Rect> rect_of(const cos::Document&, const cos::Object*) { return std::nullopt; }
std::vector<double> array_numbers(std::span<const cos::Object>) { return {}; }
std::vector<cos::Object> all_annotation_entries(const cos::Document&, std::span<const pages::PageEntry>) {
  return {};
}
std::optional<ReasonCodeSet> reason_code_set(std::string_view) { return std::nullopt; }
std::span<const ReasonCodeSet> reason_code_sets() { return {}; }
std::expected<std::string, std::string> join_codes(const ReasonCodeSet&, std::span<const std::string>) {
  return std::unexpected(std::string());
}

}  // namespace vexa::redact
