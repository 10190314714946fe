/*
 * Looks up advance widths and names of the standard PDF fonts in tables indexed by the enum's
 * value, and sums widths into text widths. Single characters and whole texts both go through the
 * WinAnsiEncoding byte; a few Latin glyphs without such a byte have a second table, which only the
 * single-character lookup reads.
 */
#include "fonts/standard14.hpp"

#include "fonts/win_ansi.hpp"

namespace vexa::fonts {

namespace detail {
// Generated at build time from the URW base 35 font metrics
// (tools/standard14_widths.cmake).
extern const std::array<WidthTable, kStandard14Count> kStandard14Widths;
extern const std::array<ExtraWidthTable, kStandard14Count> kStandard14ExtraWidths;
}  // namespace detail

namespace {

// Must keep the enum's order, because standard14_name indexes it with the enum's value.
constexpr std::array<std::string_view, kStandard14Count> kNames = {
    "Helvetica",   "Helvetica-Bold", "Helvetica-Oblique", "Helvetica-BoldOblique",
    "Times-Roman", "Times-Bold",     "Times-Italic",      "Times-BoldItalic",
    "Courier",     "Courier-Bold",   "Courier-Oblique",   "Courier-BoldOblique",
    "Symbol",      "ZapfDingbats",
};

// Widths are given in thousandths of the font size.
constexpr double kWidthUnitsPerEm = 1000.0;

}  // namespace

const WidthTable& standard_widths(Standard14 font) {
  return detail::kStandard14Widths[static_cast<std::size_t>(font)];
}

std::uint16_t standard_glyph_width(Standard14 font, char32_t c) {
  if (font == Standard14::Symbol || font == Standard14::ZapfDingbats) return 0;
  if (const auto byte = win_ansi_byte(c)) return standard_widths(font)[*byte];
  // The position in this list is the column in the extra table, so the order must stay that of
  // ExtraWidthTable.
  constexpr std::array<char32_t, 5> kExtra = {0xFB01, 0xFB02, 0x0131, 0x0141, 0x0142};
  for (std::size_t i = 0; i < kExtra.size(); ++i) {
    if (kExtra[i] == c) return detail::kStandard14ExtraWidths[static_cast<std::size_t>(font)][i];
  }
  return 0;
}

std::string_view standard14_name(Standard14 font) { return kNames[static_cast<std::size_t>(font)]; }

std::optional<Standard14> standard14_from_index(std::size_t index) {
  if (index >= kStandard14Count) return std::nullopt;
  return static_cast<Standard14>(index);
}

const WidthTable& helvetica_widths() { return standard_widths(Standard14::Helvetica); }

double standard_text_width(Standard14 font, std::string_view text, double size) {
  const WidthTable& widths = standard_widths(font);
  std::uint64_t total = 0;
  // The cast matters where char is signed: byte 0xE9 must index 233, not a negative number.
  for (const char byte : encode_win_ansi(text)) total += widths[static_cast<std::uint8_t>(byte)];
  // Widths of 500 and 250 at size 12 give 750 * 12 / 1000 = 9 points.
  return static_cast<double>(total) * size / kWidthUnitsPerEm;
}

double helvetica_text_width(std::string_view text, double size) {
  return standard_text_width(Standard14::Helvetica, text, size);
}

}  // namespace vexa::fonts
