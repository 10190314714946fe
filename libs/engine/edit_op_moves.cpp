// Moving edit operations, compiled apart from their copy (see
// edit_op_values.cpp) and their destruction (edit_op_ends.cpp).
#include <memory>
#include <utility>

#include "engine/edit_op.hpp"

namespace vexa::engine {

EditOp::EditOp(EditOp&& other) noexcept = default;

// The source is moved out first, so that it may be part of this operation
// (an operation of a batch assigned to the batch).
EditOp& EditOp::operator=(EditOp&& other) noexcept {
  if (this != &other) {
    EditOp moved(std::move(other));
    std::destroy_at(this);
    std::construct_at(this, std::move(moved));
  }
  return *this;
}

}  // namespace vexa::engine
