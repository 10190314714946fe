// Whether redrawing a comment's appearance would lose characters: an edit
// that shows refuses to replace a drawn appearance with one in which the
// standard fonts would print "?" for a character.
#pragma once

#include <expected>
#include <string>

#include "annot/appearance/free_text.hpp"
#include "annot/error.hpp"
#include "cos/document.hpp"
#include "cos/object.hpp"

namespace vexa::annot {

// The refusal's text for a character and the label of the text it is in.
std::string redraw_refusal(const UndrawableChar& found);

// Refuses with Error::kept when the comment has a normal appearance (AP, a
// reference followed, holds N), carries no SVUndrawn mark of an earlier
// redraw, and its visible texts hold a character the standard fonts cannot
// draw. A FreeText whose whole text the built-in face for added text can
// draw is not refused: its appearance is redrawn in that face. Changes
// nothing.
std::expected<void, Error> check_redraw(const cos::Document& document, const cos::Dictionary& dict);

}  // namespace vexa::annot
