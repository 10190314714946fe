#include "export/layout/block_parts.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstddef>
#include <optional>
#include <string_view>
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

// Whether the block opens with a title that spans a table's columns and
// goes on into a cell of the row under it: a title of the cells' own look
// set at the rows' pitch, grouped with the first cell as one paragraph.
// The title is a row of a table (the first of the one under it, or the
// last of one above it); the cell belongs to the row beside it.
bool title_over_a_row(std::span<const TextRun> pieces, std::span<const char> used, std::span<const Table> tables) {
  if (pieces.size() < 2 || !used[0]) return false;
  const std::optional<std::pair<std::size_t, std::size_t>> title = cell_of(pieces[0], tables);
  if (!title) return false;
  const std::vector<double>& columns = tables[title->first].columns;
  const bool spans = title->second + 1 < columns.size() && pieces[0].x1 > columns[title->second + 1] + kSameColumn;
  if (!spans) return false;
  for (std::size_t k = 1; k < pieces.size(); ++k) {
    if (same_line(pieces[0], pieces[k]) || !used[k]) continue;
    if (cell_of(pieces[k], tables)) return true;
  }
  return false;
}

// Whether the block is a column of a chart of signs: kChartSigns pieces or
// more, each alone on its line and one character, all in cells of one
// column of one table of kChartColumns columns or more when the tables are
// sought among the pieces (a character chart whose column came as one
// block of lines). A block of a page's text column holds lines of words;
// the numerator and denominator of a fraction are two rows; a list beside
// a column of labels (a form's fields) makes two columns only, and stays
// whole.
constexpr std::size_t kChartSigns = 4;
constexpr std::size_t kChartColumns = 3;

bool one_character(std::string_view text) {
  const std::string_view kept = trim_white_space(text);
  const auto starts = std::count_if(kept.begin(), kept.end(),
                                    [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; });
  return starts == 1;
}

bool column_of_chart(std::span<const TextRun> pieces, std::span<const char> used, std::span<const Table> tables) {
  if (pieces.size() < kChartSigns) return false;
  std::optional<std::pair<std::size_t, std::size_t>> column;
  for (std::size_t k = 0; k < pieces.size(); ++k) {
    if (!used[k] || !one_character(pieces[k].text)) return false;
    if (k > 0 && same_line(pieces[k - 1], pieces[k])) return false;
    const std::optional<std::pair<std::size_t, std::size_t>> cell = cell_of(pieces[k], tables);
    if (!cell || (column && *cell != *column) || tables[cell->first].columns.size() < kChartColumns) return false;
    column = cell;
  }
  return true;
}

// Blanks this many font sizes wide before a block's glyphs centre it.
constexpr double kTypedCentring = 4.0;

// A line of at least this many pieces shows how its words are spaced.
constexpr std::size_t kSpacedLine = 4;

// Whether a line's pieces stand at one distance from each other while their
// widths differ: words of a justified line, or letters spaced out, drawn
// one by one. Cells of a table row stand where their columns start, so the
// gaps between them vary with their texts' lengths; cells of one width
// whose gaps are alike (digits in even columns) keep their widths too.
bool evenly_spaced(std::span<const TextRun> line) {
  if (line.size() < kSpacedLine) return false;
  double size = 0;
  double least_gap = INFINITY, most_gap = -INFINITY, least_width = INFINITY, most_width = -INFINITY;
  for (std::size_t k = 0; k < line.size(); ++k) {
    size = std::fmax(size, line[k].size);
    least_width = std::fmin(least_width, line[k].x1 - line[k].x0);
    most_width = std::fmax(most_width, line[k].x1 - line[k].x0);
    if (k == 0) continue;
    const double gap = line[k].x0 - line[k - 1].x1;
    least_gap = std::fmin(least_gap, gap);
    most_gap = std::fmax(most_gap, gap);
  }
  if (!(size > 0) || !std::isfinite(most_gap - least_gap) || !std::isfinite(most_width - least_width))
    return false;
  return most_gap - least_gap <= 0.05 * size + 0.3 && most_width - least_width > 0.25 * size;
}

// Whether a block's pieces read as running text: of its lines long enough
// to tell, at least half are evenly spaced. Such a block is a paragraph
// even where its words happen to start where other lines' words start.
bool running_text(std::span<const TextRun> pieces) {
  std::size_t counted = 0;
  std::size_t even = 0;
  std::size_t start = 0;
  for (std::size_t k = 1; k <= pieces.size(); ++k) {
    if (k < pieces.size() && same_line(pieces[start], pieces[k]) && pieces[k].x0 >= pieces[k - 1].x1)
      continue;
    const std::span<const TextRun> line = pieces.subspan(start, k - start);
    if (line.size() >= kSpacedLine) {
      ++counted;
      if (evenly_spaced(line)) ++even;
    }
    start = k;
  }
  return counted > 0 && 2 * even >= counted;
}

// A block of centred rows that stand apart: each row short (under
// kApartRowEms of the size) and centred under the one above (centres within
// kApartCentre sizes, left edges in different columns), each baseline
// kApartRows sizes or more under the one above, past a line's leading: the
// lines of a title block (an author's name over a date), each its own
// paragraph, where a centred paragraph's wrapped rows stand a line apart.
constexpr double kApartRows = 1.6;
constexpr double kApartRowEms = 30.0;
constexpr double kApartCentre = 1.0;
// Each row holds words: this many letters or more (the limits stacked over
// and under a sum sign are no title block).
constexpr std::size_t kApartLetters = 4;

// The letters of a text: ASCII letters, and every other character past
// ASCII (a letter of another script counts, a sign rarely stands alone).
std::size_t letters_in(std::string_view text) {
  std::size_t n = 0;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    n += (byte < 0x80 && std::isalpha(byte) != 0) || byte >= 0xC0;
  }
  return n;
}

bool centred_rows_apart(std::span<const TextRun> pieces) {
  struct Row {
    double x0, x1, y0, size;
    std::size_t letters;
  };
  std::vector<Row> rows;
  for (std::size_t k = 0; k < pieces.size(); ++k) {
    const TextRun& piece = pieces[k];
    if (k > 0 && same_line(pieces[k - 1], piece)) {
      Row& row = rows.back();
      row.x0 = std::fmin(row.x0, piece.x0);
      row.x1 = std::fmax(row.x1, piece.x1);
      row.y0 = std::fmin(row.y0, piece.y0);
      row.size = std::fmax(row.size, piece.size);
      row.letters += letters_in(piece.text);
      continue;
    }
    rows.push_back({piece.x0, piece.x1, piece.y0, piece.size, letters_in(piece.text)});
  }
  if (rows.size() < 2) return false;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const Row& row = rows[r];
    if (!(row.size > 0) || !(row.x1 - row.x0 < kApartRowEms * row.size) || row.letters < kApartLetters)
      return false;
    if (r == 0) continue;
    const Row& above = rows[r - 1];
    const double size = std::fmax(row.size, above.size);
    if (!(above.y0 - row.y0 >= kApartRows * size)) return false;
    if (!(std::fabs(0.5 * (above.x0 + above.x1) - 0.5 * (row.x0 + row.x1)) <= kApartCentre * size))
      return false;
    if (!(std::fabs(above.x0 - row.x0) > kSameColumn)) return false;
  }
  return true;
}

// Pieces closer than this many of their sizes touch: letters drawn one by
// one, or a word drawn in pieces. A word space is wider.
constexpr double kTouchingGap = 0.15;

// A slanted face's letters reach over the next one's box by at least this
// many font sizes (more than a kerned pair's, as in the "TEX" logo's 1/6),
// and by at most this many.
constexpr double kLeastLean = 0.2;
constexpr double kMostLean = 0.5;

// The lean of a word from how far its letters' boxes reach over the next
// one's: a slant reaches as far between every two of them, where kerning
// moves only some pairs together; the least reach, when each is a slant's.
double lean_of(std::span<const double> reaches, double size) {
  if (reaches.empty() || !(size > 0.0)) return 0.0;
  const double least = *std::min_element(reaches.begin(), reaches.end());
  if (!(least >= kLeastLean * size)) return 0.0;
  return std::fmin(least, kMostLean * size);
}

bool touching(const TextRun& a, const TextRun& b) {
  if (!(std::fabs(a.angle) <= 0.1 && std::fabs(b.angle) <= 0.1) || a.size != b.size) return false;
  // Letters of another look stay a piece of their own, so that a word
  // whose ending is plain, or that touches an italic one, keeps each look.
  if (a.bold != b.bold || a.italic != b.italic || !(a.color == b.color)) return false;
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
std::vector<bool> lines_shared(std::span<const TextRun> pieces, std::span<const std::size_t> first,
                               std::span<const std::size_t> block_of,
                               std::span<const std::optional<std::size_t>> neighbours) {
  const std::size_t count = first.size() - 1;
  std::vector<bool> beside(count, false);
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

// Numbers a paragraph's pieces (row by row, left to right) and marks the
// first of each row, so that its lines can be set one after the other
// again once the pieces beside them stand on them.
void number_rows(std::span<TextRun> pieces, std::uint64_t paragraph) {
  std::size_t start = 0;
  for (std::size_t k = 0; k < pieces.size(); ++k) {
    const bool starts = k == 0 || !same_line(pieces[start], pieces[k]) || !(pieces[k].x0 > pieces[k - 1].x0);
    if (starts) start = k;
    pieces[k].paragraph_row = TextRun::ParagraphRow{paragraph, k, starts};
  }
}

// Moves the left edge of a block's run to where its pieces' glyphs start
// when a row of typed blanks stands before them, kTypedCentring font sizes
// or more (a heading centred by typing spaces before it), so that the
// block stands where the page shows it.
void fit_to_glyphs(TextRun& run, std::span<const TextRun> pieces) {
  const TextRun* left = nullptr;
  for (const TextRun& piece : pieces)
    if (left == nullptr || piece.x0 < left->x0) left = &piece;
  if (left == nullptr || !left->text.starts_with("   ")) return;
  if (!std::isfinite(left->x0) || !(left->x0 - run.x0 >= kTypedCentring * run.size) || !(left->x0 < run.x1))
    return;
  run.x0 = left->x0;
}

// Puts `piece` at the end of `last`, the run it goes on.
void append_piece(TextRun& last, const TextRun& piece) {
  last.text += piece.text;
  last.x1 = std::fmax(last.x1, piece.x1);
  last.y0 = std::fmin(last.y0, piece.y0);
  last.y1 = std::fmax(last.y1, piece.y1);
  last.space_after = piece.space_after;
  if (piece.x1 >= last.x1) last.lean = piece.lean;
}

// The lean where a block's run ends: its piece that ends furthest right.
double end_lean(const TextRun& whole, std::span<const TextRun> parts) {
  const TextRun* last = nullptr;
  for (const TextRun& part : parts)
    if (last == nullptr || part.x1 > last->x1) last = &part;
  return last != nullptr && last->x1 >= whole.x1 ? last->lean : whole.lean;
}

// Per piece, whether a piece of another block stands right after it on its
// line, and whether one stands right before it.
struct Beside {
  std::vector<char> after;
  std::vector<char> before;
};

Beside pieces_beside(std::size_t count, std::span<const std::size_t> block_of,
                     std::span<const std::optional<std::size_t>> neighbours) {
  Beside beside{std::vector<char>(count, 0), std::vector<char>(count, 0)};
  for (std::size_t k = 0; k < count; ++k) {
    const std::optional<std::size_t>& j = neighbours[k];
    if (!j || *j >= count || block_of[*j] == block_of[k]) continue;
    beside.after[*j] = 1;
    beside.before[k] = 1;
  }
  return beside;
}

// The pieces of a block of running text that must be taken apart, with the
// words of each stretch of a line that nothing of another block interrupts
// joined into one run (words of one look only): the lines keep their place
// among the pieces beside them, and their words do not stand as cells of a
// table.
std::vector<TextRun> joined_words(std::vector<TextRun> parts, std::span<const char> after,
                                  std::span<const char> before) {
  std::vector<TextRun> joined;
  joined.reserve(parts.size());
  for (std::size_t k = 0; k < parts.size(); ++k) {
    TextRun& piece = parts[k];
    if (!joined.empty() && k > 0 && !after[k - 1] && !before[k] && same_line(parts[k - 1], piece) &&
        piece.x0 >= parts[k - 1].x1 - 0.5 * piece.size && piece.bold == parts[k - 1].bold &&
        piece.italic == parts[k - 1].italic) {
      TextRun& last = joined.back();
      if (word_space(last.text, last.space_after, piece, piece.x0 - parts[k - 1].x1 + parts[k - 1].lean))
        last.text += ' ';
      append_piece(last, piece);
      continue;
    }
    joined.push_back(std::move(piece));
  }
  return joined;
}

// The pieces of a block are not all in one look (weight, slant): a line
// that goes on from a run-in label in bold to its value. Written whole,
// the block would take the first piece's look throughout.
bool looks_differ(std::span<const TextRun> pieces) {
  for (const TextRun& piece : pieces)
    if (piece.bold != pieces.front().bold || piece.italic != pieces.front().italic) return true;
  return false;
}

}  // namespace

std::vector<TextRun> join_touching(std::vector<TextRun> pieces) {
  std::vector<TextRun> joined;
  joined.reserve(pieces.size());
  // Per joined run, how far each letter's box reached over the next one's.
  std::vector<std::vector<double>> reaches;
  for (TextRun& piece : pieces) {
    if (!joined.empty() && touching(joined.back(), piece)) {
      reaches.back().push_back(joined.back().x1 - piece.x0);
      append_piece(joined.back(), piece);
      continue;
    }
    joined.push_back(std::move(piece));
    reaches.emplace_back();
  }
  for (std::size_t k = 0; k < joined.size(); ++k) joined[k].lean = lean_of(reaches[k], joined[k].size);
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

  std::vector<std::size_t> block_of(pieces.size(), 0);
  for (std::size_t b = 0; b < blocks.size(); ++b)
    for (std::size_t k = first[b]; k < first[b + 1]; ++k) block_of[k] = b;
  const std::vector<std::optional<std::size_t>> neighbours = left_neighbours(pieces);
  const std::vector<bool> shared = lines_shared(pieces, first, block_of, neighbours);
  const Beside beside = pieces_beside(pieces.size(), block_of, neighbours);
  std::vector<TextRun> runs;
  runs.reserve(blocks.size());
  for (std::size_t b = 0; b < blocks.size(); ++b) {
    BlockRuns& block = blocks[b];
    const std::size_t count = first[b + 1] - first[b];
    const std::span<const TextRun> own(pieces.data() + first[b], count);
    const bool words = block.parts.size() > 1 && running_text(own);
    const std::span<const char> own_used(used.data() + first[b], count);
    const bool cells = block.parts.size() > 1 && !words &&
                       (holds_cells_of_a_row(own, own_used, found.tables) ||
                        column_of_chart(own, own_used, found.tables) ||
                        title_over_a_row(own, own_used, found.tables));
    const bool styled = block.parts.size() > 1 && looks_differ(block.parts);
    const bool split = block.parts.size() > 1 && (shared[b] || cells || styled);
    if (block.parts.size() > 1 && !split && centred_rows_apart(block.parts)) {
      // Each row a paragraph of its own, without the blanks typed to
      // centre it (its pieces stand where their letters start).
      for (std::size_t k = 0; k < block.parts.size(); ++k) {
        TextRun& part = block.parts[k];
        const bool opens = k == 0 || !same_line(block.parts[k - 1], part);
        const bool ends = k + 1 == block.parts.size() || !same_line(part, block.parts[k + 1]);
        const std::string_view kept = trim_white_space(part.text);
        const std::size_t start = kept.empty() ? 0 : static_cast<std::size_t>(kept.data() - part.text.data());
        const std::size_t from = opens ? start : 0;
        const std::size_t to = ends ? start + kept.size() : part.text.size();
        part.text = part.text.substr(from, to > from ? to - from : 0);
        runs.push_back(std::move(part));
      }
      continue;
    }
    if (split) {
      std::vector<TextRun> taken = std::move(block.parts);
      if (words) {
        const std::span<const char> after(beside.after.data() + first[b], count);
        const std::span<const char> before(beside.before.data() + first[b], count);
        taken = joined_words(std::move(taken), after, before);
      }
      if (!cells) number_rows(taken, b);
      for (TextRun& part : taken) runs.push_back(std::move(part));
    } else {
      mark_line_ends(block.whole, block.parts);
      fit_to_glyphs(block.whole, block.parts);
      block.whole.lean = end_lean(block.whole, block.parts);
      runs.push_back(std::move(block.whole));
    }
  }
  return runs;
}

}  // namespace vexa::exporting::layout
