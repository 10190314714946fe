// Counting and removing hidden text and hidden layers.
#include "redact/sanitize.hpp"

namespace vexa::redact::sanitize {

Result<Hidden> remove_hidden_text(cos::Document&, bool, bool, bool) {
  return std::unexpected(RedactError::message("removing hidden text is not available yet"));
}

}  // namespace vexa::redact::sanitize
