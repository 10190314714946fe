// What the text capture device collects on one page, before assembly.
#pragma once
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "render/text/page_text.hpp"

namespace vexa::render::text {

// What the caller wants left out of a page's text.
struct TextExclusions {
  std::set<std::int32_t> excluded_mcids;
  // Marked content tagged Table, TR, TH, TD, THead, TBody or TFoot.
  bool exclude_tables = false;
  // Marked content tagged Code.
  bool exclude_code = false;
  // Marked content tagged Figure, and all invisible text.
  bool exclude_images = false;
  // Marked content tagged Artifact: running heads, page numbers, watermarks
  // and the like, this program's own headers, footers and stamps too.
  bool exclude_artifacts = false;
  // Glyphs drawn wholly outside the visible page, which are otherwise left
  // out, are kept (in view space beyond the page's edges).
  bool include_off_page = false;
};

namespace device {

// A glyph as captured: its writing direction in full precision and its
// direction code (0 rightward, 1 downward, 2 leftward, 3 upward in view
// space) beside the fields it keeps in the page text.
struct CapturedGlyph {
  double dx = 1;
  double dy = 0;
  std::uint8_t direction_code = 0;
  Glyph glyph;
};

// The text and box of one glyph that a replacement span covered.
struct SourceGlyph {
  std::string text;
  float x0 = 0;
  float y0 = 0;
  float x1 = 0;
  float y1 = 0;
};

// A finished replacement (ActualText) span.
struct ReplacementSpan {
  // The index of the merged glyph in the captured list; none when the
  // replacement text has no printable character.
  std::optional<std::size_t> merged;
  std::string text;
  std::vector<SourceGlyph> sources;
};

// Everything captured on a page.
struct Capture {
  std::vector<CapturedGlyph> glyphs;
  std::vector<ReplacementSpan> spans;
  // A replacement span held both included and excluded content.
  bool mixed = false;
  // Glyphs drawn in fonts that give none of the page's glyphs a character.
  std::uint32_t unread_glyphs = 0;
};

// Whether a text holds a printable character.
bool has_printable(std::string_view text);

// The text as glyph texts hold it (cos::readable_text): each Latin
// ligature (U+FB00..U+FB06) replaced by its letters, noncharacters left
// out, every other byte kept as it is.
std::string ligatures_as_letters(std::string text);

// One glyph standing for the whole list (its cell spanning all of theirs,
// the first glyph's direction, the given text), or nothing when the list is
// empty, the directions differ, or the glyphs spread across the writing
// direction over more than twice the first glyph's cell height.
std::optional<CapturedGlyph> merge_glyphs(const std::vector<CapturedGlyph>& glyphs, std::string text);

}  // namespace device
}  // namespace vexa::render::text
