// Words that a hyphen broke at the end of a line: finding their rests and
// reading a page's text with them whole.
#include "engine/review/broken_words.hpp"

#include <algorithm>
#include <cmath>

#include "engine/forms/form_detect.hpp"
#include "fonts/strings.hpp"

namespace vexa::engine::review {

namespace {

// Whether run `next` starts a line below the one that run `word` ends:
// its top lies under the middle of `word` (user space, y up).
bool starts_lower_line(const TextRun& word, const TextRun& next) {
  return next.rect[3] < 0.5 * (word.rect[1] + word.rect[3]);
}

// Whether run `next` goes on the line of run `previous`: level with it and
// to its right.
bool same_line(const TextRun& previous, const TextRun& next) {
  const double height = std::max(previous.rect[3] - previous.rect[1], 1.0);
  return std::abs(next.rect[1] - previous.rect[1]) < 0.5 * height && next.rect[0] >= previous.rect[0];
}

// A paragraph's first line may start this many line heights right of the
// lines under it.
constexpr double kFirstLineIndent = 3;

// Whether run `next` is the start of the line under `word`'s in the same
// column, `line_left` being where `word`'s line starts: no further left
// than that but for a first line's indent, not right of `word`, and no more
// than a line's height below.
bool continues_below(const TextRun& word, const TextRun& next, double line_left) {
  const double height = std::max(word.rect[3] - word.rect[1], 1.0);
  return starts_lower_line(word, next) && word.rect[1] - next.rect[3] < height &&
         next.rect[0] >= line_left - kFirstLineIndent * height && next.rect[0] <= word.rect[0];
}

std::uint32_t line_of(const render::text::PageText& page, std::size_t i) {
  return i < page.line_ids.size() ? page.line_ids[i] : 0;
}

std::uint8_t space_of(const render::text::PageText& page, std::size_t i) {
  return i < page.space_before.size() ? page.space_before[i] : 0;
}

}  // namespace

std::vector<std::size_t> hyphen_rests(std::span<const TextRun> runs) {
  const std::size_t count = runs.size();
  std::vector<double> line_left(count, 0);
  std::vector<std::size_t> line_starts;
  for (std::size_t n = 0; n < count; ++n) {
    const bool starts = n == 0 || !same_line(runs[n - 1], runs[n]);
    if (starts) line_starts.push_back(n);
    line_left[n] = starts ? runs[n].rect[0] : line_left[n - 1];
  }
  std::vector<std::size_t> rest_of(count, kNoRest);
  std::vector<bool> taken(count, false);
  for (std::size_t n = 0; n < count; ++n) {
    const std::string& text = runs[n].text;
    if (taken[n] || text.empty() || text.back() != '-' ||
        (n + 1 < count && same_line(runs[n], runs[n + 1]))) {
      continue;
    }
    // The nearest line start under it, the one read next first.
    std::size_t best = kNoRest;
    for (const std::size_t m : line_starts) {
      if (m == n || taken[m] || rest_of[m] != kNoRest || !continues_below(runs[n], runs[m], line_left[n]))
        continue;
      if (!fonts::hyphen_breaks_word(text, runs[m].text)) continue;
      if (m == n + 1) {
        best = m;
        break;
      }
      if (best == kNoRest || runs[m].rect[3] > runs[best].rect[3]) best = m;
    }
    if (best != kNoRest) {
      rest_of[n] = best;
      taken[best] = true;
    }
  }
  return rest_of;
}

JoinedPageText join_broken_words(const render::text::PageText& page, const render::PageInfo& info) {
  std::vector<GlyphSpan> spans;
  const std::vector<TextRun> runs = group_boxes(page, info, &spans);
  const std::vector<std::size_t> rests = hyphen_rests(runs);

  const std::size_t count = page.glyphs.size();
  // Per glyph: the run whose rest follows it in place of the hyphen, for
  // the hyphen glyph; and whether the glyph moved with a rest.
  std::vector<std::size_t> rest_at(count, kNoRest);
  std::vector<bool> moved(count, false);
  for (std::size_t n = 0; n < runs.size(); ++n) {
    if (rests[n] == kNoRest) continue;
    const GlyphSpan& piece = spans[n];
    // Only a hyphen that is a glyph of its own is left out.
    if (piece.end - piece.start < 2 || page.glyphs[piece.end - 1].text != "-") continue;
    rest_at[piece.end - 1] = rests[n];
    for (std::size_t g = spans[rests[n]].start; g < spans[rests[n]].end; ++g) moved[g] = true;
  }

  JoinedPageText joined;
  render::text::PageText& text = joined.text;
  text.unread_glyphs = page.unread_glyphs;
  const auto emit = [&](std::size_t g, std::uint32_t line, std::uint8_t space) {
    text.glyphs.push_back(page.glyphs[g]);
    text.line_ids.push_back(line);
    text.space_before.push_back(space);
    joined.origin.push_back(g);
    joined.hyphen_after.push_back(kNoRest);
  };
  std::uint32_t last_line = 0;
  for (std::size_t g = 0; g < count; ++g) {
    if (moved[g]) continue;
    // Line ids never decrease: a glyph read after a rest that came from
    // further on keeps the rest's line.
    const std::uint32_t line = std::max(line_of(page, g), last_line);
    if (rest_at[g] == kNoRest) {
      emit(g, line, space_of(page, g));
      last_line = line;
      continue;
    }
    if (!joined.hyphen_after.empty()) joined.hyphen_after.back() = g;
    const GlyphSpan& rest = spans[rest_at[g]];
    for (std::size_t r = rest.start; r < rest.end; ++r) emit(r, line, 0);
    last_line = line;
  }
  return joined;
}

std::vector<render::text::GlyphRange> page_ranges(const JoinedPageText& joined,
                                                  const render::text::GlyphRange& range) {
  std::vector<std::size_t> glyphs;
  const std::size_t end = std::min(range.end, joined.origin.size());
  for (std::size_t i = range.start; i < end; ++i) {
    glyphs.push_back(joined.origin[i]);
    if (i + 1 < end && joined.hyphen_after[i] != kNoRest) glyphs.push_back(joined.hyphen_after[i]);
  }
  std::ranges::sort(glyphs);
  glyphs.erase(std::unique(glyphs.begin(), glyphs.end()), glyphs.end());
  std::vector<render::text::GlyphRange> ranges;
  for (const std::size_t g : glyphs) {
    if (!ranges.empty() && ranges.back().end == g) {
      ++ranges.back().end;
    } else {
      ranges.push_back({g, g + 1});
    }
  }
  return ranges;
}

}  // namespace vexa::engine::review
