/*
 * Answers glyph and outline queries and shapes rows of text with a small fixed set of built-in
 * fonts. The first request prepares all the listed faces together, and later ones only look them
 * up. Character and outline queries use the FreeType face under its lock, while shaping uses the
 * immutable HarfBuzz font without one. A face that could not be prepared is a null pointer, which
 * the public functions turn into false or FaceMissing.
 */
#include "fonts/complex_script.hpp"

#include <hb-ot.h>
#include <hb.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <memory>

namespace vexa::fonts {
namespace detail {

// Also runs when prepare gives up before the font exists; HarfBuzz ignores a null font.
PreparedFace::~PreparedFace() { hb_font_destroy(font); }

namespace {

struct FaceKey {
  std::string_view family;
  std::string_view style;
};

std::unique_ptr<PreparedFace> prepare(FaceKey key) {
  const auto face = builtin_face(key.family, key.style);
  if (!face) return nullptr;
  auto prepared = std::make_unique<PreparedFace>();
  prepared->program = face->program;
  prepared->ft = FtFace::open(face->program);
  if (!prepared->ft) return nullptr;
  prepared->units_per_em = prepared->ft->units_per_em();
  hb_blob_t* blob =
      hb_blob_create(reinterpret_cast<const char*>(face->program.data()),
                     static_cast<unsigned>(face->program.size()), HB_MEMORY_MODE_READONLY, nullptr, nullptr);
  hb_face_t* hb_face = hb_face_create(blob, 0);
  // Each HarfBuzz object holds its own reference to the one it is built on, so the local
  // references can be dropped at once and the font keeps blob and face alive.
  hb_blob_destroy(blob);
  prepared->font = hb_font_create(hb_face);
  hb_face_destroy(hb_face);
  hb_font_make_immutable(prepared->font);
  return prepared;
}

// Every built-in face that is ever asked for, prepared once; they live as
// long as the program.
constexpr std::array<FaceKey, 6> kPreparedKeys = {{{"Noto Sans Arabic", "Regular"},
                                                   {"Noto Sans Hebrew", "Regular"},
                                                   {"Noto Sans Thai", "Regular"},
                                                   {"Inter", "Regular"},
                                                   {"Inter", "SemiBold"},
                                                   {"Dancing Script", "Regular"}}};

}  // namespace

const PreparedFace* prepared_face(std::string_view family, std::string_view style) {
  // A local static is initialized once even when several threads arrive together. A face that
  // fails leaves a null entry and is not tried again.
  static const auto faces = [] {
    std::array<std::unique_ptr<PreparedFace>, kPreparedKeys.size()> out;
    for (std::size_t i = 0; i < kPreparedKeys.size(); ++i) out[i] = prepare(kPreparedKeys[i]);
    return out;
  }();
  for (std::size_t i = 0; i < kPreparedKeys.size(); ++i)
    if (kPreparedKeys[i].family == family && kPreparedKeys[i].style == style) return faces[i].get();
  return nullptr;
}

const PreparedFace* prepared_complex_face(ComplexFace face) {
  const auto index = static_cast<std::size_t>(face);
  // The first three keys follow the order of ComplexFace; without this bound a cast value of 3
  // would pick an Inter face.
  if (index >= 3) return nullptr;
  return prepared_face(kPreparedKeys[index].family, kPreparedKeys[index].style);
}

}  // namespace detail

bool builtin_glyph(ComplexFace face, char32_t ch) {
  const auto* prepared = detail::prepared_complex_face(face);
  if (prepared == nullptr) return false;
  // A FreeType face must not be used by two threads at once.
  const std::scoped_lock lock(prepared->ft_lock);
  return prepared->ft->glyph_index(ch) != 0;
}

std::expected<GlyphOutline, BuiltinOutlineFailure> builtin_glyph_outline(ComplexFace face,
                                                                         std::uint32_t glyph) {
  const auto* prepared = detail::prepared_complex_face(face);
  if (prepared == nullptr) return std::unexpected(BuiltinOutlineFailure::FaceMissing);
  const std::scoped_lock lock(prepared->ft_lock);
  // A zero advance is accepted here, as combining marks often have one.
  auto outline = detail::load_outline(*prepared->ft, glyph,
                                      {.max_advance_em = kMaxBuiltinAdvanceEm, .zero_advance_allowed = true});
  if (!outline)
    return std::unexpected(outline.error() == detail::OutlineFailure::TooComplex
                               ? BuiltinOutlineFailure::TooComplex
                               : BuiltinOutlineFailure::GlyphMissing);
  return std::move(*outline);
}

std::expected<ShapedRow, RowFailure> shape_row(std::string_view text, bool right_to_left, ComplexFace face) {
  // In the order of ComplexFace. Indexing by the face is in range below because a larger value has
  // already ended in FaceMissing.
  static constexpr std::array<hb_script_t, 3> kScripts = {HB_SCRIPT_ARABIC, HB_SCRIPT_HEBREW, HB_SCRIPT_THAI};
  const auto* prepared = detail::prepared_complex_face(face);
  if (prepared == nullptr) return std::unexpected(RowFailure::FaceMissing);
  if (text.size() > kMaxRowBytes) return std::unexpected(RowFailure::OverBudget);

  const std::unique_ptr<hb_buffer_t, decltype(&hb_buffer_destroy)> buffer(hb_buffer_create(),
                                                                          &hb_buffer_destroy);
  hb_buffer_add_utf8(buffer.get(), text.data(), static_cast<int>(text.size()), 0,
                     static_cast<int>(text.size()));
  hb_buffer_set_direction(buffer.get(), right_to_left ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
  hb_buffer_set_script(buffer.get(), kScripts[static_cast<std::size_t>(face)]);
  // Direction and script are already set, so this only fills in the language.
  hb_buffer_guess_segment_properties(buffer.get());
  hb_shape(prepared->font, buffer.get(), nullptr, 0);
  // A buffer that ran out of memory may hold a cut-off result, so it is checked before the glyphs
  // are read.
  if (hb_buffer_allocation_successful(buffer.get()) == 0) return std::unexpected(RowFailure::OverBudget);

  unsigned count = 0;
  const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer.get(), &count);
  const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer.get(), &count);
  if (count > kMaxRowGlyphs) return std::unexpected(RowFailure::OverBudget);

  // A cluster's text runs from its start to the next cluster's start.
  std::vector<std::size_t> starts;
  starts.reserve(count);
  // Cluster values are byte offsets into the text. They run backwards in a right-to-left row and
  // repeat when a cluster has several glyphs, hence the sort and the removal of repeats.
  for (unsigned i = 0; i < count; ++i) starts.push_back(infos[i].cluster);
  std::ranges::sort(starts);
  starts.erase(std::ranges::unique(starts).begin(), starts.end());
  std::vector<bool> given(starts.size(), false);

  const double upem = prepared->units_per_em;
  ShapedRow row;
  row.glyphs.reserve(count);
  for (unsigned i = 0; i < count; ++i) {
    // After shaping, codepoint holds a glyph id, and 0 is the missing glyph; one such glyph fails
    // the whole row.
    if (infos[i].codepoint == 0) return std::unexpected(RowFailure::MissingGlyph);
    const auto at =
        static_cast<std::size_t>(std::ranges::lower_bound(starts, infos[i].cluster) - starts.begin());
    RowGlyph glyph{.glyph = infos[i].codepoint,
                   .advance = positions[i].x_advance / upem,
                   .x_offset = positions[i].x_offset / upem,
                   .y_offset = positions[i].y_offset / upem};
    // With 8 bytes of text and glyph clusters 6, 2, 2, 0, the starts are 0, 2, 6: the first glyph
    // gets bytes 6 to 8, the second 2 to 6, the third nothing and the last 0 to 2.
    if (!given[at]) {
      const std::size_t begin = std::min(starts[at], text.size());
      const std::size_t end = at + 1 < starts.size() ? std::min(starts[at + 1], text.size()) : text.size();
      glyph.text = std::string(text.substr(begin, end - begin));
      given[at] = true;
    }
    row.advance += glyph.advance;
    row.glyphs.push_back(std::move(glyph));
  }
  return row;
}

}  // namespace vexa::fonts
