// The outline part of a Type 3 glyph procedure: the closed polygons of a
// glyph written as path operations in glyph space (1000 units per em). The
// shaped-text fonts and the fallback-face fonts both draw their glyphs so.
#pragma once

#include <span>
#include <string>

#include "fonts/program.hpp"

namespace vexa::edit {

// Glyph space units per em of the program's Type 3 fonts.
inline constexpr double kGlyphUnitsPerEm = 1000;

// Writes one number of a glyph procedure.
using GlyphNumberWriter = std::string (*)(double);

// Appends, for every contour with at least one point, "x y m" for its first
// point, "x y l" for each further point and "h", one per line. Points are in
// em, moved by (dx, dy) em and scaled to glyph space. Returns whether any
// contour was written.
bool append_glyph_polygons(std::string& procedure, std::span<const fonts::Contour> contours, double dx,
                           double dy, GlyphNumberWriter number);

}  // namespace vexa::edit
