// Replacement text in scripts whose glyphs depend on their neighbours
// (Arabic, Hebrew with marks, Indic scripts, Thai, Khmer, combining marks,
// bidirectional controls) is drawn with the complete program of the
// paragraph's own font, shaped: a page font of the same name whose embedded
// program maps every character of the text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "cos/document.hpp"
#include "cos/object.hpp"
#include "edit/error.hpp"
#include "edit/paragraphs/styled_fonts.hpp"
#include "fonts/shaping.hpp"

namespace vexa::edit::text_regions::styled {

struct MeasureContext;

// Whether the character only draws right with shaping: U+0300..U+036F,
// U+0590..U+0FFF, U+1780..U+17FF, U+200C..U+200F, U+202A..U+202E and
// U+2066..U+2069.
bool is_contextual_char(char32_t c);
// Whether the UTF-8 text holds such a character.
bool needs_source_shaping(std::string_view text);

// A text shaped with a complete face of the page.
struct ShapedSegment {
  // The complete font program the glyphs come from (shared: segments of one
  // face hold the same bytes).
  std::shared_ptr<const cos::Bytes> program;
  fonts::ShapedText shaped;
  // The base name of the segment's font.
  std::string base_font;
};

// The complete faces of the page that shaping may use, read once per
// replacement, and the shaping work done, which is bounded so that a
// pathological paragraph ends with an error rather than running on.
struct SourceFaces {
  struct Face {
    // The font's resource name in the working Font dictionary.
    std::string resource;
    // The embedded program, read on first use; null when the font embeds
    // none.
    std::shared_ptr<const cos::Bytes> program;
    bool read = false;
  };
  struct Candidates {
    // The base name of the font the text is assigned to.
    std::string base_font;
    std::vector<Face> faces;
  };
  // Font resource name -> the candidate faces in order (the font itself
  // first, then the page's fonts of the same name).
  std::unordered_map<std::string, Candidates> candidates;
  // Shaping passes run and bytes shaped so far.
  std::size_t passes = 0;
  std::size_t bytes = 0;
};

// Most shaping passes, and most bytes shaped, in one replacement.
inline constexpr std::size_t kMaxShapingPasses = 50'000;
inline constexpr std::size_t kMaxShapedBytes = 16u << 20;

// Shapes the text with a complete face for the font bound to `resource` in
// `fonts` (the working Font dictionary): none when the text needs no
// shaping; an error when the resource is no font or no face of the page
// maps and shapes every character. `faces` (when given) keeps the faces
// read and counts the work against its budget.
std::expected<std::optional<ShapedSegment>, Error> shape_with_source_face(const cos::Document& document,
                                                                          const cos::Dictionary& fonts,
                                                                          std::string_view resource,
                                                                          std::string_view text,
                                                                          SourceFaces* faces = nullptr);

// A segment of a row: (row index, index of its first assignment in the row).
using SegmentKey = std::pair<std::size_t, std::size_t>;

// The shaped segments of the rows and the simple width in points of every
// segment measured.
struct RowShapes {
  std::map<SegmentKey, ShapedSegment> shaped;
  std::map<SegmentKey, double> widths;
};

// Whether two assignments belong to one segment: the same styled run and the
// same font resource.
bool same_piece(const CharFont& a, const CharFont& b);

// Measures and shapes the segments of every row whose flag in `skip` is not
// set (rows past the flags are shaped); the first shaping error ends it.
std::expected<RowShapes, Error> shape_rows(const cos::Document& document, const cos::Dictionary& fonts,
                                           std::span<const std::vector<CharFont>> rows,
                                           const std::vector<bool>& skip, const MeasureContext& context);

}  // namespace vexa::edit::text_regions::styled
