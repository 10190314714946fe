// Accents set as glyphs of their own. Typesetting often draws an accent as a
// separate spacing character (U+02DC tilde, U+02C6 circumflex, ...) placed
// over a letter drawn on its own; read as text, the page then gives the
// letter and the accent side by side ("X ˜"). Here such an accent is joined
// to the letter it stands over, as the letter followed by the matching
// combining mark, composed to one character where Unicode has one ("X̃",
// "ã").
#pragma once

#include <span>
#include <vector>

#include "export/layout/block_parts.hpp"

namespace vexa::exporting::layout {

// The blocks with every accent that stands over a letter of another piece
// joined to that letter, in the pieces and in the blocks' whole texts. An
// accent stands over a letter when its piece is that accent alone (or ends
// with it) and its middle lies within the letter's box on the same line, no
// lower than the letter; a piece of just a non-ASCII accent and one letter
// is joined in itself. A block left without text is dropped; everything
// else keeps its order. Accents over nothing, on another line, or written
// beside the text ("~" and "^" in a sentence) stay as they are.
std::vector<BlockRuns> join_accents(std::span<BlockRuns> blocks);

}  // namespace vexa::exporting::layout
