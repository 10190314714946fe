#include "edit/replacement_measure.hpp"

#include <optional>
#include <string_view>

#include "edit/replacement_fonts.hpp"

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

}  // namespace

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
