// New text drawn in a font of the page that only this program reads: a
// composite font without /ToUnicode whose characters the program reads back
// from its embedded TrueType program's own character map. Other readers
// take its codes for glyph numbers and read them as other letters, so new
// text is drawn in a copy of the font that says what its codes read as,
// and the page's old text keeps the font it had (and reads as it read).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "cos/document.hpp"
#include "cos/object.hpp"
#include "fonts/pdf_font.hpp"

namespace vexa::edit {

// Whether the font's text comes only from the program's character map read
// back (see above): no ToUnicode map, no Unicode codes or CID collection
// every reader knows, code = CID in two bytes.
bool read_only_from_program(const fonts::PdfFont& font);

// The resource name new text in the font named `resource_name` in `fonts`
// is drawn under: for a font `read_only_from_program`, a copy of its
// dictionary with a ToUnicode map of the program's reading, stored in
// `document` and set into `fonts` under "SVEdText" and `resource_name`
// (one that is there already is taken again); none for any other font, or
// when the resource is no font dictionary.
std::optional<std::string> readable_font_copy(cos::Document& document, cos::Dictionary& fonts,
                                              std::string_view resource_name, const fonts::PdfFont& font);

}  // namespace vexa::edit
