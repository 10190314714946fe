// Replacement text as it reaches the page: byte strings shown with "Tj",
// each in some font resource. A TextEncoder hides which fonts and which
// bytes: a font of the document, a standard font with WinAnsiEncoding, or
// the program's own fallback fonts whose one-byte codes spread over several
// fonts.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "cos/object.hpp"
#include "fonts/pdf_font.hpp"

namespace vexa::edit {

namespace text {

// Bytes to show in one font: the resource name to select with "Tf", and
// the codes.
struct EncodedSegment {
  std::string font;
  cos::Bytes bytes;

  friend bool operator==(const EncodedSegment&, const EncodedSegment&) = default;
};

}  // namespace text

// Where each character of a text is shown in the fallback fonts written
// for it.
struct FontCodeMap {
  // Resource names of the fonts written, in font-number order.
  std::vector<std::string> font_names;
  // One (character, advance in em) per planned glyph, in plan order.
  std::vector<std::pair<char32_t, double>> advances;
  // The face the fonts were built from.
  std::string face;
  // Character -> (font number, one-byte code).
  std::unordered_map<char32_t, std::pair<std::uint64_t, std::uint8_t>> codes;
};

using EncodedText = std::optional<std::vector<text::EncodedSegment>>;

// Turns a UTF-8 text into segments, or none when it cannot show the text.
// It owns what it encodes with.
class TextEncoder {
 public:
  using Function = std::function<EncodedText(std::string_view)>;

  explicit TextEncoder(Function encode) : encode_(std::move(encode)) {}

  EncodedText encode(std::string_view text) const { return encode_(text); }
  // Encodes once and releases what the encoder holds.
  EncodedText encode_once(std::string_view text) && {
    Function f = std::move(encode_);
    encode_ = nullptr;
    return f(text);
  }

 private:
  Function encode_;
};

// One segment in the document font's codes, or none when some character
// has no code in it.
EncodedText encode_with_document_font(const fonts::PdfFont& font, std::string_view resource_name,
                                      std::string_view text);
// Always one segment: the text's WinAnsiEncoding bytes (a tab becomes a
// blank, a character without a byte becomes "?").
text::EncodedSegment encode_with_win_ansi_font(std::string_view resource_name, std::string_view text);
// The text in the fallback fonts' codes, consecutive characters of one font
// sharing a segment. An empty text gives no segments; a character the map
// does not hold, an empty map or a font number without a name gives none.
EncodedText encode_with_font_state(const FontCodeMap& map, std::string_view text);

// Encoders owning a copy of what they encode with.
TextEncoder document_font_encoder(fonts::PdfFont font, std::string resource_name);
TextEncoder win_ansi_font_encoder(std::string resource_name);
TextEncoder font_state_encoder(FontCodeMap map);

// The first character without a WinAnsiEncoding byte, tabs skipped (line
// feeds and other control characters count); an invalid UTF-8 sequence
// counts as U+FFFD. None when every character has a byte.
std::optional<char32_t> first_non_win_ansi_char(std::string_view text);

}  // namespace vexa::edit
