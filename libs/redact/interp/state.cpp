// The interpretation state of the content rewrite: graphics and text state operators.
#include "redact/interp/rewrite.hpp"

namespace vexa::redact::interp {

GraphicsState initial_state() { return {}; }

}  // namespace vexa::redact::interp
