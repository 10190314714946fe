// Pattern and term matches over a page's text, as glyph ranges.
#include "automation/redact/matches.hpp"

#include <optional>
#include <string>

#include "redact/utf8_text.hpp"

namespace vexa::automation::redact {

namespace {

// Finds the glyph ranges that redaction marks will cover, by built-in pattern or by search term.
// For patterns, the page's glyphs are flattened into one UTF-32 string with a parallel list that
// maps each character back to its glyph; a matcher scans the string and its hits become half-open
// glyph ranges. Terms skip that string and go straight to the page search.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// The page's glyphs as one character sequence, with the glyph each
// character came from (none for a separator between words or lines).
struct Laid {
  std::u32string text;
  std::vector<std::optional<std::size_t>> origin;
};

Laid lay_out(const render::text::PageText& page) {
  Laid laid;
  const auto& glyphs = page.glyphs;
  for (std::size_t i = 0; i < glyphs.size(); ++i) {
    bool separator = false;
    if (i < page.space_before.size() && page.space_before[i] != 0) {
      separator = i > 0;
    } else if (i < page.line_ids.size()) {
      separator = i > 0 && page.line_ids[i] != page.line_ids[i - 1];
    } else {
      // Past the end of line_ids only the first glyph counts as a line change: with 3 ids, glyph 3
      // gets a separator (2 < 3) and glyph 4 gets none (3 < 3 fails).
      const std::size_t previous = i == 0 ? 0 : i - 1;
      separator = previous < page.line_ids.size();
    }
    if (separator && !laid.text.empty() && laid.text.back() != U' ') {
      laid.text.push_back(U' ');
      laid.origin.emplace_back(std::nullopt);
    }
    for (char32_t c : vexa::redact::utf8::decode_lenient(glyphs[i].text)) {
      laid.text.push_back(is_white_space(c) ? U' ' : c);
      // One origin per character keeps both lists equally long; a glyph that decodes to several
      // characters repeats its index.
      laid.origin.emplace_back(i);
    }
  }
  return laid;
}

}  // namespace

std::vector<render::text::GlyphRange> pattern_glyph_ranges(const render::text::PageText& page,
                                                           vexa::redact::PatternKind kind) {
  std::vector<render::text::GlyphRange> ranges;
  if (page.glyphs.empty()) return ranges;
  const Laid laid = lay_out(page);
  // The enum's value is the table index, so PatternKind and MATCHERS must keep the same order.
  const auto matcher = vexa::redact::patterns::MATCHERS[static_cast<std::size_t>(kind)];
  const std::u32string_view text = laid.text;
  std::size_t position = 0;
  while (position < text.size()) {
    const std::size_t length = matcher(text, position);
    if (length == 0) {
      ++position;
      continue;
    }
    const std::size_t end = std::min(text.size(), position + length);
    std::optional<std::size_t> first, last;
    for (std::size_t c = position; c < end; ++c) {
      if (!laid.origin[c]) continue;
      if (!first) first = laid.origin[c];
      last = laid.origin[c];
    }
    // A match made of separators alone has no glyph and is dropped.
    if (first && *first < *last + 1) ranges.push_back({*first, *last + 1});
    position = end;
  }
  return ranges;
}

std::vector<std::pair<std::size_t, render::text::GlyphRange>> term_matches(
    const render::text::PageText& page, const std::vector<std::string>& terms, bool case_sensitive,
    bool whole_words) {
  std::vector<std::pair<std::size_t, render::text::GlyphRange>> found;
  for (std::size_t t = 0; t < terms.size(); ++t) {
    for (const auto& range : render::text::find_in_page(page, terms[t], case_sensitive, whole_words))
      found.emplace_back(t, range);
  }
  return found;
}

}  // namespace vexa::automation::redact
