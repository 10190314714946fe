// The quadrilaterals that mark one match of a page's text: one per run of
// its glyphs on a line, following slanted text, and grown over invisible
// text (the text layer of a scan) to cover the word as the picture draws
// it without reaching into the words around it.
#pragma once

#include <vector>

#include "annot/arrays.hpp"
#include "render/document.hpp"
#include "render/text/page_text.hpp"
#include "render/text/queries.hpp"

namespace vexa::automation::redact {

// Invisible text is grown across the line from this far below its
// baseline to this far above it, in font sizes (a glyph's cell holds 0.2
// below and 0.8 above), and by this much before its start; its end takes
// in one more glyph's width (an OCR layer sets each word with the space
// after it across the word's box) and the same margin. Neighbouring
// glyphs stop the growth at their cells.
inline constexpr double kScanDescent = 0.25;
inline constexpr double kScanAscent = 0.9;
inline constexpr double kScanMargin = 0.2;

struct MatchQuads {
  // Page space; corners top-left, top-right, bottom-left, bottom-right as
  // the text reads.
  std::vector<annot::Quad> quads;
  // Every glyph lies wholly outside the visible page.
  bool off_page = false;
  // Every glyph is invisible text.
  bool invisible = false;
};

// The marks of glyphs [range.start, range.end) of the page: level and
// upright runs by their line boxes, slanted ones along their direction.
MatchQuads match_quads(const render::text::PageText& text, const render::PageInfo& info,
                       const render::text::GlyphRange& range);

}  // namespace vexa::automation::redact
