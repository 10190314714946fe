// Type 3 fonts of shaped Arabic, Hebrew and Thai text.
//
// Added text boxes: every distinct shaped cluster of the box becomes one
// glyph of a Type 3 font (its glyphs' outlines from the built-in faces, at
// the offsets the shaper chose), and the box's lines become one text object
// that places each cluster with its one-byte code, draws the plain pieces in
// the box's standard font and gives each line its text as ActualText.
//
// Text edits of page text: the glyphs of each built-in face become Type 3
// fonts of their own, one glyph per shaped glyph (ShapedFaceFonts).
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cos/document.hpp"
#include "cos/object.hpp"
#include "edit/added/added_items.hpp"
#include "edit/text/complex_text.hpp"
#include "edit/error.hpp"
#include "fonts/complex_script.hpp"

namespace vexa::edit {

// ---- Added text boxes ----

// The built-in complex-script faces: 0 Arabic, 1 Hebrew, 2 Thai.
using ShapingFace = fonts::ComplexFace;

// The box of an added text item as the shaped-text writer reads it: only
// rect, size, color, char_spacing, align, aligns, family, bold and italic.
using AddedTextBox = AddedText;

// One glyph of a shaped cluster, placed from the cluster's origin.
struct ClusterGlyph {
  std::uint32_t glyph_id = 0;
  double dx = 0;  // em
  double dy = 0;  // em

  friend bool operator==(const ClusterGlyph&, const ClusterGlyph&) = default;
};

// The glyphs drawn for one cluster of characters. Two clusters are the
// same cluster when all four fields are equal (numbers compared exactly).
struct ShapedCluster {
  std::vector<ClusterGlyph> glyphs;
  // The characters the cluster stands for (UTF-8).
  std::string text;
  double advance = 0;  // em
  ShapingFace face = ShapingFace::Arabic;

  friend bool operator==(const ShapedCluster&, const ShapedCluster&) = default;
};

// A piece of a line: shaped clusters in visual order, or plain UTF-8 text
// drawn with the box's standard font.
struct LineRun {
  bool shaped = false;
  std::vector<ShapedCluster> clusters;  // when shaped
  std::string text;                     // when plain

  static LineRun of_clusters(std::vector<ShapedCluster> clusters) { return {true, std::move(clusters), {}}; }
  static LineRun plain(std::string text) { return {false, {}, std::move(text)}; }
};

// One laid-out line of an added text box.
struct ShapedLine {
  // The line's text in logical order.
  std::string text;
  // Left to right.
  std::vector<LineRun> runs;
  // 0-based index of the line's paragraph.
  std::uint64_t paragraph = 0;
  bool rtl = false;
  // Points.
  double width = 0;
};

// A Type 3 font of shaped clusters holds at most this many (codes 1 to 240).
inline constexpr std::size_t kClustersPerFont = 240;

// The resource name of a standard font: "SVF" and its name without hyphens.
std::string standard_font_resource_name(std::string_view font_name);

// Writes the Type 3 fonts of the distinct shaped clusters of `lines` into
// the document, binds each in `fonts` as "SVAr{object number}" (or
// "SVAr{object number}_{k}" when `page_fonts` or `fonts` already has that
// key), and appends to `content` the text object that draws the lines in
// the box. The plain runs name the box's standard font, which the caller
// binds. Every glyph outline is read before anything is written, so on
// failure the document, `fonts` and `content` are as they were.
std::expected<void, Error> build_shaped_text_font(cos::Document& document, const AddedTextBox& box,
                                                  std::span<const ShapedLine> lines,
                                                  const cos::Dictionary& page_fonts, cos::Dictionary& fonts,
                                                  std::string& content);

// ---- Text edits of page text ----

// A Type 3 font of shaped glyphs holds at most this many (codes 1 to 255).
inline constexpr std::size_t kShapedGlyphsPerFont = 255;

// The shaped glyphs of one built-in face, each given a code in one of the
// face's Type 3 fonts as it is first met: the glyph at position p has code
// p % 255 + 1 in font p / 255.
struct ShapedFaceFonts {
  std::vector<std::uint32_t> glyphs;           // in code order, all fonts together
  std::map<std::uint32_t, std::size_t> index;  // glyph -> position in `glyphs`
  std::vector<std::string> names;              // one resource name per font, once written

  std::size_t position_of(std::uint32_t glyph);
};

// Writes the face's Type 3 fonts into the document and binds them in
// `fonts` under new names "SVAr{face}{n}" that neither `page_fonts` nor
// `fonts` holds. `glyph_texts` names the text of each glyph for the
// messages of glyphs that can't be drawn.
std::expected<void, Error> write_shaped_face_fonts(cos::Document& document, fonts::ComplexFace face,
                                                   ShapedFaceFonts& faces,
                                                   const std::map<std::uint32_t, std::string>& glyph_texts,
                                                   const cos::Dictionary& page_fonts, cos::Dictionary& fonts);

}  // namespace vexa::edit
