// Finding empty boxes and horizontal rules in a page raster.
//
// The picture is reduced to ink and paper against the local brightness, so
// that grey backgrounds and faint scans still separate. Long horizontal and
// vertical ink runs are the strokes a form is ruled with; grown by one pixel
// they become barriers, and the paper regions they enclose are the boxes.
// A region that holds ink (a printed label, a mark) still yields its largest
// empty band when that band is big enough to write in. The horizontal runs
// that are no edge of a box are the rules.
//
// Every stage is linear in the pixel count: the local mean keeps running
// sums, flood fills use explicit stacks, and each pixel is labelled or
// visited once.
#include "forms/detect/blanks.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>

namespace vexa::forms::detect {
namespace {

// Gray values below this are ink whatever their surroundings.
constexpr std::uint32_t kDarkInk = 96;
// Gray values from this up are paper whatever their surroundings.
constexpr std::uint32_t kPaleLimit = 224;

// x taken to the nearest integer, halves away from zero.
std::int64_t nearest(double x) { return std::llround(x); }

// The pixel counts the detector derives from the scale.
struct Measures {
  std::int64_t radius = 0;      // of the local-mean window
  std::uint32_t min_run = 0;    // shortest stroke
  std::uint32_t gap = 0;        // paper bridged inside a stroke
  std::int64_t min_side = 0;    // of a box
  std::int64_t max_height = 0;  // of a box
  std::int64_t box_margin = 0;
  std::int64_t rule_margin = 0;

  explicit Measures(double s)
      : radius(std::clamp<std::int64_t>(nearest(10 * s), 2, 200)),
        min_run(static_cast<std::uint32_t>(std::max<std::int64_t>(1, nearest(4 * s)))),
        gap(static_cast<std::uint32_t>(std::max<std::int64_t>(1, nearest(s)))),
        min_side(static_cast<std::int64_t>(4 * s)),
        max_height(static_cast<std::int64_t>(120 * s)),
        box_margin(std::max<std::int64_t>(1, nearest(s / 2)) + 1),
        rule_margin(std::max<std::int64_t>(1, nearest(2 * s))) {}
};

std::vector<std::uint8_t> gray_of(std::span<const std::uint8_t> rgba, std::size_t pixels) {
  std::vector<std::uint8_t> gray(pixels);
  for (std::size_t i = 0; i < pixels; ++i) {
    const std::uint8_t* p = rgba.data() + 4 * i;
    // Transparent pixels read as paper: what is not painted is white.
    const std::uint32_t v = ((77u * p[0] + 150u * p[1] + 29u * p[2]) >> 8) + (255u - p[3]);
    gray[i] = static_cast<std::uint8_t>(std::min<std::uint32_t>(v, 255));
  }
  return gray;
}

// The ink mask: a pixel is ink when it is dark, or clearly darker (below
// four fifths) than the mean of the (2r+1)² window around it, clipped at
// the edges. The mean is taken in two passes, along rows and then along
// columns, each with one running sum.
std::vector<std::uint8_t> ink_of(const std::vector<std::uint8_t>& gray, std::size_t w, std::size_t h,
                                 std::int64_t r) {
  const auto W = static_cast<std::int64_t>(w);
  const auto H = static_cast<std::int64_t>(h);
  std::vector<std::uint32_t> row_mean(w * h);
  for (std::int64_t y = 0; y < H; ++y) {
    const std::uint8_t* line = gray.data() + y * W;
    std::uint64_t sum = 0;
    std::uint64_t count = 0;
    for (std::int64_t x = 0; x <= std::min(r, W - 1); ++x) sum += line[x], ++count;
    for (std::int64_t x = 0; x < W; ++x) {
      row_mean[y * W + x] = static_cast<std::uint32_t>(sum / count);
      if (x + r + 1 < W) sum += line[x + r + 1], ++count;
      if (x - r >= 0) sum -= line[x - r], --count;
    }
  }

  std::vector<std::uint8_t> ink(w * h);
  std::vector<std::uint64_t> sums(w, 0);
  std::uint64_t rows = 0;
  for (std::int64_t y = 0; y <= std::min(r, H - 1); ++y, ++rows) {
    for (std::int64_t x = 0; x < W; ++x) sums[x] += row_mean[y * W + x];
  }
  for (std::int64_t y = 0; y < H; ++y) {
    for (std::int64_t x = 0; x < W; ++x) {
      const std::uint64_t mean = sums[x] / rows;
      const std::uint32_t v = gray[y * W + x];
      ink[y * W + x] = v < kDarkInk || (5 * std::uint64_t{v} < 4 * mean && v < kPaleLimit);
    }
    if (y + r + 1 < H) {
      for (std::int64_t x = 0; x < W; ++x) sums[x] += row_mean[(y + r + 1) * W + x];
      ++rows;
    }
    if (y - r >= 0) {
      for (std::int64_t x = 0; x < W; ++x) sums[x] -= row_mean[(y - r) * W + x];
      --rows;
    }
  }
  return ink;
}

// The union of the two run masks grown by one pixel to the left, right,
// top and bottom: the walls that regions are not filled across.
std::vector<std::uint8_t> barriers_of(const std::vector<std::uint8_t>& rows,
                                      const std::vector<std::uint8_t>& cols, std::size_t w, std::size_t h) {
  std::vector<std::uint8_t> wall(w * h);
  for (std::size_t i = 0; i < w * h; ++i) wall[i] = rows[i] | cols[i];
  std::vector<std::uint8_t> grown(w * h);
  for (std::size_t y = 0; y < h; ++y) {
    for (std::size_t x = 0; x < w; ++x) {
      const std::size_t i = y * w + x;
      grown[i] = wall[i] || (x > 0 && wall[i - 1]) || (x + 1 < w && wall[i + 1]) || (y > 0 && wall[i - w]) ||
                 (y + 1 < h && wall[i + w]);
    }
  }
  return grown;
}

// One region of non-barrier pixels, bounds exclusive at the far end.
struct Region {
  std::int64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  std::uint64_t area = 0;
  bool on_border = false;
};

// Labels the 4-connected non-barrier region of `start` with `label`.
Region fill_region(std::size_t start, std::uint32_t label, const std::vector<std::uint8_t>& barrier,
                   std::vector<std::uint32_t>& labels, std::size_t w, std::size_t h,
                   std::vector<std::uint32_t>& stack) {
  Region region;
  region.x0 = region.x1 = static_cast<std::int64_t>(start % w);
  region.y0 = region.y1 = static_cast<std::int64_t>(start / w);
  stack.clear();
  stack.push_back(static_cast<std::uint32_t>(start));
  labels[start] = label;
  auto visit = [&](std::size_t i) {
    if (!barrier[i] && labels[i] == 0) {
      labels[i] = label;
      stack.push_back(static_cast<std::uint32_t>(i));
    }
  };
  while (!stack.empty()) {
    const std::size_t i = stack.back();
    stack.pop_back();
    const std::size_t x = i % w;
    const std::size_t y = i / w;
    ++region.area;
    region.x0 = std::min(region.x0, static_cast<std::int64_t>(x));
    region.x1 = std::max(region.x1, static_cast<std::int64_t>(x));
    region.y0 = std::min(region.y0, static_cast<std::int64_t>(y));
    region.y1 = std::max(region.y1, static_cast<std::int64_t>(y));
    if (x == 0 || y == 0 || x + 1 == w || y + 1 == h) region.on_border = true;
    if (x > 0) visit(i - 1);
    if (x + 1 < w) visit(i + 1);
    if (y > 0) visit(i - w);
    if (y + 1 < h) visit(i + w);
  }
  ++region.x1;
  ++region.y1;
  return region;
}

// The longest run of consecutive true entries as [begin, end); the first of
// equally long runs.
std::pair<std::int64_t, std::int64_t> longest_run(const std::vector<bool>& empty) {
  std::int64_t best_begin = 0, best_end = 0, begin = 0;
  for (std::int64_t i = 0; i <= static_cast<std::int64_t>(empty.size()); ++i) {
    if (i < static_cast<std::int64_t>(empty.size()) && empty[i]) continue;
    if (i - begin > best_end - best_begin) best_begin = begin, best_end = i;
    begin = i + 1;
  }
  return {best_begin, best_end};
}

// A box in pixels, y downwards: (left, top, right, bottom).
using PixelBox = std::array<std::int64_t, 4>;

struct BoxFinder {
  const std::vector<std::uint8_t>& ink;
  const std::vector<std::uint32_t>& labels;
  std::int64_t W, H;
  double s;
  Measures m;

  // The writable band of a region that passed the size filter, if any.
  std::optional<PixelBox> box_of(const Region& r, std::uint32_t label) const {
    const std::int64_t w = r.x1 - r.x0;
    const std::int64_t h = r.y1 - r.y0;
    // Ink of this region, of the barriers and of regions still to come
    // counts; ink inside regions found earlier belongs to them.
    std::vector<std::uint64_t> row_ink(h, 0), col_ink(w, 0);
    for (std::int64_t y = r.y0; y < r.y1; ++y) {
      for (std::int64_t x = r.x0; x < r.x1; ++x) {
        const std::size_t i = y * W + x;
        if (ink[i] && (labels[i] == 0 || labels[i] == label)) ++row_ink[y - r.y0], ++col_ink[x - r.x0];
      }
    }
    const std::uint64_t row_limit = std::max<std::int64_t>(1, w / 200);
    const std::uint64_t col_limit = std::max<std::int64_t>(1, h / 200);
    std::vector<bool> empty_rows(h), empty_cols(w);
    bool holds_ink = false;
    for (std::int64_t y = 0; y < h; ++y) {
      empty_rows[y] = row_ink[y] <= row_limit;
      holds_ink = holds_ink || !empty_rows[y];
    }
    for (std::int64_t x = 0; x < w; ++x) empty_cols[x] = col_ink[x] <= col_limit;

    const std::int64_t p = m.box_margin;
    const std::int64_t outer_left = std::max<std::int64_t>(0, r.x0 - p);
    const std::int64_t outer_top = std::max<std::int64_t>(0, r.y0 - p);
    const std::int64_t outer_right = std::min(W, r.x1 + p);
    const std::int64_t outer_bottom = std::min(H, r.y1 + p);
    PixelBox box{outer_left, outer_top, outer_right, outer_bottom};
    if (holds_ink) {
      // A small square with a mark in it is a ticked box, not a blank.
      if (24 * s >= static_cast<double>(w) && 24 * s >= static_cast<double>(h)) return std::nullopt;
      const auto [rs, re] = longest_run(empty_rows);
      const auto [cs, ce] = longest_run(empty_cols);
      const std::int64_t margin = m.gap;
      if (static_cast<double>(re - rs) >= 12 * s && static_cast<double>(w) >= 40 * s) {
        box[1] = rs > 0 ? r.y0 + rs + margin : outer_top;
        box[3] = r.y0 + re != r.y1 ? std::max<std::int64_t>(0, r.y0 + re - margin) : outer_bottom;
      } else if (static_cast<double>(h) >= 12 * s && static_cast<double>(ce - cs) >= 40 * s) {
        box[0] = cs > 0 ? r.x0 + cs + margin : outer_left;
        box[2] = r.x0 + ce != r.x1 ? std::max<std::int64_t>(0, r.x0 + ce - margin) : outer_right;
      } else {
        return std::nullopt;
      }
    }
    if (box[0] >= box[2] || box[1] >= box[3]) return std::nullopt;
    return box;
  }
};

// One 8-connected component of the row-run mask.
struct Stroke {
  std::int64_t x0 = 0, x1 = 0, y0 = 0, y1 = 0;  // x1, y1 inclusive
  std::uint64_t pixels = 0;
  std::uint64_t y_sum = 0;
};

Stroke trace_stroke(std::size_t start, const std::vector<std::uint8_t>& rows,
                    std::vector<std::uint8_t>& visited, std::size_t w, std::size_t h,
                    std::vector<std::uint32_t>& stack) {
  Stroke stroke;
  stroke.x0 = stroke.x1 = static_cast<std::int64_t>(start % w);
  stroke.y0 = stroke.y1 = static_cast<std::int64_t>(start / w);
  stack.clear();
  stack.push_back(static_cast<std::uint32_t>(start));
  visited[start] = 1;
  while (!stack.empty()) {
    const std::size_t i = stack.back();
    stack.pop_back();
    const auto x = static_cast<std::int64_t>(i % w);
    const auto y = static_cast<std::int64_t>(i / w);
    ++stroke.pixels;
    const std::uint64_t sum = stroke.y_sum + static_cast<std::uint64_t>(y);
    stroke.y_sum = sum < stroke.y_sum ? std::numeric_limits<std::uint64_t>::max() : sum;
    stroke.x0 = std::min(stroke.x0, x);
    stroke.x1 = std::max(stroke.x1, x);
    stroke.y0 = std::min(stroke.y0, y);
    stroke.y1 = std::max(stroke.y1, y);
    for (std::int64_t dy = -1; dy <= 1; ++dy) {
      for (std::int64_t dx = -1; dx <= 1; ++dx) {
        const std::int64_t nx = x + dx, ny = y + dy;
        if ((dx == 0 && dy == 0) || nx < 0 || ny < 0 || nx >= static_cast<std::int64_t>(w) ||
            ny >= static_cast<std::int64_t>(h)) {
          continue;
        }
        const std::size_t j = static_cast<std::size_t>(ny) * w + static_cast<std::size_t>(nx);
        if (rows[j] && !visited[j]) {
          visited[j] = 1;
          stack.push_back(static_cast<std::uint32_t>(j));
        }
      }
    }
  }
  return stroke;
}

// Whether the column-run mask has a set pixel in rows [y0, y1) and columns
// [x0, x1], clipped to the image.
bool has_upright(const std::vector<std::uint8_t>& cols, std::int64_t W, std::int64_t y0, std::int64_t y1,
                 std::int64_t x0, std::int64_t x1) {
  x0 = std::max<std::int64_t>(0, x0);
  x1 = std::min(W - 1, x1);
  for (std::int64_t y = y0; y < y1; ++y) {
    for (std::int64_t x = x0; x <= x1; ++x) {
      if (cols[y * W + x]) return true;
    }
  }
  return false;
}

}  // namespace

std::vector<std::uint8_t> line_mask(std::span<const std::uint8_t> ink, std::uint32_t width,
                                    std::uint32_t height, std::uint32_t min_run, std::uint32_t gap,
                                    bool along_rows) {
  const std::size_t w = width;
  const std::size_t h = height;
  std::vector<std::uint8_t> out(ink.size(), 0);
  if (ink.size() != w * h) return out;
  const std::size_t lines = along_rows ? h : w;
  const std::size_t length = along_rows ? w : h;
  const std::size_t stride = along_rows ? 1 : w;
  for (std::size_t line = 0; line < lines; ++line) {
    const std::size_t base = along_rows ? line * w : line;
    std::size_t first = 0, last = 0;
    std::uint64_t count = 0;
    auto close = [&] {
      const std::uint64_t span = last - first + 1;
      if (count == 0 || span < min_run || 4 * count < 3 * span) return;
      for (std::size_t i = first; i <= last; ++i) out[base + i * stride] = 1;
    };
    for (std::size_t pos = 0; pos < length; ++pos) {
      if (!ink[base + pos * stride]) continue;
      if (count > 0 && pos - last <= std::size_t{gap} + 1) {
        last = pos;
        ++count;
        continue;
      }
      close();
      first = last = pos;
      count = 1;
    }
    close();
  }
  return out;
}

Blanks find_blanks(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height,
                   double scale) {
  Blanks out;
  const std::uint64_t pixels = std::uint64_t{width} * height;
  if (width < kMinBlankSide || height < kMinBlankSide || !std::isfinite(scale) || scale < kMinBlankScale ||
      scale > kMaxBlankScale || pixels > kMaxBlankPixels || rgba.size() != 4 * pixels) {
    return out;
  }
  const std::size_t w = width;
  const std::size_t h = height;
  const auto W = static_cast<std::int64_t>(w);
  const auto H = static_cast<std::int64_t>(h);
  const Measures m(scale);

  std::vector<std::uint8_t> ink = ink_of(gray_of(rgba, w * h), w, h, m.radius);
  const std::vector<std::uint8_t> rows = line_mask(ink, width, height, m.min_run, m.gap, true);
  const std::vector<std::uint8_t> cols = line_mask(ink, width, height, m.min_run, m.gap, false);

  // Boxes: the enclosed regions between the barriers.
  {
    const std::vector<std::uint8_t> barrier = barriers_of(rows, cols, w, h);
    std::vector<std::uint32_t> labels(w * h, 0);
    std::vector<std::uint32_t> stack;
    const BoxFinder finder{ink, labels, W, H, scale, m};
    std::uint32_t next_label = 0;
    for (std::size_t i = 0; i < w * h && out.boxes.size() < kMaxBlankBoxes; ++i) {
      if (barrier[i] || labels[i] != 0) continue;
      const std::uint32_t label = ++next_label;
      const Region r = fill_region(i, label, barrier, labels, w, h, stack);
      const std::int64_t bw = r.x1 - r.x0;
      const std::int64_t bh = r.y1 - r.y0;
      // Too small, too tall, the outside of every drawing, or too ragged
      // (filling less than three quarters of its bounds) to be a box.
      if (bw < m.min_side || bh < m.min_side || bh > m.max_height || r.on_border ||
          0.75 * static_cast<double>(bw) * static_cast<double>(bh) > static_cast<double>(r.area)) {
        continue;
      }
      const auto box = finder.box_of(r, label);
      if (!box) continue;
      out.boxes.push_back({static_cast<double>((*box)[0]) / scale, static_cast<double>(H - (*box)[3]) / scale,
                           static_cast<double>((*box)[2]) / scale,
                           static_cast<double>(H - (*box)[1]) / scale});
    }
  }

  // Rules: long thin horizontal strokes that are not the top or bottom edge
  // of a box (an edge has an upright at both ends).
  std::vector<std::uint8_t> visited(w * h, 0);
  std::vector<std::uint32_t> stack;
  const std::int64_t q = m.rule_margin;
  for (std::size_t i = 0; i < w * h && out.lines.size() < kMaxBlankLines; ++i) {
    if (!rows[i] || visited[i]) continue;
    const Stroke st = trace_stroke(i, rows, visited, w, h, stack);
    const auto length = static_cast<double>(st.x1 + 1 - st.x0);
    const double mean_y =
        static_cast<double>(st.y_sum) / static_cast<double>(std::max<std::uint64_t>(st.pixels, 1));
    if (length < 20 * scale || static_cast<double>(st.pixels) / std::max(length, 1.0) > 3 * scale ||
        mean_y < static_cast<double>(q) || mean_y > static_cast<double>(std::max<std::int64_t>(0, H - q))) {
      continue;
    }
    const std::int64_t y0 = std::max<std::int64_t>(0, st.y0 - q);
    const std::int64_t y1 = std::min(H, st.y1 + 1 + q);
    if (has_upright(cols, W, y0, y1, st.x0 - q, st.x0 + q) &&
        has_upright(cols, W, y0, y1, st.x1 - q, st.x1 + q)) {
      continue;
    }
    const double y = (static_cast<double>(H) - mean_y) / scale;
    out.lines.push_back({static_cast<double>(st.x0) / scale, y, static_cast<double>(st.x1 + 1) / scale, y});
  }
  return out;
}

}  // namespace vexa::forms::detect
