/*
 * Turns a page image into table grids by reducing it to ink, straightening it and gathering long
 * ink runs into rules. detect_ruled_tables drives the steps, each working on the result of the one
 * before, and leaves the final say on each candidate to build_table_grid. The order matters:
 * excluded ink goes before the skew is measured, so that it cannot tilt the estimate, and rules
 * are sought after straightening, because a tilted line breaks into short runs on many rows. The
 * steps share no state and return new values. Search rectangles are pixels of the image as given,
 * while the grids are in straightened pixels.
 */
#include "ocr/table_lines.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vexa::ocr {

namespace {

// A skew below this many degrees is noise and left alone.
constexpr float kLinesMinSkew = 0.02f;
// Rows above and below the topmost long line whose ink gives the slope.
constexpr std::uint32_t kLinesSkewWindow = 8;
// Hits of rules at most this many lines apart are one thick line.
constexpr std::uint32_t kLinesBandGap = 2;

// The sum is taken in 64 bits and capped, since a wrapped 32-bit sum would turn a far position
// into a small one and flip the comparisons made with it.
std::uint32_t lines_saturating_add(std::uint32_t a, std::uint32_t b) {
  const std::uint64_t sum = std::uint64_t{a} + b;
  return sum > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                         : static_cast<std::uint32_t>(sum);
}

std::uint32_t lines_saturating_mul(std::uint32_t a, std::uint32_t b) {
  const std::uint64_t product = std::uint64_t{a} * b;
  return product > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                             : static_cast<std::uint32_t>(product);
}

struct LinesRun {
  std::uint32_t start = 0, end = 0;  // end exclusive; empty when start == end
};

// The longest unbroken ink run along line `index` (a row when horizontal);
// the first of equally long runs.
LinesRun lines_longest_run(const InkMask& mask, bool horizontal, std::uint32_t index) {
  const std::uint32_t length = horizontal ? mask.width : mask.height;
  LinesRun best;
  std::uint32_t run_start = 0;
  bool in_run = false;
  // The extra step at t == length reads as no ink, which closes a run touching the far edge: with
  // length 10 and ink on 6 to 9, t = 10 yields {6, 10}.
  for (std::uint32_t t = 0; t <= length; ++t) {
    const bool ink = t < length && (horizontal ? mask.ink(t, index) : mask.ink(index, t));
    if (ink && !in_run) {
      in_run = true;
      run_start = t;
    } else if (!ink && in_run) {
      in_run = false;
      if (t - run_start > best.end - best.start) best = {run_start, t};
    }
  }
  return best;
}

std::uint64_t lines_grid_area(const TableGrid& grid) { return grid.area(); }

}  // namespace

InkMask table_ink_mask(const Image& image, const TableSearch& search, const std::vector<PixelRect>& excluded) {
  InkMask mask;
  mask.width = image.width();
  mask.height = image.height();
  const auto& bytes = image.bytes();
  const std::uint64_t count = std::uint64_t{mask.width} * mask.height;
  mask.pixels.assign(count, 0);
  // Four bytes a pixel, of which the fourth is never read. Should the bytes run out early, the
  // remaining pixels keep the 0 assigned above.
  for (std::uint64_t i = 0; i < count && i * 4 + 2 < bytes.size(); ++i) {
    // The weights add up to 256, so the sum is the grey level times 256 and 33024 is 129 × 256: an
    // even grey of 128 gives 32768 and is ink, 129 gives 33024 and is not.
    const std::uint32_t grey = 77u * bytes[i * 4] + 150u * bytes[i * 4 + 1] + 29u * bytes[i * 4 + 2];
    mask.pixels[i] = grey < 33024u ? 1 : 0;
  }
  // Only the far corner needs clamping: a rectangle that begins beyond the mask, or is empty or
  // inverted, gives loops that never run, so no index leaves the mask.
  const auto blank = [&](std::uint32_t x0, std::uint32_t y0, std::uint32_t x1, std::uint32_t y1) {
    x1 = std::min(x1, mask.width);
    y1 = std::min(y1, mask.height);
    for (std::uint32_t y = y0; y < y1; ++y) {
      for (std::uint32_t x = x0; x < x1; ++x) mask.pixels[std::uint64_t{y} * mask.width + x] = 0;
    }
  };
  for (const PixelRect& rect : excluded) blank(rect.x0, rect.y0, rect.x1, rect.y1);
  // An empty region clears the whole mask, since no pixel can lie inside it.
  if (search.in_region == 1) {
    const PixelRect& r = search.region;
    for (std::uint32_t y = 0; y < mask.height; ++y) {
      for (std::uint32_t x = 0; x < mask.width; ++x) {
        if (x < r.x0 || x >= r.x1 || y < r.y0 || y >= r.y1) mask.pixels[std::uint64_t{y} * mask.width + x] = 0;
      }
    }
  }
  return mask;
}

float settle_table_skew(float degrees, float max_skew) {
  // The limit is tested before rounding: with max_skew 3, a slope of 2.996 settles to 3 while
  // 3.004 gives 0.
  if (!std::isfinite(degrees) || std::fabs(degrees) < kLinesMinSkew || std::fabs(degrees) > max_skew) return 0;
  return std::round(degrees * 100.0f) / 100.0f;
}

// Fits a least-squares line through the mean ink row of each pixel column near the first long row,
// so a thick line counts by its middle. As y grows downwards, a positive result falls to the
// right.
float estimate_table_skew(const InkMask& mask, float max_skew) {
  if (mask.width == 0 || mask.height == 0) return 0;
  // A page 1600 wide needs a run of 200 pixels. A mask narrower than 32 can never reach the
  // threshold and always gives 0.
  const std::uint32_t threshold = std::max<std::uint32_t>(mask.width / 8, 32);
  std::uint32_t line = 0;
  bool found = false;
  for (std::uint32_t y = 0; y < mask.height && !found; ++y) {
    const LinesRun run = lines_longest_run(mask, true, y);
    if (run.end - run.start >= threshold) {
      line = y;
      found = true;
    }
  }
  if (!found) return 0;
  const std::uint32_t from = line >= kLinesSkewWindow ? line - kLinesSkewWindow : 0;
  const std::uint32_t to = std::min(line + kLinesSkewWindow, mask.height - 1);
  std::vector<float> xs, ys;
  for (std::uint32_t x = 0; x < mask.width; ++x) {
    std::uint64_t sum = 0, n = 0;
    for (std::uint32_t y = from; y <= to; ++y) {
      if (mask.ink(x, y)) {
        sum += y;
        ++n;
      }
    }
    if (n > 0) {
      xs.push_back(static_cast<float>(x));
      ys.push_back(static_cast<float>(static_cast<double>(sum) / static_cast<double>(n)));
    }
  }
  // Columns without ink in the window were skipped, and at least half the width must remain. A
  // lone 200-pixel line on a 1600-pixel page passes the threshold above but is too short to trust
  // here.
  if (xs.empty() || xs.size() < mask.width / 2) return 0;
  float mx = 0, my = 0;
  for (std::size_t i = 0; i < xs.size(); ++i) {
    mx += xs[i];
    my += ys[i];
  }
  mx /= static_cast<float>(xs.size());
  my /= static_cast<float>(xs.size());
  float sxx = 0, sxy = 0;
  for (std::size_t i = 0; i < xs.size(); ++i) {
    sxx += (xs[i] - mx) * (xs[i] - mx);
    sxy += (xs[i] - mx) * (ys[i] - my);
  }
  if (sxx <= 1.1920929e-7f) return 0;
  return settle_table_skew(std::atan(sxy / sxx) * 57.29578f, max_skew);
}

// Works backwards, from each output pixel to the place in the source it came from, so the turn
// leaves no holes in the output. At 1 degree, a pixel 500 to the right of the centre is read about
// 8.7 rows lower, which lifts a line falling to the right back to level.
InkMask deskew_ink_mask(const InkMask& mask, float angle) {
  InkMask out;
  out.width = mask.width;
  out.height = mask.height;
  out.pixels.assign(std::uint64_t{mask.width} * mask.height, 0);
  const float phi = -0.017453292f * angle;
  const float s = std::sin(phi);
  const float c = std::cos(phi);
  const float cx = static_cast<float>(mask.width) * 0.5f;
  const float cy = static_cast<float>(mask.height) * 0.5f;
  for (std::uint32_t y = 0; y < mask.height; ++y) {
    for (std::uint32_t x = 0; x < mask.width; ++x) {
      const float dx = static_cast<float>(x) - cx;
      const float dy = static_cast<float>(y) - cy;
      const float sx = c * dx + cx + s * dy;
      const float sy = cy - s * dx + c * dy;
      // Written as negated comparisons so that NaN is skipped too. Together with the upper bound
      // below, this keeps the casts to integers within range.
      if (!(sx >= 0) || !(sy >= 0)) continue;
      if (sx >= 4294967295.0f || sy >= 4294967295.0f) continue;
      const auto ix = static_cast<std::int64_t>(sx);
      const auto iy = static_cast<std::int64_t>(sy);
      // The thickening happens at angle 0 as well, so even on a straight page a gap of one or two
      // pixels in a line closes, and a run grows by a pixel at either end.
      const bool ink = mask.ink(ix, iy) || mask.ink(ix == 0 ? 0 : ix - 1, iy) || mask.ink(ix + 1, iy) ||
                       mask.ink(ix, iy == 0 ? 0 : iy - 1) || mask.ink(ix, iy + 1);
      if (ink) out.pixels[std::uint64_t{y} * mask.width + x] = 1;
    }
  }
  return out;
}

std::vector<Rule> find_rules(const InkMask& mask, bool horizontal, std::uint32_t min_length) {
  std::vector<Rule> rules;
  if (mask.width == 0 || mask.height == 0) return rules;
  struct Hit {
    std::uint32_t index, start, end;
  };
  // The hits of one line drawn over neighbouring rows (or columns); two
  // tables side by side have lines on the same rows, each its own band.
  struct Band {
    std::vector<Hit> hits;
    std::uint32_t start = 0, end = 0;
  };
  std::vector<Band> open;
  // Hits on rows 10, 11 and 12 give position 11; with an even count the later of the two middle
  // hits is taken. The extent is the union of all hits, so it can be longer than any single run.
  const auto close_band = [&](const Band& band) {
    Rule rule{band.hits[band.hits.size() / 2].index, band.start, band.end};
    rules.push_back(rule);
  };
  const std::uint32_t lines = horizontal ? mask.height : mask.width;
  const std::uint32_t length = horizontal ? mask.width : mask.height;
  for (std::uint32_t i = 0; i < lines; ++i) {
    for (std::size_t b = 0; b < open.size();) {
      // A band last hit on row 10 can still grow on row 12 and is closed on reaching row 13.
      // Closing before the row is scanned keeps its runs from joining a stale band.
      if (i - open[b].hits.back().index > kLinesBandGap) {
        close_band(open[b]);
        open.erase(open.begin() + static_cast<std::ptrdiff_t>(b));
      } else {
        ++b;
      }
    }
    std::uint32_t run_start = 0;
    bool in_run = false;
    for (std::uint32_t t = 0; t <= length; ++t) {
      const bool ink = t < length && (horizontal ? mask.ink(t, i) : mask.ink(i, t));
      if (ink && !in_run) {
        in_run = true;
        run_start = t;
        continue;
      }
      if (ink || !in_run) continue;
      in_run = false;
      if (t - run_start < min_length) continue;
      Band* home = nullptr;
      for (Band& band : open) {
        // A band takes at most one hit a row, so two runs on the same row never count twice in its
        // middle. The ends are exclusive: runs that merely touch do not overlap.
        if (band.hits.back().index != i && run_start < band.end && band.start < t) {
          home = &band;
          break;
        }
      }
      if (home == nullptr) {
        open.push_back(Band{{}, run_start, t});
        home = &open.back();
      }
      // A new band receives its first hit here, which is what lets the other code call hits.back()
      // without a check.
      home->hits.push_back({i, run_start, t});
      home->start = std::min(home->start, run_start);
      home->end = std::max(home->end, t);
    }
  }
  for (const Band& band : open) close_band(band);
  // Bands are closed in the order they run out, not by position, hence the sort.
  std::stable_sort(rules.begin(), rules.end(), [](const Rule& a, const Rule& b) {
    return a.position != b.position ? a.position < b.position : a.start < b.start;
  });
  return rules;
}

std::vector<TableGrid> detect_ruled_tables(const Image& image, const TableSearch& search,
                                           const std::vector<PixelRect>& excluded) {
  const InkMask binary = table_ink_mask(image, search, excluded);
  const float angle = estimate_table_skew(binary, search.max_skew);
  const InkMask mask = deskew_ink_mask(binary, angle);
  const std::uint32_t width = mask.width;
  const std::uint32_t height = mask.height;

  const bool region = search.in_region == 1;
  const std::uint32_t region_w = search.region.x1 > search.region.x0 ? search.region.x1 - search.region.x0 : 0;
  const std::uint32_t region_h = search.region.y1 > search.region.y0 ? search.region.y1 - search.region.y0 : 0;
  const std::uint32_t long_h = region ? region_w : width;
  const std::uint32_t long_v = region ? region_h : height;
  // Both minimum lengths follow the region when there is one, so small tables in a small region
  // are still found: 1600 × 2400 pixels ask for 200 either way, and 24 is the floor.
  std::vector<Rule> horizontal = find_rules(mask, true, std::max<std::uint32_t>(long_h / 8, 24));
  std::vector<Rule> vertical = find_rules(mask, false, std::max<std::uint32_t>(long_v / 12, 24));

  // Long lines along the page edge are scanner borders, not tables.
  const std::uint32_t margin_y = std::max<std::uint32_t>(height / 12, 8);
  const std::uint32_t margin_x = std::max<std::uint32_t>(width / 12, 8);
  // Both conditions must hold. On a page of 1600 × 2400 the rule must lie at row 200 or above, or
  // at 2200 or below, and be at least 1520 long; a full-width rule in mid-page stays. The whole
  // page is the measure even when a region is searched.
  std::erase_if(horizontal, [&](const Rule& r) {
    const bool edge = r.position <= margin_y || lines_saturating_add(r.position, margin_y) >= height;
    return edge && lines_saturating_mul(r.end - r.start, 100) >= lines_saturating_mul(width, 95);
  });
  std::erase_if(vertical, [&](const Rule& r) {
    const bool edge = r.position <= margin_x || lines_saturating_add(r.position, margin_x) >= width;
    return edge && lines_saturating_mul(r.end - r.start, 100) >= lines_saturating_mul(height, 95);
  });

  // Each rule joins the first group that fits and widens it, so the outcome depends on the order;
  // this one goes from left to right.
  std::stable_sort(horizontal.begin(), horizontal.end(),
                   [](const Rule& a, const Rule& b) { return a.start < b.start; });
  // Tables side by side: rules that share at least half the shorter width.
  struct Group {
    std::vector<Rule> rules;
    std::uint32_t g0 = 0, g1 = 0;
  };
  std::vector<Group> groups;
  for (const Rule& rule : horizontal) {
    Group* home = nullptr;
    for (Group& group : groups) {
      const std::uint32_t lo = std::max(group.g0, rule.start);
      const std::uint32_t hi = std::min(group.g1, rule.end);
      const std::uint64_t overlap = hi > lo ? hi - lo : 0;
      // With a group spanning 100 to 500, a rule from 300 to 900 overlaps by 200, half of the
      // shorter 400, and joins; one from 450 to 900 overlaps by 50 and starts its own group. The
      // minimum of 1 stops an overlap of 0 from ever passing.
      const std::uint64_t w = std::max<std::uint32_t>(std::min(group.g1 - group.g0, rule.end - rule.start), 1);
      if (2 * overlap >= w) {
        home = &group;
        break;
      }
    }
    if (home == nullptr) {
      groups.push_back(Group{{rule}, rule.start, rule.end});
    } else {
      home->rules.push_back(rule);
      home->g0 = std::min(home->g0, rule.start);
      home->g1 = std::max(home->g1, rule.end);
    }
  }

  const std::uint64_t reference = region ? std::uint64_t{region_w} * region_h : std::uint64_t{width} * height;
  std::vector<TableGrid> grids;
  for (Group& group : groups) {
    std::stable_sort(group.rules.begin(), group.rules.end(),
                     [](const Rule& a, const Rule& b) { return a.position < b.position; });
    // Tables one above the other: a run goes on while vertical rules join
    // each rule to the one before it.
    std::vector<std::vector<Rule>> runs;
    // The horizontal extent of the latest run, widened by each rule that joins and reset when a
    // new run starts.
    std::uint32_t run_lo = 0, run_hi = 0;
    for (const Rule& rule : group.rules) {
      bool joins = false;
      if (!runs.empty()) {
        const std::uint32_t q = runs.back().back().position;
        const std::uint32_t p = rule.position;
        joins = p <= q;
        for (std::size_t i = 0; !joins && i < vertical.size(); ++i) {
          const Rule& v = vertical[i];
          // The vertical rule must lie within the run's width and bridge the gap with 2 pixels of
          // slack at each end: for rows 100 and 140 it has to start by 102 and end at 138 or
          // later. One that stops halfway does not join them.
          joins = v.position >= run_lo && v.position <= run_hi && v.start <= lines_saturating_add(q, 2) &&
                  v.end >= (p >= 2 ? p - 2 : 0);
        }
      }
      if (joins) {
        runs.back().push_back(rule);
        run_lo = std::min(run_lo, rule.start);
        run_hi = std::max(run_hi, rule.end);
      } else {
        runs.push_back({rule});
        run_lo = rule.start;
        run_hi = rule.end;
      }
    }
    for (const std::vector<Rule>& run : runs) {
      if (auto grid = build_table_grid(run, vertical, mask, search.min_coverage, search.scanned, angle, reference)) {
        grids.push_back(std::move(*grid));
      }
    }
  }
  // Grids of equal area keep the order they were found in, because the sort is stable.
  std::stable_sort(grids.begin(), grids.end(), [](const TableGrid& a, const TableGrid& b) {
    return lines_grid_area(a) > lines_grid_area(b);
  });
  return grids;
}

}  // namespace vexa::ocr
