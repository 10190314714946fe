// Applying redaction marks to a document.
#include "redact/apply.hpp"

namespace vexa::redact {

Result<Applied> apply_marks(cos::Document&, std::optional<std::span<const std::size_t>>) {
  return std::unexpected(RedactError::message("applying redaction marks is not available yet"));
}

}  // namespace vexa::redact
