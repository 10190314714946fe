// Word spaces and right-to-left lines: the two steps applied to each line of
// a group once its glyphs are in left-to-right order.
//
// space_flags decides before which glyphs a word space belongs from the gaps
// of the line itself; reorder_right_to_left puts a line holding
// right-to-left script into visual reading order with a simplified
// bidirectional algorithm. Glyph texts are never changed: spaces exist only
// as flags. x grows in the writing direction.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "render/text/layout_types.hpp"

namespace vexa::render::text {

// ---- Character classes -------------------------------------------------------

// The Unicode White_Space property.
bool is_white_space(char32_t c);
// The Unicode Alphabetic property.
bool is_alphabetic(char32_t c);
// A Numeric general category: Nd, Nl or No.
bool is_numeric(char32_t c);
// An ASCII letter or digit, or an Alphabetic or Numeric character.
bool is_alphanumeric(char32_t c);
// Hangul Jamo, CJK radicals to unified ideographs, Hangul syllables, CJK
// compatibility ideographs, half- and full-width forms, and the
// supplementary ideographic planes up to U+3134F.
bool is_cjk(char32_t c);
// Combining diacritics and the scripts written without spaces between
// clusters or with marks around their letters: Indic, Thai, Lao, Myanmar,
// Khmer.
bool is_complex_script(char32_t c);
// Hebrew, Arabic and their neighbours, their presentation forms, and the
// supplementary right-to-left blocks.
bool is_right_to_left(char32_t c);
// "#", "$", "%", cent to yen signs, degree, Arabic percent, per mille and
// the currency symbols block: characters that stick to a number.
bool is_number_terminator(char32_t c);
// Exactly one of "+", ",", "-", ".", "/", ":", U+066B or U+066C.
bool is_separator_text(std::string_view text);
// True when the UTF-8 text holds a right-to-left character.
bool holds_right_to_left(std::string_view text);

// ---- Word spaces ---------------------------------------------------------------

// One flag per glyph of the line order (kept indices, left to right): 1 when a
// word space goes before the glyph. height is the line's largest glyph height;
// breaks, sorted ascending, lists kept indices before which a space is forced
// unless a script rule forbids it. The first glyph's flag is 0.
std::vector<std::uint8_t> space_flags(const KeptGlyphs& glyphs, std::span<const std::size_t> line_order,
                                      float height, std::span<const std::size_t> breaks);

// ---- Right-to-left lines ---------------------------------------------------------

struct ReorderedLine {
  std::vector<std::size_t> order;
  std::vector<std::uint8_t> flags;
};

// The line in visual reading order and its new space flags. Each space
// flag becomes a space token that is reordered with the glyphs; a glyph gets
// the flag 1 when a space token ends up right before it and it is not the
// first glyph. Flags missing at the end of `flags` count as 0.
ReorderedLine reorder_right_to_left(const KeptGlyphs& glyphs, std::span<const std::size_t> line_order,
                                    std::span<const std::uint8_t> flags);

}  // namespace vexa::render::text
