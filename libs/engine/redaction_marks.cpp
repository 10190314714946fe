// Counting the redaction marks of a document.
#include "engine/redaction.hpp"

namespace vexa::engine::review {

std::uint64_t count_redaction_marks(const cos::Document&) { return 0; }

}  // namespace vexa::engine::review
