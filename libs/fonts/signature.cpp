/*
 * Draws a typed signature as polygons at font size 1. The text is decoded and split into runs,
 * each drawn by one face, the script face where it maps the character and the fallback otherwise;
 * set_run shapes a run and appends its outlines at a pen position kept in the result's advance.
 * Runs must therefore be set in text order. FreeType access to a prepared face goes through that
 * face's ft_lock, taken for short stretches by each helper.
 */
#include "fonts/signature.hpp"

#include <ft2build.h>

#include "fonts/complex_script.hpp"
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include <hb.h>
#include <unicode/uchar.h>

#include <memory>

namespace vexa::fonts {
namespace {

// Both pointers are borrowed and either may be null; maps treats null as a face that has no
// glyphs.
struct SignatureFaces {
  const detail::PreparedFace* script = nullptr;
  const detail::PreparedFace* fallback = nullptr;
};

SignatureFaces signature_faces() {
  return {detail::prepared_face(kSignatureFamily, kSignatureStyle),
          detail::prepared_face(kSignatureFallbackFamily, kSignatureFallbackStyle)};
}

bool maps(const detail::PreparedFace* face, char32_t ch) {
  if (face == nullptr) return false;
  const std::scoped_lock lock(face->ft_lock);
  return face->ft->glyph_index(ch) != 0;
}

// The face's capital height in em, or its ascender when OS/2 has none.
double cap_height(const detail::PreparedFace& face) {
  const std::scoped_lock lock(face.ft_lock);
  FT_Face ft = face.ft->get();
  // The capital height field exists only from version 2 of the OS/2 table, so the version is
  // tested before the field is read.
  const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(ft, FT_SFNT_OS2));
  const double units =
      os2 != nullptr && os2->version >= 2 && os2->sCapHeight > 0 ? os2->sCapHeight : ft->ascender;
  return units / face.units_per_em;
}

// Shapes a run of characters in one face and appends its outlines at the
// pen, scaled by `scale`.
void set_run(const detail::PreparedFace& face, const std::vector<char32_t>& run, double scale,
             SignatureOutline& out) {
  const std::unique_ptr<hb_buffer_t, decltype(&hb_buffer_destroy)> buffer(hb_buffer_create(),
                                                                          &hb_buffer_destroy);
  hb_buffer_add_codepoints(buffer.get(), reinterpret_cast<const hb_codepoint_t*>(run.data()),
                           static_cast<int>(run.size()), 0, static_cast<int>(run.size()));
  // Set before the guess, which fills in only what is still unset: the run stays left to right
  // whatever its script, matching a pen that only continues from the previous run's end.
  hb_buffer_set_direction(buffer.get(), HB_DIRECTION_LTR);
  hb_buffer_guess_segment_properties(buffer.get());
  hb_shape(face.font, buffer.get(), nullptr, 0);
  unsigned count = 0;
  const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer.get(), &count);
  const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer.get(), &count);
  const double upem = face.units_per_em;
  for (unsigned i = 0; i < count; ++i) {
    // The glyph is placed from the pen before its own advance is added. With 1000 units per em and
    // scale 0.8, an advance of 500 moves the pen by 0.4.
    const double x = out.advance + positions[i].x_offset / upem * scale;
    const double y = positions[i].y_offset / upem * scale;
    out.advance += positions[i].x_advance / upem * scale;
    // The advance is already added, so a missing glyph leaves a gap and later glyphs keep their
    // places.
    if (infos[i].codepoint == 0) continue;
    std::expected<GlyphOutline, detail::OutlineFailure> outline;
    {
      const std::scoped_lock lock(face.ft_lock);
      outline = detail::load_outline(*face.ft, infos[i].codepoint,
                                     {.max_advance_em = kMaxBuiltinAdvanceEm, .zero_advance_allowed = true});
    }
    if (!outline) continue;  // a glyph too complex to draw is left out
    for (auto& contour : outline->contours) {
      // Fewer than three points enclose no area, and SignatureOutline promises at least three.
      if (contour.size() < 3) continue;
      for (auto& p : contour) p = {x + p.x * scale, y + p.y * scale};
      out.contours.push_back(std::move(contour));
    }
  }
}

}  // namespace

SignatureOutline fill_sign_font(std::string_view text) {
  SignatureOutline out;
  const auto faces = signature_faces();
  if (faces.script == nullptr) return out;
  {
    // The lock ends with this block, before cap_height and maps take it again.
    const std::scoped_lock lock(faces.script->ft_lock);
    out.ascender = static_cast<double>(faces.script->ft->get()->ascender) / faces.script->units_per_em;
    out.descender = static_cast<double>(faces.script->ft->get()->descender) / faces.script->units_per_em;
  }
  const auto chars = detail::decode_utf8(text);
  if (chars.size() > kMaxSignatureChars) return out;
  // Matches capital heights: 0.72 em in the script face against 0.9 in the fallback gives a scale
  // of 0.8. Without a fallback the 1.0 is not used, as no run can have that face.
  const double fallback_scale =
      faces.fallback != nullptr ? cap_height(*faces.script) / cap_height(*faces.fallback) : 1.0;

  // Runs of characters drawn by one face, shaped together so that the
  // script face's joins and kerning apply within them.
  std::vector<char32_t> run;
  const detail::PreparedFace* run_face = nullptr;
  const auto flush = [&] {
    if (!run.empty() && run_face != nullptr)
      set_run(*run_face, run, run_face == faces.script ? 1.0 : fallback_scale, out);
    run.clear();
  };
  for (const char32_t ch : chars) {
    if (u_iscntrl(static_cast<UChar32>(ch))) continue;
    const detail::PreparedFace* face = maps(faces.script, ch)     ? faces.script
                                       : maps(faces.fallback, ch) ? faces.fallback
                                                                  : nullptr;
    if (face == nullptr) continue;
    // The old run must be set before run_face changes, since flush reads it. If only the fallback
    // has B, the text ABC gives three runs: A, B and C. A character skipped above does not end a
    // run, so its neighbours are shaped together.
    if (face != run_face) flush();
    run_face = face;
    run.push_back(ch);
  }
  flush();
  // Text of spaces alone moves the pen without drawing; its width is reset so that nothing drawn
  // also means no width.
  if (out.contours.empty()) out.advance = 0;
  return out;
}

std::optional<char32_t> signature_missing_char(std::string_view text) {
  const auto faces = signature_faces();
  for (const char32_t ch : detail::decode_utf8(text)) {
    if (u_isUWhiteSpace(static_cast<UChar32>(ch))) continue;
    if (!maps(faces.script, ch) && !maps(faces.fallback, ch)) return ch;
  }
  return std::nullopt;
}

}  // namespace vexa::fonts
