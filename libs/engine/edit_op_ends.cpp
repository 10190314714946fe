// Destroying edit operations, compiled apart from their copy and their
// move (see edit_op_values.cpp).
#include "engine/edit_op.hpp"

namespace vexa::engine {

EditOp::~EditOp() = default;

}  // namespace vexa::engine
