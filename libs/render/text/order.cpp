/*
 * Puts glyphs, lines and segment records into fixed orders by one float coordinate. The comparison
 * rules send that coordinate through total_order, which compares integer keys made from the bits,
 * so a NaN or a signed zero still has one definite place. Rules that end in an index or tie key
 * run under std::sort, while those that can leave two elements equal run under std::stable_sort
 * and rely on the input order. Indices go into the glyph and line containers unchecked, so callers
 * must pass ones within range.
 */
#include "render/text/order.hpp"

#include <numeric>

namespace vexa::render::text {

std::strong_ordering left_edge_order(const KeptGlyphs& glyphs, std::size_t a, std::size_t b) {
  // Since -0 and +0 differ here, the index decides only between bit-identical edges: glyph 7 at -0
  // goes before glyph 3 at +0.
  if (const auto c = total_order(glyphs[a].x0, glyphs[b].x0); c != 0) return c;
  return a <=> b;
}

std::strong_ordering left_edge_order(const KeptGlyphs& glyphs, const KeptPair& a, const KeptPair& b) {
  return left_edge_order(glyphs, a.kept, b.kept);
}

std::weak_ordering left_edge_stable_order(const KeptGlyphs& glyphs, std::size_t a, std::size_t b) {
  return total_order(glyphs[a].x0, glyphs[b].x0);
}

std::weak_ordering line_top_order(std::span<const Line> lines, std::size_t a, std::size_t b) {
  return total_order(lines[a].y0, lines[b].y0);
}

std::strong_ordering segment_left_order(const GroupRecord& a, const GroupRecord& b) {
  if (const auto c = total_order(a.least_x0, b.least_x0); c != 0) return c;
  return a.first <=> b.first;
}

std::strong_ordering segment_left_order(const SegmentRecord& a, const SegmentRecord& b) {
  if (const auto c = total_order(a.left_x, b.left_x); c != 0) return c;
  return a.tie <=> b.tie;
}

std::size_t earliest_position(std::span<const std::size_t> order, std::span<const std::size_t> positions) {
  std::size_t least = kNoPosition;
  for (const std::size_t g : order) {
    // With positions of size 6 and positions[4] == 2, the list {4, 9} gives 2, and {9} alone
    // leaves kNoPosition.
    if (g < positions.size()) least = std::min(least, positions[g]);
  }
  return least;
}

void sort_left_edge(const KeptGlyphs& glyphs, std::span<std::size_t> kept_indices) {
  std::sort(kept_indices.begin(), kept_indices.end(),
            [&](std::size_t a, std::size_t b) { return left_edge_order(glyphs, a, b) < 0; });
}

void sort_left_edge(const KeptGlyphs& glyphs, std::span<KeptPair> pairs) {
  std::sort(pairs.begin(), pairs.end(),
            [&](const KeptPair& a, const KeptPair& b) { return left_edge_order(glyphs, a, b) < 0; });
}

void stable_sort_left_edge(const KeptGlyphs& glyphs, std::span<std::size_t> kept_indices) {
  std::stable_sort(kept_indices.begin(), kept_indices.end(),
                   [&](std::size_t a, std::size_t b) { return left_edge_stable_order(glyphs, a, b) < 0; });
}

std::vector<std::size_t> lines_in_top_order(std::span<const Line> lines) {
  std::vector<std::size_t> order(lines.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  // Tops 30, 10, 10 give the order 1, 2, 0.
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return line_top_order(lines, a, b) < 0; });
  return order;
}

void sort_segment_left(std::span<GroupRecord> records) {
  std::sort(records.begin(), records.end(),
            [](const GroupRecord& a, const GroupRecord& b) { return segment_left_order(a, b) < 0; });
}

void sort_segment_left(std::span<SegmentRecord> records) {
  std::sort(records.begin(), records.end(),
            [](const SegmentRecord& a, const SegmentRecord& b) { return segment_left_order(a, b) < 0; });
}

}  // namespace vexa::render::text
