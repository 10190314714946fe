// Turning decoded samples into a smaller image: resizing with a Catmull-Rom
// cubic filter, packing two-valued samples into a 1-bit bitmap, baseline
// JPEG encoding, and the replacement stream built from an image's own
// dictionary. Nothing here reads or changes the document; a buffer that
// does not match its stated size is refused, never read past its end.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

#include "optimize/images.hpp"
#include "optimize/internal.hpp"
#include "optimize/jpeg_errors.hpp"
#include "optimize/resample_plan.hpp"
#include "optimize/streams.hpp"

namespace vexa::optimize {
namespace {

using internal::checked_mul;

// The resizer produces at most this many pixels, the same bound that
// decoding keeps.
constexpr std::uint64_t kMaxResampledPixels = kMaxDecodedPixels;
// The JPEG encoder's largest width and height.
constexpr std::uint32_t kMaxJpegSide = 65'535;
// JPEG quality range, and the quality of a JPEG re-encoded under "retain".
constexpr std::uint8_t kMinQuality = 1;
constexpr std::uint8_t kMaxQuality = 100;
constexpr std::uint8_t kRetainJpegQuality = 80;
// The filter's reach in source pixels at scale 1.
constexpr double kCubicSupport = 2.0;

// The Catmull-Rom kernel: the cubic of the B-spline family with B = 0 and
// C = 1/2.
double catmull_rom(double x) {
  x = std::fabs(x);
  if (x < 1.0) return (1.5 * x - 2.5) * x * x + 1.0;
  if (x < 2.0) return ((-0.5 * x + 2.5) * x - 4.0) * x + 2.0;
  return 0.0;
}

// The weights of one axis: for output position i, count[i] source
// positions from first[i] with weights from offset[i], summing to 1.
struct AxisWeights {
  std::vector<std::uint32_t> first;
  std::vector<std::uint32_t> count;
  std::vector<std::size_t> offset;
  std::vector<float> weights;
};

AxisWeights axis_weights(std::uint32_t source, std::uint32_t target) {
  AxisWeights axis;
  axis.first.resize(target);
  axis.count.resize(target);
  axis.offset.resize(target);
  const double scale = static_cast<double>(source) / target;
  // Reducing widens the filter by the ratio, so every source pixel counts.
  const double stretch = std::max(scale, 1.0);
  const double support = kCubicSupport * stretch;
  axis.weights.reserve(static_cast<std::size_t>(target * (2 * support + 2)));
  std::vector<double> row;
  for (std::uint32_t i = 0; i < target; ++i) {
    const double centre = (i + 0.5) * scale;
    const double lo = std::max(0.0, std::ceil(centre - 0.5 - support));
    const double hi = std::min(static_cast<double>(source) - 1, std::floor(centre - 0.5 + support));
    auto j0 = static_cast<std::int64_t>(lo);
    auto j1 = static_cast<std::int64_t>(hi);
    row.clear();
    for (std::int64_t j = j0; j <= j1; ++j) row.push_back(catmull_rom((j + 0.5 - centre) / stretch));
    // Taps of weight 0 at either end cost work and change nothing.
    std::size_t a = 0, b = row.size();
    while (a < b && row[a] == 0.0) ++a;
    while (b > a && row[b - 1] == 0.0) --b;
    double sum = 0;
    for (std::size_t k = a; k < b; ++k) sum += row[k];
    axis.offset[i] = axis.weights.size();
    if (a == b || sum == 0.0) {
      const auto nearest = std::min<std::int64_t>(source - 1, static_cast<std::int64_t>(centre));
      axis.first[i] = static_cast<std::uint32_t>(nearest);
      axis.count[i] = 1;
      axis.weights.push_back(1.0f);
      continue;
    }
    axis.first[i] = static_cast<std::uint32_t>(j0 + static_cast<std::int64_t>(a));
    axis.count[i] = static_cast<std::uint32_t>(b - a);
    for (std::size_t k = a; k < b; ++k) axis.weights.push_back(static_cast<float>(row[k] / sum));
  }
  return axis;
}

std::uint8_t to_sample(float value) {
  const long rounded = std::lround(value);
  return static_cast<std::uint8_t>(std::clamp<long>(rounded, 0, 255));
}

// One separable resize: each output row is filtered vertically from the
// source rows into a row of width × c values, then horizontally.
void resize(const std::uint8_t* source, std::uint32_t width, std::uint32_t height, std::uint32_t c,
            std::uint32_t new_width, std::uint32_t new_height, std::uint8_t* out) {
  const AxisWeights across = axis_weights(width, new_width);
  const AxisWeights down = axis_weights(height, new_height);
  const std::size_t row_values = std::size_t{width} * c;
  std::vector<float> column_pass(row_values);
  for (std::uint32_t y = 0; y < new_height; ++y) {
    std::fill(column_pass.begin(), column_pass.end(), 0.0f);
    const float* wy = &down.weights[down.offset[y]];
    for (std::uint32_t k = 0; k < down.count[y]; ++k) {
      const std::uint8_t* src = source + (std::size_t{down.first[y]} + k) * row_values;
      const float w = wy[k];
      for (std::size_t v = 0; v < row_values; ++v) column_pass[v] += w * src[v];
    }
    std::uint8_t* dst = out + std::size_t{y} * new_width * c;
    for (std::uint32_t x = 0; x < new_width; ++x) {
      const float* wx = &across.weights[across.offset[x]];
      const float* from = &column_pass[std::size_t{across.first[x]} * c];
      for (std::uint32_t ch = 0; ch < c; ++ch) {
        float acc = 0;
        for (std::uint32_t k = 0; k < across.count[x]; ++k) acc += wx[k] * from[std::size_t{k} * c + ch];
        dst[std::size_t{x} * c + ch] = to_sample(acc);
      }
    }
  }
}

// The libjpeg side of encode_jpeg: C-style, every owning object outside the
// jump.
struct JpegInput {
  const std::uint8_t* samples = nullptr;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  int components = 0;
  int quality = 0;
};

bool run_jpeg_encoder(const JpegInput& input, cos::Bytes& out) {
  jpeg_compress_struct info{};
  jpeg::ErrorManager errors{};
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  info.err = jpeg::install(errors);
  if (setjmp(errors.jump)) {
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return false;
  }
  jpeg_create_compress(&info);
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = input.width;
  info.image_height = input.height;
  info.input_components = input.components;
  info.in_color_space = input.components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  // JFIF with density 1 × 1 and no unit, the example Huffman tables, no
  // restart intervals.
  jpeg_set_defaults(&info);
  info.optimize_coding = FALSE;
  info.write_JFIF_header = TRUE;
  info.density_unit = 0;
  info.X_density = 1;
  info.Y_density = 1;
  // The example quantisation tables scaled by the quality, limited to
  // 1..255 for a baseline file.
  jpeg_set_quality(&info, input.quality, TRUE);
  // Every component at full resolution.
  for (int i = 0; i < info.num_components; ++i) {
    info.comp_info[i].h_samp_factor = 1;
    info.comp_info[i].v_samp_factor = 1;
  }
  jpeg_start_compress(&info, TRUE);
  const std::size_t stride = std::size_t{input.width} * input.components;
  while (info.next_scanline < info.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(input.samples + std::size_t{info.next_scanline} * stride);
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  out.assign(buffer, buffer + size);
  std::free(buffer);
  return true;
}

}  // namespace

namespace detail {

bool resample_in_two_steps(std::uint32_t width, std::uint32_t height, std::uint32_t new_width,
                           std::uint32_t new_height) {
  // The products of two 32-bit sizes fit; only the multiples may overflow,
  // and an overflowing multiple counts as infinitely large.
  const std::uint64_t big = std::max(std::uint64_t{new_width} * new_height, std::uint64_t{width} * height);
  const auto two_step = checked_mul(5, big);
  const auto one_step = checked_mul(4, std::uint64_t{width} * new_height);
  if (!two_step) return false;
  return !one_step || *two_step < *one_step;
}

}  // namespace detail

std::optional<cos::Bytes> resample(cos::BytesView samples, std::uint32_t components, std::uint32_t width,
                                   std::uint32_t height, std::uint32_t new_width, std::uint32_t new_height) {
  const std::uint32_t c = components == 1 ? 1 : 3;
  if (width == 0 || height == 0 || new_width == 0 || new_height == 0) return std::nullopt;
  const auto needed = checked_mul(std::uint64_t{width} * height, c);
  if (!needed || samples.size() < *needed) return std::nullopt;
  if (std::uint64_t{new_width} * new_height > kMaxResampledPixels) return std::nullopt;

  cos::Bytes out(std::size_t{new_width} * new_height * c);
  if (detail::resample_in_two_steps(width, height, new_width, new_height)) {
    cos::Bytes across(std::size_t{new_width} * height * c);
    resize(samples.data(), width, height, c, new_width, height, across.data());
    resize(across.data(), new_width, height, c, new_width, new_height, out.data());
  } else {
    resize(samples.data(), width, height, c, new_width, new_height, out.data());
  }
  return out;
}

std::optional<cos::Bytes> pack_bitonal(cos::BytesView samples, std::uint64_t row_stride, std::uint32_t width,
                                       std::uint32_t height, const BitonalClassifier& classifier) {
  const std::uint32_t c = classifier.components;
  const std::uint32_t b = classifier.bits;
  const bool whole_bytes = b == 8 && c >= 1;
  const bool packed = c == 1 && (b == 1 || b == 2 || b == 4);
  if ((!whole_bytes && !packed) || !classifier.classify) return std::nullopt;
  const auto row_bits = checked_mul(std::uint64_t{width} * c, b);
  if (!row_bits) return std::nullopt;
  const std::uint64_t row_bytes = *row_bits / 8 + (*row_bits % 8 != 0 ? 1 : 0);
  if (row_stride < row_bytes || row_stride < 1) return std::nullopt;
  const auto total = checked_mul(row_stride, height);
  if (!total || *total > samples.size()) return std::nullopt;

  const std::size_t out_row = (std::size_t{width} + 7) / 8;
  cos::Bytes out(out_row * height, 0);
  const std::uint8_t mask = static_cast<std::uint8_t>((1u << b) - 1);
  for (std::uint32_t y = 0; y < height; ++y) {
    const std::uint8_t* row = samples.data() + std::size_t{y} * row_stride;
    std::uint8_t* bits = out.data() + std::size_t{y} * out_row;
    for (std::uint32_t i = 0; i < width; ++i) {
      PixelClass verdict;
      if (whole_bytes) {
        verdict = classifier.classify(row + std::size_t{i} * c);
      } else {
        const std::uint64_t at = std::uint64_t{i} * b;
        const unsigned shift = 8 - b - static_cast<unsigned>(at % 8);
        const std::uint8_t sample = static_cast<std::uint8_t>((row[at / 8] >> shift) & mask);
        verdict = classifier.classify(&sample);
      }
      if (verdict == PixelClass::Set) {
        bits[i / 8] |= static_cast<std::uint8_t>(0x80u >> (i % 8));
      } else if (verdict != PixelClass::Clear) {
        return std::nullopt;
      }
    }
  }
  return out;
}

std::optional<cos::Bytes> encode_jpeg(cos::BytesView samples, std::uint32_t components, std::uint32_t width,
                                      std::uint32_t height, std::uint8_t quality) {
  const std::uint8_t q = std::clamp(quality, kMinQuality, kMaxQuality);
  const int c = components == 1 ? 1 : 3;
  if (width < 1 || width > kMaxJpegSide || height < 1 || height > kMaxJpegSide) return std::nullopt;
  if (samples.size() != std::uint64_t{width} * height * c) return std::nullopt;
  cos::Bytes out;
  if (!run_jpeg_encoder(JpegInput{samples.data(), width, height, c, q}, out)) return std::nullopt;
  return out;
}

std::optional<cos::Stream> replacement_image_stream(const cos::Dictionary& image, cos::BytesView samples,
                                                    std::uint32_t components, std::uint32_t width,
                                                    std::uint32_t height, std::uint8_t compression,
                                                    std::uint8_t quality, bool source_is_dct) {
  if (components != 1 && components != 3) return std::nullopt;
  if (width == 0 || height == 0) return std::nullopt;
  if (samples.size() != std::uint64_t{width} * height * components) return std::nullopt;
  bool jpeg = false;
  if (compression == kJpeg) {
    jpeg = true;
  } else if (compression == kRetain) {
    jpeg = source_is_dct;
    if (jpeg) quality = kRetainJpegQuality;
  } else if (compression != kZip) {
    return std::nullopt;
  }

  cos::Dictionary dict = image;
  for (std::string_view key : {"Filter", "DecodeParms", "Decode", "Length", "DL"}) dict.remove(key);
  dict.set("Width", cos::Object::integer(width));
  dict.set("Height", cos::Object::integer(height));
  dict.set("BitsPerComponent", cos::Object::integer(8));

  if (!jpeg) return strong_flate(std::move(dict), samples);
  auto encoded = encode_jpeg(samples, components, width, height, quality);
  if (!encoded) return std::nullopt;
  dict.set("Filter", cos::Object::name("DCTDecode"));
  return cos::Stream::create(std::move(dict), std::move(*encoded));
}

}  // namespace vexa::optimize
