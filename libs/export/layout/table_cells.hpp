// Finishing touches of the table search: columns of numbers set right, two
// column positions that are one column, and the runs of a table's rows that
// start where no column starts. The table search (layout.cpp) calls these;
// they are declared here so that they can be tested on their own.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "export/layout/layout.hpp"

namespace vexa::exporting::layout {

// Whether a trimmed text reads as a number: digits with at most the signs,
// separators and currency marks a figure is written with ("1,234.50",
// "-3 %", "(12)", "€ 40"), at least one digit, and no letter.
bool number_text(std::string_view text);

// The left edges the table search should use, one per run, where numbers
// stand in columns set right: runs of one size reading as numbers on
// different lines whose right edges lie within 4 pt of each other get the
// left edge of the widest among them, so that they line up as a column
// does, and so do short labels of their size set right over them. They
// move only where each stands clear of the other runs of its line (half
// its size free before that edge, 0.3 of it after its own right edge but
// for a smaller mark), as the figures of a table do and the digits of a
// formula do not. Empty when no run moves.
std::vector<double> right_aligned_lefts(std::span<const TextRun> runs, const std::vector<bool>& eligible);

// The column positions without those that are no column of their own: where
// the runs of two neighbouring positions never stand in one row and runs of
// the left one reach over the right one's position by more than 4 pt, both
// hold the cells of one column aligned differently (a centred or a
// right-aligned cell starting inside the column), and the right position is
// dropped.
std::vector<double> merge_interleaved_columns(std::vector<double> columns, std::span<const Row> rows,
                                              std::span<const TextRun> runs);

// Puts the free runs that stand in a table's rows into its cells: a run
// whose centre lies in the table's box and that shares the line of a row's
// reference run goes into the cell of the last column starting at or left
// of it (a word centred or set right in its cell, a mark after a cell's
// text, a figure set right), or left of its centre when it ends before
// the next column (a centred cell wider than the column's other cells). `row_runs` holds one reference run per table
// row, top first. The text joins the cell's with a space unless it touches
// the run before it without one; the runs are flagged used.
void absorb_row_runs(Table& table, std::span<const std::size_t> row_runs, std::span<const TextRun> runs,
                     const std::vector<bool>& eligible, std::vector<bool>& used);

// Whether the rows [first, end) are lines of two columns of text that only
// happen to share these baselines, as the columns of an index or a
// two-column page often do for a line or two: both above and below the
// rows, within kColumnsReach sizes, stand two lines side by side on
// baselines of their own (one starting right of where the other's first
// run ends), both starting within the rows' width. A table's rows have a
// paragraph, a title or nothing above and below them.
inline constexpr double kColumnsReach = 2.5;
bool text_columns_around(std::span<const Row> rows, std::size_t first, std::size_t end,
                         std::span<const TextRun> runs, const std::vector<std::optional<std::size_t>>& neighbours);

}  // namespace vexa::exporting::layout
