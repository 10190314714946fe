// The text an appearance drawing shows: the strings its content draws,
// read through the fonts they are drawn in, so that a drawing made for
// another value than a field's can be told from one made for it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "cos/document.hpp"
#include "cos/object.hpp"

namespace vexa::forms::appearance {

class LoadedFonts;

// Most form XObjects entered below a drawing (itself counted).
inline constexpr int kMaxShownTextDepth = 8;
// Most decoded bytes of one drawing or form XObject read for its text.
inline constexpr std::uint64_t kMaxShownTextBytes = 4 * 1024 * 1024;

// The text (UTF-8) of every string the form XObject `drawing` shows, in the
// order drawn, with the form XObjects it draws; a font is found under its
// name in the resources of the stream that sets it, else in `dr_fonts`
// (the form's /DR /Font, null when there is none). None when the text
// cannot be read whole: content that does not decode or parse, a string
// drawn without a font or in one not found, a string none of whose codes
// has a text, an image drawn (it may show text as a picture), or forms
// nested deeper than kMaxShownTextDepth. A drawing that draws no string
// gives the empty text.
std::optional<std::string> shown_text(const cos::Document& document, const cos::Stream& drawing,
                                      const cos::Dictionary* dr_fonts, LoadedFonts* fonts = nullptr);

}  // namespace vexa::forms::appearance
