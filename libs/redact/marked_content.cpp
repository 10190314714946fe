// Comparing the marked content of old and new content.
#include "redact/structure.hpp"

namespace vexa::redact::structure {

McidChanges changed_mcids(const cos::Document&, const cos::Dictionary&, cos::BytesView, cos::BytesView) {
  return {};
}

}  // namespace vexa::redact::structure
