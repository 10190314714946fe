// The form dictionary made ready for changes: an indirect object with
// /Fields, a default appearance and the standard text fonts of new fields
// in its default resources (/DR /Font), each font in an object of its own.
#pragma once

#include <expected>

#include "cos/document.hpp"
#include "cos/object.hpp"
#include "forms/fields/model.hpp"

namespace vexa::forms {

// The default appearance a new form dictionary gets.
inline constexpr std::string_view kFormDefaultDa = "/Helv 0 Tf 0 g";

// Copies of a form dictionary's /DR and of its /Font, each followed through
// a reference and empty when missing or not a dictionary.
struct DrFonts {
  cos::Dictionary resources;
  cos::Dictionary fonts;
};

DrFonts read_dr_fonts(const cos::Document& document, const cos::Dictionary& form);

// Moves every font dictionary held directly in `fonts` into an object of
// its own, the entry becoming a reference in the same place; true when one
// was moved.
bool make_dr_fonts_indirect(cos::Document& document, cos::Dictionary& fonts);

// Writes the copies back: into the objects that /DR /Font and /DR refer
// to when they are references, otherwise into the dictionaries above them
// (`form` is the caller's copy of the form dictionary).
void store_dr_fonts(cos::Document& document, cos::Dictionary& form, DrFonts& copies);

namespace author {

// Makes the catalog's /AcroForm a reference to a form dictionary object
// holding /Fields, /DA and the fonts Helv, TiRo and Cour in /DR /Font, and
// gives that object. NoFields when the trailer's /Root is no reference;
// the object layer's error when the catalog is no dictionary.
std::expected<ObjRef, FormError> default_font_resources(cos::Document& document);

}  // namespace author
}  // namespace vexa::forms
