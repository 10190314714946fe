/*
 * Turns UTF-8 text into byte strings paired with font resource names by three routes: a document
 * font's own codes, WinAnsi bytes, or a character map spread over several fonts. Free functions do
 * the encoding, and the factories below move a font, name or map into a lambda that calls them.
 * The first and third routes give nullopt rather than part of a text; the WinAnsi route always
 * gives one segment.
 */
#include "edit/fonts/text_encoders.hpp"

#include "cos/utf8.hpp"
#include "fonts/win_ansi.hpp"

namespace vexa::edit {

EncodedText encode_with_document_font(const fonts::PdfFont& font, std::string_view resource_name,
                                      std::string_view text) {
  std::optional<cos::Bytes> codes = fonts::PdfFont::encode_text(font, text);
  if (!codes) return std::nullopt;
  std::vector<text::EncodedSegment> segments;
  segments.push_back({std::string(resource_name), std::move(*codes)});
  return segments;
}

text::EncodedSegment encode_with_win_ansi_font(std::string_view resource_name, std::string_view text) {
  const std::string bytes = fonts::encode_win_ansi(text);
  return {std::string(resource_name), cos::Bytes(bytes.begin(), bytes.end())};
}

EncodedText encode_with_font_state(const FontCodeMap& map, std::string_view text) {
  std::vector<text::EncodedSegment> segments;
  if (text.empty()) return segments;
  // The empty text has already returned, so it succeeds even with an empty map.
  if (map.codes.empty()) return std::nullopt;
  // Font numbers first; names once every character is known.
  std::vector<std::uint64_t> numbers;
  bool shown = true;
  cos::for_each_code_point(text, [&](char32_t c) {
    // The callback can't end the walk, so after a miss the remaining characters pass through here
    // untouched.
    if (!shown) return;
    const auto found = map.codes.find(c);
    if (found == map.codes.end()) {
      shown = false;
      return;
    }
    const auto [number, code] = found->second;
    // `numbers` and `segments` grow together, so numbers[k] is the font of segments[k]. Characters
    // in fonts 0, 0, 1, 0 give three segments numbered 0, 1, 0; text order forbids merging the two
    // for font 0.
    if (numbers.empty() || numbers.back() != number) {
      numbers.push_back(number);
      segments.emplace_back();
    }
    segments.back().bytes.push_back(code);
  });
  if (!shown) return std::nullopt;
  for (std::size_t k = 0; k < segments.size(); ++k) {
    if (numbers[k] >= map.font_names.size()) return std::nullopt;
    segments[k].font = map.font_names[numbers[k]];
  }
  return segments;
}

TextEncoder document_font_encoder(fonts::PdfFont font, std::string resource_name) {
  return TextEncoder([font = std::move(font), name = std::move(resource_name)](std::string_view text) {
    return encode_with_document_font(font, name, text);
  });
}

TextEncoder win_ansi_font_encoder(std::string resource_name) {
  return TextEncoder([name = std::move(resource_name)](std::string_view text) -> EncodedText {
    return std::vector<text::EncodedSegment>{encode_with_win_ansi_font(name, text)};
  });
}

TextEncoder font_state_encoder(FontCodeMap map) {
  return TextEncoder(
      [map = std::move(map)](std::string_view text) { return encode_with_font_state(map, text); });
}

std::optional<char32_t> first_non_win_ansi_char(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    char32_t c = 0;
    bool valid = true;
    i += cos::decode_utf8(text, i, c, valid);
    // A tab has no need of a byte of its own, since the WinAnsi encoder shows it as a blank.
    if (c == U'\t') continue;
    if (!fonts::win_ansi_byte(c)) return c;
  }
  return std::nullopt;
}

}  // namespace vexa::edit
