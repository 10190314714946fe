/*
 * Scans content operations backwards from a given position for the font size last set before it.
 */
#include "edit/paragraph_layout.hpp"

#include <algorithm>

namespace vexa::edit::text::rewrite {

std::optional<double> font_size_before(std::span<const content::Operation> operations, std::size_t count,
                                       std::size_t index) {
  // Clamping to both counts keeps the first read, at index - 1, inside the span.
  index = std::min({index, count, operations.size()});
  while (index > 0) {
    const auto& op = operations[--index];
    if (op.op != "Tf") continue;
    if (op.operands.size() < 2) return std::nullopt;
    return op.operands[1].as_number();
  }
  return std::nullopt;
}

}  // namespace vexa::edit::text::rewrite
