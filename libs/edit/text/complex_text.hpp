// Arabic, Hebrew and Thai text in added text boxes: display-ordered pieces
// of plain text (drawn with the box's standard font) and rows shaped with
// the built-in complex-script faces, the width of a text in a box's style,
// and the messages that say why complex text can't be drawn.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "edit/added/added_items.hpp"
#include "edit/error.hpp"
#include "fonts/complex_script.hpp"

namespace vexa::edit {

// Glyphs of one built-in face, in display order.
struct ShapedGlyphs {
  fonts::ComplexFace face = fonts::ComplexFace::Arabic;
  fonts::ShapedRow row;
};

// Text drawn with the standard font, in display order.
struct PlainPiece {
  std::string text;
};

using ShapedPiece = std::variant<PlainPiece, ShapedGlyphs>;

struct ShapedText {
  // Left to right.
  std::vector<ShapedPiece> pieces;
  // Points.
  double width = 0;
};

// The script classes of characters.
enum class ScriptClass : std::uint8_t { Plain, Arabic, Hebrew, Thai };
ScriptClass script_class(char32_t c);
// Appends the UTF-8 form of a character.
void append_utf8(std::string& out, char32_t c);

// Whether the text holds a character of the class.
bool has_script(std::string_view text, ScriptClass script);

// Shapes a text in a box's style for a paragraph running right to left or
// left to right. An empty text gives no pieces and width 0.
std::expected<ShapedText, Error> shape_bidi_text(const AddedText& style, std::string_view text,
                                                 bool right_to_left);

// The width of the text in points: shaped when it can be, else measured
// plainly. Never fails.
double added_text_width(const AddedText& style, std::string_view text, bool right_to_left);

// The plain width: the standard widths of the text's WinAnsi bytes for the
// style's font, plus character spacing after each character.
double plain_text_width(const AddedText& style, std::string_view text);

// The error for a Thai shaping failure on the text.
Error thai_glyph_error(fonts::RowFailure failure, std::string_view text);

// The error for a failure to shape or draw the text in the built-in face:
// the face missing from the build, a glyph missing, or glyphs too complex.
Error shaping_error(fonts::ComplexFace face, fonts::RowFailure failure, std::string_view text);

}  // namespace vexa::edit
