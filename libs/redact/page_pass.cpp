// Redacting the content of one page.
#include "redact/page_pass.hpp"

namespace vexa::redact {

Result<void> redact_page_content(cos::Document&, const PageGroup&, ApplyState&, cos::DecodeBudget&) {
  return std::unexpected(RedactError::message("redacting page content is not available yet"));
}

}  // namespace vexa::redact
