// The standard Latin font that stands in for a font new text cannot be
// written in: its family read from the replaced font's name, and the
// BaseFont of that family in a given style.
#pragma once

#include <cstdint>
#include <string_view>

#include "edit/text_request.hpp"

namespace vexa::edit {

// Helvetica 0, Times 1, Courier 2: the families of the text request.
using StandardFamily = FontFamily;

// The family a font name looks like: Courier for typewriter and monospaced
// names ("courier", "mono", "consolas", "menlo", "monaco", "lucida
// console"), else Helvetica for "sans", else Times for serif names
// ("times", "serif", "roman", "mincho", "cambria", "georgia", "palatino",
// "garamond"), else Helvetica. ASCII letters compare case-blind, other
// bytes as they are; the words may stand anywhere in the name.
StandardFamily match_font_family(std::string_view name);

// The BaseFont of the standard font of a family and style ("Times-BoldItalic").
// A family value other than Helvetica and Times gives a Courier font.
std::string_view standard_font_name(std::uint8_t family, bool bold, bool italic);
inline std::string_view standard_font_name(StandardFamily family, bool bold, bool italic) {
  return standard_font_name(static_cast<std::uint8_t>(family), bold, italic);
}

}  // namespace vexa::edit
