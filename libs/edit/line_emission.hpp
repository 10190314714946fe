// Writing laid-out lines of new text: the operations that show a line in
// the font of the text it replaces.
#pragma once

#include <expected>
#include <string_view>
#include <vector>

#include "content/content.hpp"
#include "edit/error.hpp"
#include "fonts/pdf_font.hpp"

namespace vexa::edit::text {

// The operations that show `text` in `font`: one "Tj" when the font encodes
// the whole text; otherwise the words between blanks, each shown with "Tj",
// with the blanks replaced by a "TJ" displacement of one blank advance
// (`space_advance` em, plus character and word spacing), so a blank advances
// as it should even in a subset that has no glyph for it. Fails when the
// displacement is not finite or a word has no codes in the font.
std::expected<std::vector<content::Operation>, Error> show_in_source_font(const fonts::PdfFont& font,
                                                                          std::string_view text, double size,
                                                                          double space_advance,
                                                                          double char_spacing,
                                                                          double word_spacing);

}  // namespace vexa::edit::text
