// What the glyphs of a shaped row read back as, so that text shown as
// shaped glyphs (without any marked-content replacement text) extracts as
// it was written.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "fonts/complex_script.hpp"

namespace vexa::edit {

// The text of each glyph of a shaped row, given in drawn order, the first
// glyph of each cluster carrying the cluster's text and the others an empty
// text. The glyphs of a cluster share out its characters: a glyph that
// `glyph_of` maps a character to (a letter, or a point or vowel mark of its
// own) takes that character; the characters left over (those drawn by
// ligatures and contextual forms) go to the widest glyph without a
// character, or to the widest glyph. Readers put the characters of a
// right-to-left line back in logical order one by one, those a glyph stands
// for included, so with `right_to_left` the characters of a glyph that
// draws several (a ligature such as lam-alef) are given in reverse.
std::vector<std::string> glyph_shares(std::span<const fonts::RowGlyph> row,
                                      const std::function<std::uint32_t(char32_t)>& glyph_of,
                                      bool right_to_left);

}  // namespace vexa::edit
