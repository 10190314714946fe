/*
 * Cuts each block into equal strips, top first, and records beside every strip the index of the
 * block it came from.
 */
#include "export/layout/reading_lines.hpp"

#include <cmath>

namespace vexa::exporting::layout {
namespace {

// Block y grows upwards and line y downwards, so both edges change sign; with top at or above
// bottom the height is never negative.
render::text::Line strip_of(double left, double right, double top, double bottom) {
  auto f = [](double v) { return static_cast<float>(v); };
  render::text::Line line;
  line.x0 = f(left);
  line.x1 = f(right);
  line.y0 = f(-top);
  line.y1 = f(-bottom);
  line.height = line.y1 - line.y0;
  return line;
}

}  // namespace

ReadingLines reading_lines(std::span<const KeyedBlock> blocks) {
  ReadingLines result;
  result.lines.reserve(blocks.size());
  result.block.reserve(blocks.size());
  for (std::size_t b = 0; b < blocks.size(); ++b) {
    const KeyedBlock& block = blocks[b];
    const double bottom = std::isnan(block.bottom) || block.bottom > block.top ? block.top : block.bottom;
    const double right = std::isnan(block.right) || block.right < block.left ? block.left : block.right;
    const double height = block.top - bottom;
    const double size = first_piece_size(block);
    std::size_t strips = 1;
    if (std::isfinite(height) && size > 0.0 && std::isfinite(size)) {
      // A 43 pt paragraph at size 12 gives 43 / 14.4 = 2.99, so three strips.
      const double count = std::round(height / (kLinePitch * size));
      // The cap is tested before the cast, since converting a double too large for size_t is
      // undefined.
      if (count > 1.0) strips = count < static_cast<double>(kMaxStrips) ? static_cast<std::size_t>(count) : kMaxStrips;
    }
    const double step = height / static_cast<double>(strips);
    for (std::size_t k = 0; k < strips; ++k) {
      const double strip_top = block.top - step * static_cast<double>(k);
      // The last strip takes the exact bottom, so rounding in the steps doesn't shift the block's
      // lower edge.
      const double strip_bottom = k + 1 == strips ? bottom : strip_top - step;
      result.lines.push_back(strip_of(block.left, right, strip_top, strip_bottom));
      result.block.push_back(b);
    }
  }
  return result;
}

}  // namespace vexa::exporting::layout
