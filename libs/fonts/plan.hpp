// The fallback fonts of text editing: glyphs taken from a font program one
// character at a time, kept as flattened outlines so that they can be
// written as Type 3 fonts.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cos/object.hpp"
#include "fonts/program.hpp"

namespace vexa::fonts::plan {

// One glyph of an entry: its character, closed polygons in em (curves
// flattened), advance and bounding box in em.
struct PlanGlyph {
  std::uint32_t ch = 0;
  std::vector<Contour> contours;
  double advance = 0;
  Box bbox;
};

// The glyphs planned for one face. The glyph at position k is shown with
// the one-byte code k + 1.
struct PlanEntry {
  std::vector<PlanGlyph> glyphs;
  // The name under which the entry's font is bound on the page last
  // written; empty until the Type 3 font is written.
  std::string resource_name;
  // The face the entry was made for; entries are found by it.
  std::string face;
  // The written Type 3 font, once there is one.
  std::optional<cos::ObjectId> font;
};

struct FontPlan {
  std::vector<PlanEntry> entries;

  // The entry of a face, or none.
  PlanEntry* find(std::string_view face);
};

enum class GlyphFailure : std::uint8_t {
  CannotShow,  // no readable program, character map or glyph; an unusable advance
  TooComplex,  // more contours or points than a glyph may have
};
// "cannot show" or "too complex".
std::string_view glyph_failure_text(GlyphFailure failure);

// A glyph's advance must be above 0 and at most this many em.
inline constexpr double kMaxPlanAdvanceEm = 2.0;

// The glyph of a character in a TrueType or OpenType program: through the
// Unicode character map, and for a symbol map also at U+F000 + code.
std::expected<PlanGlyph, GlyphFailure> glyph_for_char(FontProgram program, char32_t ch);

}  // namespace vexa::fonts::plan
