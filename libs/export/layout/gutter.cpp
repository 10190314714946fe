#include "export/layout/gutter.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

namespace vexa::exporting::layout {
namespace {

// The page is probed down at most this many positions across its text.
constexpr std::size_t kMaxProbes = 1024;
constexpr double kAngleTolerance = 0.1;

struct Obstacle {
  double x0 = 0.0;
  double y0 = 0.0;
  double x1 = 0.0;
  double y1 = 0.0;
  bool text = false;
};

// A stretch of heights, low to high.
struct Span {
  double low = 0.0;
  double high = 0.0;
};

std::vector<Span> merged(std::vector<Span> spans) {
  std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.low < b.low; });
  std::vector<Span> out;
  for (const Span& s : spans) {
    if (!out.empty() && s.low <= out.back().high)
      out.back().high = std::fmax(out.back().high, s.high);
    else
      out.push_back(s);
  }
  return out;
}

// The stretches of [low, high] that merged `covered` leaves free.
std::vector<Span> free_within(const std::vector<Span>& covered, double low, double high) {
  std::vector<Span> out;
  double at = low;
  for (const Span& s : covered) {
    if (s.high <= at) continue;
    if (s.low >= high) break;
    if (s.low > at) out.push_back({at, s.low});
    at = std::fmax(at, s.high);
  }
  if (at < high) out.push_back({at, high});
  return out;
}

double covered_length(const std::vector<Span>& covered, double low, double high) {
  double total = 0.0;
  for (const Span& s : covered) total += std::fmax(0.0, std::fmin(s.high, high) - std::fmax(s.low, low));
  return total;
}

bool share_row(const Obstacle& a, const Obstacle& b) {
  const double common = std::fmin(a.y1, b.y1) - std::fmax(a.y0, b.y0);
  return common > 0.5 * std::fmin(a.y1 - a.y0, b.y1 - b.y0);
}

// Whether at least kGutterOwnRows of one side's rows, and two, have no text
// of the other side beside them. The rows are the side's boxes top first,
// each row those sharing the row of its first box.
bool own_rows(std::vector<const Obstacle*> side, const std::vector<const Obstacle*>& other, std::size_t& budget) {
  std::sort(side.begin(), side.end(), [](const Obstacle* a, const Obstacle* b) { return a->y1 > b->y1; });
  std::size_t rows = 0;
  std::size_t own = 0;
  const Obstacle* first = nullptr;
  for (const Obstacle* box : side) {
    if (first != nullptr && share_row(*first, *box)) continue;
    first = box;
    ++rows;
    if (budget < other.size()) {
      budget = 0;
      return false;
    }
    budget -= other.size();
    bool beside = std::any_of(other.begin(), other.end(), [&](const Obstacle* o) { return share_row(*first, *o); });
    if (!beside) ++own;
  }
  return own >= 2 && static_cast<double>(own) >= kGutterOwnRows * static_cast<double>(rows);
}

// Whether the right side's text is a column that stops short of the left
// one: it starts at the top of the band, runs down at least
// kGutterBandLines lines and covers most of its own height, the left column
// goes on for as many lines below it, and nothing stands right of the
// gutter below it (the last page of an index or a bibliography set in two
// columns).
bool short_last_column(const std::vector<Obstacle>& boxes, const std::vector<const Obstacle*>& lefts,
                       const std::vector<const Obstacle*>& rights, const std::vector<Span>& right_spans,
                       double gutter_right, const Span& band, double body_size) {
  double top = -std::numeric_limits<double>::infinity();
  double bottom = std::numeric_limits<double>::infinity();
  for (const Obstacle* box : rights) {
    top = std::fmax(top, box->y1);
    bottom = std::fmin(bottom, box->y0);
  }
  double left_bottom = std::numeric_limits<double>::infinity();
  for (const Obstacle* box : lefts) left_bottom = std::fmin(left_bottom, box->y0);
  const double lines = kGutterBandLines * 1.2 * body_size;
  if (!(band.high - top <= kGutterEndLines * 1.2 * body_size) || !(top - bottom >= lines) ||
      !(bottom - left_bottom >= lines))
    return false;
  for (const Obstacle& box : boxes)
    if (box.text && box.x1 > gutter_right && box.y1 < bottom) return false;
  return covered_length(right_spans, bottom, top) >= kGutterSideCover * (top - bottom);
}

struct Region {
  double x0 = std::numeric_limits<double>::infinity();
  double y0 = std::numeric_limits<double>::infinity();
  double x1 = -std::numeric_limits<double>::infinity();
  double y1 = -std::numeric_limits<double>::infinity();
};

// The gutter that the strip from `left` to `right` leaves free over the
// band, if the band passes. Where both sides are free of text over
// kGutterCutEms the band falls into pieces; pieces of fewer than
// kGutterEndLines lines at its top and bottom (a running head, a page
// number beside the strip) are left out of it.
std::optional<Gutter> gutter_in(const std::vector<Obstacle>& boxes, double left, double right, Span band,
                                const Region& region, double body_size, std::size_t& budget) {
  if (budget < 2 * boxes.size()) {
    budget = 0;
    return std::nullopt;
  }
  budget -= 2 * boxes.size();
  const double middle = 0.5 * (left + right);
  std::vector<Span> covered;
  for (const Obstacle& box : boxes)
    if (box.text && box.y1 > band.low && box.y0 < band.high) covered.push_back({box.y0, box.y1});
  covered = merged(std::move(covered));
  std::vector<Span> pieces;
  for (const Span& s : covered) {
    if (!pieces.empty() && s.low - pieces.back().high < kGutterCutEms * body_size)
      pieces.back().high = std::fmax(pieces.back().high, s.high);
    else
      pieces.push_back({std::fmax(s.low, band.low), std::fmin(s.high, band.high)});
  }
  const double end_height = kGutterEndLines * 1.2 * body_size;
  auto short_piece = [&](const Span& s) { return !(s.high - s.low >= end_height); };
  std::size_t first = 0;
  std::size_t last = pieces.size();
  while (first < last && short_piece(pieces[first])) ++first;
  while (last > first && short_piece(pieces[last - 1])) --last;
  if (first == last) return std::nullopt;
  const Span piece{pieces[first].low, pieces[last - 1].high};
  const double h = piece.high - piece.low;
  const double least_height =
      std::fmax(kGutterBandShare * (region.y1 - region.y0), kGutterBandLines * 1.2 * body_size);
  if (!(h >= least_height)) return std::nullopt;

  std::vector<const Obstacle*> lefts;
  std::vector<const Obstacle*> rights;
  std::vector<Span> left_cover;
  std::vector<Span> right_cover;
  double x0 = std::numeric_limits<double>::infinity();
  double x1 = -std::numeric_limits<double>::infinity();
  double gap0 = -std::numeric_limits<double>::infinity();
  double gap1 = std::numeric_limits<double>::infinity();
  for (const Obstacle& box : boxes) {
    if (!box.text) continue;
    const double cy = 0.5 * (box.y0 + box.y1);
    if (!(cy >= piece.low && cy <= piece.high)) continue;
    const Span height{std::fmax(box.y0, piece.low), std::fmin(box.y1, piece.high)};
    x0 = std::fmin(x0, box.x0);
    x1 = std::fmax(x1, box.x1);
    if (0.5 * (box.x0 + box.x1) < middle) {
      lefts.push_back(&box);
      left_cover.push_back(height);
      gap0 = std::fmax(gap0, box.x1);
    } else {
      rights.push_back(&box);
      right_cover.push_back(height);
      gap1 = std::fmin(gap1, box.x0);
    }
  }
  if (lefts.empty() || rights.empty()) return std::nullopt;
  if (!(covered_length(merged(left_cover), piece.low, piece.high) >= kGutterSideCover * h)) return std::nullopt;
  // A right column that stops short may stand on the baselines of the left
  // one all the way down: the left column's rows below its end are the
  // rows of their own that tell the two columns from the cells of a table.
  const std::vector<Span> right_spans = merged(std::move(right_cover));
  const bool short_right = !(covered_length(right_spans, piece.low, piece.high) >= kGutterSideCover * h);
  if (short_right && !short_last_column(boxes, lefts, rights, right_spans, right, piece, body_size))
    return std::nullopt;
  const double width = x1 - x0;
  if (!(left - x0 >= kGutterSideShare * width) || !(x1 - right >= kGutterSideShare * width)) return std::nullopt;
  if (!own_rows(lefts, rights, budget) || (!short_right && !own_rows(rights, lefts, budget)))
    return std::nullopt;
  // Beside a column that stopped short, the left column's last lines stand
  // alone, apart from the lines above them by the gaps between its groups:
  // the band runs on to the end of the left column.
  double bottom = piece.low;
  if (short_right)
    for (const Obstacle& box : boxes)
      if (box.text && box.y0 < piece.low && box.y0 >= band.low && box.x1 <= left)
        bottom = std::fmin(bottom, box.y0);
  return Gutter{gap0, gap1, piece.high, bottom};
}

}  // namespace

std::optional<Gutter> find_gutter(std::span<const TextRun> runs, std::span<const Picture> pictures,
                                  double body_size) {
  if (runs.size() > kGutterMaxRuns || !(body_size > 0.0) || !std::isfinite(body_size)) return std::nullopt;
  std::vector<Obstacle> boxes;
  Region region;
  for (const TextRun& run : runs) {
    const bool usable = std::isfinite(run.x0) && std::isfinite(run.x1) && std::isfinite(run.y0) &&
                        std::isfinite(run.y1) && run.x0 <= run.x1 && run.y0 < run.y1;
    if (!usable || std::fabs(run.angle) > kAngleTolerance) continue;
    if (run.text.find_first_not_of(" \t\r\n\f\v") == std::string::npos) continue;
    boxes.push_back({run.x0, run.y0, run.x1, run.y1, true});
    region.x0 = std::fmin(region.x0, run.x0);
    region.y0 = std::fmin(region.y0, run.y0);
    region.x1 = std::fmax(region.x1, run.x1);
    region.y1 = std::fmax(region.y1, run.y1);
  }
  if (boxes.size() < 4) return std::nullopt;
  for (const Picture& picture : pictures)
    if (std::isfinite(picture.x0) && std::isfinite(picture.x1) && std::isfinite(picture.y0) &&
        std::isfinite(picture.y1) && picture.x0 < picture.x1 && picture.y0 < picture.y1)
      boxes.push_back({picture.x0, picture.y0, picture.x1, picture.y1, false});

  const double least = kGutterEms * body_size;
  const double width = region.x1 - region.x0;
  if (!(width > 3.0 * least)) return std::nullopt;
  // Probes one point apart (fewer on a very wide page); a box stands over a
  // probe strictly inside it. A strip of `span` probes in a row is as wide
  // as a gutter.
  const double step = std::fmax(1.0, width / static_cast<double>(kMaxProbes));
  const std::size_t probes = static_cast<std::size_t>(std::floor(width / step)) + 1;
  const std::size_t span = static_cast<std::size_t>(std::ceil(least / step)) + 1;
  if (probes <= span) return std::nullopt;
  // The boxes bottom first: each probe's stretches come merged as they
  // are added, low to high.
  std::vector<const Obstacle*> rising;
  rising.reserve(boxes.size());
  for (const Obstacle& box : boxes) rising.push_back(&box);
  std::sort(rising.begin(), rising.end(), [](const Obstacle* a, const Obstacle* b) { return a->y0 < b->y0; });
  std::vector<std::vector<Span>> over(probes);
  for (const Obstacle* box : rising) {
    const double from = std::floor((box->x0 - region.x0) / step) + 1.0;
    const double to = std::ceil((box->x1 - region.x0) / step) - 1.0;
    for (double p = std::fmax(from, 0.0); p <= to && p < static_cast<double>(probes); p += 1.0) {
      std::vector<Span>& spans = over[static_cast<std::size_t>(p)];
      if (!spans.empty() && box->y0 <= spans.back().high)
        spans.back().high = std::fmax(spans.back().high, box->y1);
      else
        spans.push_back({box->y0, box->y1});
    }
  }

  const double least_height =
      std::fmax(kGutterBandShare * (region.y1 - region.y0), kGutterBandLines * 1.2 * body_size);
  // The longest free stretch under each probe: a strip's free bands lie
  // within every one of its probes' free stretches, so a strip with a probe
  // free over less than a band's height has none (most strips of a page set
  // in one column) and is not merged.
  std::vector<double> longest_free(probes, 0.0);
  for (std::size_t p = 0; p < probes; ++p)
    for (const Span& free : free_within(over[p], region.y0, region.y1))
      longest_free[p] = std::fmax(longest_free[p], free.high - free.low);
  std::size_t budget = kGutterMaxSteps;
  std::optional<Gutter> best;
  for (std::size_t s = 0; s + span <= probes; ++s) {
    bool tall = true;
    for (std::size_t p = s; p < s + span && tall; ++p) tall = longest_free[p] >= least_height;
    if (!tall) continue;
    std::vector<Span> covered;
    for (std::size_t p = s; p < s + span; ++p) covered.insert(covered.end(), over[p].begin(), over[p].end());
    covered = merged(std::move(covered));
    const double left = region.x0 + step * static_cast<double>(s);
    const double right = region.x0 + step * static_cast<double>(s + span - 1);
    for (const Span& band : free_within(covered, region.y0, region.y1)) {
      if (!(band.high - band.low >= least_height)) continue;
      std::optional<Gutter> found = gutter_in(boxes, left, right, band, region, body_size, budget);
      if (budget == 0) return std::nullopt;
      if (found && (!best || found->top - found->bottom > best->top - best->bottom)) best = found;
    }
  }
  return best;
}

PagePart part_of(const Gutter& gutter, double x0, double y0, double x1, double y1) {
  const double cy = std::isnan(y0) ? y1 : std::isnan(y1) ? y0 : 0.5 * (y0 + y1);
  if (cy > gutter.top) return PagePart::Above;
  if (cy < gutter.bottom) return PagePart::Below;
  const double cx = std::isnan(x0) ? x1 : std::isnan(x1) ? x0 : 0.5 * (x0 + x1);
  return cx < 0.5 * (gutter.x0 + gutter.x1) ? PagePart::Left : PagePart::Right;
}

}  // namespace vexa::exporting::layout
