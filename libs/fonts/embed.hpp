// Fonts for new text: a TrueType or OpenType program embedded into a
// document as a composite (Type0) font with two-byte codes, subset to the
// glyphs the text uses, with its widths and a ToUnicode map, so that the
// text renders, extracts and copies back as the characters written.
//
// Each code is the glyph id of the program (Identity-H encoding, and for
// TrueType outlines an Identity CIDToGIDMap): the subsetter keeps glyph ids,
// so codes chosen from the full program stay valid in the subset. Programs
// with CFF outlines become a CIDFontType0 with the OpenType program in
// FontFile3 (/Subtype /OpenType); programs with TrueType outlines a
// CIDFontType2 with FontFile2.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cos/document.hpp"
#include "cos/object.hpp"

namespace vexa::fonts {

// The most distinct glyphs one embedded font holds: every code is two bytes
// and code 0 is the .notdef glyph.
inline constexpr std::size_t kMaxEmbeddedGlyphs = 65'535;
// The most UTF-16 units a glyph's text has in the ToUnicode map (512 bytes);
// a longer text is cut at a character boundary.
inline constexpr std::size_t kMaxGlyphTextUnits = 256;
// The largest font program that is embedded.
inline constexpr std::size_t kMaxEmbeddedProgramBytes = 64u << 20;

// One glyph that new text draws, with the text (UTF-8) it stands for: a
// character, the characters of a ligature, or the cluster of a shaped run.
struct UsedGlyph {
  std::uint32_t glyph = 0;
  std::string text;
};

// Writes a Type0 font of the program restricted to the glyphs, with their
// widths and a ToUnicode map from each glyph to its text (the first text
// given for a glyph wins), adds it to the Font dictionary `fonts` under the
// lowest free name SVText{n} and returns that name. `base_font` is the
// font's name without subset tag (the program's PostScript name when
// empty). Fails with a message when the program is refused by
// check_embeddable or can't be read, a glyph is not in the program, or the
// text needs more than kMaxEmbeddedGlyphs distinct glyphs. A program whose
// licence forbids subsetting is embedded whole, without a subset tag.
std::expected<std::string, std::string> write_cid_font(cos::Document& document, cos::Dictionary& fonts,
                                                       std::span<const std::uint8_t> program,
                                                       std::string_view base_font,
                                                       std::span<const UsedGlyph> glyphs);

// Adds a Type0 font holding every glyph that the program's character map
// reaches, with a ToUnicode map of the whole character map, to the Font
// dictionary `fonts` under the lowest free name SVFull{n} (n from 0) and
// returns that name; any text the program covers can then be written in it
// (a character that shares its glyph with a lower character, such as the
// no-break space with the space, reads back as the lower one). The family
// name is written as the descriptor's FontFamily, and names the
// font when the program has no PostScript name. Fails with the message of
// the program's checks.
std::expected<std::string, std::string> embed_subset_for_text(cos::Document& document, cos::Dictionary& fonts,
                                                              std::span<const std::uint8_t> program,
                                                              std::string_view family_name);

// One character of added text: its two-byte code in the embedded font and
// its advance in ems (per point of font size), as the font's widths give it.
struct AddedChar {
  char32_t ch = 0;
  std::uint16_t code = 0;
  double advance = 0.0;
};

// The embedded font for added text.
struct AddedTextFont {
  // The name under which the font is bound in `fonts`.
  std::string resource_name;
  // The font entries given, with the new font added.
  cos::Dictionary fonts;
  // The Type0 font object.
  cos::ObjectId font;
  // One entry per character of the text, in order.
  std::vector<AddedChar> chars;
};

// Embeds the program for the characters of a UTF-8 text, each drawn by its
// glyph in the program's character map (no shaping): writes the font
// objects (write_cid_font) and returns the font with the code and advance of
// every character. A tab is drawn as a space; a line feed or carriage
// return, which callers break lines at, gets code 0 and advance 0. Fails
// with a message when the program can't be embedded or has no glyph for a
// character of the text.
std::expected<AddedTextFont, std::string> embed_for_added_text(cos::Document& document,
                                                               const cos::Dictionary& fonts,
                                                               std::span<const std::uint8_t> program,
                                                               std::string_view text);

// The six capital letters of a subset tag, derived from the subset's bytes:
// equal subsets get equal tags, different ones almost surely differ.
std::string subset_tag(std::span<const std::uint8_t> subset);

// The ToUnicode CMap of (code, UTF-8 text) pairs sorted by code, with
// two-byte codes: runs of codes whose single UTF-16 units rise with them
// become bfrange entries (never crossing a 256-code block), the others
// bfchar entries, at most 100 per section. Empty texts are left out.
std::string tounicode_cmap(std::span<const std::pair<std::uint16_t, std::string>> entries);

}  // namespace vexa::fonts
