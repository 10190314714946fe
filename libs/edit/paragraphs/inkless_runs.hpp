// The runs of a scan's text layer whose font draws nothing: a recogniser
// may set its invisible words in a font whose glyphs have no outlines. Once
// the layer's paragraph is set again as visible text over the covered scan,
// such words would leave a blank where the scan's words were.
#pragma once

#include <span>
#include <vector>

#include "cos/document.hpp"
#include "edit/paragraphs/paragraphs.hpp"
#include "edit/paragraphs/styled_fonts.hpp"
#include "edit/text/page_text_runs.hpp"
#include "edit/text/text_request.hpp"

namespace vexa::edit::text_regions::styled {

// For an invisible paragraph: each run the pieces draw with whose font puts
// no ink on the page for the run's text takes the font of the paragraph's
// nearest run (in its lines' order) whose font does; it keeps its own
// matrix and spacing, and is fitted to its old width in that font as any
// run is. `runs` are the styled runs (the page's runs by their indexes);
// other paragraphs, and fonts whose programs can't be read, are left as
// they are.
void show_inkless_runs(const cos::Document& document, const WorkingFonts& fonts, const TextBlock& block,
                       std::span<const StylePiece> pieces, std::vector<PageTextRun>& runs);

}  // namespace vexa::edit::text_regions::styled
