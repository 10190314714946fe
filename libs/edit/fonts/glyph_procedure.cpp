/*
 * Writes contours as closed paths without painting them, so the caller adds the fill operator; the
 * offset is added before scaling, so x = 0.5 with dx = 0.1 comes out as 600.
 */
#include "edit/fonts/glyph_procedure.hpp"

#include <fmt/format.h>

namespace vexa::edit {

bool append_glyph_polygons(std::string& procedure, std::span<const fonts::Contour> contours, double dx,
                           double dy, GlyphNumberWriter number) {
  bool drawn = false;
  for (const auto& contour : contours) {
    if (contour.empty()) continue;
    for (std::size_t i = 0; i < contour.size(); ++i) {
      procedure += fmt::format("{} {} {}\n", number((contour[i].x + dx) * kGlyphUnitsPerEm),
                               number((contour[i].y + dy) * kGlyphUnitsPerEm), i == 0 ? "m" : "l");
    }
    procedure += "h\n";
    drawn = true;
  }
  return drawn;
}

}  // namespace vexa::edit
