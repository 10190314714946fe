// Subsetting TrueType and OpenType programs with HarfBuzz's subsetter, for
// embedding only the glyphs a text draws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace vexa::fonts {

// The largest font program the subsetter is given.
inline constexpr std::size_t kMaxSubsetProgramBytes = 64u << 20;

// What to keep of a program: the glyphs by id (the .notdef glyph 0 is always
// kept) and the characters whose character-map entries stay in the subset
// (a character whose glyph is not kept is dropped rather than pulling its
// glyph in).
struct SubsetRequest {
  std::span<const std::uint32_t> glyphs;
  std::span<const char32_t> unicodes;
  // Keep the substitution and positioning tables, and the glyphs their
  // substitutions reach, for a program that text is shaped with later.
  bool keep_layout = false;
};

// The program reduced to the requested glyphs. Every kept glyph keeps its
// glyph id (the glyphs in between become empty), so that codes chosen from
// the full program stay valid in the subset. Unless the request keeps them,
// the layout tables (GSUB, GPOS, GDEF and the like) are dropped: a PDF
// viewer positions glyphs by the content stream, and without them no
// substitution pulls further glyphs in.
// Fails with a message when the program is too large, has no glyphs, or the
// subsetter refuses it.
std::expected<std::vector<std::uint8_t>, std::string> subset_program(std::span<const std::uint8_t> program,
                                                                     const SubsetRequest& request);

}  // namespace vexa::fonts
