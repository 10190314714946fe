// The simple encodings built into PDF readers and the Unicode values of the
// glyph names that encodings and /Differences arrays use.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vexa::fonts {

// A simple font's base encoding: the four named ones, the built-in
// encodings of the two symbol fonts, and MacExpertEncoding, which only the
// glyph names of Type 3 fonts are read through.
enum class BaseEncoding : std::uint8_t {
  Standard,
  WinAnsi,
  MacRoman,
  PdfDoc,
  Symbol,
  ZapfDingbats,
  MacExpert,
};

// Code -> Unicode (UTF-16 unit; 0 for a code without a glyph).
using EncodingTable = std::array<char16_t, 256>;

// The code points of an encoding. Those of MacRomanEncoding are Mac OS
// Roman's, 15 characters more than the encoding has glyph names for; the
// second space and hyphen of WinAnsiEncoding (0xA0, 0xAD) and the second
// space of MacRomanEncoding (0xCA) are the no-break space and the soft
// hyphen.
const EncodingTable& encoding_table(BaseEncoding encoding);

// The name of the glyph a code selects in StandardEncoding,
// WinAnsiEncoding, MacRomanEncoding or MacExpertEncoding; none for a code
// without a glyph and for every code of the other encodings, whose names
// are not held.
std::optional<std::string_view> encoding_glyph_name(BaseEncoding encoding, std::uint8_t code);

// The encoding a /BaseEncoding or /Encoding name names
// ("WinAnsiEncoding", "MacRomanEncoding", "StandardEncoding",
// "PDFDocEncoding"); none for any other name, "MacExpertEncoding"
// included.
std::optional<BaseEncoding> encoding_by_name(std::string_view name);

// The Unicode character of one glyph name: the names of the Latin, Symbol
// and TeX math glyph sets, "uniXXXX", "uXXXX" to "uXXXXXX", and with
// `dingbats` the names of the ZapfDingbats glyphs ("a1" to "a191", which
// other fonts use for glyphs of their own); none for any other name.
std::optional<char32_t> glyph_name_unicode(std::string_view name, bool dingbats = false);

// The text (UTF-8) a glyph name stands for: a suffix after the first
// period is dropped ("A.sc"), components joined by "_" give one character
// each ("f_f_i"), "uni" followed by several groups of four hex digits gives
// one character per group; empty when some component is unknown.
std::string glyph_name_text(std::string_view name, bool dingbats = false);

}  // namespace vexa::fonts
