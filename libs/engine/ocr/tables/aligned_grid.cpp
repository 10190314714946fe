/*
 * Builds a table grid from nothing but the boxes of recognised words. detect_grid filters the
 * words, sorts them by centre height and gathers them into rows by vertical overlap, then counts
 * how many words cover each pixel column. The middles of wide enough empty corridors become column
 * lines, and the middles between neighbouring rows become row lines. Each stage relies on the one
 * before it, and any stage that finds too little or too much ends with no grid.
 */
#include "engine/ocr/tables/aligned_grid.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace vexa::engine::ocr::tables {

namespace vo = ::vexa::ocr;

namespace {

constexpr std::size_t kAlignedMinWords = 6;
constexpr std::size_t kAlignedMinWordsInRegion = 3;
// The floor, in pixels, under the narrowest corridor that can part columns; it takes effect when
// the median word height is below 6.
constexpr float kAlignedMinGap = 3.0F;

// Points into the caller's words, so it is valid only while detect_grid runs.
struct AlignedWord {
  const vo::Word* word = nullptr;
  float cx = 0;
  float cy = 0;
};

// The reversed infinities let the first word added set both edges; later words can only widen the
// row.
struct AlignedRow {
  std::vector<const vo::Word*> words;
  float top = std::numeric_limits<float>::infinity();
  float bottom = -std::numeric_limits<float>::infinity();

  void add(const vo::Word* word) {
    words.push_back(word);
    if (!std::isnan(word->y0)) top = std::min(top, word->y0);
    if (!std::isnan(word->y1)) bottom = std::max(bottom, word->y1);
  }
};

bool aligned_inside(float cx, float cy, const vo::PixelRect& rect) {
  return cx >= static_cast<float>(rect.x0) && cy >= static_cast<float>(rect.y0) &&
         cx <= static_cast<float>(rect.x1) && cy <= static_cast<float>(rect.y1);
}

// A non-negative float cut to a whole pixel.
std::uint32_t aligned_pixel(float value) {
  // Written as a negation so that NaN also gives 0.
  if (!(value > 0)) return 0;
  // The float constant is really 2^32, the first value that does not fit; casting it or more would
  // be undefined.
  if (value >= 4294967295.0F) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(value);
}

}  // namespace

std::optional<vo::TableGrid> detect_grid(std::span<const vo::Word> words, std::uint32_t width,
                                         std::uint32_t height, const std::optional<vo::PixelRect>& region,
                                         std::span<const vo::PixelRect> stamp_zones) {
  const float w = static_cast<float>(width);
  const float h = static_cast<float>(height);
  std::vector<AlignedWord> selected;
  for (const vo::Word& word : words) {
    // NaN would break the ordering that both sorts below depend on, and the casts to whole pixels.
    if (!std::isfinite(word.x0) || !std::isfinite(word.y0) || !std::isfinite(word.x1) || !std::isfinite(word.y1))
      continue;
    if (word.x0 >= word.x1 || word.y1 <= word.y0) continue;
    const float cx = (word.x0 + word.x1) * 0.5F;
    const float cy = (word.y0 + word.y1) * 0.5F;
    // Only the centre has to lie on the page, so a kept box may still stick out past an edge;
    // later steps clamp for that.
    if (cx < 0 || cy < 0 || cx > w || cy > h) continue;
    if (region && !aligned_inside(cx, cy, *region)) continue;
    if (std::any_of(stamp_zones.begin(), stamp_zones.end(),
                    [&](const vo::PixelRect& zone) { return aligned_inside(cx, cy, zone); }))
      continue;
    selected.push_back({&word, cx, cy});
  }
  // Past this point `selected` is not empty, which the median and the first and last row rely on.
  if (selected.size() < (region ? kAlignedMinWordsInRegion : kAlignedMinWords)) return std::nullopt;

  // Negative zero sorts before positive zero, so that equal keys keep one
  // order whatever their sign.
  const auto key_less = [](float a, float b) {
    if (a == b) return std::signbit(a) && !std::signbit(b);
    return a < b;
  };
  std::stable_sort(selected.begin(), selected.end(), [&](const AlignedWord& a, const AlignedWord& b) {
    if (key_less(a.cy, b.cy)) return true;
    if (key_less(b.cy, a.cy)) return false;
    return key_less(a.word->x0, b.word->x0);
  });

  // Each word is compared with the latest row only: rows are never revisited.
  std::vector<AlignedRow> rows;
  for (const AlignedWord& item : selected) {
    const vo::Word& word = *item.word;
    if (!rows.empty()) {
      AlignedRow& row = rows.back();
      const float overlap = std::min(row.bottom, word.y1) - std::max(row.top, word.y0);
      const float word_height = word.y1 - word.y0;
      const float row_height = std::max(row.bottom - row.top, 0.001F);
      // The overlap must exceed half of the smaller height, so a small word beside a tall one
      // still joins. With a row at 100..120, a word at 108..128 overlaps by 12 > 10 and widens the
      // row to 100..128; one at 110..130 overlaps by exactly 10 and starts a new row.
      if (std::max(overlap, 0.0F) > 0.5F * std::min(word_height, row_height)) {
        row.add(&word);
        continue;
      }
    }
    rows.emplace_back().add(&word);
  }
  if (rows.size() < 2 || rows.size() > kAlignedMaxRows) return std::nullopt;
  const auto wide_rows = static_cast<std::size_t>(
      std::count_if(rows.begin(), rows.end(), [](const AlignedRow& row) { return row.words.size() >= 2; }));
  if (!region && wide_rows < 2) return std::nullopt;

  // How many words of rows with several words cover each pixel column.
  std::vector<std::uint16_t> profile(width, 0);
  for (const AlignedRow& row : rows) {
    // A lone wide word, such as a title, would otherwise close the corridors beneath it.
    if (row.words.size() < 2) continue;
    for (const vo::Word* word : row.words) {
      // Rounding outwards counts partly touched pixels as covered: 10.4..20.2 marks columns 10 to
      // 20. Clamping comes first because a negative float cannot be cast to unsigned.
      const auto start = static_cast<std::uint32_t>(std::floor(std::min(std::max(word->x0, 0.0F), w)));
      const auto end = static_cast<std::uint32_t>(std::ceil(std::min(std::max(word->x1, 0.0F), w)));
      // The count stops at its maximum, since wrapping to 0 would look like a corridor.
      for (std::uint32_t x = start; x < end && x < width; ++x)
        if (profile[x] != std::numeric_limits<std::uint16_t>::max()) ++profile[x];
    }
  }
  std::vector<std::pair<std::uint32_t, std::uint32_t>> gaps;
  // With a region there may be no row of several words; the profile is then all zero and the whole
  // width would pass for one corridor, cutting through the single words.
  if (wide_rows > 0) {
    for (std::uint32_t x = 0; x < width;) {
      if (profile[x] != 0) {
        ++x;
        continue;
      }
      const std::uint32_t start = x;
      while (x < width && profile[x] == 0) ++x;
      // Half-open, and the blank page margins are listed too.
      gaps.emplace_back(start, x);
    }
  }

  std::vector<float> heights;
  heights.reserve(selected.size());
  for (const AlignedWord& item : selected) heights.push_back(item.word->y1 - item.word->y0);
  std::sort(heights.begin(), heights.end());
  // The upper middle for an even count: heights 10, 12, 14, 30 give 14.
  const float median = heights[heights.size() / 2];
  // A median height of 20 asks for corridors of 10 pixels, so ordinary spaces between words do not
  // part columns.
  const auto min_gap = static_cast<std::uint32_t>(std::floor(std::max(0.5F * median, kAlignedMinGap)));

  float left_edge = std::numeric_limits<float>::infinity();
  float right_edge = -std::numeric_limits<float>::infinity();
  for (const AlignedWord& item : selected) {
    left_edge = std::min(left_edge, item.word->x0);
    right_edge = std::max(right_edge, item.word->x1);
  }
  const std::uint32_t left = aligned_pixel(std::max(left_edge, 0.0F));
  const std::uint32_t right = aligned_pixel(std::min(right_edge, w));

  vo::TableGrid grid;
  grid.columns.push_back(left);
  for (const auto& [start, end] : gaps) {
    const std::uint32_t gap = end < start ? 0 : end - start;
    if (gap < min_gap) continue;
    // Summed in 64 bits so that it cannot overflow; a corridor 120..150 gives 135.
    const auto boundary = static_cast<std::uint32_t>((static_cast<std::uint64_t>(start) + end) / 2);
    // Drops margins beyond the outermost words: for words from 40 on, the margin 0..40 has its
    // middle at 20.
    if (boundary > left && boundary < right) grid.columns.push_back(boundary);
  }
  grid.columns.push_back(right);
  const std::size_t columns = grid.columns.size() - 1;
  if (columns < (region ? 1U : 2U) || columns > kAlignedMaxColumns) return std::nullopt;

  grid.rows.push_back(aligned_pixel(std::max(rows.front().top, 0.0F)));
  for (std::size_t i = 1; i < rows.size(); ++i) {
    const float middle = (rows[i - 1].bottom + rows[i].top) * 0.5F;
    const float previous = static_cast<float>(grid.rows.back());
    // A row ending at 120 before one starting at 130 gives a line at 125. Each line is pushed at
    // least one pixel past the previous one, but never below the page.
    grid.rows.push_back(aligned_pixel(std::min(std::max(middle, previous + 1.0F), h)));
  }
  grid.rows.push_back(aligned_pixel(std::min(std::max(rows.back().bottom, 0.0F), h)));
  // The cap at the page height can make two lines coincide; such a grid is refused, so rows in a
  // returned grid have a positive height.
  for (std::size_t i = 1; i < grid.rows.size(); ++i)
    if (grid.rows[i] <= grid.rows[i - 1]) return std::nullopt;
  return grid;
}

}  // namespace vexa::engine::ocr::tables
