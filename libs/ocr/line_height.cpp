#include "ocr/line_height.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace vexa::ocr::text_engine_steps {

namespace {

// A row of the band holds at least this share of the darkest row's ink:
// the rows of ascenders and descenders (a few letters' strokes) hold much
// less than those of the lower-case letters (every letter's).
constexpr float kBandShare = 0.3f;
// Except where the rows around the darkest hold at least this share and
// make a band more than kThinBand times as tall: the letters of a thin
// face with heavy serifs (a typewriter's) put most of their ink in the
// serifs' rows at the band's top and bottom, and a fifth of it between.
constexpr float kSerifBandShare = 0.12f;
constexpr float kThinBand = 2.0f;
// The text's height in bands: a lower-case band is about 0.45 of the type
// size and the letters reach from 0.95 of it, which leaves a little room
// above and below as the recogniser was taught to see lines.
constexpr float kTextHeights = 2.5f;
// How far the text's middle stands above the band's, in bands (ascenders
// and capitals rise further than descenders fall).
constexpr float kRoomAbove = 0.1f;
// A box is refitted only where that takes off a tenth of its height or
// more, and never below half of it.
constexpr float kKeep = 0.9f;
constexpr float kLeast = 0.5f;
// A row dark nearly all along is a rule (an underline, a table's border),
// not letters.
constexpr float kRuleShare = 0.8f;
// Samples taken along a row at most.
constexpr float kMostSamples = 600;

// The dark samples of each row across a piece (row t at t + 0.5 from its
// top edge), sampled at up to kMostSamples points along it, dark meaning
// below the middle of the piece's lightest and darkest grey; rules count
// nothing. Empty when the piece holds no contrast.
std::vector<std::uint32_t> lh_row_ink(const RotatedRect& r, std::span<const std::uint8_t> gray,
                                      std::uint32_t width, std::uint32_t height) {
  const auto rows = static_cast<std::uint32_t>(std::ceil(r.height));
  const auto along = static_cast<std::uint32_t>(std::clamp(std::ceil(r.width), 1.0f, kMostSamples));
  const float vx = -r.uy, vy = r.ux;
  const float ox = r.cx - r.ux * r.width / 2 - vx * r.height / 2;
  const float oy = r.cy - r.uy * r.width / 2 - vy * r.height / 2;
  std::vector<std::uint8_t> v(std::size_t{rows} * along, 255);
  std::uint8_t lo = 255, hi = 0;
  for (std::uint32_t t = 0; t < rows; ++t) {
    const float b = static_cast<float>(t) + 0.5f;
    for (std::uint32_t j = 0; j < along; ++j) {
      const float a = (static_cast<float>(j) + 0.5f) * r.width / static_cast<float>(along);
      const auto x = static_cast<std::int64_t>(std::floor(ox + r.ux * a + vx * b));
      const auto y = static_cast<std::int64_t>(std::floor(oy + r.uy * a + vy * b));
      if (x < 0 || y < 0 || x >= width || y >= height) continue;
      const std::uint8_t g = gray[static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x)];
      v[std::size_t{t} * along + j] = g;
      lo = std::min(lo, g);
      hi = std::max(hi, g);
    }
  }
  if (hi - lo < 40) return {};
  const int threshold = (lo + hi) / 2;
  std::vector<std::uint32_t> count(rows, 0);
  for (std::uint32_t t = 0; t < rows; ++t) {
    for (std::uint32_t j = 0; j < along; ++j) count[t] += v[std::size_t{t} * along + j] < threshold ? 1 : 0;
    if (static_cast<float>(count[t]) >= kRuleShare * static_cast<float>(along)) count[t] = 0;
  }
  return count;
}

struct LhBand {
  std::ptrdiff_t first = 0, last = -1;  // rows, inclusive; empty when last < first
};

// The rows around `peak` that hold at least `share` of its ink.
LhBand lh_band_at(const std::vector<std::uint32_t>& count, std::ptrdiff_t peak, float share) {
  const auto rows = static_cast<std::ptrdiff_t>(count.size());
  const float least = static_cast<float>(count[static_cast<std::size_t>(peak)]) * share;
  const auto inked = [&](std::ptrdiff_t t) {
    return static_cast<float>(count[static_cast<std::size_t>(t)]) >= least;
  };
  LhBand band{peak, peak};
  while (band.first > 0 && inked(band.first - 1)) --band.first;
  while (band.last + 1 < rows && inked(band.last + 1)) ++band.last;
  return band;
}

// The main band of a piece's rows, around the darkest row of its middle
// half (the edges may hold a neighbouring line's letters).
LhBand lh_main_band(const std::vector<std::uint32_t>& count) {
  const auto rows = static_cast<std::ptrdiff_t>(count.size());
  const std::ptrdiff_t from = rows / 4, to = std::max(rows - rows / 4, from + 1);
  const auto peak = std::max_element(count.begin() + from, count.begin() + to) - count.begin();
  if (count[static_cast<std::size_t>(peak)] == 0) return {};
  const LhBand band = lh_band_at(count, peak, kBandShare);
  const LhBand serifed = lh_band_at(count, peak, kSerifBandShare);
  const auto tall = [](const LhBand& b) { return static_cast<float>(b.last - b.first + 1); };
  return tall(serifed) > kThinBand * tall(band) ? serifed : band;
}

}  // namespace

RotatedRect fit_text_height(const RotatedRect& piece, std::span<const std::uint8_t> gray, std::uint32_t width,
                            std::uint32_t height) {
  if (!(piece.height >= 4) || !(piece.width >= 4)) return piece;
  const std::vector<std::uint32_t> count = lh_row_ink(piece, gray, width, height);
  if (count.empty()) return piece;
  const LhBand band = lh_main_band(count);
  if (band.last < band.first) return piece;
  const auto rows = static_cast<float>(band.last - band.first + 1);
  const float fitted = std::max(kTextHeights * rows, kLeast * piece.height);
  if (fitted >= kKeep * piece.height) return piece;
  const float middle = static_cast<float>(band.first + band.last + 1) / 2 - kRoomAbove * rows;
  // Kept inside the piece.
  const float top = std::clamp(middle - fitted / 2, 0.0f, piece.height - fitted);
  const float shift = top + fitted / 2 - piece.height / 2;
  RotatedRect out = piece;
  out.cx += -piece.uy * shift;
  out.cy += piece.ux * shift;
  out.height = fitted;
  return out;
}

}  // namespace vexa::ocr::text_engine_steps
