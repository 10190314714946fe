/*
 * Finds ink in a photo and turns it into a cropped picture of one colour with varying opacity, in
 * two passes. capture picks the frame: detect_frame searches a reduced copy and scales its result
 * back to photo pixels, and a tall frame makes rotate_quarter replace the photo. The returned
 * frame therefore fits only the photo as capture leaves it, and that pair is what find_signature
 * needs. find_signature cuts the frame out again from the full photo, so its detail does not
 * depend on the small search copy. Both passes reduce through cut_and_reduce and resize_linear,
 * and nothing is kept between calls.
 */
#include "engine/scan/signature_extract.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/scan/signature_ink.hpp"

namespace vexa::engine::signature_scan {
namespace {

constexpr std::uint32_t kDetectSide = 1024;
constexpr std::uint8_t kDetectSensitivity = 70;
constexpr double kJoinShare = 0.03;     // of the longer side: strokes this close are one signature
constexpr double kMergeShare = 0.1;     // of the main region's ink: enough to join it
// Counted in pixels of the reduced cut, not of the photo.
constexpr std::uint32_t kCropMargin = 8;
// A share of the longer side of the whole photo, not of the frame, so a tighter frame does not
// change the stroke size expected in photo pixels.
constexpr float kFrameStrokeShare = 0.012f;

// Stops at 0 where plain unsigned subtraction would wrap to a huge coordinate.
std::uint32_t sub0(std::uint32_t a, std::uint32_t b) { return a > b ? a - b : 0; }

// The clamp comes before the cast because converting an out-of-range double to an integer is
// undefined.
std::uint32_t to_u32(double v) {
  return static_cast<std::uint32_t>(std::clamp(v, 0.0, static_cast<double>(std::numeric_limits<std::uint32_t>::max())));
}

// Box and ink count of one labelled region. The minimums start at the largest value so the first
// ink pixel sets them; while count is 0 the box means nothing, so count has to be tested first.
struct InkRegion {
  std::uint64_t count = 0;
  std::uint32_t min_x = std::numeric_limits<std::uint32_t>::max();
  std::uint32_t min_y = std::numeric_limits<std::uint32_t>::max();
  std::uint32_t max_x = 0;
  std::uint32_t max_y = 0;
  bool touches_border = false;
};

// The weights of a triangle filter taking n samples to m.
struct Taps {
  std::vector<std::size_t> first;
  std::vector<std::vector<float>> weights;
};

// For output i, weights[i][k] belongs to input sample first[i] + k. The support grows with the
// reduction, so skipped samples still contribute, and stays at 1 when enlarging, which gives plain
// linear blending. Taking 4 samples to 2, output 0 has centre 1 and support 2: samples 0, 1 and 2
// weigh 0.75, 0.75 and 0.25, which become 0.43, 0.43 and 0.14 after division by 1.75.
Taps taps(std::uint32_t n, std::uint32_t m) {
  Taps t;
  const double ratio = static_cast<double>(n) / m;
  const double support = std::max(1.0, ratio);
  for (std::uint32_t i = 0; i < m; ++i) {
    const double centre = (i + 0.5) * ratio;
    const auto lo = static_cast<std::int64_t>(std::floor(centre - support));
    const auto hi = static_cast<std::int64_t>(std::ceil(centre + support));
    std::vector<float> w;
    std::size_t first = 0;
    bool started = false;
    double total = 0;
    for (std::int64_t s = std::max<std::int64_t>(lo, 0); s < std::min<std::int64_t>(hi, n); ++s) {
      const double d = std::abs(s + 0.5 - centre) / support;
      if (d >= 1) {
        // Once the run has begun, a sample outside the triangle still takes a slot, so that slot k
        // keeps matching sample first + k.
        if (started) w.push_back(0);
        continue;
      }
      if (!started) {
        first = static_cast<std::size_t>(s);
        started = true;
      }
      w.push_back(static_cast<float>(1 - d));
      total += 1 - d;
    }
    if (!started) {
      first = std::min<std::size_t>(static_cast<std::size_t>(std::max<double>(0, std::floor(centre))), n - 1);
      w = {1};
      total = 1;
    }
    // Near the edges part of the triangle falls outside the input; dividing by the sum that was
    // actually used keeps a flat area at its value there.
    for (float& v : w) v = static_cast<float>(v / total);
    t.first.push_back(first);
    t.weights.push_back(std::move(w));
  }
  return t;
}

}  // namespace

// Filters rows first, then columns, which costs far less than a two-dimensional kernel. The span
// must hold width * height * channels samples. Channels are filtered independently, so alpha does
// not weight the colours.
std::vector<std::uint8_t> resize_linear(std::span<const std::uint8_t> pixels, std::uint32_t channels,
                                        std::uint32_t width, std::uint32_t height, std::uint32_t to_width,
                                        std::uint32_t to_height) {
  if (width == to_width && height == to_height) return {pixels.begin(), pixels.end()};
  const Taps across = taps(width, to_width);
  const Taps down = taps(height, to_height);
  // Has the new width but still the old height. It stays in float so that rounding happens only
  // once, at the end.
  std::vector<float> mid(std::size_t{to_width} * height * channels);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < to_width; ++x) {
      for (std::uint32_t c = 0; c < channels; ++c) {
        float sum = 0;
        for (std::size_t k = 0; k < across.weights[x].size(); ++k)
          sum += across.weights[x][k] * pixels[(std::size_t{y} * width + across.first[x] + k) * channels + c];
        mid[(std::size_t{y} * to_width + x) * channels + c] = sum;
      }
    }
  }
  std::vector<std::uint8_t> out(std::size_t{to_width} * to_height * channels);
  for (std::uint32_t y = 0; y < to_height; ++y) {
    for (std::uint32_t x = 0; x < to_width; ++x) {
      for (std::uint32_t c = 0; c < channels; ++c) {
        float sum = 0;
        for (std::size_t k = 0; k < down.weights[y].size(); ++k)
          sum += down.weights[y][k] * mid[((down.first[y] + k) * to_width + x) * channels + c];
        out[(std::size_t{y} * to_width + x) * channels + c] =
            static_cast<std::uint8_t>(std::clamp(std::round(sum), 0.0f, 255.0f));
      }
    }
  }
  return out;
}

// Sizes are limited before positions, because the furthest allowed position depends on the final
// size. A frame that overhangs is slid back rather than cut: x 90 with width 30 in a photo 100
// wide becomes x 70, width 30.
FrameRect clamp_frame(const FrameRect& frame, std::uint32_t width, std::uint32_t height) {
  FrameRect out;
  out.width = frame.width == 0 ? 1 : std::min(frame.width, std::max(width, 1u));
  out.height = frame.height == 0 ? 1 : std::min(frame.height, std::max(height, 1u));
  out.x = std::min(frame.x, sub0(width, out.width));
  out.y = std::min(frame.y, sub0(height, out.height));
  return out;
}

// Needs photo.rgb to be set. It never enlarges: a cut of 3000 x 1000 with target 1024 becomes 1024
// x 341, while one already within the target is returned at its own size.
Cut cut_and_reduce(const Photo& photo, const FrameRect& rect, std::uint32_t target) {
  const FrameRect r = clamp_frame(rect, photo.width, photo.height);
  Cut cut;
  // clamp_frame gives at least 1 even for an empty photo, so the size is limited once more to keep
  // the copy within the pixels that exist.
  cut.width = std::min(r.width, photo.width);
  cut.height = std::min(r.height, photo.height);
  cut.rgb.resize(std::size_t{cut.width} * cut.height * 3);
  for (std::uint32_t y = 0; y < cut.height; ++y)
    std::copy_n(photo.rgb->data() + ((std::size_t{r.y} + y) * photo.width + r.x) * 3, std::size_t{cut.width} * 3,
                cut.rgb.data() + std::size_t{y} * cut.width * 3);
  const std::uint32_t longer = std::max(cut.width, cut.height);
  if (longer > target) {
    const double factor = static_cast<double>(target) / longer;
    const auto tw = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::round(cut.width * factor)));
    const auto th = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::round(cut.height * factor)));
    cut.rgb = resize_linear(cut.rgb, 3, cut.width, cut.height, tw, th);
    cut.width = tw;
    cut.height = th;
  }
  return cut;
}

std::optional<FrameRect> detect_frame(const Photo& photo) {
  if (!photo.rgb || photo.width == 0 || photo.height == 0) return std::nullopt;
  const Cut small = cut_and_reduce(photo, {0, 0, photo.width, photo.height}, kDetectSide);
  const std::size_t w = small.width, h = small.height;
  const std::vector<std::uint8_t> grey = to_gray(small.rgb, w, h);
  const InkMask mask = ink_mask(grey, w, h, InkOptions{std::nullopt, true, kDetectSensitivity});
  if (!mask.found) return std::nullopt;
  std::vector<std::uint8_t> ink(w * h);
  // Half opacity or more counts as ink, giving the two-valued picture that the widening and
  // labelling work on.
  for (std::size_t i = 0; i < ink.size(); ++i) ink[i] = mask.alpha[i] >= 128 ? 255 : 0;
  // The joining distance in pixels of the small copy, at least 2. With a longer side of 1024 it is
  // 31. It is used again below as the margin around the found box.
  const auto u = static_cast<std::uint32_t>(std::max(std::round(static_cast<double>(std::max(w, h)) * kJoinShare), 2.0));
  const auto dilated = minmax_filter(ink, w, h, u, true);
  const auto [labels, count] = label_regions(dilated, w, h);
  // Label 0 is background, so slot 0 stays empty and index 0 can later mean that no main region
  // was found.
  std::vector<InkRegion> regions(std::size_t{count} + 1);
  for (std::size_t i = 0; i < labels.size(); ++i) {
    if (!labels[i]) continue;
    InkRegion& r = regions[labels[i]];
    const auto x = static_cast<std::uint32_t>(i % w), y = static_cast<std::uint32_t>(i / w);
    // Tested before the ink check, so a region counts as touching the border even if only its
    // widened part reaches it. Such regions can neither be the main one nor join it.
    if (x == 0 || y == 0 || x + 1 == w || y + 1 == h) r.touches_border = true;
    // Labels come from the widened ink, but the count and box take only original ink pixels, so
    // the box is not inflated by the widening.
    if (!ink[i]) continue;
    ++r.count;
    r.min_x = std::min(r.min_x, x);
    r.min_y = std::min(r.min_y, y);
    r.max_x = std::max(r.max_x, x);
    r.max_y = std::max(r.max_y, y);
  }
  std::size_t main = 0;
  for (std::size_t k = 1; k < regions.size(); ++k)
    if (regions[k].count > 0 && !regions[k].touches_border && (main == 0 || regions[k].count >= regions[main].count))
      main = k;
  if (main == 0) return std::nullopt;
  InkRegion bounds = regions[main];
  // Other regions may join only if they overlap a band reaching one main-region height above and
  // below it. With the main region on rows 300 to 400 the band is 200 to 500. It is fixed here and
  // does not grow as regions join.
  const std::uint32_t span = bounds.max_y - bounds.min_y;
  const std::uint32_t band_start = sub0(bounds.min_y, span);
  const std::uint64_t band_end = std::uint64_t{bounds.max_y} + span;
  const double least = kMergeShare * static_cast<double>(regions[main].count);
  for (std::size_t k = 1; k < regions.size(); ++k) {
    const InkRegion& r = regions[k];
    if (r.count == 0 || r.touches_border || static_cast<double>(r.count) < least) continue;
    if (r.max_y < band_start || r.min_y > band_end) continue;
    bounds.min_x = std::min(bounds.min_x, r.min_x);
    bounds.min_y = std::min(bounds.min_y, r.min_y);
    bounds.max_x = std::max(bounds.max_x, r.max_x);
    bounds.max_y = std::max(bounds.max_y, r.max_y);
  }
  const std::uint32_t x0 = sub0(bounds.min_x, u), y0 = sub0(bounds.min_y, u);
  // The far edges are exclusive, hence the + 1, and are summed in 64 bits before being limited to
  // the copy.
  const auto x1 = static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t{bounds.max_x} + u + 1, w));
  const auto y1 = static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t{bounds.max_y} + u + 1, h));
  // One factor serves both axes because the copy was reduced evenly. Position and size are rounded
  // separately, so together they can pass the photo's edge by a pixel; the final clamp takes care
  // of that.
  const double k = static_cast<double>(photo.width) / std::max<double>(static_cast<double>(w), 1);
  const FrameRect frame{to_u32(std::round(x0 * k)), to_u32(std::round(y0 * k)), to_u32(std::round((x1 - x0) * k)),
                        to_u32(std::round((y1 - y0) * k))};
  return clamp_frame(frame, photo.width, photo.height);
}

// The rectangle must lie inside the photo as it was before the turn. With a 100 x 200 photo, {10,
// 20, 30, 90} becomes {20, 60, 90, 30} counterclockwise and {90, 10, 90, 30} clockwise.
FrameRect rotate_quarter(Photo& photo, Turn turn, const FrameRect& rect) {
  const std::uint32_t W = photo.width, H = photo.height;
  std::vector<std::uint8_t> out(std::size_t{W} * H * 3);
  for (std::uint32_t y = 0; y < H; ++y) {
    for (std::uint32_t x = 0; x < W; ++x) {
      // Counterclockwise: (x, y) goes to (y, W - 1 - x); clockwise to (H - 1 - y, x).
      const std::uint32_t nx = turn == Turn::Counterclockwise ? y : H - 1 - y;
      const std::uint32_t ny = turn == Turn::Counterclockwise ? W - 1 - x : x;
      std::copy_n(photo.rgb->data() + (std::size_t{y} * W + x) * 3, 3, out.data() + (std::size_t{ny} * H + nx) * 3);
    }
  }
  // The turned pixels go into a new buffer, so another holder of the old one still sees the
  // unturned picture. Width and height swap here; W and H below remain the old sizes.
  photo = Photo{std::make_shared<const std::vector<std::uint8_t>>(std::move(out)), H, W};
  if (turn == Turn::Counterclockwise) return {rect.y, sub0(W, rect.x + rect.width), rect.height, rect.width};
  return {sub0(H, rect.y + rect.height), rect.x, rect.height, rect.width};
}

std::expected<SignatureImage, PhotoError> find_signature(const Photo& photo, const FrameRect& frame,
                                                         std::uint8_t sensitivity, std::uint32_t working_size) {
  const std::uint32_t W = photo.width, H = photo.height;
  const FrameRect f = clamp_frame(frame, W, H);
  const std::uint32_t target = std::min<std::uint32_t>(std::max<std::uint32_t>(working_size, 16), 4096);
  const Cut cut = cut_and_reduce(photo, f, target);
  const std::size_t w = cut.width, h = cut.height;
  const std::vector<std::uint8_t> grey = to_gray(cut.rgb, w, h);
  // The stroke size in photo pixels, scaled by how much the cut was reduced. For a 4000 x 3000
  // photo it is 48, so a frame 2000 wide reduced to 1000 gives a radius of 24.
  const auto radius = static_cast<std::size_t>(std::round(static_cast<float>(w) / static_cast<float>(f.width) *
                                                          (static_cast<float>(std::max(W, H)) * kFrameStrokeShare)));
  const InkMask mask = ink_mask(grey, w, h, InkOptions{radius, true, sensitivity});
  const PhotoError none{PhotoError::Kind::NoSignature, {}, {}};
  if (!mask.found) return std::unexpected(none);
  const std::size_t x0 = mask.x > kCropMargin ? mask.x - kCropMargin : 0;
  const std::size_t y0 = mask.y > kCropMargin ? mask.y - kCropMargin : 0;
  const std::size_t x1 = std::min(mask.x + mask.width + kCropMargin, w);
  const std::size_t y1 = std::min(mask.y + mask.height + kCropMargin, h);
  if (x1 <= x0 || y1 <= y0) return std::unexpected(none);

  // One colour for the whole signature: the mean of the fully inked pixels.
  std::uint64_t sums[3] = {0, 0, 0}, inked = 0;
  for (std::size_t i = 0; i < w * h; ++i) {
    // Partly inked pixels are mixed with paper colour and would make the mean too pale. If no
    // pixel is fully inked, the colour stays black.
    if (mask.alpha[i] != 255) continue;
    for (int c = 0; c < 3; ++c) sums[c] += cut.rgb[i * 3 + c];
    ++inked;
  }
  std::uint8_t colour[3] = {0, 0, 0};
  if (inked)
    for (int c = 0; c < 3; ++c) colour[c] = static_cast<std::uint8_t>(std::min<std::uint64_t>(sums[c] / inked, 255));

  auto pw = static_cast<std::uint32_t>(x1 - x0), ph = static_cast<std::uint32_t>(y1 - y0);
  std::vector<std::uint8_t> rgba(std::size_t{pw} * ph * 4);
  for (std::uint32_t y = 0; y < ph; ++y) {
    for (std::uint32_t x = 0; x < pw; ++x) {
      std::uint8_t* p = rgba.data() + (std::size_t{y} * pw + x) * 4;
      // Transparent pixels get the ink colour too, so the reduction below, which blends each
      // channel on its own, brings no foreign colour into the edges.
      p[0] = colour[0];
      p[1] = colour[1];
      p[2] = colour[2];
      p[3] = mask.alpha[(y0 + y) * w + x0 + x];
    }
  }
  const double area = static_cast<double>(pw) * ph;
  if (area > kMaxKeptPixels || pw > kMaxKeptSide || ph > kMaxKeptSide) {
    // The area shrinks with the square of the scale, hence the root: four times the allowed area
    // gives 0.5. The smaller scale satisfies both limits, and rounding down keeps the result from
    // going over them.
    const double s = std::min(std::sqrt(kMaxKeptPixels / area), static_cast<double>(kMaxKeptSide) / std::max(pw, ph));
    const auto tw = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::floor(pw * s)));
    const auto th = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::floor(ph * s)));
    rgba = resize_linear(rgba, 4, pw, ph, tw, th);
    pw = tw;
    ph = th;
  }
  auto png = encode_rgba_png(rgba, pw, ph);
  if (!png) return std::unexpected(PhotoError{PhotoError::Kind::Decode, std::move(png.error()), {}});
  // The result is read back from the encoded PNG, so the caller gets an image as load_image
  // produces it. The two failures keep separate error kinds.
  auto image = load_image(*png);
  if (!image) return std::unexpected(PhotoError{PhotoError::Kind::Image, {}, std::move(image.error())});
  return std::move(*image);
}

}  // namespace vexa::engine::signature_scan

namespace vexa::engine::fill_sign {

signature_scan::FrameRect capture(signature_scan::Photo& photo) {
  if (auto frame = signature_scan::detect_frame(photo)) {
    // Exactly twice as tall as wide is not turned: 100 x 200 stays, 100 x 201 turns. The doubling
    // is done in 64 bits so it cannot overflow.
    if (std::uint64_t{frame->width} * 2 < frame->height)
      return signature_scan::rotate_quarter(photo, signature_scan::Turn::Counterclockwise, *frame);
    return *frame;
  }
  const std::uint32_t W = photo.width, H = photo.height;
  signature_scan::FrameRect central;
  // The fallback takes 5/7 of the width and 3/10 of the height with equal space on opposite sides,
  // and never turns the photo. For 700 x 1000 it is 500 x 300 at (100, 350). Very small photos
  // still get a frame of at least 1 x 1.
  central.width = 5 * W < 7 ? 1 : std::min(5 * W / 7, std::max(W, 1u));
  central.x = std::min(W > central.width ? W - central.width : 0, W / 7);
  central.height = 3 * H < 10 ? 1 : std::min(3 * H / 10, std::max(H, 1u));
  central.y = std::min(H > central.height ? H - central.height : 0, 7 * H / 20);
  return central;
}

}  // namespace vexa::engine::fill_sign
