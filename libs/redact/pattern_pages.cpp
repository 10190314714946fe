// Pattern inspection of pages and of listed objects.
#include "redact/pattern_walk.hpp"

namespace vexa::redact {

Result<void> inspect_page_patterns(const cos::Document&, std::span<const std::size_t>, bool) {
  return std::unexpected(RedactError::message("pattern inspection is not available yet"));
}
Result<void> inspect_object_patterns(const cos::Document&, std::span<const cos::ObjectId>, std::uint64_t) {
  return std::unexpected(RedactError::message("pattern inspection is not available yet"));
}

}  // namespace vexa::redact
