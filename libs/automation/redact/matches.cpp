// Pattern and term matches over a page's text, as glyph ranges.
#include "automation/redact/matches.hpp"

namespace vexa::automation::redact {

std::vector<render::text::GlyphRange> pattern_glyph_ranges(const render::text::PageText&,
                                                           vexa::redact::PatternKind) {
  return {};
}

std::vector<std::pair<std::size_t, render::text::GlyphRange>> term_matches(const render::text::PageText&,
                                                                           const std::vector<std::string>&,
                                                                           bool, bool) {
  return {};
}

}  // namespace vexa::automation::redact
