// The private mark that an appearance left out a character: the first
// character of the shown value that the standard fonts could not draw, kept in
// the annotation's dictionary so that a later reader can name it.
#pragma once

#include <optional>
#include <string_view>

#include "cos/object.hpp"

namespace vexa::fonts::pdf {

// The private key of the mark.
inline constexpr std::string_view kUndrawnKey = "SVUndrawn";

// The first character of the text string under SVUndrawn; none when the key
// is missing, its value is not a string, or the string's text is empty.
std::optional<char32_t> undrawn_char(const cos::Dictionary& dict);

// With a character, sets SVUndrawn to a one-character text string holding it
// (a code point that is not a Unicode scalar value is stored as U+FFFD); with
// none, removes SVUndrawn.
void set_undrawn_char(cos::Dictionary& dict, std::optional<char32_t> c);

}  // namespace vexa::fonts::pdf
