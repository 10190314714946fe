// Type 3 fonts for text the program writes itself (the recognised words of a
// scanned page): the entries of a font plan become fonts of filled polygons,
// written once into the document and bound on every page that shows them
// under "SVOcr", "SVOcr1", ...
#pragma once

#include <cstddef>
#include <expected>
#include <string>

#include "cos/document.hpp"
#include "cos/object.hpp"
#include "edit/error.hpp"
#include "fonts/plan.hpp"

namespace vexa::edit {

// Most glyphs of one plan entry: codes 0x01 to 0xFF.
inline constexpr std::size_t kMaxGeneratedFontGlyphs = 255;

// Writes the font of every plan entry that has none yet (recording its
// object and resource name on the entry) and binds every entry's font in
// the Font resources of page `page` (0-based). The page gets its own direct
// copy of its Resources, so resources it shares stay as they were. When an
// entry's name is bound on the page to anything else, the entry takes the
// next free name. A plan without entries does nothing, whatever the page.
std::expected<void, Error> build_type3_fallback_font(cos::Document& document, std::size_t page,
                                                     fonts::plan::FontPlan& plan);

// The first of "SVOcr", "SVOcr1", "SVOcr2", ... that `fonts` lacks.
std::string fresh_ocr_font_name(const cos::Dictionary& fonts);

// The glyph procedure of a planned glyph: "wx 0 x0 y0 x1 y1 d1" (the box
// 0 0 0 0 for a glyph without contours), its polygons, then "f".
std::string generated_glyph_procedure(const fonts::plan::PlanGlyph& glyph);

}  // namespace vexa::edit
