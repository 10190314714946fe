// The 14 standard fonts of PDF and their advance widths.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace vexa::fonts {

// The standard fonts in the order of their width tables. The twelve
// Helvetica, Times and Courier faces are family × 4 + italic × 2 + bold.
enum class Standard14 : std::uint8_t {
  Helvetica,
  HelveticaBold,
  HelveticaOblique,
  HelveticaBoldOblique,
  TimesRoman,
  TimesBold,
  TimesItalic,
  TimesBoldItalic,
  Courier,
  CourierBold,
  CourierOblique,
  CourierBoldOblique,
  Symbol,
  ZapfDingbats,
};
inline constexpr std::size_t kStandard14Count = 14;

// 256 advance widths in thousandths of an em: by WinAnsiEncoding byte for
// the first twelve fonts, by the font's own built-in code for Symbol and
// ZapfDingbats; 0 for a code without a glyph.
using WidthTable = std::array<std::uint16_t, 256>;

// The width table of a standard font.
const WidthTable& standard_widths(Standard14 font);

// The widths, in the first twelve fonts, of the glyphs of the standard Latin
// set that WinAnsiEncoding has no byte for: fi, fl, dotlessi, Lslash and
// lslash, in this order; zeros for Symbol and ZapfDingbats.
using ExtraWidthTable = std::array<std::uint16_t, 5>;

// The width of the glyph for character `c` in a standard font, in
// thousandths of an em: by its WinAnsiEncoding byte in the first twelve
// fonts, or for the ligatures fi and fl (U+FB01, U+FB02), the dotless i and
// the L with stroke, by their own widths; 0 for a character the font has no
// glyph for, and for any character in Symbol and ZapfDingbats, whose codes
// are their own.
std::uint16_t standard_glyph_width(Standard14 font, char32_t c);

// The PostScript name of a standard font ("Helvetica-BoldOblique").
std::string_view standard14_name(Standard14 font);

// The standard font of an index 0..13 in the order above, or none.
std::optional<Standard14> standard14_from_index(std::size_t index);

// The width table of Helvetica, read by indexing with a WinAnsiEncoding byte.
const WidthTable& helvetica_widths();

// The width in points of a UTF-8 text set in a standard font: the widths of
// its WinAnsiEncoding bytes (encode_win_ansi) summed, times the size, divided
// by 1000. For Symbol and ZapfDingbats the bytes index the font's own codes.
double standard_text_width(Standard14 font, std::string_view text, double size);

// standard_text_width in Helvetica.
double helvetica_text_width(std::string_view text, double size);

}  // namespace vexa::fonts
