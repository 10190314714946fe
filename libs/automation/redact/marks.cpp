// Turning groups of quadrilaterals into redaction-mark edit operations.
#include "automation/redact/marks.hpp"

namespace vexa::automation::redact {

std::vector<engine::EditOp> mark_operations(const std::vector<MarkGroup>&, const comments::CommentStyle&,
                                            const std::string&, const std::string&) {
  return {};
}

}  // namespace vexa::automation::redact
