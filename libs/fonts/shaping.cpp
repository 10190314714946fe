/*
 * Turns one row of UTF-8 text into positioned glyphs with HarfBuzz. The program's bytes are
 * wrapped in a blob, the blob in a face and the face in a font; the text goes into a buffer, whose
 * characters shaping replaces with glyphs. Text size is checked before shaping and glyph count
 * after it. The row fails as a whole at the first missing glyph, so a caller never gets a partly
 * shaped row.
 */
#include "fonts/shaping.hpp"

#include <fmt/format.h>
#include <hb-ot.h>
#include <hb.h>

#include <limits>
#include <memory>

namespace vexa::fonts {
namespace {

namespace msg {
constexpr std::string_view kUnreadable = "the font could not be read for shaping";
std::string too_long(std::size_t bytes) {
  return fmt::format("the text is longer than {} bytes, more than one row can be shaped at once", bytes);
}
std::string too_many_glyphs(std::size_t glyphs) {
  return fmt::format("the text shapes into more than {} glyphs, more than one row can hold", glyphs);
}
std::string no_glyph(char32_t ch) {
  return fmt::format("the font has no glyph for U+{:04X}", static_cast<std::uint32_t>(ch));
}
}  // namespace msg

// Calls the library's destroy function when a handle goes out of scope, so each early return in
// shape_text releases what was created up to then.
template <typename T, void (*Destroy)(T*)>
struct HbDeleter {
  void operator()(T* p) const { Destroy(p); }
};
using Blob = std::unique_ptr<hb_blob_t, HbDeleter<hb_blob_t, hb_blob_destroy>>;
using Face = std::unique_ptr<hb_face_t, HbDeleter<hb_face_t, hb_face_destroy>>;
using Font = std::unique_ptr<hb_font_t, HbDeleter<hb_font_t, hb_font_destroy>>;
using Buffer = std::unique_ptr<hb_buffer_t, HbDeleter<hb_buffer_t, hb_buffer_destroy>>;

}  // namespace

std::expected<ShapedText, std::string> shape_text(FontProgram program, std::string_view text) {
  if (text.size() > kMaxShapeBytes) return std::unexpected(msg::too_long(kMaxShapeBytes));
  // The blob takes an unsigned length, so a larger program would be cut by the cast below.
  if (!is_sfnt_program(program) || program.size() > std::numeric_limits<unsigned>::max())
    return std::unexpected(std::string(msg::kUnreadable));
  // The blob borrows the bytes, so the program must stay alive until this function returns.
  const Blob blob(hb_blob_create(reinterpret_cast<const char*>(program.data()),
                                 static_cast<unsigned>(program.size()), HB_MEMORY_MODE_READONLY, nullptr,
                                 nullptr));
  const Face face(hb_face_create(blob.get(), 0));
  const unsigned upem = hb_face_get_upem(face.get());
  if (hb_face_get_glyph_count(face.get()) == 0 || upem == 0)
    return std::unexpected(std::string(msg::kUnreadable));
  const Font font(hb_font_create(face.get()));

  const Buffer buffer(hb_buffer_create());
  // Cluster values become byte offsets into the text, which the missing-glyph message and
  // ShapedGlyph::cluster rely on. The casts fit an int because the text is at most 64 KiB here.
  hb_buffer_add_utf8(buffer.get(), text.data(), static_cast<int>(text.size()), 0,
                     static_cast<int>(text.size()));
  hb_buffer_guess_segment_properties(buffer.get());
  hb_shape(font.get(), buffer.get(), nullptr, 0);
  if (hb_buffer_allocation_successful(buffer.get()) == 0)
    return std::unexpected(msg::too_many_glyphs(kMaxShapeGlyphs));

  unsigned count = 0;
  const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer.get(), &count);
  const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer.get(), &count);
  if (count > kMaxShapeGlyphs) return std::unexpected(msg::too_many_glyphs(kMaxShapeGlyphs));

  ShapedText out;
  out.glyphs.reserve(count);
  for (unsigned i = 0; i < count; ++i) {
    // Four bytes hold the longest UTF-8 character, and only the first one decoded is reported.
    if (infos[i].codepoint == 0) {
      // .notdef: name the first character of the cluster it stands for.
      const auto chars =
          detail::decode_utf8(text.substr(std::min<std::size_t>(infos[i].cluster, text.size()), 4));
      return std::unexpected(msg::no_glyph(chars.empty() ? U'\uFFFD' : chars.front()));
    }
    // The font keeps its default scale, so positions are in font units: an advance of 1024 at 2048
    // units per em becomes 0.5.
    const ShapedGlyph glyph{.glyph = infos[i].codepoint,
                            .x_advance = static_cast<double>(positions[i].x_advance) / upem,
                            .y_advance = static_cast<double>(positions[i].y_advance) / upem,
                            .x_offset = static_cast<double>(positions[i].x_offset) / upem,
                            .y_offset = static_cast<double>(positions[i].y_offset) / upem,
                            .cluster = infos[i].cluster};
    out.advance += glyph.x_advance;
    out.glyphs.push_back(glyph);
  }
  return out;
}

}  // namespace vexa::fonts
