// Alpha planes of exported images: soft masks and stencil masks decoded at
// the image's size, colour keys, and colours stored premultiplied against a
// matte colour turned back into straight colours.
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "create/extract/export_detail.hpp"
#include "create/extract/image_export.hpp"

namespace vexa::create::extract {

namespace {

// The weights of a triangle filter for output sample i when resampling
// `from` samples to `to`: the first input sample and the weights of the
// inputs from there on, which add up to 1. Shrinking widens the filter by
// the scale factor, so every input sample contributes.
std::uint64_t triangle_taps(std::uint64_t from, std::uint64_t to, std::uint64_t i,
                            std::vector<double>& weights) {
  const double scale = static_cast<double>(from) / static_cast<double>(to);
  const double support = std::max(1.0, scale);
  const double centre = (static_cast<double>(i) + 0.5) * scale - 0.5;
  const std::int64_t last = static_cast<std::int64_t>(from) - 1;
  const std::int64_t a = std::max<std::int64_t>(static_cast<std::int64_t>(std::ceil(centre - support)), 0);
  const std::int64_t b =
      std::min<std::int64_t>(static_cast<std::int64_t>(std::floor(centre + support)), last);
  weights.clear();
  double sum = 0;
  for (std::int64_t x = a; x <= b; ++x) {
    const double w = std::max(0.0, 1.0 - std::abs(static_cast<double>(x) - centre) / support);
    weights.push_back(w);
    sum += w;
  }
  if (sum <= 0) {
    // The centre lies beyond the edge: take the nearest sample.
    weights.assign(1, 1.0);
    return static_cast<std::uint64_t>(std::clamp<std::int64_t>(std::llround(centre), 0, last));
  }
  for (double& w : weights) w /= sum;
  return static_cast<std::uint64_t>(a);
}

// Resamples the rows (w × h to w × th), a block of columns at a time so
// that the sums (kept in double precision: a shrink may add millions of
// samples) take little memory.
cos::Bytes resample_vertical(cos::BytesView plane, std::uint64_t w, std::uint64_t h, std::uint64_t th) {
  constexpr std::uint64_t kBlock = 4096;
  if (h == th) return cos::Bytes(plane.begin(), plane.begin() + static_cast<std::ptrdiff_t>(w * h));
  cos::Bytes out(w * th);
  std::vector<double> row;
  std::vector<double> weights;
  for (std::uint64_t x0 = 0; x0 < w; x0 += kBlock) {
    const std::uint64_t n = std::min(kBlock, w - x0);
    row.resize(n);
    for (std::uint64_t y = 0; y < th; ++y) {
      const std::uint64_t first = triangle_taps(h, th, y, weights);
      std::fill(row.begin(), row.end(), 0.0);
      for (std::size_t k = 0; k < weights.size(); ++k) {
        const std::uint8_t* src = plane.data() + (first + k) * w + x0;
        for (std::uint64_t x = 0; x < n; ++x) row[x] += weights[k] * src[x];
      }
      for (std::uint64_t x = 0; x < n; ++x) out[y * w + x0 + x] = detail::to_byte(row[x]);
    }
  }
  return out;
}

// Resamples the columns (w × h to tw × h). The weights of all columns are
// kept while they are few; a very long row has them worked out again for
// each row instead, so that they never take more memory than the planes.
cos::Bytes resample_horizontal(cos::BytesView plane, std::uint64_t w, std::uint64_t h, std::uint64_t tw) {
  constexpr std::uint64_t kMaxKeptWeights = std::uint64_t{1} << 22;
  if (w == tw) return cos::Bytes(plane.begin(), plane.begin() + static_cast<std::ptrdiff_t>(w * h));
  cos::Bytes out(tw * h);
  const std::uint64_t per_column = 2 * (w / tw + 2);
  const bool keep = detail::mul_sat(per_column, tw) <= kMaxKeptWeights;
  std::vector<std::uint64_t> firsts;
  std::vector<std::vector<double>> kept;
  std::vector<double> weights;
  if (keep) {
    for (std::uint64_t x = 0; x < tw; ++x) {
      firsts.push_back(triangle_taps(w, tw, x, weights));
      kept.push_back(weights);
    }
  }
  for (std::uint64_t y = 0; y < h; ++y) {
    const std::uint8_t* src = plane.data() + y * w;
    for (std::uint64_t x = 0; x < tw; ++x) {
      const std::uint64_t first = keep ? firsts[x] : triangle_taps(w, tw, x, weights);
      const std::vector<double>& taps = keep ? kept[x] : weights;
      double sum = 0;
      for (std::size_t k = 0; k < taps.size(); ++k) sum += taps[k] * src[first + k];
      out[y * tw + x] = detail::to_byte(sum);
    }
  }
  return out;
}

}  // namespace

cos::Bytes resize_mask(cos::BytesView plane, std::uint64_t w, std::uint64_t h, std::uint64_t tw,
                       std::uint64_t th) {
  using detail::mul_sat;
  if (w == 0 || h == 0 || tw == 0 || th == 0 || plane.size() < mul_sat(w, h))
    return cos::Bytes(mul_sat(tw, th));
  if (w == tw && h == th) return cos::Bytes(plane.begin(), plane.begin() + w * h);
  // The rows first, unless that would make the intermediate plane (source
  // width × target height) much larger than either end: then the columns.
  const std::uint64_t larger = std::max(mul_sat(w, h), mul_sat(tw, th));
  const std::uint64_t five = mul_sat(larger, 5);
  if (five == std::numeric_limits<std::uint64_t>::max() || five >= mul_sat(mul_sat(th, w), 4)) {
    return resample_horizontal(resample_vertical(plane, w, h, th), w, th, tw);
  }
  return resample_vertical(resample_horizontal(plane, w, h, tw), tw, h, th);
}

std::optional<cos::Bytes> decode_mask(const cos::Document& document, const cos::Stream& mask,
                                      std::uint64_t width, std::uint64_t height, cos::DecodeBudget& budget) {
  const cos::Dictionary& dict = mask.dict;
  const std::int64_t w = image_side(dict, "Width");
  const std::int64_t h = image_side(dict, "Height");
  if (!detail::valid_area(w, h, kMaxExportPixels)) return std::nullopt;
  const auto mw = static_cast<std::uint64_t>(w);
  const auto mh = static_cast<std::uint64_t>(h);
  const cos::Object* image_mask = dict.get("ImageMask");
  const bool stencil = image_mask != nullptr && document.resolve(*image_mask)->as_bool().value_or(false);

  const std::vector<std::string> names = filter_names(dict);
  const auto last = detail::last_filter(names);
  cos::Bytes plane;
  if (last && detail::is_dct(*last)) {
    const auto coded = coded_image_data(document, mask, budget);
    if (!coded) return std::nullopt;
    const std::uint64_t cost =
        detail::add_sat(detail::mul_sat(coded->bytes().size(), 4), detail::mul_sat(mw * mh, 2));
    if (!detail::charge(budget, cost)) return std::nullopt;
    auto pixels = decode_jpeg_sized(coded->bytes(), mw, mh);
    if (!pixels) return std::nullopt;
    plane.resize(mw * mh);
    const std::uint8_t* p = pixels->pixels.data();
    for (std::uint64_t i = 0; i < mw * mh; ++i, p += pixels->components) {
      switch (pixels->components) {
        case 1:
          plane[i] = p[0];
          break;
        case 3:
          plane[i] = detail::to_byte(0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2]);
          break;
        default:
          plane[i] = static_cast<std::uint8_t>((255 - p[0]) * (255 - p[3]) / 255);
          break;
      }
    }
  } else if (last && *last == "JPXDecode") {
    return std::nullopt;
  } else {
    std::uint32_t bpc = 1;
    if (!stencil) {
      const auto bits = detail::bits_per_component(dict);
      if (!bits) return std::nullopt;
      bpc = *bits;
    }
    auto data = decode_image_data(document, mask, budget);
    if (!data) return std::nullopt;
    auto samples = unpack_samples(*data, mw, mh, 1, bpc);
    if (!samples) return std::nullopt;
    const unsigned max = (1u << std::min<std::uint32_t>(bpc, 8)) - 1;
    if (max != 255) {
      std::array<std::uint8_t, 256> scaled{};
      for (unsigned v = 0; v <= max; ++v) scaled[v] = static_cast<std::uint8_t>(v * 255u / max);
      for (std::uint8_t& v : *samples) v = scaled[v];
    }
    plane = std::move(*samples);
  }

  if (const auto pairs = read_decode_pairs(document, dict, 1)) {
    const auto [d_min, d_max] = (*pairs)[0];
    for (std::uint8_t& v : plane) {
      const double mapped = d_min + (v / 255.0) * (d_max - d_min);
      v = detail::to_byte(std::clamp(mapped, 0.0, 1.0) * 255.0);
    }
  }

  if (mw == width && mh == height) return plane;
  if (plane.size() < mw * mh) return std::nullopt;
  return resize_mask(plane, mw, mh, width, height);
}

std::optional<cos::Bytes> colour_key_alpha(
    cos::BytesView samples, std::size_t components, std::uint32_t bpc,
    const std::vector<std::pair<std::uint32_t, std::uint32_t>>& ranges) {
  if (components == 0 || ranges.size() != components) return std::nullopt;
  const std::size_t sample_bytes = bpc == 16 ? 2 : 1;
  const std::size_t pixel_bytes = components * sample_bytes;
  const std::size_t pixels = samples.size() / pixel_bytes;
  cos::Bytes alpha(pixels, 255);
  for (std::size_t p = 0; p < pixels; ++p) {
    const std::uint8_t* px = samples.data() + p * pixel_bytes;
    bool inside = true;
    for (std::size_t c = 0; c < components && inside; ++c) {
      const std::uint32_t s = sample_bytes == 2 ? (std::uint32_t{px[2 * c]} << 8 | px[2 * c + 1]) : px[c];
      inside = ranges[c].first <= s && s <= ranges[c].second;
    }
    if (inside) alpha[p] = 0;
  }
  return alpha;
}

void unmatte(cos::Bytes& rgb, cos::BytesView alpha, const std::array<std::uint8_t, 3>& matte) {
  const std::size_t pixels = std::min(alpha.size(), rgb.size() / 3);
  for (std::size_t p = 0; p < pixels; ++p) {
    const int a = alpha[p];
    if (a == 0) continue;
    for (std::size_t c = 0; c < 3; ++c) {
      const int m = matte[c];
      const int value = m + ((rgb[3 * p + c] - m) * 255) / a;
      rgb[3 * p + c] = static_cast<std::uint8_t>(std::clamp(value, 0, 255));
    }
  }
}

}  // namespace vexa::create::extract
