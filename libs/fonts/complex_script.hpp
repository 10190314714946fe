// Text in the built-in Arabic, Hebrew and Thai faces: which characters
// they draw, their glyph outlines, and rows shaped by HarfBuzz.
#pragma once

#include <cstdint>
#include <expected>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fonts/program.hpp"

struct hb_font_t;

namespace vexa::fonts {

// The built-in complex-script faces, by number.
enum class ComplexFace : std::uint8_t { Arabic = 0, Hebrew = 1, Thai = 2 };

// True when the face has a glyph for the character in its character map
// (for a symbol map a character below U+0100 is also tried at U+F000 plus
// its code); false when the build has no program for the face.
bool builtin_glyph(ComplexFace face, char32_t ch);

enum class BuiltinOutlineFailure : std::uint8_t {
  FaceMissing,   // the build carries no program for the face
  GlyphMissing,  // no such glyph, an unusable advance or a point that isn't finite
  TooComplex,    // more than kMaxOutlineContours contours or kMaxOutlinePoints points
};
// The advance of a built-in glyph is at most this many em.
inline constexpr double kMaxBuiltinAdvanceEm = 8.0;

// The outline of a glyph of a built-in complex-script face, every curve
// flattened into kCurveSegments segments; a glyph without an outline gives
// no contours.
std::expected<GlyphOutline, BuiltinOutlineFailure> builtin_glyph_outline(ComplexFace face,
                                                                         std::uint32_t glyph);

// One glyph of a shaped row, in display order.
struct RowGlyph {
  std::uint32_t glyph = 0;
  // The text of the cluster the glyph draws. When several glyphs draw one
  // cluster, the first of them in display order carries it and the others
  // carry an empty text, so that the row's texts put together give the
  // row's text once.
  std::string text;
  double advance = 0;   // em
  double x_offset = 0;  // em
  double y_offset = 0;  // em
};
struct ShapedRow {
  std::vector<RowGlyph> glyphs;
  double advance = 0;  // em, the sum of the glyphs' advances
};

enum class RowFailure : std::uint8_t {
  FaceMissing = 0,   // the build has no program for the face
  MissingGlyph = 1,  // a character has no glyph in the face
  OverBudget = 2,    // the row is longer than the shaper takes
};

// A row holds at most this many bytes of text, and shapes into at most
// this many glyphs (room for every character to split in two, as Thai's
// sara am does).
inline constexpr std::size_t kMaxRowBytes = 4 * 1024;
inline constexpr std::size_t kMaxRowGlyphs = 2 * kMaxRowBytes;

// The row shaped in the face (with the script Arab, Hebr or Thai) in the
// given direction.
std::expected<ShapedRow, RowFailure> shape_row(std::string_view text, bool right_to_left, ComplexFace face);

namespace detail {

// A built-in face prepared once, on first use, and shared by all threads:
// a HarfBuzz font (immutable, so shaping needs no lock) and a FreeType face
// behind a lock.
struct PreparedFace {
  PreparedFace() = default;
  PreparedFace(const PreparedFace&) = delete;
  PreparedFace& operator=(const PreparedFace&) = delete;
  ~PreparedFace();

  FontProgram program;
  hb_font_t* font = nullptr;
  std::uint16_t units_per_em = 0;
  std::optional<FtFace> ft;
  mutable std::mutex ft_lock;
};

// The prepared face of a built-in family and style, or none when the build
// lacks it or its program can't be read.
const PreparedFace* prepared_face(std::string_view family, std::string_view style);
const PreparedFace* prepared_complex_face(ComplexFace face);

}  // namespace detail
}  // namespace vexa::fonts
