// The appearance of FreeText annotations (text boxes, typewriter text and
// callouts) and the search for characters that the standard fonts cannot
// draw in a comment's visible texts.
#pragma once

#include <optional>
#include <string_view>

#include "annot/appearance/draw.hpp"
#include "cos/document.hpp"
#include "cos/object.hpp"
#include "fonts/embed.hpp"

namespace vexa::annot {

// A character of a comment's visible text that WinAnsi Helvetica cannot
// draw, with the label of the text it stands in ("the comment's text").
struct UndrawableChar {
  std::string_view label;
  char32_t character = 0;
  friend bool operator==(const UndrawableChar&, const UndrawableChar&) = default;
};

// The first character that the standard fonts cannot draw in the text a
// comment shows: the Contents of a FreeText, the OverlayText of a Redact,
// the SVMeasureValue of a Polygon, PolyLine or measuring Line, the caption
// of another Line, the SVByLine of a stamp the program made. None for other
// subtypes, for values that are not strings, and when every character can
// be drawn (tab, line feed and carriage return count as drawable).
std::optional<UndrawableChar> find_undrawable_char(const cos::Dictionary& dict);

}  // namespace vexa::annot

namespace vexa::annot::appearance {

// The appearance stream of a FreeText: background in C, a rectangular,
// oval or circular border in the DA stroke colour (or the text colour), a
// callout line with its ending, a quarter-turn rotation of boxes without a
// callout, and the Contents wrapped into the text box in the DA colour and
// size, in Helv or, when given, in the embedded font. It takes over the
// draft's resources and opacity prefix. None when the callout, its inner
// box or its ending can't be read or drawn, or a box is narrower or lower
// than 1 point.
std::optional<cos::Stream> build_free_text(const DrawContext& context, Draft draft,
                                           const fonts::AddedTextFont* font = nullptr);

// The appearance of a FreeText whose Contents hold characters WinAnsi
// cannot encode, drawn in the built-in face for added text embedded into
// the document as a subset. None when the standard font can draw the text,
// the built-in face lacks a character, or the face can't be embedded: the
// caller then draws with the standard font and records the character.
std::optional<cos::Stream> build_free_text_with_font(cos::Document& document, const cos::Dictionary& dict);

}  // namespace vexa::annot::appearance
