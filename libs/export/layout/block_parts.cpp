#include "export/layout/block_parts.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <optional>
#include <utility>

#include "export/layout/accents.hpp"
#include "export/layout/continued_lines.hpp"
#include "export/layout/layout.hpp"

namespace vexa::exporting::layout {
namespace {

// Left edges this close share a column, as the layout's tables have it.
constexpr double kSameColumn = 4.0;
// A gap wider than this many font sizes is more than a word space (about a
// quarter of the size; cells of a tight table stand 0.4 apart or more).
constexpr double kWordSpace = 0.35;

bool same_line(const TextRun& a, const TextRun& b) {
  const double common = std::fmin(a.y1, b.y1) - std::fmax(a.y0, b.y0);
  return common > 0.5 * std::fmin(a.y1 - a.y0, b.y1 - b.y0);
}

// The table a piece lies in and the column it starts in, or none.
std::optional<std::pair<std::size_t, std::size_t>> cell_of(const TextRun& piece, std::span<const Table> tables) {
  const double cx = 0.5 * (piece.x0 + piece.x1);
  const double cy = 0.5 * (piece.y0 + piece.y1);
  for (std::size_t t = 0; t < tables.size(); ++t) {
    const Table& table = tables[t];
    if (!(cx >= table.x0 - kSameColumn && cx <= table.x1 && cy >= table.y0 && cy <= table.y1)) continue;
    auto after = std::upper_bound(table.columns.begin(), table.columns.end(), piece.x0 + kSameColumn);
    if (after == table.columns.begin()) return std::nullopt;
    return std::pair{t, static_cast<std::size_t>(after - table.columns.begin()) - 1};
  }
  return std::nullopt;
}

// Whether the block holds cells of two columns of one table row: of its
// pieces that went into cells, two after each other on one line in
// different columns, and either further apart than a word space or with
// cells of the block on another line too. Text columns of a page each hold
// their own blocks, so lines side by side across a gutter do not take their
// blocks apart, and two words of one cell that happen to start where
// another row's cells start do not either.
bool holds_cells_of_a_row(std::span<const TextRun> pieces, std::span<const char> used, std::span<const Table> tables) {
  std::optional<std::size_t> previous;
  std::optional<std::pair<std::size_t, std::size_t>> previous_cell;
  std::optional<std::size_t> first;  // the first piece in a cell
  bool pair = false;
  bool lines = false;
  for (std::size_t k = 0; k < pieces.size(); ++k) {
    if (!used[k]) continue;
    std::optional<std::pair<std::size_t, std::size_t>> cell = cell_of(pieces[k], tables);
    if (!cell) continue;
    if (!first) first = k;
    lines = lines || !same_line(pieces[*first], pieces[k]);
    if (previous && previous_cell && previous_cell->first == cell->first && previous_cell->second != cell->second) {
      const TextRun& a = pieces[*previous];
      const TextRun& b = pieces[k];
      if (same_line(a, b)) {
        if (b.x0 - a.x1 > kWordSpace * std::fmax(a.size, b.size)) return true;
        pair = true;
      }
    }
    if (pair && lines) return true;
    previous = k;
    previous_cell = cell;
  }
  return false;
}

// Pieces closer than this many of their sizes touch: letters drawn one by
// one, or a word drawn in pieces. A word space is wider.
constexpr double kTouchingGap = 0.15;

bool touching(const TextRun& a, const TextRun& b) {
  if (!(std::fabs(a.angle) <= 0.1 && std::fabs(b.angle) <= 0.1) || a.size != b.size) return false;
  if (a.space_after || b.space_before || ends_with_white_space(a.text) || starts_with_white_space(b.text)) return false;
  const double gap = b.x0 - a.x1;
  const double common = std::fmin(a.y1, b.y1) - std::fmax(a.y0, b.y0);
  return gap <= kTouchingGap * a.size && gap >= -0.5 * a.size && common > 0.5 * std::fmin(a.y1 - a.y0, b.y1 - b.y0);
}

// Per block, whether its pieces stand on more than one line and one of its
// lines goes on with a piece of another block: the numerator and
// denominator of a fraction set between the text of a formula, or a
// paragraph with words of another style on its lines. Such a block is no
// paragraph of its own; its lines are lines of the page, built with the
// pieces beside them. A block that only goes on after the end of its last
// line reads whole before what follows it; one that starts within a line
// does not (it would be read from the left edge of its other lines).
std::vector<bool> lines_shared(std::span<const TextRun> pieces, std::span<const std::size_t> first) {
  const std::size_t count = first.size() - 1;
  std::vector<std::size_t> block_of(pieces.size(), 0);
  for (std::size_t b = 0; b < count; ++b)
    for (std::size_t k = first[b]; k < first[b + 1]; ++k) block_of[k] = b;
  std::vector<bool> beside(count, false);
  const std::vector<std::optional<std::size_t>> neighbours = left_neighbours(pieces);
  for (std::size_t k = 0; k < pieces.size(); ++k) {
    const std::optional<std::size_t>& j = neighbours[k];
    if (!j || *j >= pieces.size() || block_of[*j] == block_of[k]) continue;
    // Pieces come row by row and left to right: a block's last piece ends
    // its last line.
    beside[block_of[k]] = true;
    if (*j + 1 != first[block_of[*j] + 1]) beside[block_of[*j]] = true;
  }
  std::vector<bool> shared(count, false);
  for (std::size_t b = 0; b < count; ++b) {
    if (!beside[b]) continue;
    for (std::size_t k = first[b] + 1; k < first[b + 1] && !shared[b]; ++k)
      shared[b] = !same_line(pieces[first[b]], pieces[k]);
  }
  return shared;
}

}  // namespace

std::vector<TextRun> join_touching(std::vector<TextRun> pieces) {
  std::vector<TextRun> joined;
  joined.reserve(pieces.size());
  for (TextRun& piece : pieces) {
    if (!joined.empty() && touching(joined.back(), piece)) {
      TextRun& last = joined.back();
      last.text += piece.text;
      last.x1 = std::fmax(last.x1, piece.x1);
      last.y0 = std::fmin(last.y0, piece.y0);
      last.y1 = std::fmax(last.y1, piece.y1);
      last.space_after = piece.space_after;
      continue;
    }
    joined.push_back(std::move(piece));
  }
  return joined;
}

std::vector<TextRun> runs_for_layout(std::span<BlockRuns> given) {
  std::vector<BlockRuns> blocks = join_accents(given);
  // The tables are sought once among the pieces: a block without pieces
  // takes part as its whole run.
  std::vector<TextRun> pieces;
  std::vector<std::size_t> first(blocks.size() + 1, 0);
  for (std::size_t b = 0; b < blocks.size(); ++b) {
    blocks[b].parts = join_touching(std::move(blocks[b].parts));
    first[b] = pieces.size();
    if (blocks[b].parts.empty())
      pieces.push_back(blocks[b].whole);
    else
      pieces.insert(pieces.end(), blocks[b].parts.begin(), blocks[b].parts.end());
  }
  first[blocks.size()] = pieces.size();
  const PageTables found = layout_page(pieces);
  // A flag list of plain bools, so that a block's flags can be viewed.
  const std::vector<char> used(found.used.begin(), found.used.end());

  const std::vector<bool> shared = lines_shared(pieces, first);
  std::vector<TextRun> runs;
  runs.reserve(blocks.size());
  for (std::size_t b = 0; b < blocks.size(); ++b) {
    BlockRuns& block = blocks[b];
    const std::size_t count = first[b + 1] - first[b];
    bool split = block.parts.size() > 1 &&
                 (shared[b] || holds_cells_of_a_row(std::span<const TextRun>(pieces.data() + first[b], count),
                                                    std::span<const char>(used.data() + first[b], count),
                                                    found.tables));
    if (split) {
      for (TextRun& part : block.parts) runs.push_back(std::move(part));
    } else {
      mark_line_ends(block.whole, block.parts);
      runs.push_back(std::move(block.whole));
    }
  }
  return runs;
}

}  // namespace vexa::exporting::layout
