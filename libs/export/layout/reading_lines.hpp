// The lines a page's blocks are read as when columns are sought and read:
// text extraction groups real lines of text into stacks, and a paragraph of
// the page often comes as one run several lines high. Such a paragraph is
// handed over as one strip per line of its text, so that the stacks, and
// the rows that the first lines of two stacks share, are those of its lines.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "export/layout/layout.hpp"
#include "render/text/layout_types.hpp"

namespace vexa::exporting::layout {

// Lines of text are set this many font sizes apart.
inline constexpr double kLinePitch = 1.2;
// A paragraph gives at most this many strips.
inline constexpr std::size_t kMaxStrips = 256;

// Text extraction's lines of a page's keyed blocks (y grows downwards
// there) and the block each line stands for, blocks in order.
struct ReadingLines {
  std::vector<render::text::Line> lines;
  std::vector<std::size_t> block;
};

// A paragraph block of height h whose first piece has font size s becomes
// round(h / (kLinePitch * s)) strips of equal height (at least one); a
// table, a picture, a paragraph of an unusable size or one without an
// extent is one line. A missing or inverted extent gives a point.
ReadingLines reading_lines(std::span<const KeyedBlock> blocks);

}  // namespace vexa::exporting::layout
