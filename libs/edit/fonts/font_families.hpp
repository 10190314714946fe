// The standard Latin font that stands in for a font new text cannot be
// written in: its family and style read from the replaced font's name and
// descriptor, and the BaseFont of that family in a given style.
#pragma once

#include <cstdint>
#include <string_view>

#include "cos/document.hpp"
#include "edit/text/text_request.hpp"

namespace vexa::edit {

// Helvetica 0, Times 1, Courier 2: the families of the text request.
using StandardFamily = FontFamily;

// The family a font name looks like: Courier for typewriter and monospaced
// names ("courier", "mono", "consolas", "menlo", "monaco", "lucida
// console", "typewriter", "cursor"), else Helvetica for sans names ("sans",
// "arial", "helvetica", "verdana", "tahoma", "calibri"), else Times
// for serif names ("times", "serif", "roman", "mincho", "cambria",
// "georgia", "palatino", "garamond", "nimbusrom", "palladio", "utopia",
// "charter", "termes", "pagella", "bonum", "schola"). ASCII letters compare
// case-blind, other bytes as they are; the words may stand anywhere in the
// name. A name with none of the words may be a TeX font name (subset tag
// aside, cm, ec, sf or tc, the shape's letters and the design size:
// CMR10, CMTT10, CMSSBX10, SFRM1095): typewriter shapes are Courier, sans
// shapes Helvetica, the others Times. Any other name is Helvetica.
StandardFamily match_font_family(std::string_view name);

// The standard font style that matches a source font.
struct SourceStyle {
  StandardFamily family = StandardFamily::Helvetica;
  bool bold = false;
  bool italic = false;
};

// The style of a font by its name: match_font_family's family, bold and
// italic as given, or as the shape of a TeX font name tells (CMBX10 bold,
// CMTI10 italic, CMBXTI10 both).
SourceStyle source_style(std::string_view name, bool bold, bool italic);
// The same, and then by the font dictionary's descriptor (a composite
// font's descendant's): a name that tells no family takes Courier from the
// FixedPitch flag or Times from the Serif flag; bold also comes from the
// ForceBold flag or a FontWeight of 600 or more, italic from the Italic
// flag or an ItalicAngle of a degree or more either way.
SourceStyle source_style(const cos::Document& document, const cos::Dictionary& font, std::string_view name,
                         bool bold, bool italic);

// The BaseFont of the standard font of a family and style ("Times-BoldItalic").
// A family value other than Helvetica and Times gives a Courier font.
std::string_view standard_font_name(std::uint8_t family, bool bold, bool italic);
inline std::string_view standard_font_name(StandardFamily family, bool bold, bool italic) {
  return standard_font_name(static_cast<std::uint8_t>(family), bold, italic);
}

}  // namespace vexa::edit
