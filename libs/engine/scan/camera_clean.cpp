/*
 * Evens out the lighting of byte rasters with one or three channels, raises their contrast and
 * whitens isolated specks. The steps run in a fixed order on one working copy: shadows along the
 * edges, then a background estimated block by block, then specks, which are therefore judged on
 * the flattened picture. Both lighting steps take the 90th percentile of a channel's histogram as
 * the level of the paper. The photo looks that clean do so in three channels and reduce to grey or
 * black and white afterwards. The entry functions check the buffer size, and the helpers index
 * without checking again.
 */
#include "engine/scan/camera_clean.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace vexa::engine::camera_clean {
namespace {

constexpr float kShare = 0.9f;     // the percentile that stands for the paper
// Keeps the division for a line's gain finite when the line is entirely black.
constexpr float kMinLevel = 0.001f;
constexpr float kMaxGain = 3.0f;
// Bounds for the side of a background block: smaller ones hold too few samples for a percentile,
// larger ones follow a shadow too coarsely.
constexpr std::uint32_t kMinBlock = 8;
constexpr std::uint32_t kMaxBlock = 128;

using Histogram = std::array<std::uint32_t, 256>;

// The k-th smallest of n samples, k = trunc(0.9 n), as a level 0..1.
float paper_level(const Histogram& histogram, std::uint64_t n) {
  // For an 8 x 8 block n is 64 and k is 57, so the 58th smallest sample is returned: even with 57
  // ink pixels, the 7 paper pixels still decide the level.
  const auto k = static_cast<std::uint64_t>(kShare * static_cast<float>(n));
  std::uint64_t seen = 0;
  for (std::size_t v = 0; v < 256; ++v) {
    seen += histogram[v];
    if (seen > k) return static_cast<float>(v) / 255.0f;
  }
  // An empty histogram ends here and counts as white.
  return 1.0f;
}

// Clamping comes before the cast, as converting a float outside the byte's range is undefined.
std::uint8_t to_byte(float v) { return static_cast<std::uint8_t>(std::clamp(std::round(v), 0.0f, 255.0f)); }

// Zero sides are refused because the code behind this check divides by the width and subtracts 1
// from block counts. The 128-bit product cannot wrap into a false match.
bool sizes_match(std::size_t length, std::uint32_t channels, std::uint32_t width, std::uint32_t height) {
  if (width == 0 || height == 0) return false;
  const auto expected = static_cast<unsigned __int128>(width) * height * channels;
  return expected == length;
}

// One pass of the edge-shadow step over f lines of n samples each;
// `sample(line, i)` gives the i-th sample's first channel byte.
template <typename At>
void edge_pass(std::size_t f, std::size_t n, std::uint32_t channels, At at) {
  // A fifth of the lines at each end may be corrected: 200 of 1000. With fewer than five lines the
  // band is empty and nothing happens.
  const std::size_t band = std::min(f / 2, static_cast<std::size_t>(0.2 * static_cast<double>(f)));
  if (band == 0) return;
  // Three lines beyond the band are measured as well: the median at the band's inner end reaches
  // two lines further in, and the reference level may come from them.
  const std::size_t near = std::min(f, band + 3);
  struct Line {
    // Set for measured lines only. The middle of the picture stays unmeasured and is skipped by
    // both smoothing and correction.
    bool valid = false;
    std::array<float, 3> level{1, 1, 1};
  };
  std::vector<Line> lines(f);
  const auto measure = [&](std::size_t line) {
    std::array<Histogram, 3> histograms{};
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint8_t* p = at(line, i);
      for (std::uint32_t c = 0; c < channels; ++c) ++histograms[c][p[c]];
    }
    lines[line].valid = true;
    for (std::uint32_t c = 0; c < channels; ++c) lines[line].level[c] = paper_level(histograms[c], n);
  };
  for (std::size_t i = 0; i < near; ++i) measure(i);
  for (std::size_t i = f - near; i < f; ++i)
    if (!lines[i].valid) measure(i);

  // Medians are read from `lines` and written to a copy, so that no median is fed by one already
  // smoothed.
  std::vector<Line> smooth = lines;
  for (std::size_t i = 0; i < f; ++i) {
    if (!lines[i].valid) continue;
    const std::size_t r = std::min({i, f - 1 - i, std::size_t{2}});
    for (std::uint32_t c = 0; c < channels; ++c) {
      std::array<float, 5> around{};
      std::size_t count = 0;
      for (std::size_t j = i - r; j <= i + r; ++j)
        if (lines[j].valid) around[count++] = lines[j].level[c];
      std::sort(around.begin(), around.begin() + static_cast<std::ptrdiff_t>(count));
      // Fewer than five neighbours may be measured at the zone's inner end; for an even count this
      // picks the upper of the two middle values.
      smooth[i].level[c] = around[count / 2];
    }
  }
  const auto correct = [&](std::size_t from, std::size_t to, std::size_t ref_from, std::size_t ref_to) {
    // The brightest smoothed line of the zone stands for unshadowed paper, per channel, so a
    // colour cast in the shadow is evened out too.
    std::array<float, 3> reference{0, 0, 0};
    for (std::size_t i = ref_from; i < ref_to; ++i)
      if (smooth[i].valid)
        for (std::uint32_t c = 0; c < channels; ++c) reference[c] = std::max(reference[c], smooth[i].level[c]);
    for (std::size_t line = from; line < to; ++line) {
      if (!smooth[line].valid) continue;
      std::array<float, 3> gain{1, 1, 1};
      bool changes = false;
      for (std::uint32_t c = 0; c < channels; ++c) {
        // With a reference of 0.9, a line at 0.6 gets a gain of 1.5 and a byte of 100 becomes 150.
        // A line at 0.2 would need 4.5, which is over the limit, so it is taken for dark content
        // and left as it is.
        const float g = reference[c] / std::max(smooth[line].level[c], kMinLevel);
        if (g >= 1 && g <= kMaxGain) gain[c] = g;
        changes = changes || gain[c] != 1;
      }
      if (!changes) continue;
      for (std::size_t i = 0; i < n; ++i) {
        std::uint8_t* p = at(line, i);
        for (std::uint32_t c = 0; c < channels; ++c) p[c] = to_byte(static_cast<float>(p[c]) * gain[c]);
      }
    }
  };
  // Both ends are judged on the levels measured before either changes.
  correct(0, band, 0, near);
  // Each band holds at most a fifth of the lines, so the two never meet and no line is brightened
  // twice in a pass.
  correct(f - band, f, f - near, f);
}

// Columns are done first, for the left and right edges, then rows. The second pass measures pixels
// the first has already corrected, so a corner is not brightened twice for the same shadow.
void edge_shadows(std::vector<std::uint8_t>& work, std::uint32_t channels, std::uint32_t width,
                  std::uint32_t height) {
  const std::size_t stride = std::size_t{width} * channels;
  edge_pass(width, height, channels, [&](std::size_t column, std::size_t row) {
    return work.data() + row * stride + column * channels;
  });
  edge_pass(height, width, channels, [&](std::size_t row, std::size_t column) {
    return work.data() + row * stride + column * channels;
  });
}

// Estimates the paper level per block, lifts blocks covered by ink, smooths the grid, and then
// divides each pixel by the background interpolated at its place before stretching the contrast.
std::vector<std::uint8_t> normalise(const std::vector<std::uint8_t>& work, std::uint32_t channels,
                                    std::uint32_t width, std::uint32_t height, std::uint8_t level) {
  const float strength = static_cast<float>(std::min<std::uint32_t>(level, 100)) / 100.0f;
  // A 640 x 480 picture gets blocks of 480 / 16 = 30 pixels. The block counts round up, so there
  // are 22 across and the last is only 10 wide.
  const std::uint32_t bs = std::clamp(std::min(width, height) / 16, kMinBlock, kMaxBlock);
  const std::uint32_t nbx = (width + bs - 1) / bs;
  const std::uint32_t nby = (height + bs - 1) / bs;
  const std::size_t stride = std::size_t{width} * channels;
  using Levels = std::array<float, 3>;
  std::vector<Levels> grid(std::size_t{nbx} * nby, Levels{1, 1, 1});
  for (std::uint32_t by = 0; by < nby; ++by) {
    for (std::uint32_t bx = 0; bx < nbx; ++bx) {
      std::array<Histogram, 3> histograms{};
      const std::uint32_t x1 = std::min((bx + 1) * bs, width);
      const std::uint32_t y1 = std::min((by + 1) * bs, height);
      for (std::uint32_t y = by * bs; y < y1; ++y) {
        const std::uint8_t* p = work.data() + y * stride + std::size_t{bx} * bs * channels;
        for (std::uint32_t x = bx * bs; x < x1; ++x, p += channels)
          for (std::uint32_t c = 0; c < channels; ++c) ++histograms[c][p[c]];
      }
      // Counts the pixels really covered; using the full block size would push the percentile of
      // the cut-off blocks at the right and bottom too high.
      const std::uint64_t count = std::uint64_t{x1 - bx * bs} * (y1 - by * bs);
      for (std::uint32_t c = 0; c < channels; ++c)
        grid[std::size_t{by} * nbx + bx][c] = paper_level(histograms[c], count);
    }
  }
  // Positions outside the grid repeat the nearest border block, so the neighbourhoods below always
  // have their full number of values.
  const auto cell = [&](const std::vector<Levels>& g, std::int64_t x, std::int64_t y) -> const Levels& {
    x = std::clamp<std::int64_t>(x, 0, nbx - 1);
    y = std::clamp<std::int64_t>(y, 0, nby - 1);
    return g[static_cast<std::size_t>(y) * nbx + static_cast<std::size_t>(x)];
  };
  // Blocks under ink or pictures take the paper of their surroundings.
  std::vector<Levels> lifted = grid;
  for (std::int64_t by = 0; by < nby; ++by) {
    for (std::int64_t bx = 0; bx < nbx; ++bx) {
      for (std::uint32_t c = 0; c < channels; ++c) {
        std::array<float, 25> around{};
        std::size_t k = 0;
        for (std::int64_t j = -2; j <= 2; ++j)
          for (std::int64_t i = -2; i <= 2; ++i) around[k++] = cell(grid, bx + i, by + j)[c];
        // Index 18 is the 19th smallest of 25, so seven paper blocks in the neighbourhood suffice:
        // 18 blocks at 0.2 and 7 at 0.9 give 0.9. Reading from `grid` keeps a lifted block from
        // lifting others in turn.
        std::nth_element(around.begin(), around.begin() + 18, around.end());
        auto& own = lifted[static_cast<std::size_t>(by) * nbx + static_cast<std::size_t>(bx)][c];
        // The maximum means a block is only ever raised; paper brighter than its surroundings
        // keeps its level.
        own = std::max(own, around[18]);
      }
    }
  }
  // Two rounds of a 3 x 3 mean soften the jumps between blocks, which would otherwise show as
  // patches. Each round reads the finished result of the one before.
  for (int pass = 0; pass < 2; ++pass) {
    std::vector<Levels> next = lifted;
    for (std::int64_t by = 0; by < nby; ++by) {
      for (std::int64_t bx = 0; bx < nbx; ++bx) {
        for (std::uint32_t c = 0; c < channels; ++c) {
          float sum = 0;
          for (std::int64_t j = -1; j <= 1; ++j)
            for (std::int64_t i = -1; i <= 1; ++i) sum += cell(lifted, bx + i, by + j)[c] / 9.0f;
          next[static_cast<std::size_t>(by) * nbx + static_cast<std::size_t>(bx)][c] = sum;
        }
      }
    }
    lifted = std::move(next);
  }

  // The flattening is complete from level 50 on, while the black and white points keep moving up
  // to 100. At level 50 blend is 1, black is 0.15 and the span is 0.94 - 0.15 = 0.79.
  const float blend = std::min(2 * strength, 1.0f);
  const float black = 0.3f * strength;
  const float span = std::max((1 - 0.12f * strength) - 0.3f * strength, 0.05f);
  const float fbs = static_cast<float>(bs);
  std::vector<std::uint8_t> out(work.size());
  std::vector<std::int64_t> col0(width), col1(width);
  std::vector<float> colf(width);
  // The horizontal blocks and weights are the same in every row, so they are worked out once.
  for (std::uint32_t x = 0; x < width; ++x) {
    // Measured from block centres: with blocks of 30, x = 45 gives 1.02, almost wholly block 1. At
    // x = 0 it is -0.48, both indexes clamp to block 0, and the background stays constant out to
    // the border.
    const float gx = (static_cast<float>(x) + 0.5f) / fbs - 0.5f;
    const float fl = std::floor(gx);
    col0[x] = std::clamp<std::int64_t>(static_cast<std::int64_t>(fl), 0, nbx - 1);
    col1[x] = std::clamp<std::int64_t>(static_cast<std::int64_t>(fl) + 1, 0, nbx - 1);
    colf[x] = gx - fl;
  }
  for (std::uint32_t y = 0; y < height; ++y) {
    const float gy = (static_cast<float>(y) + 0.5f) / fbs - 0.5f;
    const float fl = std::floor(gy);
    const std::int64_t y0 = std::clamp<std::int64_t>(static_cast<std::int64_t>(fl), 0, nby - 1);
    const std::int64_t y1 = std::clamp<std::int64_t>(static_cast<std::int64_t>(fl) + 1, 0, nby - 1);
    const float fy = gy - fl;
    const std::uint8_t* in = work.data() + y * stride;
    std::uint8_t* o = out.data() + y * stride;
    for (std::uint32_t x = 0; x < width; ++x) {
      const float fx = colf[x];
      const Levels& a = cell(lifted, col0[x], y0);
      const Levels& b = cell(lifted, col1[x], y0);
      const Levels& c0 = cell(lifted, col0[x], y1);
      const Levels& d = cell(lifted, col1[x], y1);
      for (std::uint32_t c = 0; c < channels; ++c) {
        const float background = (a[c] * (1 - fx) + b[c] * fx) * (1 - fy) + (c0[c] * (1 - fx) + d[c] * fx) * fy;
        const float v = static_cast<float>(in[x * channels + c]) / 255.0f;
        // At level 50 over a background of 0.8, paper at 0.8 becomes 1 and ends at 255, while ink
        // at 0.2 becomes 0.25, then (0.25 - 0.15) / 0.79 = 0.127, which is byte 32. The floor of
        // 0.05 limits how far a very dark background can amplify noise.
        const float flat = std::min(v / std::max(background, 0.05f), 1.0f);
        const float t = ((flat - v) * blend + v - black) / span;
        o[x * channels + c] = to_byte(255.0f * std::min(std::max(t, 0.0f), 1.0f));
      }
    }
  }
  return out;
}

// The weights add up to 1000, so white stays exactly 255 and the result always fits a byte.
std::vector<std::uint8_t> to_grey(std::span<const std::uint8_t> rgb) {
  std::vector<std::uint8_t> grey(rgb.size() / 3);
  for (std::size_t i = 0; i < grey.size(); ++i)
    grey[i] = static_cast<std::uint8_t>((299u * rgb[3 * i] + 587u * rgb[3 * i + 1] + 114u * rgb[3 * i + 2]) / 1000u);
  return grey;
}

}  // namespace

namespace {

// A group of at most kSpeckMaxPixels pixel indexes.
struct SpeckGroup {
  // Only the first `size` entries count; the rest are zero and must not be taken for pixel 0.
  std::array<std::size_t, kSpeckMaxPixels> at{};
  std::size_t size = 0;
  bool holds(std::size_t i) const { return std::find(at.begin(), at.begin() + size, i) != at.begin() + size; }
};

// The group of touching dark pixels that holds pixel `from`, when it has at
// most kSpeckMaxPixels: the search stops at the first pixel beyond, so a
// letter costs a few steps per pixel and no memory.
std::optional<SpeckGroup> small_group(const std::vector<std::uint8_t>& dark, std::uint32_t width,
                                      std::uint32_t height, std::size_t from) {
  // The group doubles as the queue of the search: `next` walks over it while touching pixels,
  // diagonal ones included, are appended. The test with holds() keeps a pixel from entering twice,
  // so the loop ends.
  SpeckGroup group;
  group.at[group.size++] = from;
  for (std::size_t next = 0; next < group.size; ++next) {
    // Signed coordinates let x - 1 and y - 1 turn negative at the border, where the range test
    // drops them.
    const std::int64_t x = static_cast<std::int64_t>(group.at[next] % width);
    const std::int64_t y = static_cast<std::int64_t>(group.at[next] / width);
    for (std::int64_t ny = y - 1; ny <= y + 1; ++ny) {
      for (std::int64_t nx = x - 1; nx <= x + 1; ++nx) {
        if (nx < 0 || ny < 0 || nx >= width || ny >= height) continue;
        const std::size_t n = static_cast<std::size_t>(ny) * width + static_cast<std::size_t>(nx);
        if (!dark[n] || group.holds(n)) continue;
        if (group.size == kSpeckMaxPixels) return std::nullopt;
        group.at[group.size++] = n;
      }
    }
  }
  return group;
}

// Whether no dark pixel outside the group lies within kSpeckClearance of it.
bool stands_apart(const std::vector<std::uint8_t>& dark, std::uint32_t width, std::uint32_t height,
                  const SpeckGroup& group) {
  // Looks at the square around every pixel of the group, so a small dot close to a letter is kept
  // as part of the writing.
  for (std::size_t g = 0; g < group.size; ++g) {
    const std::int64_t x = static_cast<std::int64_t>(group.at[g] % width);
    const std::int64_t y = static_cast<std::int64_t>(group.at[g] / width);
    for (std::int64_t ny = y - kSpeckClearance; ny <= y + kSpeckClearance; ++ny) {
      for (std::int64_t nx = x - kSpeckClearance; nx <= x + kSpeckClearance; ++nx) {
        if (nx < 0 || ny < 0 || nx >= width || ny >= height) continue;
        const std::size_t n = static_cast<std::size_t>(ny) * width + static_cast<std::size_t>(nx);
        if (dark[n] && !group.holds(n)) return false;
      }
    }
  }
  return true;
}

}  // namespace

void despeckle(std::span<std::uint8_t> pixels, std::uint32_t channels, std::uint32_t width,
               std::uint32_t height) {
  // On a size that does not fit, the pixels are simply left unchanged.
  if (channels == 0 || !sizes_match(pixels.size(), channels, width, height)) return;
  // The mask is made once and not updated while specks are whitened. Each pixel therefore sees the
  // same groups whatever was whitened before it, which the first-pixel rule below depends on.
  std::vector<std::uint8_t> dark(std::size_t{width} * height);
  for (std::size_t i = 0; i < dark.size(); ++i) {
    const std::uint8_t* p = pixels.data() + i * channels;
    // 128000 is 128 times the weights' sum of 1000, the same limit as for one channel without the
    // division. With other channel counts the first channel alone decides.
    dark[i] = channels == 3 ? (299u * p[0] + 587u * p[1] + 114u * p[2] < 128000u) : (p[0] < 128);
  }
  for (std::size_t i = 0; i < dark.size(); ++i) {
    if (!dark[i]) continue;
    const auto group = small_group(dark, width, height, i);
    if (!group || !stands_apart(dark, width, height, *group)) continue;
    // Each pixel of the group finds the same group: its first pixel whitens it.
    if (*std::min_element(group->at.begin(), group->at.begin() + group->size) != i) continue;
    for (std::size_t g = 0; g < group->size; ++g)
      std::fill_n(pixels.data() + group->at[g] * channels, channels, std::uint8_t{255});
  }
}

std::optional<std::vector<std::uint8_t>> clean(std::span<const std::uint8_t> pixels, std::uint32_t channels,
                                               std::uint32_t width, std::uint32_t height,
                                               std::uint32_t options) {
  // The histograms and level arrays have room for three channels, so larger counts must not get
  // past this point.
  if ((channels != 1 && channels != 3) || !sizes_match(pixels.size(), channels, width, height))
    return std::nullopt;
  const CleanOptions o = CleanOptions::unpack(options);
  std::vector<std::uint8_t> work(pixels.begin(), pixels.end());
  if (o.edge_shadows) edge_shadows(work, channels, width, height);
  // Level 0 skips the step altogether; running it would only blend in nothing and copy the
  // picture.
  if (o.level != 0) work = normalise(work, channels, width, height, o.level);
  if (o.despeckle) despeckle(work, channels, width, height);
  return work;
}

std::optional<CleanedPhoto> clean_photo(std::span<const std::uint8_t> rgb, std::uint32_t width,
                                        std::uint32_t height, CameraLook look, std::uint8_t level) {
  if (!sizes_match(rgb.size(), 3, width, height)) return std::nullopt;
  CleanedPhoto out{true, width, height, {}};
  switch (look) {
    case CameraLook::Original:
      out.pixels.assign(rgb.begin(), rgb.end());
      return out;
    case CameraLook::Colour:
    case CameraLook::Greyscale: {
      // The level sets the strength of the cleaning, and from 60 upwards it also turns on a
      // further step.
      auto cleaned = clean(rgb, 3, width, height, CleanOptions{false, level >= 60, level}.pack());
      if (!cleaned) return std::nullopt;
      if (look == CameraLook::Colour) {
        out.pixels = std::move(*cleaned);
      } else {
        out.colour = false;
        out.pixels = to_grey(*cleaned);
      }
      return out;
    }
    case CameraLook::Bw: {
      // The cleaning strength is fixed at 50 here, where the flattening is just complete; the
      // caller's level moves the threshold instead.
      auto cleaned = clean(rgb, 3, width, height, CleanOptions{false, false, 50}.pack());
      if (!cleaned) return std::nullopt;
      out.colour = false;
      out.pixels = to_grey(*cleaned);
      // Runs from 0.45 at level 0 to 0.85 at level 100, so a higher level turns more grey into
      // black. At level 50 it is 0.65: byte 166 becomes white and 165 black.
      const float threshold =
          (static_cast<float>(std::min<std::uint8_t>(level, 100)) * 0.4f / 100.0f) + 0.45f;
      for (std::uint8_t& v : out.pixels) v = static_cast<float>(v) / 255.0f >= threshold ? 255 : 0;
      // Has to follow the threshold, which can turn light grey dots black that would not have
      // counted as dark before.
      despeckle(out.pixels, 1, width, height);
      return out;
    }
  }
  // Reached only by a look that matches none of the cases.
  return std::nullopt;
}

}  // namespace vexa::engine::camera_clean
