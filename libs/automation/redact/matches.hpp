// The glyphs of a page's text that redaction marks cover: the matches of a
// built-in pattern and the occurrences of search terms, as glyph ranges.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "redact/content/patterns.hpp"
#include "render/text/page_text.hpp"
#include "render/text/queries.hpp"

namespace vexa::automation::redact {

// The glyph ranges of the pattern's matches over the page's text, in
// order; matches never overlap.
std::vector<render::text::GlyphRange> pattern_glyph_ranges(const render::text::PageText& page,
                                                           vexa::redact::PatternKind kind);

// Every occurrence of each term on the page, grouped by term in term
// order: (term index, glyph range).
std::vector<std::pair<std::size_t, render::text::GlyphRange>> term_matches(
    const render::text::PageText& page, const std::vector<std::string>& terms, bool case_sensitive,
    bool whole_words);

}  // namespace vexa::automation::redact
