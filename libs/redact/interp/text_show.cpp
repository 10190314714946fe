// Showing text under marks: glyph boxes, the keep-or-remove decision and rebuilt TJ arrays.
#include "redact/interp/rewrite.hpp"

namespace vexa::redact::interp {}  // namespace vexa::redact::interp
