/*
 * Turns one character of a font program into a flattened outline in em units, and finds the plan
 * entry made for a face. glyph_for_char opens the program anew on each call, maps the character to
 * a glyph and restates the loader's failure as one of the plan's two.
 */
#include "fonts/plan.hpp"

#include <algorithm>

namespace vexa::fonts::plan {

// The result points into the entries vector, so adding an entry may leave it dangling.
PlanEntry* FontPlan::find(std::string_view face) {
  const auto it = std::ranges::find(entries, face, &PlanEntry::face);
  return it == entries.end() ? nullptr : &*it;
}

std::string_view glyph_failure_text(GlyphFailure failure) {
  switch (failure) {
    case GlyphFailure::CannotShow:
      return "cannot show";
    case GlyphFailure::TooComplex:
      return "too complex";
  }
  return "cannot show";
}

std::expected<PlanGlyph, GlyphFailure> glyph_for_char(FontProgram program, char32_t ch) {
  const auto face = detail::FtFace::open(program);
  if (!face || !face->has_char_map()) return std::unexpected(GlyphFailure::CannotShow);
  const auto glyph = face->glyph_index(ch);
  // Glyph 0 is the shape fonts show for missing characters, so it counts as none.
  if (glyph == 0) return std::unexpected(GlyphFailure::CannotShow);
  auto outline = detail::load_outline(*face, glyph,
                                      {.max_advance_em = kMaxPlanAdvanceEm, .zero_advance_allowed = false});
  if (!outline)
    return std::unexpected(outline.error() == detail::OutlineFailure::TooComplex ? GlyphFailure::TooComplex
                                                                                 : GlyphFailure::CannotShow);
  return PlanGlyph{.ch = static_cast<std::uint32_t>(ch),
                   .contours = std::move(outline->contours),
                   .advance = outline->advance,
                   .bbox = outline->bbox};
}

}  // namespace vexa::fonts::plan
