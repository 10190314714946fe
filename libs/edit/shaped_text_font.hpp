// Drawing shaped Arabic, Hebrew and Thai lines of an added text box: the
// glyphs of the built-in faces become Type 3 font resources, and the lines
// become one text object with the glyphs positioned one by one.
#pragma once

#include <cstddef>
#include <expected>
#include <span>
#include <string>

#include "cos/document.hpp"
#include "cos/object.hpp"
#include "edit/added_items.hpp"
#include "edit/complex_text.hpp"
#include "edit/error.hpp"

namespace vexa::edit {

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
