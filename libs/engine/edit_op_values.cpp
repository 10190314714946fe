// Copying edit operations. An operation is a variant of over a hundred
// kinds, many of them large records, so its copy is compiled here alone,
// and assignment is made of construction and destruction rather than of
// the variant's own assignment, which would compile every kind's
// assignment operators as well.
#include <memory>
#include <utility>

#include "engine/edit_op.hpp"

namespace vexa::engine {

EditOp::EditOp(const EditOp& other) = default;

EditOp& EditOp::operator=(const EditOp& other) {
  if (this != &other) {
    EditOp copy(other);
    *this = std::move(copy);
  }
  return *this;
}

}  // namespace vexa::engine
