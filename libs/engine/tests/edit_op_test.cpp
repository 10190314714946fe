#include <gtest/gtest.h>

#include <utility>
#include <variant>
#include <vector>

#include "engine/edit_op.hpp"

namespace vexa::engine {
namespace {

using E = EditOp;

EditOp rotate(std::int64_t degrees) { return E::RotatePages{{0, 2}, degrees}; }

EditOp batch_of(std::vector<EditOp> ops) { return E::Batch{"Several", std::move(ops)}; }

std::int64_t degrees_of(const EditOp& op) {
  const auto* rotation = op.as<E::RotatePages>();
  return rotation ? rotation->degrees : -1;
}

// Copies and moves keep the kind and its values, whichever kind the target
// held, and an operation can be replaced by one of its own parts.
TEST(EditOpValues, CopiesMovesAndAssignmentsKeepTheKindAndItsValues) {
  const EditOp original = batch_of({rotate(90), E::DeletePages{{1}}, rotate(180)});

  EditOp copy = original;
  ASSERT_TRUE(copy.is<E::Batch>());
  EXPECT_EQ(copy.as<E::Batch>()->ops.size(), 3u);
  EXPECT_EQ(degrees_of(copy.as<E::Batch>()->ops[2]), 180);
  EXPECT_EQ(original.as<E::Batch>()->ops.size(), 3u);

  EditOp target = E::ReversePages{};
  target = original;  // copy over another kind
  EXPECT_EQ(target.as<E::Batch>()->label, "Several");
  target = target;  // copy onto itself
  EXPECT_EQ(target.as<E::Batch>()->ops.size(), 3u);

  EditOp moved = std::move(copy);
  EXPECT_EQ(degrees_of(moved.as<E::Batch>()->ops[0]), 90);
  moved = rotate(270);  // move over another kind
  EXPECT_EQ(degrees_of(moved), 270);
  moved = std::move(moved);  // move onto itself
  EXPECT_EQ(degrees_of(moved), 270);

  // The batch is replaced by its own last operation.
  EditOp nested = original;
  nested = std::move(std::get<E::Batch>(nested.kind).ops.back());
  EXPECT_EQ(degrees_of(nested), 180);
  nested = std::get<E::Batch>(target.kind).ops[1];
  EXPECT_TRUE(nested.is<E::DeletePages>());

  std::vector<EditOp> ops;
  for (int i = 0; i < 100; ++i) ops.push_back(rotate(i));  // grows by moving
  ops.erase(ops.begin());                                  // shifts by move assignment
  EXPECT_EQ(degrees_of(ops.front()), 1);
  EXPECT_EQ(degrees_of(ops.back()), 99);
}

}  // namespace
}  // namespace vexa::engine
