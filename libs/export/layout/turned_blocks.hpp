// Text turned a quarter or upside down is read along its own lines: a
// drawing's title block with its side column turned to read upwards, a
// landscape table set on an upright page.
#pragma once

#include <optional>
#include <vector>

#include "export/layout/layout.hpp"

namespace vexa::exporting::layout {

// The quarter turns (1 to 3, counter-clockwise) of a paragraph whose runs
// all stand turned by a whole quarter, give or take kQuarterSlack degrees;
// nothing for upright, slanted or mixed text and for other blocks.
std::optional<int> quarter_turns(const KeyedBlock& block);

// Takes the blocks of each quarter turn out of the ordered page and puts
// them back, in the order of their own lines (first line first, each line
// from its start), where the first of them stood: their lines read one
// after the other as the page's reader turns it to read them, and the
// upright text around them keeps its order. The paragraphs of one turned
// line that follow each other closely (its words drawn one by one) become
// one paragraph.
void read_turned_blocks(std::vector<KeyedBlock>& blocks);

}  // namespace vexa::exporting::layout
