// Measuring replacement text in the fonts of a page.
#pragma once

#include <string_view>

#include "cos/document.hpp"
#include "cos/object.hpp"
#include "edit/fonts/rewrite_fonts.hpp"
#include "fonts/pdf_font.hpp"

namespace vexa::edit {

// The advance of a blank in the font, per unit of font size: the widths of
// the font's codes for a blank; when it has none, those of the first font of
// `fonts` (a page's Font resource dictionary) with the same base name (after
// any subset tag) that has a blank; otherwise 0.33.
double space_advance(const cos::Document& document, const cos::Dictionary& fonts, const fonts::PdfFont& font);

// The least a blank written as a move advances the text, in em: a gap that
// wide reads as a word break to every reader (this program's page reading,
// pdftotext, pdf.js), whatever character spacing squeezes the text.
inline constexpr double kLeastBlankMove = 0.25;

// How far a blank that is written as a move (its font draws no glyph for
// it) advances the text, in text space before horizontal scaling: the
// blank's advance `space_advance` em at `size` plus the character and word
// spacing, but never so little that the gap after the word's last glyph
// and its character spacing is below `least_blank` em (kLeastBlankMove
// unless the caller knows the words stay apart with less).
double blank_move(double space_advance, double size, double char_spacing, double word_spacing,
                  double least_blank = kLeastBlankMove);

// The advances of the codes in `bytes` at `size`, each code adding the
// character spacing and a one-byte code 32 the word spacing too.
double codes_width(const fonts::PdfFont& font, const cos::Bytes& bytes, double size, double char_spacing,
                   double word_spacing);

// The advance in text space (before horizontal scaling) of `text` shown in
// `font` at `size`: each code's width times the size plus `char_spacing`,
// and `word_spacing` for a one-byte code 32. When the font does not draw
// the whole text in one piece (it lacks a code, or its blank's code draws
// nothing, as in a subset that never drew a blank), the words between
// blanks are measured apart and each blank advances as blank_move says
// (at least `least_blank` em), as the text is then written; a word without
// codes adds nothing.
double text_advance(const fonts::PdfFont& font, std::string_view text, double size, double space_advance,
                    double char_spacing, double word_spacing, double least_blank = kLeastBlankMove);

// The width of `text` as it is shown in the paragraph's own font
// (text_advance); without a font, only the blanks' advances and the
// character spacing count.
double source_font_width(const text::rewrite::SourceFont& source, std::string_view text, double size,
                         double space_advance, double char_spacing, double word_spacing);

}  // namespace vexa::edit
