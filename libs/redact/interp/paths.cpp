// Paths, clips, inline images and shadings under redaction marks.
#include "redact/interp/rewrite.hpp"

namespace vexa::redact::interp {}  // namespace vexa::redact::interp
