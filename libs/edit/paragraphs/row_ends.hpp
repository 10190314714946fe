// The rows of a paragraph that end early: a row that stops while the first
// word of the row under it would still have fitted beside it, and that
// differs from that row in size or weight or has other text of the page
// beside it, ends by intent (a heading over its body, a label before a
// leader, one entry of a list of labels), not by wrapping. A new text given
// without line feeds keeps those ends, so that a rewrite never pulls the
// next row up beside it.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "edit/paragraphs/paragraphs.hpp"
#include "edit/text/page_text_runs.hpp"

namespace vexa::edit::text::rewrite {

// `text` with a line feed in place of the blanks after each word that ended
// an early row of `block` (its runs index `runs`), found in the new text by
// that word and the word next to it on either side of the old row end; none
// when the text already has line feeds or no early end is found in it. Only
// upright left-to-right paragraphs are read.
std::optional<std::string> with_early_row_ends(const TextBlock& block, std::span<const PageTextRun> runs,
                                               std::string_view text);

}  // namespace vexa::edit::text::rewrite
