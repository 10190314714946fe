#include "ocr/preprocess.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <optional>
#include <utility>
#include <vector>

namespace vexa::ocr {

Affine Affine::after(const Affine& g) const {
  return {a * g.a + c * g.b, b * g.a + d * g.b, a * g.c + c * g.d,
          b * g.c + d * g.d, a * g.e + c * g.f + e, b * g.e + d * g.f + f};
}

namespace {

// Integer luma of one RGBA pixel; alpha is ignored.
inline int prep_grey(const std::uint8_t* p) { return (299 * p[0] + 587 * p[1] + 114 * p[2]) / 1000; }

// The split value of the ink mask: a pixel is ink when its grey value is
// below it. None when every pixel has the same grey value (no ink).
std::optional<int> prep_ink_split(const Image& image) {
  const auto& px = image.bytes();
  int lo = 255, hi = 0;
  for (std::size_t i = 0; i < px.size(); i += 4) {
    const int g = prep_grey(&px[i]);
    lo = std::min(lo, g);
    hi = std::max(hi, g);
  }
  if (lo == hi) return std::nullopt;
  return (lo + hi) / 2;
}

// Whole-pixel moves (all four bytes at once).
inline std::uint32_t prep_load(const std::uint8_t* px, std::size_t i) {
  std::uint32_t v;
  std::memcpy(&v, px + i * 4, 4);
  return v;
}
inline void prep_store(std::uint8_t* px, std::size_t i, std::uint32_t v) { std::memcpy(px + i * 4, &v, 4); }

// round() to an integer (halves away from zero) without a library call;
// exact for the magnitudes of pixel positions.
inline long prep_round(double v) {
  long i = static_cast<long>(v);  // truncates toward zero
  const double rest = v - static_cast<double>(i);
  if (rest >= 0.5) ++i;
  else if (rest <= -0.5) --i;
  return i;
}

Image prep_make(std::vector<std::uint8_t> bytes, std::uint32_t w, std::uint32_t h) {
  // Sizes here are always those of an image already checked (or swapped sides).
  return std::move(*Image::create(std::move(bytes), w, h));
}

// ---- Resampling --------------------------------------------------------

struct PrepTap {
  std::uint32_t i0 = 0, i1 = 0;
  double frac = 0;
};

// The two source samples and the fraction of each output position along one
// axis. The fraction is taken against the clamped left sample, so the first
// outputs extrapolate slightly.
std::vector<PrepTap> prep_taps(std::uint32_t out, std::uint32_t in, double scale) {
  std::vector<PrepTap> taps(out);
  const double last = static_cast<double>(in) - 1;
  for (std::uint32_t x = 0; x < out; ++x) {
    const double s = (x + 0.5) / scale - 0.5;
    const double i0 = std::clamp(std::floor(s), 0.0, last);
    taps[x].i0 = static_cast<std::uint32_t>(i0);
    taps[x].i1 = std::min(taps[x].i0 + 1, in - 1);
    taps[x].frac = s - i0;
  }
  return taps;
}

std::expected<Image, Error> prep_resample(const Image& src, double scale) {
  const double nw = std::ceil(static_cast<double>(src.width()) * scale);
  const double nh = std::ceil(static_cast<double>(src.height()) * scale);
  if (!(nw >= 1 && nh >= 1 && nw <= kMaxImageSide && nh <= kMaxImageSide &&
        nw * nh <= static_cast<double>(kMaxImagePixels)))
    return std::unexpected(Error{Error::Kind::ImageTooLarge});
  const auto w = static_cast<std::uint32_t>(nw), h = static_cast<std::uint32_t>(nh);
  const auto xs = prep_taps(w, src.width(), scale);
  const auto ys = prep_taps(h, src.height(), scale);
  const auto& in = src.bytes();
  const std::size_t stride = std::size_t{src.width()} * 4;
  std::vector<std::uint8_t> out(std::size_t{w} * h * 4);
  std::uint8_t* o = out.data();
  for (std::uint32_t y = 0; y < h; ++y) {
    const std::uint8_t* r0 = in.data() + ys[y].i0 * stride;
    const std::uint8_t* r1 = in.data() + ys[y].i1 * stride;
    const double fy = ys[y].frac;
    for (std::uint32_t x = 0; x < w; ++x, o += 4) {
      const double fx = xs[x].frac;
      const std::size_t c0 = std::size_t{xs[x].i0} * 4, c1 = std::size_t{xs[x].i1} * 4;
      for (int ch = 0; ch < 4; ++ch) {
        const double v = r0[c0 + ch] * (1 - fx) * (1 - fy) + r0[c1 + ch] * fx * (1 - fy) +
                         r1[c0 + ch] * (1 - fx) * fy + r1[c1 + ch] * fx * fy;
        o[ch] = static_cast<std::uint8_t>(std::clamp(prep_round(v), 0L, 255L));
      }
    }
  }
  return prep_make(std::move(out), w, h);
}

// ---- Upright -----------------------------------------------------------

struct PrepProfile {
  double roughness = 0;
  std::int64_t asymmetry = 0;
};

// Roughness (sum of squared neighbour differences) and asymmetry (for each
// run of non-zero bins, the ink of its second half minus that of its first)
// of a projection histogram read in the given direction.
PrepProfile prep_profile(const std::vector<std::uint32_t>& bins, bool reversed) {
  const std::size_t n = bins.size();
  auto at = [&](std::size_t i) -> std::int64_t { return bins[reversed ? n - 1 - i : i]; };
  PrepProfile p;
  std::uint64_t rough = 0;
  for (std::size_t i = 1; i < n; ++i) {
    const std::int64_t d = at(i) - at(i - 1);
    rough += static_cast<std::uint64_t>(d * d);
  }
  p.roughness = static_cast<double>(rough);
  std::size_t i = 0;
  while (i < n) {
    if (at(i) == 0) {
      ++i;
      continue;
    }
    const std::size_t s = i;
    while (i < n && at(i) != 0) ++i;
    const std::size_t e = i, mid = (s + e) / 2;
    for (std::size_t k = s; k < mid; ++k) p.asymmetry -= at(k);
    for (std::size_t k = mid; k < e; ++k) p.asymmetry += at(k);
  }
  return p;
}

enum class PrepTurn { None, Clockwise, Half, CounterClockwise };

PrepTurn prep_choose_turn(const Image& image) {
  const auto split = prep_ink_split(image);
  if (!split) return PrepTurn::None;
  const std::uint32_t w = image.width(), h = image.height();
  std::vector<std::uint32_t> rows(h, 0), cols(w, 0);
  std::uint64_t ink = 0;
  const std::uint8_t* p = image.bytes().data();
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x, p += 4)
      if (prep_grey(p) < *split) {
        ++rows[y];
        ++cols[x];
        ++ink;
      }
  const PrepProfile k0 = prep_profile(rows, false), k1 = prep_profile(cols, false);
  const PrepProfile k2 = prep_profile(rows, true), k3 = prep_profile(cols, true);
  const double r_row = std::max(k0.roughness, k2.roughness);
  const double r_col = std::max(k1.roughness, k3.roughness);
  const double t = 0.15 * static_cast<double>(ink);
  if (r_row >= r_col) {
    if (r_row < 1.3 * r_col) return PrepTurn::None;
    if (static_cast<double>(k2.asymmetry) > t && static_cast<double>(k0.asymmetry) <= t) return PrepTurn::Half;
    return PrepTurn::None;
  }
  if (r_col < 1.3 * r_row) return PrepTurn::None;
  if (static_cast<double>(k1.asymmetry) > t) return PrepTurn::Clockwise;
  if (static_cast<double>(k3.asymmetry) > t) return PrepTurn::CounterClockwise;
  return PrepTurn::None;
}

// Turns the image and returns the map from new pixel positions to old ones.
Affine prep_turn(Image& image, PrepTurn turn) {
  const std::uint32_t w = image.width(), h = image.height();
  const std::uint8_t* in = image.bytes().data();
  std::vector<std::uint8_t> bytes(image.bytes().size());
  std::uint8_t* out = bytes.data();
  const double wl = static_cast<double>(w) - 1, hl = static_cast<double>(h) - 1;
  Affine g;
  std::uint32_t nw = w, nh = h;
  switch (turn) {
    case PrepTurn::None:
      return g;
    case PrepTurn::Clockwise:  // new (x', y') = old (y', H-1-x'), size H x W
      nw = h;
      nh = w;
      for (std::uint32_t yn = 0; yn < nh; ++yn)
        for (std::uint32_t xn = 0; xn < nw; ++xn) prep_store(out, std::size_t{yn} * nw + xn, prep_load(in, std::size_t{h - 1 - xn} * w + yn));
      g = {0, -1, 1, 0, 0, hl};
      break;
    case PrepTurn::Half:  // new (x', y') = old (W-1-x', H-1-y')
      for (std::size_t i = 0, n = std::size_t{w} * h; i < n; ++i) prep_store(out, i, prep_load(in, n - 1 - i));
      g = {-1, 0, 0, -1, wl, hl};
      break;
    case PrepTurn::CounterClockwise:  // new (x', y') = old (W-1-y', x'), size H x W
      nw = h;
      nh = w;
      for (std::uint32_t yn = 0; yn < nh; ++yn)
        for (std::uint32_t xn = 0; xn < nw; ++xn) prep_store(out, std::size_t{yn} * nw + xn, prep_load(in, std::size_t{xn} * w + (w - 1 - yn)));
      g = {0, 1, -1, 0, wl, 0};
      break;
  }
  image = prep_make(std::move(bytes), nw, nh);
  return g;
}

// ---- Deskew ------------------------------------------------------------

constexpr double kPrepTan5 = 0.08748866352592401;

struct PrepInk {
  std::uint16_t x, y;
};

// Scores one angle over the ink pixel positions; `bins` is scratch space.
double prep_score(const std::vector<PrepInk>& ink, std::uint32_t w, std::uint32_t h, std::uint32_t margin,
                  double angle_degrees, std::vector<double>& offsets, std::vector<std::uint32_t>& bins) {
  const double t = std::tan(angle_degrees * std::numbers::pi / 180.0);
  const double cx = w * 0.5;
  offsets.resize(w);
  for (std::uint32_t x = 0; x < w; ++x) offsets[x] = (x - cx) * t;
  const std::size_t nbins = std::size_t{h} + 2 * std::size_t{margin} + 1;
  bins.assign(nbins, 0);
  const auto m = static_cast<long>(margin);
  for (const PrepInk p : ink) {
    const long b = prep_round(p.y - offsets[p.x]) + m;
    if (b >= 0 && static_cast<std::size_t>(b) < nbins) ++bins[static_cast<std::size_t>(b)];
  }
  std::uint64_t score = 0;
  for (const std::uint32_t c : bins) score += std::uint64_t{c} * c;
  return static_cast<double>(score);
}

std::uint32_t prep_margin(std::uint32_t w) {
  return static_cast<std::uint32_t>(std::ceil(kPrepTan5 * (w * 0.5))) + 2;
}

// The skew angle to undo, in degrees, or none.
std::optional<double> prep_skew_angle(const Image& image) {
  const auto split = prep_ink_split(image);
  if (!split) return std::nullopt;
  const std::uint32_t w = image.width(), h = image.height();
  std::vector<PrepInk> ink;
  const std::uint8_t* p = image.bytes().data();
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x, p += 4)
      if (prep_grey(p) < *split) ink.push_back({static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y)});
  const std::uint32_t margin = prep_margin(w);
  std::vector<double> offsets;
  std::vector<std::uint32_t> bins;
  const double level = prep_score(ink, w, h, margin, 0.0, offsets, bins);
  double best = 0, best_score = level;
  for (double a = -5.0; a <= 5.0 + 1e-9; a += 0.25) {
    const double s = prep_score(ink, w, h, margin, a, offsets, bins);
    if (s > best_score) {
      best = a;
      best_score = s;
    }
  }
  if (std::abs(best) < 0.1 || best_score < 1.02 * level) return std::nullopt;
  return best;
}

// Rotates the image about its centre by `angle_degrees` without resizing or
// interpolating; uncovered pixels become opaque white. Returns the map from
// new pixel positions to old ones.
Affine prep_rotate(Image& image, double angle_degrees) {
  const std::uint32_t w = image.width(), h = image.height();
  const double th = angle_degrees * std::numbers::pi / 180.0;
  const double co = std::cos(th), si = std::sin(th);
  const double cx = w * 0.5, cy = h * 0.5;
  // Per-column and per-row parts of the source position, kept in the same
  // evaluation order as cx + cos*(x-cx) - sin*(y-cy), cy + sin*(x-cx) + cos*(y-cy).
  std::vector<double> col_x(w), col_y(w), row_x(h), row_y(h);
  for (std::uint32_t x = 0; x < w; ++x) {
    col_x[x] = cx + co * (x - cx);
    col_y[x] = cy + si * (x - cx);
  }
  for (std::uint32_t y = 0; y < h; ++y) {
    row_x[y] = si * (y - cy);
    row_y[y] = co * (y - cy);
  }
  const std::uint8_t* in = image.bytes().data();
  std::vector<std::uint8_t> bytes(image.bytes().size());
  std::uint8_t* out = bytes.data();
  const long wl = w, hl = h;
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      const long sx = prep_round(col_x[x] - row_x[y]);
      const long sy = prep_round(col_y[x] + row_y[y]);
      prep_store(out, std::size_t{y} * w + x,
                 (sx >= 0 && sx < wl && sy >= 0 && sy < hl)
                     ? prep_load(in, static_cast<std::size_t>(sy) * w + static_cast<std::size_t>(sx))
                     : 0xFFFFFFFFu);
    }
  image = prep_make(std::move(bytes), w, h);
  return {co, si, -si, co, cx - co * cx + si * cy, cy - si * cx - co * cy};
}

// ---- Denoise -----------------------------------------------------------

inline std::uint8_t prep_med3(std::uint8_t a, std::uint8_t b, std::uint8_t c) {
  return std::max(std::min(a, b), std::min(std::max(a, b), c));
}

// The 3x3 median of each colour channel: the median of nine values is the
// median of (largest column minimum, median of column medians, smallest
// column maximum), so each row sorts its column triples once and every pixel
// combines three of them.
void prep_denoise(Image& image) {
  const std::uint32_t w = image.width(), h = image.height();
  const std::uint8_t* in = image.bytes().data();
  std::vector<std::uint8_t> bytes(image.bytes().size());
  const std::size_t stride = std::size_t{w} * 4;
  std::vector<std::uint8_t> lo(std::size_t{w} * 3), mid(std::size_t{w} * 3), hi(std::size_t{w} * 3);
  for (std::uint32_t y = 0; y < h; ++y) {
    const std::uint8_t* up = in + (y == 0 ? 0 : y - 1) * stride;
    const std::uint8_t* row = in + y * stride;
    const std::uint8_t* down = in + std::min(y + 1, h - 1) * stride;
    for (std::size_t x = 0; x < w; ++x)
      for (std::size_t ch = 0; ch < 3; ++ch) {
        const std::uint8_t a = up[x * 4 + ch], b = row[x * 4 + ch], c = down[x * 4 + ch];
        const std::size_t i = x * 3 + ch;
        lo[i] = std::min({a, b, c});
        hi[i] = std::max({a, b, c});
        mid[i] = prep_med3(a, b, c);
      }
    std::uint8_t* o = bytes.data() + y * stride;
    for (std::size_t x = 0; x < w; ++x) {
      const std::size_t l = (x == 0 ? 0 : x - 1) * 3, m = x * 3, r = std::min<std::size_t>(x + 1, w - 1) * 3;
      for (std::size_t ch = 0; ch < 3; ++ch) {
        const std::uint8_t top_lo = std::max({lo[l + ch], lo[m + ch], lo[r + ch]});
        const std::uint8_t mid_mid = prep_med3(mid[l + ch], mid[m + ch], mid[r + ch]);
        const std::uint8_t low_hi = std::min({hi[l + ch], hi[m + ch], hi[r + ch]});
        o[x * 4 + ch] = prep_med3(top_lo, mid_mid, low_hi);
      }
      o[x * 4 + 3] = row[x * 4 + 3];
    }
  }
  image = prep_make(std::move(bytes), w, h);
}

// ---- Binarize ----------------------------------------------------------

// Sauvola threshold over the window of 2 x half pixels a side, from half
// pixels before each pixel to half - 1 after it, from summed-area rows of
// the grey values and their squares (only the rows a window needs are
// kept). The window is about a line of text high (41 pixels at 300 dpi):
// an 8-pixel one lies inside a letter's stroke or on bare paper, where
// the paper's grain passes the threshold and a noisy scan comes out
// speckled all over (of noisy 300-dpi pages whose words read 0.713 as
// grey, 0.001 read so binarised, 0.832 with this window); the ink is not
// dilated, which thickens strokes and closes the eyes of small letters.
void prep_binarize(Image& image, std::uint32_t half) {
  const std::uint32_t w = image.width(), h = image.height();
  const std::size_t n = std::size_t{w} * h;
  std::vector<std::uint8_t> grey(n);
  {
    const std::uint8_t* p = image.bytes().data();
    for (std::size_t i = 0; i < n; ++i, p += 4) grey[i] = static_cast<std::uint8_t>(prep_grey(p));
  }
  const std::uint32_t kRing = 2 * half + 1;
  const std::size_t sw = std::size_t{w} + 1;
  std::vector<std::uint64_t> sum(kRing * sw, 0), sq(kRing * sw, 0);
  // Summed-area row r (sums over rows < r and columns < c) lives in slot r % kRing.
  auto build_row = [&](std::uint32_t r) {
    std::uint64_t* s = &sum[(r % kRing) * sw];
    std::uint64_t* q = &sq[(r % kRing) * sw];
    if (r == 0) {
      std::fill(s, s + sw, 0);
      std::fill(q, q + sw, 0);
      return;
    }
    const std::uint64_t* ps = &sum[((r - 1) % kRing) * sw];
    const std::uint64_t* pq = &sq[((r - 1) % kRing) * sw];
    const std::uint8_t* g = &grey[std::size_t{r - 1} * w];
    std::uint64_t rs = 0, rq = 0;
    s[0] = q[0] = 0;
    for (std::uint32_t c = 0; c < w; ++c) {
      rs += g[c];
      rq += std::uint64_t{g[c]} * g[c];
      s[c + 1] = ps[c + 1] + rs;
      q[c + 1] = pq[c + 1] + rq;
    }
  };
  std::vector<std::uint8_t> ink(n, 0);
  std::uint32_t built = 0;  // rows 0..built-1 are built
  for (std::uint32_t y = 0; y < h; ++y) {
    const std::uint32_t r0 = y < half ? 0 : y - half, r1 = std::min(h, y + half);
    while (built <= r1) build_row(built++);
    const std::uint64_t* s0 = &sum[(r0 % kRing) * sw];
    const std::uint64_t* s1 = &sum[(r1 % kRing) * sw];
    const std::uint64_t* q0 = &sq[(r0 % kRing) * sw];
    const std::uint64_t* q1 = &sq[(r1 % kRing) * sw];
    const std::uint8_t* g = &grey[std::size_t{y} * w];
    std::uint8_t* m = &ink[std::size_t{y} * w];
    for (std::uint32_t x = 0; x < w; ++x) {
      const std::uint32_t c0 = x < half ? 0 : x - half, c1 = std::min(w, x + half);
      const double cnt = static_cast<double>(std::uint64_t{c1 - c0} * (r1 - r0));
      const std::uint64_t s = s1[c1] - s0[c1] - s1[c0] + s0[c0];
      const std::uint64_t q = q1[c1] - q0[c1] - q1[c0] + q0[c0];
      const double mean = static_cast<double>(s) / cnt;
      const double var = static_cast<double>(q) / cnt - mean * mean;
      const double sd = std::sqrt(std::max(var, 0.0));
      const double threshold = mean * (1 + 0.34 * (sd / 128 - 1));
      m[x] = g[x] <= threshold ? 1 : 0;
    }
  }
  std::vector<std::uint8_t> bytes = std::move(image).take_bytes();
  for (std::size_t i = 0; i < n; ++i) bytes[i * 4] = bytes[i * 4 + 1] = bytes[i * 4 + 2] = ink[i] ? 0 : 255;
  image = prep_make(std::move(bytes), w, h);
}

// Brings an image below the working resolution up to it (bilinear, as the
// steps' resampling), within kWorkingPixels and kMaxImageSide.
void prep_lift_to_working_size(PreparedImage& out, float working_dpi) {
  const double w = out.image.width(), h = out.image.height();
  double scale = static_cast<double>(working_dpi / out.dpi);
  scale = std::min({scale, std::sqrt(static_cast<double>(kWorkingPixels) / (w * h)),
                    static_cast<double>(kMaxImageSide) / std::max(w, h)});
  if (!(scale >= 1.05)) return;
  // A resolution that is itself a render scale times 72 is a hair off the
  // whole number it stands for: a width that comes within a thousandth of
  // a pixel of a whole one is that one, not one more.
  scale = std::ceil(w * scale - 1e-3) / w;
  auto lifted = prep_resample(out.image, scale);
  if (!lifted) return;
  out.image = std::move(*lifted);
  out.to_source = Affine{1 / scale, 0, 0, 1 / scale, 0, 0};
  out.dpi = static_cast<float>(out.dpi * scale);
}

}  // namespace

double deskew_score(std::span<const std::uint8_t> mask, std::uint32_t width, std::uint32_t height,
                    std::uint32_t margin, double angle_degrees) {
  std::vector<PrepInk> ink;
  const std::size_t n = std::min(mask.size(), std::size_t{width} * height);
  for (std::size_t i = 0; i < n; ++i)
    if (mask[i] != 0)
      ink.push_back({static_cast<std::uint16_t>(i % width), static_cast<std::uint16_t>(i / width)});
  std::vector<double> offsets;
  std::vector<std::uint32_t> bins;
  return prep_score(ink, width, height, margin, angle_degrees, offsets, bins);
}

Affine turn_image(Image& image, int quarter_turns) {
  constexpr PrepTurn kTurns[] = {PrepTurn::None, PrepTurn::Clockwise, PrepTurn::Half, PrepTurn::CounterClockwise};
  return prep_turn(image, kTurns[quarter_turns & 3]);
}

std::expected<PreparedImage, Error> preprocess_image(Image image, const PreprocessOptions& options, float dpi) {
  const float resolution = (!std::isfinite(dpi) || dpi < 1) ? 300.0f : dpi;
  const bool any = options.auto_rotate || options.deskew || options.denoise || options.binarize;
  PreparedImage out{std::move(image), Affine{}, resolution};
  if (!any) {
    if (options.working_dpi > resolution) prep_lift_to_working_size(out, options.working_dpi);
    return out;
  }

  if (resolution < 300) {
    const float scale_f = 300.0f / resolution;
    const double scale = scale_f;
    auto resampled = prep_resample(out.image, scale);
    if (!resampled) return std::unexpected(resampled.error());
    out.image = std::move(*resampled);
    out.to_source = Affine{1 / scale, 0, 0, 1 / scale, 0, 0};
    out.dpi = 300;
  }

  if (options.auto_rotate && std::min(out.image.width(), out.image.height()) >= 32) {
    if (options.turn_judge) {
      const std::optional<int> turns = options.turn_judge(out.image);
      out.orientation_unknown = !turns;
      out.to_source = out.to_source.after(turn_image(out.image, turns.value_or(0)));
    } else if (const PrepTurn turn = prep_choose_turn(out.image); turn != PrepTurn::None) {
      out.to_source = out.to_source.after(prep_turn(out.image, turn));
    }
  }

  if (options.deskew && std::min(out.image.width(), out.image.height()) >= 64) {
    if (const auto angle = prep_skew_angle(out.image))
      out.to_source = out.to_source.after(prep_rotate(out.image, *angle));
  }

  if (options.denoise || options.binarize) out.plain = out.image;
  if (options.denoise) prep_denoise(out.image);
  if (options.binarize) {
    const auto half = static_cast<std::uint32_t>(std::max(4L, std::lround(20.0 * out.dpi / 300.0)));
    prep_binarize(out.image, half);
  }
  return out;
}

}  // namespace vexa::ocr
