// Lines, blocks and reading order of one group of glyphs.
//
// order_page takes the glyphs of one group of a page (a direction group, a
// diagonal group or a curved run) whose boxes have been turned into one
// reading frame: x grows in the writing direction, y grows downward, so y0 is
// the top and y1 the bottom of a box. It drops glyphs and whole lines that
// are drawn twice, groups the rest into lines (joining lines of one baseline
// and attaching superscripts and subscripts to their base line) and the lines
// into blocks, reads the blocks column by column, orders the glyphs of each
// line, and decides the word spaces.
//
// Arithmetic is in 32-bit floats; the minimum and maximum of two values pass
// over a NaN operand and every comparison with NaN is false. Thresholds are
// relative to glyph and line heights, except the smallest height of 0.1 and
// the 1-unit floors of the block tests, which are in box units.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "render/text/layout_types.hpp"
#include "render/text/page_text.hpp"

namespace vexa::render::text {

// The result of order_page: positions into the input slice in reading order
// (glyphs dropped as repeats do not occur), the line id of each entry (0 for
// the first line, one more for each further line) and its space flag (1 when
// a space goes before the glyph). The three vectors have equal length.
struct TextOrder {
  std::vector<std::size_t> order;
  std::vector<std::uint32_t> line_ids;
  std::vector<std::uint8_t> space_before;
  friend bool operator==(const TextOrder&, const TextOrder&) = default;
};

// Joining lines, building blocks and ordering blocks compare lines and
// blocks pairwise, joining lines with rescans after every join, so their cost
// grows faster than the square of the number of lines of a group. One budget
// of steps (one pair or block compared, one range moved) serves each
// order_page call: a group of about 5,000 separate lines stays within it, and
// spending it all takes a fraction of a second. Once it is spent no more lines
// are joined, the lines still to place form one last block in top-to-bottom
// order, and the blocks still to read are read top to bottom.
inline constexpr std::uint64_t kLayoutStepBudget = std::uint64_t{1} << 26;

// A count of steps that runs down; a request that does not fit spends it all.
struct StepBudget {
  std::uint64_t left = kLayoutStepBudget;
  bool take(std::uint64_t steps) {
    if (steps > left) {
      left = 0;
      return false;
    }
    left -= steps;
    return true;
  }
  bool spent() const { return left == 0; }
};

// ---- Lines and blocks -----------------------------------------------------------

// A band (top y0, bottom y1), a height and a width, of a glyph (its box,
// max(y1 - y0, 0.1) and x1 - x0) or of a line (its band, height, x1 - x0).
struct Band {
  float y0 = 0;
  float y1 = 0;
  float height = 0;
  float width = 0;
};
Band glyph_band(const Glyph& g);
Band line_band(const Line& line);

// True when s is a superscript or subscript of the base b: somewhat smaller
// than b, narrower than three of b's heights, and raised or lowered against
// b's centre by a part of its height.
bool is_script_of(const Band& s, const Band& b);

// Adds a box (a glyph, or a whole line with its band) of height h to a line:
// the band follows the larger of the two, keeps out scripts, and otherwise
// grows to the union; x0/x1 and the height always grow.
void extend_line(Line& line, float x0, float y0, float x1, float y1, float h);

// Adds source to target: its box and height, then its range and its extra
// ranges to target's extra ranges.
void absorb_line(Line& target, const Line& source);

// The kept list: positions of the glyphs that do not repeat one of the four
// glyphs before them (same text, nearly the same place). The first glyph is
// always kept.
std::vector<std::size_t> drop_repeated_glyphs(std::span<const Glyph> glyphs);

// The lines of the kept glyphs, in creation order: each glyph joins the last
// line or starts a new one.
std::vector<Line> build_lines(const KeptGlyphs& glyphs);

// The lines without those that repeat an earlier line of two or more glyphs
// (same texts at nearly the same places); order kept.
std::vector<Line> drop_duplicate_lines(std::vector<Line> lines, const KeptGlyphs& glyphs);

// Joins lines that share a baseline and attaches script lines to their base
// line until nothing changes or the budget is spent; the absorbed lines live
// on in `extra`.
std::vector<Line> merge_lines(std::vector<Line> lines, StepBudget& budget);

// The lines grouped into blocks (lines in top order, each appended to the
// first block it continues), in creation order.
std::vector<Block> build_blocks(std::span<const Line> lines, StepBudget& budget);

// ---- Reading order ----------------------------------------------------------------

// The block indices in reading order, each once: down a column while a
// block continues it; otherwise a block level with and left of the topmost
// remaining block, or that block itself.
std::vector<std::size_t> order_blocks(std::span<const Block> blocks, std::span<const Line> lines,
                                      StepBudget& budget);

// The glyphs of one line, left to right (kept indices), and the sorted kept
// indices before which a space is forced because two interleaved runs of
// text meet there.
struct LineOrder {
  std::vector<std::size_t> order;
  std::vector<std::size_t> breaks;
};

// Interleaving runs of text in one line are detected with at most this many
// overlap tests per glyph of its wide ranges; beyond that the line's ranges
// are read as one group.
inline constexpr std::size_t kOverlapStepsPerGlyph = 16;

LineOrder order_line(const Line& line, const KeptGlyphs& glyphs);

// One group of glyphs in reading order. Never fails; the same slice always
// gives the same result; an empty slice gives three empty vectors.
TextOrder order_page(std::span<const Glyph> glyphs);
// The same with a budget of the caller's.
TextOrder order_page(std::span<const Glyph> glyphs, StepBudget& budget);

}  // namespace vexa::render::text
