// The glyphs of an embedded TrueType program that the codes of a simple
// font may draw. Viewers differ in how a simple TrueType font's code finds
// its glyph (the Microsoft Unicode or symbol character map, the Macintosh
// map, the glyph names of the post table, the code taken as a glyph id), so
// what is kept for a code is every glyph any of these ways reaches: the
// program cut down to them draws each code as every viewer drew it before.
#pragma once

#include <bitset>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "cos/document.hpp"
#include "cos/object.hpp"

namespace vexa::fonts {

// The glyph ids (sorted, without repeats) that the codes set in `codes`
// may select in the program of the simple font `font` (its /Encoding with
// its /Differences, and its /ToUnicode, are read from the document). None
// when FreeType cannot open the program.
std::optional<std::vector<std::uint32_t>> simple_truetype_code_glyphs(const cos::Document& document,
                                                                      const cos::Dictionary& font,
                                                                      std::span<const std::uint8_t> program,
                                                                      const std::bitset<256>& codes);

}  // namespace vexa::fonts
