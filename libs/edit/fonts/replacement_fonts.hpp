// Which font new text is drawn with: the checks of whether a page font can
// show a text.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "cos/document.hpp"
#include "cos/object.hpp"
#include "fonts/pdf_font.hpp"
#include "fonts/program.hpp"

namespace vexa::edit {

// Whether the font shows the whole text. A font a viewer draws with a
// substitute (and that maps no Indic text) shows only characters that have
// a WinAnsiEncoding byte, tabs aside. Then the text is cut at every blank
// and each piece must have codes in the font, so blanks never need one. A
// code counts only when the font draws a glyph for it: a subset font or a
// Type 3 font must list a width for the code (a subset font a non-zero
// width), since such fonts hold no glyph for the codes they do not use and
// would draw a wrong one.
bool font_shows_text(const fonts::PdfFont& font, std::string_view text);

// The Latin presentation ligatures a font may hold in place of the letters
// they stand for, longest first; the long s ligature (U+FB05) is drawn
// unlike s and t and stands only for itself.
inline constexpr std::array<char32_t, 6> kLetterLigatures = {0xFB03, 0xFB04, 0xFB00, 0xFB01, 0xFB02, 0xFB06};

// The text with the letters of each ligature the font shows (and not each
// of its letters) written as that ligature: text read back with the
// ligatures spelled out, for a font that holds only the ligatures' glyphs.
// With `drawn` (the old text as the page drew it), also the ligatures the
// old text drew, so that the words it keeps draw as narrow as they were.
std::string with_ligatures(const fonts::PdfFont& font, std::string_view text, std::string_view drawn = {});

// The least advance, in em, of a simple font's blank code that is drawn as
// the blank of new text: a narrower blank runs the words together on the
// page and for readers that tell words apart by their gaps (pdftotext).
inline constexpr double kLeastBlankGlyph = 0.15;

// Whether every code of the bytes has a glyph in the font: a subset font or
// a Type 3 font (which hold no glyph for codes they do not use) must list a
// width for each code, a subset font a non-zero one, blanks included (a
// subset that never drew a blank lists 0 for it, and a blank shown through
// that code would run the words together). Other fonts draw every code they
// have, but no simple font draws a blank (code 32) narrower than
// kLeastBlankGlyph: its widths may leave the blank out.
bool codes_drawn(const fonts::PdfFont& font, const cos::Bytes& bytes);

// Whether the TrueType or OpenType program a simple font embeds maps every
// character of the text other than blanks to a glyph; true for fonts that
// embed no such program and for composite fonts, whose codes are checked
// through their Unicode maps. A simple font's codes reach its program's
// glyphs through the characters they stand for, so a character the program
// lacks would draw as a wrong glyph even where the font has a code for it;
// a program without a Unicode map is drawn by the codes themselves.
bool embedded_program_draws(const cos::Document& document, const cos::Dictionary& font_dict,
                            const fonts::PdfFont& font, std::string_view text);

// Keeps new text from the ligature codes (ff, fi, fl, ffi, ffl) of a
// subset whose Type 1 or CFF program lacks their glyph, which would draw as
// nothing: their letters are written apart. `font` is `font_dict` as
// pdf::load_font read it, before it encoded any text.
void leave_out_undrawn_ligatures(const cos::Document& document, const cos::Dictionary& font_dict,
                                 fonts::PdfFont& font);

// The complete program of the page font under `resource_name` in the Font
// resource dictionary `fonts`, so that new text can be drawn with the
// font's whole face. None when the name is not a font, the font is a
// subset (its base name carries a six-letter tag: it cannot show
// characters it was cut without), it embeds no TrueType or OpenType
// program within 32 MiB, or the program may not be embedded again.
std::optional<cos::Bytes> source_font_program(const cos::Document& document, const cos::Dictionary& fonts,
                                              std::string_view resource_name);

// Whether every code of `bytes` is one byte long and reaches a glyph of
// the simple font's program `face` without a Unicode map.
bool codes_reach_glyphs(const fonts::PdfFont& font, const fonts::detail::FtFace& face, const cos::Bytes& bytes);

// The warning of an edit whose new text has characters (`chars`, each
// named once, blanks left out) that the page's font `font` lacks, drawn
// with `face` instead.
std::string stand_in_warning(std::string_view font, std::string_view chars, std::string_view face);

// The warning of a line edit that draws the whole new `text` with `face`
// because the page's font `font` lacks some of its characters (`lacking`):
// it names those, and says the whole line moved when the font draws the
// others; when it lacks them all (or `lacking` is empty), as
// `stand_in_warning` of the whole text.
std::string line_stand_in_warning(std::string_view font, std::string_view lacking, std::string_view text,
                                  std::string_view face);

}  // namespace vexa::edit
