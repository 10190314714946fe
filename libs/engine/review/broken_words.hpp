// Words that a hyphen broke at the end of a line, read whole: one decision
// of which line start holds a word's rest, shared by every reading that
// joins them (the comparison's words, search, redaction marks).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "render/document.hpp"
#include "render/text/page_text.hpp"
#include "render/text/queries.hpp"

namespace vexa::engine {

struct TextRun;

namespace review {

inline constexpr std::size_t kNoRest = SIZE_MAX;

// For each of a page's runs (user space, y up, in reading order), the index
// of the run that holds the rest of the word a hyphen broke at its end, or
// kNoRest. The rest is the start of a line under the run in the same
// column, looked for among every line start of the page (the one read next
// first, then the nearest): which block the reading goes to after a
// column's line can differ between readings. A rest starts no join of its
// own.
std::vector<std::size_t> hyphen_rests(std::span<const TextRun> runs);

// A page's text with each word a hyphen broke at a line's end read whole:
// the hyphen left out and the glyphs of the rest read right after the first
// piece, on its line.
struct JoinedPageText {
  render::text::PageText text;
  // Per glyph of `text`: its index in the page's own text.
  std::vector<std::size_t> origin;
  // Per glyph of `text`: the page's hyphen glyph left out after it, or
  // kNoRest.
  std::vector<std::size_t> hyphen_after;
};

JoinedPageText join_broken_words(const render::text::PageText& page, const render::PageInfo& info);

// The glyph ranges of the page's own text that a range of the joined text
// covers, in page order: a joined word gives its two pieces, the hyphen
// with the first.
std::vector<render::text::GlyphRange> page_ranges(const JoinedPageText& joined,
                                                  const render::text::GlyphRange& range);

}  // namespace review
}  // namespace vexa::engine
