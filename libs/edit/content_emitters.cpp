/*
 * Turns three kinds of edit into answers for rewrite_operations, which asks a callback what to do
 * at an operation index and gives back the page's streams. An answer is a RewriteStep: the
 * operations to write at that index, and whether the operation already there is kept. Lists are
 * moved out of the arguments when their index comes up, so the callbacks count on being asked once
 * per index.
 */
#include "edit/content_emitters.hpp"

#include <utility>

#include "edit/images/image_ops.hpp"

namespace vexa::edit {

std::vector<cos::Bytes> emit_content_by_operation(const JoinedContent& joined,
                                                  std::span<const content::Operation> operations,
                                                  OperationReplacements replacements) {
  return rewrite_operations(joined, operations, [&](std::size_t index) {
    const auto found = replacements.find(index);
    if (found == replacements.end()) return RewriteStep{};
    // keep is false even when the list is empty, which is how an operation gets deleted.
    RewriteStep step{std::move(found->second), false};
    replacements.erase(found);
    return step;
  });
}

std::vector<cos::Bytes> emit_content_insert(const JoinedContent& joined,
                                            std::span<const content::Operation> operations,
                                            std::uint64_t insert_at, std::vector<content::Operation> inserted,
                                            const DroppedOperations& dropped) {
  return rewrite_operations(joined, operations, [&](std::size_t index) {
    RewriteStep step;
    if (index == insert_at) step.operations = std::move(inserted);
    // With five operations, index 5 is the end position and not an operation, so a 5 among the
    // dropped must not act on it.
    step.keep = index == operations.size() || !dropped.contains(index);
    return step;
  });
}

std::vector<cos::Bytes> emit_content_replace(const JoinedContent& joined,
                                             std::span<const content::Operation> operations,
                                             std::uint64_t insert_at,
                                             std::vector<content::Operation> inserted,
                                             const DroppedOperations& dropped,
                                             OperationReplacements before) {
  return rewrite_operations(joined, operations, [&](std::size_t index) {
    RewriteStep step;
    if (index == insert_at) {
      // At this index both `dropped` and any list that `before` holds for it are ignored.
      step.operations = std::move(inserted);
      step.keep = false;
    } else {
      if (const auto found = before.find(index); found != before.end()) step.operations = std::move(found->second);
      step.keep = index == operations.size() || !dropped.contains(index);
    }
    return step;
  });
}

}  // namespace vexa::edit
