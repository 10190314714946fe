// Text blocks taken apart where the layout needs their pieces. The page's
// text comes grouped into paragraph-sized blocks, one run each; a table's
// cells drawn close together end up in one such block, and the layout then
// sees one tall run instead of cells in rows and columns. A block whose
// pieces make table cells is handed over as its pieces; every other block
// stays one run, so paragraphs keep their words together.
#pragma once

#include <span>
#include <vector>

#include "export/layout/content.hpp"

namespace vexa::exporting::layout {

// One block of the page's text: the run it makes as a whole and the runs of
// its pieces, row by row and left to right (empty for a block that must
// stay whole).
struct BlockRuns {
  TextRun whole;
  std::vector<TextRun> parts;
};

// The pieces with each piece that touches the one before it on its line
// (upright, of one size, less than 0.15 of that size apart, no white space
// between them) joined to it: letters drawn one at a time become words.
std::vector<TextRun> join_touching(std::vector<TextRun> pieces);

// The page's runs, in block order (each block's pieces joined where they
// touch): the pieces of each block that holds
// cells of two columns of one table row when the tables are sought among
// the pieces of every block, the whole run of every other block. A block
// whose lines are evenly spaced words (running text) holds no cells; when
// its lines are shared with pieces of other blocks, it is handed over as
// its stretches of words between those pieces.
std::vector<TextRun> runs_for_layout(std::span<BlockRuns> blocks);

}  // namespace vexa::exporting::layout
