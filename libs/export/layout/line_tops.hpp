// Blocks of one line of the page read left to right. A form field's value
// drawn beside its label often stands a point or two higher or lower than
// the label, and ordering by top alone would read it first.
#pragma once

#include <vector>

#include "export/layout/layout.hpp"

namespace vexa::exporting::layout {

// Gives one-line paragraphs that share a line the top of the highest of
// them, so that reading order takes them left to right: a paragraph of one
// line (no higher than 1.5 times its first run's size) whose height overlaps
// more than half of the smaller height of the highest one-line paragraph of
// its line (the first met from the top) takes that paragraph's top. Other
// blocks keep their keys.
void share_line_tops(std::vector<KeyedBlock>& blocks);

}  // namespace vexa::exporting::layout
