// The sanitising categories and the count of what each holds.
#include "redact/sanitize.hpp"

namespace vexa::redact {

// Every name gives nullopt, so a caller has to handle the case of no category.
std::optional<SanitizeCategory> parse_category(std::string_view) { return std::nullopt; }
std::string_view category_name(SanitizeCategory) { return {}; }
std::string_view category_label(SanitizeCategory) { return {}; }

namespace sanitize {

// The document is not read; the answer is a default Report.
Report report(const cos::Document&) { return {}; }
// Fails with a message instead of giving an empty scan, so the result cannot be taken for a count
// of zero keys.
Result<KeyScan> count_keys(const cos::Document&, std::span<const std::string_view>) {
  return std::unexpected(RedactError::message("counting keys is not available yet"));
}
std::vector<std::pair<std::optional<cos::ObjectId>, cos::Dictionary>> annotations(const cos::Document&) {
  return {};
}
std::uint64_t name_tree_count(const cos::Document&, const cos::Dictionary&) { return 0; }
std::uint64_t outline_count(const cos::Document&, const cos::Object*) { return 0; }
bool counts_as_comment(std::string_view) { return false; }

}  // namespace sanitize

}  // namespace vexa::redact
