// Reading order: the blocks column by column, the glyphs of each line left to
// right, line ids and word spaces; the second half of order_page.
#include <algorithm>
#include <limits>
#include <numeric>

#include "render/text/layout.hpp"
#include "render/text/layout_words.hpp"
#include "render/text/order.hpp"

namespace vexa::render::text {

namespace {

// The smallest height a line band counts with, in box units.
constexpr float kMinHeight = 0.1f;
constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
constexpr float kInfinity = std::numeric_limits<float>::infinity();

float height_of(const Glyph& g) { return glyph_band(g).height; }

float overlap(float a0, float a1, float b0, float b1) {
  return min_ignoring_nan(a1, b1) - max_ignoring_nan(a0, b0);
}

struct Box {
  float x0 = 0;
  float y0 = 0;
  float x1 = 0;
  float y1 = 0;
};

// The band of the block's first or last appended line; its box without lines.
Box band_of(const Block& block, std::span<const Line> lines, bool first) {
  if (block.lines.empty()) return {block.x0, block.y0, block.x1, block.y1};
  const Line& line = lines[first ? block.lines.front() : block.lines.back()];
  return {line.x0, line.y0, line.x1, line.y1};
}

// Another remaining block stands in the way of reading `next` after the
// previous block: it lies above next in the same column, or to its left at
// the same height, or its first line shares a row with next's first line.
bool blocks_continuation(const Block& other, const Block& next, std::span<const Line> lines) {
  if (other.y0 < next.y0 && overlap(other.x0, other.x1, next.x0, next.x1) > 0) return true;
  const float heights = min_ignoring_nan(other.y1 - other.y0, next.y1 - next.y0);
  if (other.x1 <= next.x0 + 1 && overlap(other.y0, other.y1, next.y0, next.y1) > 0.5f * heights) return true;
  const Box a = band_of(other, lines, true);
  const Box b = band_of(next, lines, true);
  return overlap(a.y0, a.y1, b.y0, b.y1) > 0.3f * max_ignoring_nan(a.y1 - a.y0, b.y1 - b.y0);
}

// Passes over the remaining blocks per block placed: the topmost, the
// continuation candidates, the blocking test, the blocks to the left, the
// removal.
constexpr std::uint64_t kBlockScansPerStep = 5;

}  // namespace

std::vector<std::size_t> order_blocks(std::span<const Block> blocks, std::span<const Line> lines,
                                      StepBudget& budget) {
  std::vector<std::size_t> remaining(blocks.size());
  std::iota(remaining.begin(), remaining.end(), std::size_t{0});
  std::vector<std::size_t> order;
  order.reserve(blocks.size());
  std::size_t placed = kNone;
  while (!remaining.empty()) {
    if (!budget.take(kBlockScansPerStep * remaining.size())) {
      // Out of steps: the rest is read top to bottom.
      std::stable_sort(remaining.begin(), remaining.end(),
                       [&](std::size_t a, std::size_t b) { return total_less(blocks[a].y0, blocks[b].y0); });
      order.insert(order.end(), remaining.begin(), remaining.end());
      break;
    }
    std::size_t top = 0;  // position in `remaining`
    for (std::size_t r = 1; r < remaining.size(); ++r) {
      if (total_less(blocks[remaining[r]].y0, blocks[remaining[top]].y0)) top = r;
    }

    std::size_t next = kNone;
    if (placed != kNone) {
      const Block& p = blocks[placed];
      const Box last = band_of(p, lines, false);
      const float hl = max_ignoring_nan(last.y1 - last.y0, kMinHeight);
      std::size_t below = kNone;
      for (std::size_t r = 0; r < remaining.size(); ++r) {
        const Block& c = blocks[remaining[r]];
        const float width = min_ignoring_nan(c.x1 - c.x0, p.x1 - p.x0);
        if (!(c.y0 >= p.y1 - hl / 2 &&
              overlap(c.x0, c.x1, p.x0, p.x1) > 0.3f * max_ignoring_nan(1.0f, width)))
          continue;
        if (below == kNone || total_less(c.y0, blocks[remaining[below]].y0)) below = r;
      }
      if (below != kNone && !(blocks[remaining[below]].y0 - p.y1 >= 2.5f * hl)) {
        const Block& candidate = blocks[remaining[below]];
        bool blocked = false;
        for (std::size_t r = 0; r < remaining.size() && !blocked; ++r) {
          blocked = r != below && blocks_continuation(blocks[remaining[r]], candidate, lines);
        }
        if (!blocked) next = below;
      }
    }
    if (next == kNone) {
      // A block level with the topmost one and left of it comes first.
      const Block& t = blocks[remaining[top]];
      for (std::size_t r = 0; r < remaining.size(); ++r) {
        const Block& c = blocks[remaining[r]];
        const float heights = min_ignoring_nan(c.y1 - c.y0, t.y1 - t.y0);
        if (!(c.x1 <= t.x0 + 1 && overlap(c.y0, c.y1, t.y0, t.y1) > 0.5f * heights)) continue;
        if (next == kNone || total_less(c.x0, blocks[remaining[next]].x0)) next = r;
      }
      if (next == kNone) next = top;
    }
    placed = remaining[next];
    order.push_back(placed);
    remaining.erase(remaining.begin() + static_cast<std::ptrdiff_t>(next));
  }
  return order;
}

// ---- Glyphs of a line ----------------------------------------------------------------

namespace {

// A glyph at most this fraction of its height wide (an accent, a zero-width
// mark) does not take part in ordering the line's runs.
constexpr float kNarrowWidth = 0.05f;

bool is_wide(const Glyph& g) { return g.x1 - g.x0 > kNarrowWidth * height_of(g); }

// Left edges closer than this fraction of the line's height are one place:
// a zero-advance mark drawn where its letter ends and the next letter
// begins lands a rounding error to either side of that letter's edge.
constexpr float kSameEdge = 0.01f;

// Items sorted by their left edges that share one place keep the order in
// which the page draws them (a Thai vowel above its consonant before the
// next consonant), whatever the rounding of their edges says. `left` gives
// an item's left edge, `drawn` its place in the drawing order.
template <typename T, typename Left, typename Drawn>
void keep_drawing_order_at_one_place(std::span<T> sorted, float line_height, Left left, Drawn drawn) {
  const float tolerance = kSameEdge * line_height;
  if (!(tolerance > 0)) return;
  std::size_t start = 0;
  while (start < sorted.size()) {
    std::size_t end = start + 1;
    while (end < sorted.size() && left(sorted[end]) - left(sorted[start]) <= tolerance) ++end;
    if (end - start > 1) {
      std::stable_sort(sorted.begin() + static_cast<std::ptrdiff_t>(start),
                       sorted.begin() + static_cast<std::ptrdiff_t>(end),
                       [&](const T& a, const T& b) { return drawn(a) < drawn(b); });
    }
    start = end;
  }
}

void keep_drawing_order_at_one_place(const KeptGlyphs& glyphs, std::span<std::size_t> sorted,
                                     float line_height) {
  keep_drawing_order_at_one_place(
      sorted, line_height, [&](std::size_t k) { return glyphs[k].x0; }, [](std::size_t k) { return k; });
}

std::size_t find_root(std::vector<std::size_t>& parent, std::size_t r) {
  while (parent[r] != r) {
    parent[r] = parent[parent[r]];
    r = parent[r];
  }
  return r;
}

// The glyphs of two or more wide ranges: ranges whose glyphs overlap
// horizontally (other than as scripts) are interleaved drawings of one stretch
// of text and are read range by range; the other ranges are read glyph by
// glyph.
void order_wide_ranges(const KeptGlyphs& glyphs, std::span<const Range> wide, float line_height,
                       LineOrder& out) {
  std::vector<KeptPair> pairs;
  for (std::size_t r = 0; r < wide.size(); ++r) {
    for (std::size_t k = wide[r].start; k < wide[r].end; ++k) pairs.push_back({k, r});
  }
  sort_left_edge(glyphs, std::span<KeptPair>(pairs));

  std::vector<std::size_t> parent(wide.size());
  std::iota(parent.begin(), parent.end(), std::size_t{0});
  std::size_t steps = kOverlapStepsPerGlyph * pairs.size();
  bool exhausted = false;
  bool linked = false;
  for (std::size_t a = 0; a < pairs.size() && !exhausted; ++a) {
    const Glyph& ga = glyphs[pairs[a].kept];
    for (std::size_t b = a + 1; b < pairs.size() && glyphs[pairs[b].kept].x0 < ga.x1; ++b) {
      if (steps == 0) {
        exhausted = true;
        break;
      }
      --steps;
      const Glyph& gb = glyphs[pairs[b].kept];
      const std::size_t ra = find_root(parent, pairs[a].range);
      const std::size_t rb = find_root(parent, pairs[b].range);
      if (ra == rb) continue;
      if (is_script_of(glyph_band(ga), glyph_band(gb)) || is_script_of(glyph_band(gb), glyph_band(ga)))
        continue;
      if (min_ignoring_nan(ga.x1, gb.x1) - gb.x0 > 0.25f * min_ignoring_nan(height_of(ga), height_of(gb))) {
        parent[ra] = rb;
        linked = true;
      }
    }
  }
  if (!linked && !exhausted) {
    for (const KeptPair& p : pairs) out.order.push_back(p.kept);
    keep_drawing_order_at_one_place(glyphs, std::span<std::size_t>(out.order), line_height);
    return;
  }
  if (exhausted) std::fill(parent.begin(), parent.end(), std::size_t{0});

  std::vector<std::vector<std::size_t>> members(wide.size());
  for (std::size_t r = 0; r < wide.size(); ++r) members[find_root(parent, r)].push_back(r);

  std::vector<SegmentRecord> segments;
  std::vector<std::size_t> segment_glyphs;
  std::vector<GroupRecord> records;
  std::vector<std::size_t> group_glyphs;
  for (std::size_t root = 0; root < wide.size(); ++root) {
    const auto& group = members[root];
    if (group.empty()) continue;
    if (group.size() == 1) {
      for (std::size_t k = wide[root].start; k < wide[root].end; ++k) {
        segments.push_back({segment_glyphs.size(), segment_glyphs.size() + 1, k, glyphs[k].x0});
        segment_glyphs.push_back(k);
      }
      continue;
    }
    records.clear();
    group_glyphs.clear();
    for (const std::size_t r : group) {
      GroupRecord record{.start = group_glyphs.size(), .first = wide[r].start};
      for (std::size_t k = wide[r].start; k < wide[r].end; ++k) group_glyphs.push_back(k);
      record.end = group_glyphs.size();
      const std::span<std::size_t> range_glyphs(group_glyphs.data() + record.start,
                                                record.end - record.start);
      sort_left_edge(glyphs, range_glyphs);
      keep_drawing_order_at_one_place(glyphs, range_glyphs, line_height);
      record.leftmost = range_glyphs.front();
      record.least_x0 = kInfinity;
      record.largest_x1 = -kInfinity;
      for (const std::size_t k : range_glyphs) {
        record.least_x0 = min_ignoring_nan(record.least_x0, glyphs[k].x0);
        record.largest_x1 = max_ignoring_nan(record.largest_x1, glyphs[k].x1);
      }
      records.push_back(record);
    }
    sort_segment_left(std::span<GroupRecord>(records));
    SegmentRecord segment{.start = segment_glyphs.size(), .tie = kNone, .left_x = kInfinity};
    float reach = -kInfinity;  // the largest x1 of the records so far
    for (const GroupRecord& record : records) {
      if (reach - 0.5f * line_height > record.least_x0) out.breaks.push_back(record.leftmost);
      segment_glyphs.insert(segment_glyphs.end(),
                            group_glyphs.begin() + static_cast<std::ptrdiff_t>(record.start),
                            group_glyphs.begin() + static_cast<std::ptrdiff_t>(record.end));
      reach = max_ignoring_nan(reach, record.largest_x1);
      segment.tie = std::min(segment.tie, record.first);
      segment.left_x = min_ignoring_nan(segment.left_x, record.least_x0);
    }
    segment.end = segment_glyphs.size();
    segments.push_back(segment);
  }
  sort_segment_left(std::span<SegmentRecord>(segments));
  keep_drawing_order_at_one_place(
      std::span<SegmentRecord>(segments), line_height, [](const SegmentRecord& s) { return s.left_x; },
      [](const SegmentRecord& s) { return s.tie; });
  for (const SegmentRecord& s : segments) {
    out.order.insert(out.order.end(), segment_glyphs.begin() + static_cast<std::ptrdiff_t>(s.start),
                     segment_glyphs.begin() + static_cast<std::ptrdiff_t>(s.end));
  }
  std::sort(out.breaks.begin(), out.breaks.end());
}

}  // namespace

LineOrder order_line(const Line& line, const KeptGlyphs& glyphs) {
  std::vector<Range> ranges;
  ranges.reserve(1 + line.extra.size());
  ranges.push_back({line.start, line.end});
  ranges.insert(ranges.end(), line.extra.begin(), line.extra.end());

  std::vector<Range> wide;
  std::vector<std::size_t> narrow;
  for (const Range& r : ranges) {
    bool any_wide = false;
    for (std::size_t k = r.start; k < r.end && !any_wide; ++k) any_wide = is_wide(glyphs[k]);
    if (any_wide) {
      wide.push_back(r);
    } else {
      for (std::size_t k = r.start; k < r.end; ++k) narrow.push_back(k);
    }
  }

  LineOrder main;
  if (wide.size() <= 1) {
    for (const Range& r : wide) {
      for (std::size_t k = r.start; k < r.end; ++k) main.order.push_back(k);
    }
    sort_left_edge(glyphs, std::span<std::size_t>(main.order));
    keep_drawing_order_at_one_place(glyphs, std::span<std::size_t>(main.order), line.height);
  } else {
    order_wide_ranges(glyphs, wide, line.height, main);
  }
  if (narrow.empty()) return main;

  // Each narrow glyph goes after the wide glyphs that start left of it.
  stable_sort_left_edge(glyphs, std::span<std::size_t>(narrow));
  LineOrder out;
  out.breaks = std::move(main.breaks);
  out.order.reserve(main.order.size() + narrow.size());
  std::size_t m = 0;
  for (const std::size_t k : narrow) {
    while (m < main.order.size() && total_order(glyphs[main.order[m]].x0, glyphs[k].x0) <= 0) {
      out.order.push_back(main.order[m++]);
    }
    out.order.push_back(k);
  }
  out.order.insert(out.order.end(), main.order.begin() + static_cast<std::ptrdiff_t>(m), main.order.end());
  return out;
}

// ---- The whole group -----------------------------------------------------------------

TextOrder order_page(std::span<const Glyph> glyphs) {
  StepBudget budget;
  return order_page(glyphs, budget);
}

TextOrder order_page(std::span<const Glyph> glyphs, StepBudget& budget) {
  TextOrder result;
  if (glyphs.empty()) return result;
  const std::vector<std::size_t> kept = drop_repeated_glyphs(glyphs);
  const KeptGlyphs view{glyphs, kept};
  std::vector<Line> lines = build_lines(view);
  lines = drop_duplicate_lines(std::move(lines), view);
  lines = merge_lines(std::move(lines), budget);
  const std::vector<Block> blocks = build_blocks(lines, budget);

  result.order.reserve(kept.size());
  result.line_ids.reserve(kept.size());
  result.space_before.reserve(kept.size());
  std::uint32_t line_id = 0;
  for (const std::size_t b : order_blocks(blocks, lines, budget)) {
    for (const std::size_t l : blocks[b].lines) {
      const Line& line = lines[l];
      LineOrder ordered = order_line(line, view);
      std::vector<std::uint8_t> flags = space_flags(view, ordered.order, line.height, ordered.breaks);
      const bool right_to_left = std::any_of(ordered.order.begin(), ordered.order.end(), [&](std::size_t k) {
        return holds_right_to_left(view[k].text);
      });
      if (right_to_left) {
        ReorderedLine reordered = reorder_right_to_left(view, ordered.order, flags);
        ordered.order = std::move(reordered.order);
        flags = std::move(reordered.flags);
      }
      for (std::size_t i = 0; i < ordered.order.size(); ++i) {
        result.order.push_back(kept[ordered.order[i]]);
        result.line_ids.push_back(line_id);
        result.space_before.push_back(flags[i]);
      }
      if (line_id != std::numeric_limits<std::uint32_t>::max()) ++line_id;
    }
  }
  return result;
}

}  // namespace vexa::render::text
