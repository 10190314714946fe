/*
 * Takes the blank's width from the white gaps the page leaves between a paragraph's glyph
 * stretches, and tells whether a font can draw a blank by itself.
 */
#include "edit/paragraphs/page_blanks.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "edit/fonts/replacement_fonts.hpp"

namespace vexa::edit::text_regions::styled {

std::optional<double> page_blank_advance(const TextBlock& block, std::span<const PageTextRun> runs) {
  std::vector<double> gaps;
  for (const auto index : block.lines) {
    if (index >= runs.size()) continue;
    const PageTextRun& run = runs[index];
    // The negated comparison also skips a NaN size, and a size of 0 would break the division that
    // makes gaps independent of font size.
    if (!(run.size > 0) || !runs_horizontally(run)) continue;
    for (std::size_t i = 1; i < run.word_boxes.size(); ++i) {
      const auto& before = run.word_boxes[i - 1];
      const auto& after = run.word_boxes[i];
      // Stretches of one line only: a gap wider than two ems is no word's.
      const double gap = (after[0] - before[2]) / run.size;
      if (std::abs(after[1] - before[1]) < run.size * 0.5 && gap > 0 && gap < 2) gaps.push_back(gap);
    }
  }
  if (gaps.empty()) return std::nullopt;
  // With 8 gaps this is index 2, the third smallest; the index stays below the size for a
  // non-empty list.
  const auto quartile = gaps.begin() + static_cast<std::ptrdiff_t>(gaps.size() / 4);
  std::nth_element(gaps.begin(), quartile, gaps.end());
  return std::clamp(*quartile, kLeastPageBlank, kMostPageBlank);
}

bool draws_blank(const fonts::PdfFont& font) {
  const auto bytes = fonts::PdfFont::encode_text(font, " ");
  return bytes && !bytes->empty() && codes_drawn(font, *bytes);
}

}  // namespace vexa::edit::text_regions::styled
