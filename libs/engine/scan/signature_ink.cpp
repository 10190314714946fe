/*
 * Separates pen strokes from paper by comparing each pixel with an estimate of the paper's
 * brightness at that spot. ink_mask runs the stages in order: soften noise, estimate the paper,
 * measure relative darkness, discard paper edges, keep the regions with enough dark pixels and
 * turn strength into opacity. The blur, the minimum and maximum filters and the region labelling
 * are the plane operations it calls on the way. Planes are stored row by row with one value a
 * pixel, and a plane whose size doesn't match its dimensions gives a blank or unchanged result
 * instead of an error.
 */
#include "engine/scan/signature_ink.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vexa::engine::signature_scan {
namespace {

constexpr float kStrokeShare = 0.012f;      // of the longer side: the stroke radius
constexpr float kEdgeContrast = 0.45f;      // the paper more than ~2x brighter nearby: an edge
constexpr double kSpeckShare = 0.00002;     // confident pixels a region needs, per pixel of the plane
// The floor that takes over in small pictures, where the share above would come to almost nothing.
constexpr std::size_t kLeastSpeck = 6;

// The lower bound lets a caller keep zero out of a plane it later divides by.
std::uint8_t byte_of(float v, float low = 0) { return static_cast<std::uint8_t>(std::clamp(std::round(v), low, 255.0f)); }

}  // namespace

std::vector<std::uint8_t> to_gray(std::span<const std::uint8_t> rgb, std::size_t width, std::size_t height) {
  const std::size_t n = width * height;
  std::vector<std::uint8_t> out(n);
  // A raster that is too short gives an all-black plane of the full size.
  if (rgb.size() < n * 3) return out;
  for (std::size_t i = 0; i < n; ++i)
    out[i] = byte_of(0.299f * rgb[3 * i] + 0.587f * rgb[3 * i + 1] + 0.114f * rgb[3 * i + 2]);
  return out;
}

void box_blur(std::vector<float>& plane, std::size_t width, std::size_t height, std::size_t radius) {
  if (radius == 0 || width == 0 || height == 0 || plane.size() != width * height) return;
  // A copy of the current row or column: results are written in place while later windows still
  // need the original values.
  std::vector<float> line;
  const auto pass = [&](std::size_t lines, std::size_t length, auto at) {
    line.resize(length);
    for (std::size_t l = 0; l < lines; ++l) {
      for (std::size_t i = 0; i < length; ++i) line[i] = at(l, i);
      // A running sum, where each value enters once and leaves at most once, so the cost doesn't
      // grow with the radius.
      double sum = 0;
      std::size_t hi = 0;  // values [lo, hi) are in the sum
      std::size_t lo = 0;
      for (std::size_t i = 0; i < length; ++i) {
        // With radius 2 in a line of 10, place 0 averages the 3 values [0, 3) and place 5 the 5
        // values [3, 8).
        const std::size_t want_hi = std::min(length, i + radius + 1);
        const std::size_t want_lo = i > radius ? i - radius : 0;
        while (hi < want_hi) sum += line[hi++];
        while (lo < want_lo) sum -= line[lo++];
        at(l, i) = static_cast<float>(sum / static_cast<double>(hi - lo));
      }
    }
  };
  pass(height, width, [&](std::size_t row, std::size_t i) -> float& { return plane[row * width + i]; });
  pass(width, height, [&](std::size_t column, std::size_t i) -> float& { return plane[i * width + column]; });
}

std::vector<std::uint8_t> minmax_filter_line(std::span<const std::uint8_t> line, std::size_t radius, bool maximum) {
  const std::size_t n = line.size();
  if (n == 0 || radius == 0) return {line.begin(), line.end()};
  const auto pick = [maximum](std::uint8_t a, std::uint8_t b) { return maximum ? std::max(a, b) : std::min(a, b); };
  const std::size_t window = 2 * radius + 1;
  // Padding by the radius at both ends gives every output place a full window.
  std::vector<std::uint8_t> ext(n + 2 * radius);
  std::fill_n(ext.begin(), radius, line.front());
  std::copy(line.begin(), line.end(), ext.begin() + static_cast<std::ptrdiff_t>(radius));
  std::fill(ext.begin() + static_cast<std::ptrdiff_t>(radius + n), ext.end(), line.back());
  const std::size_t m = ext.size();
  std::vector<std::uint8_t> forward(m), backward(m);
  // The line is cut into blocks as long as the window; forward holds the running extreme from each
  // block's start, backward the one from its end. A window touches at most two blocks, so the two
  // values together cover it. With radius 1, out[2] joins backward[2] and forward[4], which cover
  // padded places 2 to 4.
  for (std::size_t i = 0; i < m; ++i) forward[i] = i % window == 0 ? ext[i] : pick(forward[i - 1], ext[i]);
  for (std::size_t i = m; i-- > 0;)
    backward[i] = (i + 1) % window == 0 || i + 1 == m ? ext[i] : pick(backward[i + 1], ext[i]);
  std::vector<std::uint8_t> out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = pick(backward[i], forward[i + 2 * radius]);
  return out;
}

std::vector<std::uint8_t> minmax_filter(std::span<const std::uint8_t> plane, std::size_t width, std::size_t height,
                                        std::size_t radius, bool maximum) {
  std::vector<std::uint8_t> out(plane.begin(), plane.end());
  if (width == 0 || height == 0 || plane.size() != width * height || radius == 0) return out;
  std::vector<std::uint8_t> line;
  // The extreme over a square equals the column extreme of the row extremes, so two
  // one-dimensional passes do the work.
  for (std::size_t y = 0; y < height; ++y) {
    const auto row = minmax_filter_line(std::span(out).subspan(y * width, width), radius, maximum);
    std::copy(row.begin(), row.end(), out.begin() + static_cast<std::ptrdiff_t>(y * width));
  }
  line.resize(height);
  for (std::size_t x = 0; x < width; ++x) {
    for (std::size_t y = 0; y < height; ++y) line[y] = out[y * width + x];
    const auto column = minmax_filter_line(line, radius, maximum);
    for (std::size_t y = 0; y < height; ++y) out[y * width + x] = column[y];
  }
  return out;
}

std::pair<std::vector<std::uint32_t>, std::uint32_t> label_regions(std::span<const std::uint8_t> plane,
                                                                   std::size_t width, std::size_t height) {
  std::vector<std::uint32_t> labels(plane.size(), 0);
  std::uint32_t count = 0;
  if (plane.size() != width * height) return {std::move(labels), 0};
  // An explicit stack, because recursion over a large region could exhaust the call stack.
  std::vector<std::size_t> stack;
  for (std::size_t start = 0; start < plane.size(); ++start) {
    if (!plane[start] || labels[start]) continue;
    if (count < std::numeric_limits<std::uint32_t>::max()) ++count;
    labels[start] = count;
    stack.push_back(start);
    while (!stack.empty()) {
      const std::size_t p = stack.back();
      stack.pop_back();
      const std::size_t px = p % width, py = p / width;
      for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
          if (dx == 0 && dy == 0) continue;
          // Without these tests a neighbour beyond the left or right edge would wrap into an
          // adjacent row.
          if ((dx < 0 && px == 0) || (dy < 0 && py == 0) || (dx > 0 && px + 1 == width) ||
              (dy > 0 && py + 1 == height))
            continue;
          // Adding 1 before the conversion and taking it off afterwards avoids converting a
          // negative step to unsigned. With width 10, the upper-left neighbour of 25 is (2 + 0 -
          // 1) * 10 + 5 + 0 - 1 = 14.
          const std::size_t q = (py + static_cast<std::size_t>(dy + 1) - 1) * width + px + static_cast<std::size_t>(dx + 1) - 1;
          if (plane[q] && !labels[q]) {
            // Labelled when pushed, not when popped, so no pixel enters the stack twice.
            labels[q] = count;
            stack.push_back(q);
          }
        }
      }
    }
  }
  return {std::move(labels), count};
}

InkMask ink_mask(std::span<const std::uint8_t> grey, std::size_t width, std::size_t height,
                 const InkOptions& options) {
  InkMask mask;
  mask.alpha.assign(grey.size(), 0);
  const std::size_t n = width * height;
  if (n == 0 || grey.size() != n) return mask;

  const std::size_t stroke =
      options.radius.value_or(static_cast<std::size_t>(std::round(static_cast<float>(std::max(width, height)) * kStrokeShare)));
  // This reach sets the scale of the stages below. A 1000 x 600 picture gives 12, hence a noise
  // blur of radius 2, a closing square of 25 pixels and a paper blur of radius 3.
  const std::size_t c = stroke < 5 ? 4 : stroke;

  // Noise on the paper softened; thin strokes kept as dark as they were.
  std::vector<float> work(grey.begin(), grey.end());
  box_blur(work, width, height, std::max<std::size_t>(c / 6, 1));
  std::vector<std::uint8_t> dark(n);
  for (std::size_t i = 0; i < n; ++i) dark[i] = byte_of(std::min(work[i], static_cast<float>(grey[i])));

  // The paper: a closing wider than any stroke, then smoothed.
  const std::vector<std::uint8_t> closed = minmax_filter(minmax_filter(dark, width, height, c, true), width, height, c, false);
  work.assign(closed.begin(), closed.end());
  box_blur(work, width, height, c / 4);
  std::vector<std::uint8_t> paper(n);
  // Paper is never taken as darker than the pixel itself, and is at least 1 because it is the
  // divisor below.
  for (std::size_t i = 0; i < n; ++i) paper[i] = byte_of(std::max(work[i], static_cast<float>(grey[i])), 1.0f);

  // Darkness relative to the local paper, on a scale of 0 to 255. Grey 100 on paper 200 and grey
  // 50 on paper 100 both give 127.5, so a shadow doesn't change how strong a stroke looks.
  std::vector<float> strength(n, 0.0f);
  for (std::size_t i = 0; i < n; ++i)
    if (grey[i] < paper[i])
      strength[i] = static_cast<float>(paper[i] - grey[i]) * 255.0f / static_cast<float>(paper[i]);
  // Zero when the longer side is under 1000 pixels, which makes the next blur do nothing.
  const std::size_t v = std::max(width, height) / 1000;
  box_blur(strength, width, height, v);

  // Where the paper itself changes sharply (shadow or table edges) is no ink.
  const auto brightest = minmax_filter(paper, width, height, v + 2, true);
  const auto darkest = minmax_filter(paper, width, height, v + 2, false);
  // Paper ranging from 200 down to 80 nearby is an edge, since 0.45 * 200 = 90 exceeds 80; down to
  // 100 it is not.
  for (std::size_t i = 0; i < n; ++i)
    if (kEdgeContrast * static_cast<float>(brightest[i]) > static_cast<float>(darkest[i])) strength[i] = 0;

  const float s = static_cast<float>(std::min<std::uint8_t>(options.sensitivity, 100));
  // Sensitivity 0, 50 and 100 give a high threshold of 100, 56 and 12, with the low one at half of
  // that.
  const float high = s / 100.0f * -88.0f + 100.0f;
  const float low = 0.5f * high;
  std::vector<std::uint8_t> candidate(n);
  for (std::size_t i = 0; i < n; ++i) candidate[i] = strength[i] >= low;
  auto [labels, regions] = label_regions(candidate, width, height);
  // Indexed by label, with slot 0 standing for the background. Pixels above the low threshold form
  // the regions, but only those reaching the high one count as evidence.
  std::vector<std::uint64_t> confident(std::size_t{regions} + 1, 0);
  for (std::size_t i = 0; i < n; ++i)
    if (labels[i] && strength[i] >= high) ++confident[labels[i]];
  std::uint64_t least = 1;
  if (options.drop_specks) {
    // 4,000,000 pixels ask for 80 confident ones; 100,000 would ask for 2 and get the floor of 6.
    const auto want = static_cast<std::uint64_t>(std::round(static_cast<double>(n) * kSpeckShare));
    least = want < kLeastSpeck + 1 ? kLeastSpeck : want;
  }
  const float span = std::max(high - low, 1.0f / 8388608.0f);
  std::size_t x0 = width, y0 = height, x1 = 0, y1 = 0;
  for (std::size_t i = 0; i < n; ++i) {
    // A region is kept or dropped whole, so faint stroke ends survive when they join clearly dark
    // ink.
    if (!labels[i] || confident[labels[i]] < least) continue;
    // A smooth ramp from the low threshold to the high one. At sensitivity 50 a strength of 42
    // lies halfway, so t is 0.5 and alpha rounds to 128, just enough to count towards the
    // rectangle.
    const float t = std::clamp((strength[i] - low) / span, 0.0f, 1.0f);
    const std::uint8_t a = byte_of((3 - 2 * t) * (t * 255 * t));
    mask.alpha[i] = a;
    if (a >= 128) {
      const std::size_t x = i % width, y = i / width;
      x0 = std::min(x0, x);
      y0 = std::min(y0, y);
      x1 = std::max(x1, x);
      y1 = std::max(y1, y);
      mask.found = true;
    }
  }
  if (mask.found) {
    mask.x = x0;
    mask.y = y0;
    mask.width = x1 - x0 + 1;
    mask.height = y1 - y0 + 1;
  }
  return mask;
}

}  // namespace vexa::engine::signature_scan
