// Image and form XObjects drawn under redaction marks.
#include "redact/interp/rewrite.hpp"

namespace vexa::redact::interp {}  // namespace vexa::redact::interp
