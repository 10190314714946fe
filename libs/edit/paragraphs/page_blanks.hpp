// How wide the blanks between a paragraph's words are drawn on its page,
// for new text in a font that draws no blank of its own: such a blank is
// written as a move, which is then as wide as the page's own word gaps
// rather than a guess.
#pragma once

#include <optional>
#include <span>

#include "edit/paragraphs/paragraphs.hpp"
#include "edit/text/page_text_runs.hpp"
#include "fonts/pdf_font.hpp"

namespace vexa::edit::text_regions::styled {

// The narrowest and widest blank taken from the page, per unit of font size.
inline constexpr double kLeastPageBlank = 0.25;
inline constexpr double kMostPageBlank = 0.33;

// The advance of a blank between the paragraph's words as its page draws
// them, per unit of font size: the lower quartile of the gaps between the
// neighbouring glyph stretches of its level runs (a justified row stretches
// its gaps, its last row does not), kept within kLeastPageBlank ..
// kMostPageBlank; none when the page shows no such gap.
std::optional<double> page_blank_advance(const TextBlock& block, std::span<const PageTextRun> runs);

// Whether the font draws a glyph for a blank (its codes for one have
// widths and glyphs), rather than leaving new text's blanks to moves.
bool draws_blank(const fonts::PdfFont& font);

}  // namespace vexa::edit::text_regions::styled
