// Rewriting a page's or a form's content under redaction marks.
#include "redact/interp/rewrite.hpp"

namespace vexa::redact::interp {

namespace {
RewriteOutcome not_yet() {
  RewriteOutcome outcome;
  outcome.error = refusal("rewriting content under redaction marks is not available yet");
  return outcome;
}
}  // namespace

RewriteOutcome rewrite_page(cos::Document&, RewriteContext&, std::span<const cos::Bytes>,
                            const cos::Dictionary&) {
  return not_yet();
}
RewriteOutcome rewrite_content(cos::Document&, RewriteContext&, std::span<const cos::Bytes>,
                               const cos::Dictionary&, GraphicsState) {
  return not_yet();
}

}  // namespace vexa::redact::interp
