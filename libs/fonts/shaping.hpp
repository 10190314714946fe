// One row of text shaped with HarfBuzz in a TrueType or OpenType program.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "fonts/program.hpp"

namespace vexa::fonts {

// A shaped glyph, in display order; advances and offsets in em.
struct ShapedGlyph {
  std::uint32_t glyph = 0;
  double x_advance = 0;
  double y_advance = 0;
  double x_offset = 0;
  double y_offset = 0;
  std::uint32_t cluster = 0;  // byte offset in the text of the cluster the glyph draws
};
struct ShapedText {
  std::vector<ShapedGlyph> glyphs;
  double advance = 0;  // em, the sum of the horizontal advances
};

// A row holds at most this many bytes of text and shapes into at most this
// many glyphs.
inline constexpr std::size_t kMaxShapeBytes = 64 * 1024;
inline constexpr std::size_t kMaxShapeGlyphs = 64 * 1024;

// The UTF-8 row shaped in the program, with its direction, script and
// language guessed from the text.
std::expected<ShapedText, std::string> shape_text(FontProgram program, std::string_view text);

}  // namespace vexa::fonts
