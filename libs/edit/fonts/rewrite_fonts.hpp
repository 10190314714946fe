// The font rewritten paragraph text is drawn in: the paragraph's own font
// when it draws every character of the new text, else the fallback fonts
// planned for characters without a WinAnsiEncoding byte, else a standard
// Latin font added to the page with WinAnsiEncoding.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "cos/document.hpp"
#include "cos/object.hpp"
#include "edit/error.hpp"
#include "edit/fonts/text_encoders.hpp"
#include "fonts/pdf_font.hpp"

namespace vexa::edit::text::rewrite {

// The paragraph's own font as the rewrite finds it on the page.
struct SourceFont {
  // The font read from the page's font resources; none when the resource
  // is missing or is not a dictionary.
  std::optional<fonts::PdfFont> font;
  // The advance of a blank in em; 0.33 without a font.
  double space_advance = 0.33;
  // The new text can be drawn in the font.
  bool reuse = false;
};

// What the rewrite asks of the replacement font.
struct FontRequest {
  // The resource name the paragraph selects its font by.
  std::string source_name;
  // The new text, line feeds replaced by blanks.
  std::string text;
  // The paragraph's base font name, for messages.
  std::string paragraph_font;
  // Set when the new text is drawn in the paragraph's own font.
  const SourceFont* source = nullptr;
  // Set when fallback glyphs were planned for the text.
  const FontCodeMap* code_map = nullptr;
  // Helvetica 0, Times 1, any other value Courier.
  std::uint8_t family = 0;
  bool bold = false;
  bool italic = false;
  // The edit named the font (family, bold, italic) itself.
  bool font_requested = false;
};

// The font the new text selects and how text becomes its codes.
struct ReplacementFont {
  std::string resource_name;
  // The font reported as the one the edit used; none when it is the
  // paragraph's own font or the one the edit asked for.
  std::optional<std::string> font_name;
  TextEncoder encoder;
};

// Loads the font bound to `resource_name` in `fonts` (the page's font
// resources) and tells whether `text` can be drawn in it: never when the
// edit asks for another font (`font_choice`) or weight (`bold`), nor for
// Arabic text, whose letters take joined forms a font's one code per letter
// cannot give; otherwise when the font draws a glyph for every character
// (in the order the characters are shown, Indic text reordered when the
// run or the font asks for it) and, for a Type 3 font, every code's glyph
// procedure draws something. `stand_ins` give codes of the font (ones it
// gives no text for) the text they stand for in `text`: the loaded font
// reads and writes them so. Never fails.
SourceFont source_font_state(const cos::Document& document, const cos::Dictionary& fonts,
                             std::string_view resource_name, bool indic, std::string_view text,
                             bool font_choice, bool bold,
                             std::span<const std::pair<std::uint32_t, std::string>> stand_ins = {});

// Chooses the replacement font: the source font when the request carries
// one, else the first of the planned fallback fonts, else the standard font
// of the requested family and style, which is set into `fonts` (the
// rewrite's own copy of the page's font resources) under "SVEd" and its
// BaseFont without hyphens. A text the standard font would show with "?"
// for some character is refused and `fonts` left as it was.
std::expected<ReplacementFont, Error> make_replacement_font(const FontRequest& request,
                                                            cos::Dictionary& fonts);

// The codes of the text in the font, blanks left out: each piece between
// blanks is encoded on its own and a piece the font has no codes for adds
// nothing.
cos::Bytes word_codes(std::string_view text, const fonts::PdfFont& font);

// The resource name of a standard font: "SVEd" and the BaseFont without
// hyphens.
std::string standard_font_resource(std::string_view base_font);

// The dictionary of a standard Type 1 font with WinAnsiEncoding.
using fonts::standard_font_dictionary;

// Whether a character of the text other than "?" came out of its
// WinAnsiEncoding bytes (one byte per character) as "?".
bool win_ansi_lost_char(std::string_view text, const std::string& bytes);

}  // namespace vexa::edit::text::rewrite
