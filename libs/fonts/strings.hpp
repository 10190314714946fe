// PDF literal strings, messages about characters the standard fonts cannot
// draw, font names compared without their decoration, and text composed to
// the accented letters fonts hold.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fonts/unicode_forms.hpp"

namespace vexa::fonts {

// The PDF literal string token of some bytes: "(", the bytes with "(", ")"
// and "\" each preceded by a backslash, a line feed written as \n and a
// carriage return as \r, every other byte unchanged, then ")".
std::string pdf_literal_string(std::string_view bytes);

// A character as a message shows it: as itself when printable; as \0, \t,
// \n, \r, \", \' or \\ for those; as \u{hex} (lower case) otherwise:
// controls, format characters, unassigned and private-use code points,
// separators other than the space and combining marks.
std::string escape_char(char32_t c);

// The message for a character that the standard fonts cannot draw in the
// place named by `context`: the character written as itself when printable,
// as \0, \t, \n, \r, \", \' or \\ for those, and as \u{hex} otherwise, then
// its code point as U+ and at least four upper-case hexadecimal digits.
std::string format_char_escaped(std::string_view context, char32_t c);

// A font name reduced for comparison: a subset tag (six capital letters and
// "+") dropped, then only the letters and digits kept, folded to lower case
// ("ABCDEF+Times New Roman,Bold" gives "timesnewromanbold").
std::string normalize_font_name(std::string_view name);

// Bold and italic as a font's name says them: "Bold", "Black", "Heavy",
// "Semibold" or "Demi" in it is bold, "Italic", "Oblique" or "Slanted"
// italic; so are the names of TeX's Computer Modern and EC faces, which say
// their style in a prefix ("CMBX10" bold extended, "CMTI10" text italic,
// "CMMI10" math italic, "SFBX1000", "ECTI1000"), a subset tag ignored.
struct NameStyle {
  bool bold = false;
  bool italic = false;
};
NameStyle name_style(std::string_view name);

// Whether a hyphen ending `text` broke a word that `next` goes on with at
// the start of the next row: a letter before it and a small letter after
// it ("eco-" and "nomic"); the hyphen of a number or of a compound name
// ("38-3-", "Euler-" before "Charakteristik") joins no word.
bool hyphen_breaks_word(std::string_view text, std::string_view next);

// The words of a text as the exports count them: pieces between white
// space that hold a letter or digit, so that a font's codes read as
// symbols, U+FFFD or private-use characters make no word.
std::uint64_t word_count(std::string_view text);

// Whether the text holds a letter or a digit.
bool holds_letter_or_digit(std::string_view text);

}  // namespace vexa::fonts
