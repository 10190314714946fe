// Drawing shaped Arabic, Hebrew and Thai lines of an added text box: the
// glyphs of the built-in faces become Type 3 font resources, and the lines
// become one text object with the glyphs positioned one by one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "cos/document.hpp"
#include "cos/object.hpp"
#include "edit/added_items.hpp"
#include "edit/complex_text.hpp"
#include "edit/error.hpp"

namespace vexa::edit {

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

// One laid-out line shaped for drawing.
struct ShapedLine {
  ShapedText shaped;
  // The line's text in logical order.
  std::string text;
  bool rtl = false;
  std::size_t paragraph = 0;
};

// Appends the text object that draws the lines of `item` (its box, size,
// colour, alignment and character spacing) to `content`. `fonts` holds the
// item's standard font entry under `standard_font` for the plain pieces; the
// shaped-text fonts are added to it under new names beginning with "SVAr",
// kept apart from the names in `page_fonts`.
std::expected<void, Error> build_shaped_text_font(cos::Document& document, const AddedText& item,
                                                  std::span<const ShapedLine> lines,
                                                  const cos::Dictionary& page_fonts,
                                                  std::string_view standard_font, cos::Dictionary& fonts,
                                                  std::string& content);

}  // namespace vexa::edit
