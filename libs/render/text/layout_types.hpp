// The records that line, block and reading-order building work on, shared by
// the orderings (order.hpp) and the layout stages (layout.hpp).
//
// Glyphs of one group are addressed through the kept list: the positions in
// the group's glyph slice of the glyphs that survive the repeated-glyph
// filter. A kept index is a position in that list.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "render/text/page_text.hpp"

namespace vexa::render::text {

// The glyph slice of one group and its kept list: kept index k is the glyph
// glyphs[kept[k]].
struct KeptGlyphs {
  std::span<const Glyph> glyphs;
  std::span<const std::size_t> kept;
  const Glyph& operator[](std::size_t k) const { return glyphs[kept[k]]; }
  std::size_t size() const { return kept.size(); }
};

// A half-open range of kept indices.
struct Range {
  std::size_t start = 0;
  std::size_t end = 0;
  friend bool operator==(const Range&, const Range&) = default;
};

// One line of text. It begins as one range of consecutive kept indices
// (start, end); lines absorbed into it live on as the ranges of `extra`, in
// the order they were absorbed, each absorbed line contributing its own range
// followed by its own extra ranges. x0/x1 span all its glyphs; y0/y1 is the
// band of its main glyphs, leaving out superscripts and subscripts. height is
// the largest glyph height seen.
struct Line {
  std::size_t start = 0;
  std::size_t end = 0;
  float x0 = 0;
  float y0 = 0;
  float x1 = 0;
  float y1 = 0;
  std::vector<Range> extra{};
  float height = 0;
  friend bool operator==(const Line&, const Line&) = default;
};

// Lines (indices into the line vector, in the order they were appended) and
// the union of their boxes.
struct Block {
  std::vector<std::size_t> lines{};
  float x0 = 0;
  float y0 = 0;
  float x1 = 0;
  float y1 = 0;
  friend bool operator==(const Block&, const Block&) = default;
};

// A glyph of a line with the number of the range it came from.
struct KeptPair {
  std::size_t kept = 0;
  std::size_t range = 0;
  friend bool operator==(const KeptPair&, const KeptPair&) = default;
};

// One range of a group of interleaved ranges of a line: its glyphs are
// start..end of the group's glyph list; first is the range's first kept
// index, leftmost its leftmost glyph; least_x0 and largest_x1 skip NaN
// (+infinity and -infinity when every value is NaN).
struct GroupRecord {
  std::size_t start = 0;
  std::size_t end = 0;
  std::size_t first = 0;
  std::size_t leftmost = 0;
  float least_x0 = 0;
  float largest_x1 = 0;
};

// A piece of a line that is read as a whole: glyphs start..end of the
// segment-glyph list, a tie key and its left x.
struct SegmentRecord {
  std::size_t start = 0;
  std::size_t end = 0;
  std::size_t tie = 0;
  float left_x = 0;
};

}  // namespace vexa::render::text
