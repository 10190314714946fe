#include "export/layout/line_tops.hpp"

#include <algorithm>
#include <cmath>
#include <compare>
#include <cstddef>
#include <optional>
#include <variant>

namespace vexa::exporting::layout {
namespace {

// A paragraph at most this many of its sizes high holds one line.
constexpr double kOneLine = 1.5;

// The bottom of a paragraph block that holds one line of text.
std::optional<double> one_line_bottom(const KeyedBlock& block) {
  if (!std::holds_alternative<Paragraph>(block.block) || std::isnan(block.bottom)) return std::nullopt;
  const double size = first_piece_size(block);
  const double height = block.top - block.bottom;
  if (!(height > 0.0) || !(height <= kOneLine * size)) return std::nullopt;
  return block.bottom;
}

}  // namespace

void share_line_tops(std::vector<KeyedBlock>& blocks) {
  std::vector<std::size_t> lines;
  for (std::size_t i = 0; i < blocks.size(); ++i)
    if (one_line_bottom(blocks[i])) lines.push_back(i);
  std::stable_sort(lines.begin(), lines.end(), [&](std::size_t a, std::size_t b) {
    return std::strong_order(blocks[b].top, blocks[a].top) < 0;
  });
  // Each line's first paragraph from the top; the ones after it overlap it
  // or start a line of their own.
  std::size_t lead = 0;
  for (std::size_t k = 0; k < lines.size(); ++k) {
    KeyedBlock& block = blocks[lines[k]];
    if (k > 0) {
      const KeyedBlock& first = blocks[lines[lead]];
      const double common = std::fmin(first.top, block.top) - std::fmax(first.bottom, block.bottom);
      const double smaller = std::fmin(first.top - first.bottom, block.top - block.bottom);
      if (common > 0.5 * smaller) {
        block.top = first.top;
        continue;
      }
    }
    lead = k;
  }
}

}  // namespace vexa::exporting::layout
