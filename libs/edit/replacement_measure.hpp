// Measuring replacement text in the fonts of a page.
#pragma once

#include "cos/document.hpp"
#include "cos/object.hpp"
#include "fonts/pdf_font.hpp"

namespace vexa::edit {

// The advance of a blank in the font, per unit of font size: the widths of
// the font's codes for a blank; when it has none, those of the first font of
// `fonts` (a page's Font resource dictionary) with the same base name (after
// any subset tag) that has a blank; otherwise 0.33.
double space_advance(const cos::Document& document, const cos::Dictionary& fonts, const fonts::PdfFont& font);

}  // namespace vexa::edit
