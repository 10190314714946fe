#include "edit/fonts/replacement_measure.hpp"

#include <cmath>
#include <optional>
#include <string_view>

#include "cos/utf8.hpp"
#include "edit/fonts/replacement_fonts.hpp"

namespace vexa::edit {
namespace {

// A font without a blank advances this many em for one.
constexpr double kDefaultSpaceAdvance = 0.33;

// The advance of the font's blank, none when the font has no code for it,
// no glyph behind that code (a subset that never drew a blank) or a blank
// that does not advance: spacing words by it would run them together.
std::optional<double> blank_width(const fonts::PdfFont& font) {
  const auto bytes = fonts::PdfFont::encode_text(font, " ");
  if (!bytes || bytes->empty() || !codes_drawn(font, *bytes)) return std::nullopt;
  double width = 0;
  for (const auto& unit : fonts::PdfFont::split_codes(font, *bytes)) {
    width += fonts::PdfFont::code_width(font, unit.code);
  }
  if (!(width > 0)) return std::nullopt;
  return width;
}

std::string_view after_last_plus(std::string_view name) {
  const auto plus = name.rfind('+');
  return plus == std::string_view::npos ? name : name.substr(plus + 1);
}

std::size_t char_count(std::string_view text) {
  std::size_t n = 0;
  cos::for_each_code_point(text, [&n](char32_t) { ++n; });
  return n;
}

}  // namespace

double blank_move(double space_advance, double size, double char_spacing, double word_spacing,
                  double least_blank) {
  const double move = space_advance * size + char_spacing + word_spacing;
  // The word's last glyph is followed by the character spacing too, which
  // a tight spacing takes out of the gap the reader sees.
  const double least = least_blank * std::abs(size) - char_spacing;
  return move < least ? least : move;
}

double codes_width(const fonts::PdfFont& font, const cos::Bytes& bytes, double size, double char_spacing,
                   double word_spacing) {
  double width = 0;
  for (const auto& unit : fonts::PdfFont::split_codes(font, bytes)) {
    width += fonts::PdfFont::code_width(font, unit.code) * size + char_spacing;
    if (unit.length == 1 && unit.code == 0x20) width += word_spacing;
  }
  return width;
}

double source_font_width(const text::rewrite::SourceFont& source, std::string_view text, double size,
                         double space_advance, double char_spacing, double word_spacing) {
  if (!source.font) {
    double width = static_cast<double>(char_count(text)) * char_spacing;
    for (const char c : text) {
      if (c == ' ') width += space_advance * size + word_spacing;
    }
    return width;
  }
  return text_advance(*source.font, text, size, space_advance, char_spacing, word_spacing);
}

double text_advance(const fonts::PdfFont& font, std::string_view text, double size, double space_advance,
                    double char_spacing, double word_spacing, double least_blank) {
  if (auto whole = fonts::PdfFont::encode_text(font, text); whole && codes_drawn(font, *whole)) {
    return codes_width(font, *whole, size, char_spacing, word_spacing);
  }
  double width = 0;
  for (std::size_t start = 0;;) {
    const std::size_t blank = text.find(' ', start);
    const std::string_view word =
        text.substr(start, blank == std::string_view::npos ? std::string_view::npos : blank - start);
    if (!word.empty()) {
      if (auto bytes = fonts::PdfFont::encode_text(font, word)) {
        width += codes_width(font, *bytes, size, char_spacing, word_spacing);
      }
    }
    if (blank == std::string_view::npos) break;
    width += blank_move(space_advance, size, char_spacing, word_spacing, least_blank);
    start = blank + 1;
  }
  return width;
}

double space_advance(const cos::Document& document, const cos::Dictionary& fonts,
                     const fonts::PdfFont& font) {
  if (const auto width = blank_width(font)) return *width;
  const auto base = after_last_plus(font.name);
  for (const auto& entry : fonts.entries()) {
    const auto dict = document.resolve_dictionary(entry.value);
    if (!dict) continue;
    const auto sister = fonts::pdf::load_font(document, *dict);
    if (after_last_plus(sister.name) != base) continue;
    if (const auto width = blank_width(sister)) return *width;
  }
  return kDefaultSpaceAdvance;
}

}  // namespace vexa::edit
