// Counting the redaction marks of a document.
#include "engine/redaction/redaction.hpp"
#include "redact/sanitize/sanitize.hpp"

namespace vexa::engine::review {

std::uint64_t count_redaction_marks(const cos::Document& model) {
  std::uint64_t count = 0;
  for (const auto& [id, annotation] : redact::sanitize::annotations(model))
    if (annotation.get_name("Subtype") == std::optional<std::string_view>("Redact")) ++count;
  return count;
}

}  // namespace vexa::engine::review
