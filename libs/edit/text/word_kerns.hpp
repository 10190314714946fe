// The pair kerning of the words a paragraph drew with TJ arrays, so that a
// word kept in new text is drawn with its own moves again and keeps its
// width and its letters' places.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "cos/object.hpp"
#include "edit/text/text_interp.hpp"
#include "fonts/pdf_font.hpp"

namespace vexa::edit {
struct PageTextRun;
}

namespace vexa::edit::text {

using KernMoves = std::vector<std::pair<std::uint32_t, double>>;

struct WordKerns {
  // Each kerned word as its first show drew it: its moves (TJ numbers) and
  // the show's character spacing in em.
  std::unordered_map<std::string, std::pair<KernMoves, double>> words;
  // Em: the character spacing the new text is set with, which a kept word's
  // own moves make up for where its show's differed.
  double spacing_em = 0;
  // The glyphs of each kerned word as its show drew them, for fit_to_font.
  std::unordered_map<std::string, std::vector<KernedWord::Advance>> advances;
  // fit_to_font has made the moves up for a font.
  bool fitted = false;
};

// The kerned words of `runs` drawn in `font_resource`, left-to-right runs
// read from the page only (their words are keyed by the text they show),
// for new text set with `spacing_em` of character spacing. With
// `base_font`, also those of runs drawn in another subset of that face
// (the same name past the subset tag), which fit_to_font makes up for.
WordKerns word_kerns(std::span<const PageTextRun* const> runs, std::string_view font_resource,
                     double spacing_em, std::string_view base_font = {});

// The kerns of one run's words, for new text drawn in its font with its
// character spacing; none for a run whose words are not keyed by their
// text.
WordKerns run_kerns(const PageTextRun& run);
// The same, fitted to the widths of `font` (fit_to_font).
WordKerns run_kerns(const PageTextRun& run, const fonts::PdfFont& font);

// The moves of the kerned words made up for the widths `font` gives their
// glyphs where those differ from the widths they were drawn with (a word
// kept from another subset of the face, whose widths are rounded another
// way), so that each glyph starts where it did; the last glyph of a word
// is left as the font draws it.
void fit_to_font(WordKerns& kerns, const fonts::PdfFont& font);

// kerned_width of the words of one run (run_kerns), without building the
// table: text measured piece by piece stays cheap.
double run_kerned_width(const PageTextRun& run, std::string_view text, double size);

// The TJ numbers `word` is drawn with between its glyphs, at their byte
// offsets into it: its old moves, less what the new character spacing adds
// to its show's; none for a word drawn without moves of its own.
KernMoves word_moves(const WordKerns& kerns, std::string_view word);

// Text space at `size` before the horizontal scale: how much wider the
// kerned words of `text` (the pieces between blanks) draw than plain.
double kerned_width(const WordKerns* kerns, std::string_view text, double size);

// The same for text set with `char_spacing` (text space) instead of the
// table's own character spacing.
double kerned_width_at(const WordKerns& kerns, std::string_view text, double size, double char_spacing);

// The elements of a TJ array that draw `text` in `font` with the moves of
// its kerned words; none when no word of it is kerned, or when a piece
// can't be encoded or has codes the font doesn't draw.
std::optional<cos::Array> kerned_elements(const fonts::PdfFont& font, std::string_view text,
                                          const WordKerns& kerns);

}  // namespace vexa::edit::text
