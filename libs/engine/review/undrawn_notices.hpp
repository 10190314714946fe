// Notices for the fields whose value holds a character that their font
// cannot draw, as form filling marked them on their widgets: one per field,
// for the notes of a form's layout.
#pragma once

#include <string>
#include <vector>

#include "cos/document.hpp"
#include "forms/fields/model.hpp"

namespace vexa::engine::forms {

// One notice per marked field, in form order; none for a form without
// marks. Never fails.
std::vector<std::string> undrawn_notices(const cos::Document& model);
// The same for the fields of `form`, read from the model before a redraw
// (see forms::undrawn_report).
std::vector<std::string> undrawn_notices(const cos::Document& model, const vexa::forms::Form& form);

// The character as the notices quote it: itself when printable; \0, \t,
// \n, \r, \", \' and \\ for those; \u{hex} for controls, private-use and
// unassigned code points, white space other than the space, grapheme
// extenders and other characters that do not show as themselves.
std::string escaped_character(char32_t c);

}  // namespace vexa::engine::forms
