// What the system asks of a TrueType or OpenType font program before it
// writes text with it: coverage, widths, names, whether it may be embedded,
// and glyph outlines flattened into polygons.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fonts/builtin_faces.hpp"

struct FT_FaceRec_;
struct FT_LibraryRec_;

namespace vexa::fonts {

// The program bytes of a font: a whole sfnt file.
using FontProgram = std::span<const std::uint8_t>;

// True when the bytes start like a single TrueType or OpenType font (sfnt
// version 0x00010000, "OTTO" or "true").
bool is_sfnt_program(FontProgram program);

// True when the program's character map maps every character of the UTF-8
// text to a glyph (an empty text is covered); false for anything that is
// not a readable TrueType or OpenType program.
bool covers_text(FontProgram program, std::string_view text);

// The first character of the text, line feeds and carriage returns
// skipped, that the program has no glyph for; none when it has them all.
std::optional<char32_t> first_missing_char(FontProgram program, std::string_view text);

// The width in points of the text set at `size` points: the glyphs'
// advances over the units per em, times the size. None when the program
// can't be read or a character has no glyph. Character spacing is not added.
std::optional<double> program_text_width(FontProgram program, std::string_view text, double size);

// The family name of a program's name table, and the same name with its
// spaces removed (the form a PostScript font name takes).
struct FamilyName {
  std::string name;
  std::string without_spaces;
};
std::expected<FamilyName, std::string> family_name(FontProgram program);

// Succeeds when the program may be embedded: one TrueType or OpenType face,
// not a variable font, with its outline and metric tables, and an embedding
// permission that allows it. Otherwise the reason.
std::expected<void, std::string> check_embeddable(FontProgram program);

// None when the program may be offered as a font asset: its name table
// declares an accepted open font licence and neither its family nor its
// maker is excluded. Otherwise the refusal's text.
std::optional<std::string> asset_policy(FontProgram program);

// A font asset built into the system for a named font.
struct ApprovedFontAsset {
  std::string_view name;
  std::string_view style;
  FontProgram program;
};
// The approved assets whose name, or "{name} {style}", matches the given
// name once both are normalised. The shipped table is empty.
std::vector<ApprovedFontAsset> approved_font_assets(std::string_view font_name);

// The faces of the build-time face catalogue whose family, or "{family}
// {style}", matches the normalised name. The shipped catalogue is empty.
std::vector<BuiltinFace> catalogue_faces(std::string_view name);

// A glyph outline in em: closed polygons (the closing edge implied), the
// advance and the bounding box of the points.
struct Point {
  double x = 0;
  double y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};
using Contour = std::vector<Point>;
struct Box {
  double x0 = 0;
  double y0 = 0;
  double x1 = 0;
  double y1 = 0;
  friend bool operator==(const Box&, const Box&) = default;
};
struct GlyphOutline {
  std::vector<Contour> contours;
  double advance = 0;
  Box bbox;
};

// Every curve of an outline becomes this many straight segments.
inline constexpr int kCurveSegments = 8;
// An outline with more contours, or more points over all its contours, is
// too complex to draw as polygons.
inline constexpr std::size_t kMaxOutlineContours = 256;
inline constexpr std::size_t kMaxOutlinePoints = 4096;

namespace detail {

// The UTF-8 text's characters; a malformed sequence gives U+FFFD.
std::vector<char32_t> decode_utf8(std::string_view text);

// A program opened with FreeType (its own library instance, so that
// different threads may hold different faces). Not for two threads at once.
class FtFace {
 public:
  static std::optional<FtFace> open(FontProgram program);
  FtFace(FtFace&& other) noexcept;
  FtFace& operator=(FtFace&& other) noexcept;
  ~FtFace();
  FT_FaceRec_* get() const { return face_; }
  // The glyph of a character through the Unicode character map, and for a
  // symbol character map a character below U+0100 also at U+F000 + code.
  // 0 when there is none.
  std::uint32_t glyph_index(char32_t ch) const;
  // Whether the program has a Unicode character map.
  bool has_unicode_map() const;
  // The glyph a one-byte code of a simple font reaches through a symbol
  // map (at U+F000 + code, or at the code) or a Macintosh Roman map, as
  // readers draw a program without a Unicode map; 0 when there is none.
  std::uint32_t code_glyph(std::uint32_t code) const;
  bool has_char_map() const;
  std::uint32_t glyph_count() const;
  std::uint16_t units_per_em() const;

 private:
  FtFace(FT_LibraryRec_* library, FT_FaceRec_* face) : library_(library), face_(face) {}
  FT_LibraryRec_* library_;
  FT_FaceRec_* face_;
};

enum class OutlineFailure : std::uint8_t { NoGlyph, TooComplex };

// What an outline may be before it is refused.
struct OutlineBounds {
  double max_advance_em;      // advances above this are refused
  bool zero_advance_allowed;  // else the advance must be above 0
  std::size_t max_contours = kMaxOutlineContours;
  std::size_t max_points = kMaxOutlinePoints;
};

// The glyph's outline in em, read without hinting and flattened.
std::expected<GlyphOutline, OutlineFailure> load_outline(const FtFace& face, std::uint32_t glyph,
                                                         OutlineBounds bounds);

}  // namespace detail
}  // namespace vexa::fonts
