// The Type 3 font clean-up pass over the document.
#include "redact/type3.hpp"

namespace vexa::redact {

Result<void> clean_resources(cos::Document&, PruneBudget&) {
  return std::unexpected(RedactError::message("Type 3 font clean-up is not available yet"));
}

}  // namespace vexa::redact
