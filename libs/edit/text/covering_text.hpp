// Covering the words of an invisible (recognised-text) paragraph before new
// text is drawn in its place: the runs' boxes painted in a chosen colour,
// and the render mode switched back to fill so that the new text shows.
#pragma once

#include <array>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "content/content.hpp"
#include "content/matrix.hpp"
#include "edit/error.hpp"
#include "edit/text/page_text_runs.hpp"
#include "edit/paragraphs/paragraphs.hpp"

namespace vexa::edit {

// The operations that make way for new text over `block`, inserted where
// the CTM is `ctm`: nothing for a visible paragraph; only 0 "Tr" without a
// cover colour; otherwise each run's box (page space, widened by a margin
// of a tenth of its height, kept within 0.5 to 2) filled in `cover_color`
// inside "q" ... "Q", then 0 "Tr". Run indexes past `runs` are skipped.
// Fails when the colour is not RGB from 0 to 1, when `ctm` cannot be
// inverted, or when a mapped corner is not finite.
std::expected<std::vector<content::Operation>, Error> cover_paragraph(
    const TextBlock& block, std::span<const PageTextRun> runs,
    const std::optional<std::array<double, 3>>& cover_color, const content::Matrix& ctm);

}  // namespace vexa::edit
