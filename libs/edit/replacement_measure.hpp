// Measuring replacement text in the fonts of a page.
#pragma once

#include <string_view>

#include "cos/document.hpp"
#include "cos/object.hpp"
#include "edit/rewrite_fonts.hpp"
#include "fonts/pdf_font.hpp"

namespace vexa::edit {

// The advance of a blank in the font, per unit of font size: the widths of
// the font's codes for a blank; when it has none, those of the first font of
// `fonts` (a page's Font resource dictionary) with the same base name (after
// any subset tag) that has a blank; otherwise 0.33.
double space_advance(const cos::Document& document, const cos::Dictionary& fonts, const fonts::PdfFont& font);

// The width of `text` in text space, before horizontal scaling, as it is
// shown in the paragraph's own font: each code's advance times `size` plus
// `char_spacing`, and `word_spacing` for a one-byte blank. When the font
// does not draw the whole text in one piece, the words between blanks are
// measured apart and each blank advances `space_advance` em plus both
// spacings, as the text is then written; a word without codes adds only
// its character spacing, as does any character without a font.
// The advances of the codes in `bytes` at `size`, each code adding the
// character spacing and a one-byte code 32 the word spacing too.
double codes_width(const fonts::PdfFont& font, const cos::Bytes& bytes, double size, double char_spacing,
                   double word_spacing);

double source_font_width(const text::rewrite::SourceFont& source, std::string_view text, double size,
                         double space_advance, double char_spacing, double word_spacing);

}  // namespace vexa::edit
