#include "engine/export/export_raster.hpp"

#include <fmt/format.h>
#include <jpeglib.h>
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace vexa::engine::export_ {

namespace {

constexpr std::size_t kBytesPerPixel = 4;

// Colour premultiplied by alpha back to straight colour: c × 255 / a,
// rounded, at most 255. Alpha 0 and 255 leave the colour as it is.
inline std::uint8_t straight(unsigned c, unsigned a) {
  if (a == 0 || a == 255) return static_cast<std::uint8_t>(c);
  return static_cast<std::uint8_t>(std::min(255u, (c * 255u + a / 2) / a));
}

inline void unpremultiply(const std::uint8_t* src, std::uint8_t* dst) {
  for (int i = 0; i < 3; ++i) dst[i] = straight(src[i], src[3]);
  dst[3] = src[3];
}

// One row composited over white: each channel of premultiplied colour plus
// the white that shows through, c + 255 − a, at most 255.
void row_over_white(const std::uint8_t* src, std::uint8_t* dst, std::uint32_t width) {
  for (std::uint32_t x = 0; x < width; ++x, src += 4, dst += 3) {
    const unsigned white = 255u - src[3];
    for (int i = 0; i < 3; ++i) dst[i] = static_cast<std::uint8_t>(std::min(255u, src[i] + white));
  }
}

// Halves away from zero, clamped to 0..max; not a number gives 0.
double round_clamped(double value, double max) {
  if (std::isnan(value)) return 0;
  return std::clamp(std::round(value), 0.0, max);
}

// ---- PNG ----

// The samples a PNG pixel holds: red, green and blue, with alpha after them
// when some pixel is not opaque.
enum class PngLayout : std::uint8_t { Rgb, Rgba };

std::size_t png_bytes_per_pixel(PngLayout layout) { return layout == PngLayout::Rgb ? 3 : 4; }

// Rows are filtered in bands of kPngBandRows rows, all rows of a band with
// one filter, None or Paeth. Text and line art go unfiltered: their rows
// repeat exactly (a glyph drawn again, a rule) and DEFLATE finds those
// repeats in the raw bytes; filtering only some of such rows (as the usual
// smallest-sum choice per row does, taking a white row for Sub's zeros)
// breaks them. Pictures and shading go Paeth-filtered.
//
// The choice looks at every kPngSampleStep-th row of the band that is not
// a copy of the row above (a copy costs next to nothing either way, and an
// enlarged picture has many). A band is Paeth's when its Paeth differences
// carry clearly less information than its raw samples (their order-0
// entropy at most kPaethGain of it) and few of its pixels repeat their left
// or upper neighbour (less than kPaethRepeats of them); or when the gain is
// large (kPaethStrongGain) and the repeats not overwhelming
// (kPaethStrongRepeats); or when the band is noisy (less than kNoisyRepeats
// of its pixels repeat a neighbour, so DEFLATE finds few matches in it
// either way) and Paeth gains at all. A band with no row to look at keeps
// the filter of the band before it.
constexpr std::uint32_t kPngBandRows = 16;
constexpr std::uint32_t kPngSampleStep = 4;
constexpr double kPaethGain = 0.7;
constexpr double kPaethRepeats = 0.9;
constexpr double kPaethStrongGain = 0.35;
constexpr double kPaethStrongRepeats = 0.95;
constexpr double kNoisyRepeats = 0.5;
// When nine in ten of the bands looked at are noisy Paeth bands, zlib
// matches runs only: in the Paeth differences of a noisy picture that finds
// nearly every repeat there is, faster than libdeflate's quickest search,
// and its output is smaller.
constexpr std::uint32_t kNoisyTenths = 9;
// The zlib level of those runs.
constexpr int kRunLengthLevel = 7;
// The widest and tallest PNG written: what PNG readers accept unless told
// otherwise.
constexpr std::uint32_t kMaxPngSide = 1'000'000;
// IDAT chunks hold at most this many bytes: the data of a page at screen
// and print resolutions fit in one chunk, with no chunk headers between.
constexpr std::size_t kPngChunkBytes = 1024 * 1024;
// The filters and compression level of one image.
struct PngPlan {
  PngLayout layout = PngLayout::Rgb;
  std::vector<std::uint8_t> paeth;  // per band: 1 when its rows are Paeth-filtered
  bool noisy = false;               // zlib's runs instead of libdeflate
};

PngLayout png_layout(std::span<const std::uint8_t> pixels) {
  // Accumulated without branches over blocks of pixels, stopping once the
  // answer is known.
  constexpr std::size_t kBlockBytes = 16384;
  unsigned translucent = 0;
  for (std::size_t start = 0; start < pixels.size() && !translucent; start += kBlockBytes) {
    const std::size_t end = std::min(pixels.size(), start + kBlockBytes);
    for (std::size_t i = start; i < end; i += 4) translucent |= pixels[i + 3] ^ 255u;
  }
  return translucent ? PngLayout::Rgba : PngLayout::Rgb;
}

inline int paeth_predictor(int a, int b, int c) {
  const int pa = std::abs(b - c);
  const int pb = std::abs(a - c);
  const int pc = std::abs(a + b - 2 * c);
  if (pa <= pb && pa <= pc) return a;
  return pb <= pc ? b : c;
}

// The order-0 entropy of `total` bytes counted in `counts`, in bits.
double entropy_bits(const std::array<std::uint64_t, 256>& counts, std::uint64_t total) {
  double bits = total > 0 ? static_cast<double>(total) * std::log2(static_cast<double>(total)) : 0;
  for (const std::uint64_t n : counts) {
    if (n > 0) bits -= static_cast<double>(n) * std::log2(static_cast<double>(n));
  }
  return bits;
}

PngPlan plan_png(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> pixels) {
  PngPlan plan;
  plan.layout = png_layout(pixels);
  // A single row or column has no neighbours above or to the left to
  // predict from: such images stay unfiltered.
  if (width < 2 || height < 2) return plan;

  static constexpr std::array<std::uint8_t, 3> kRgb = {0, 1, 2};
  static constexpr std::array<std::uint8_t, 4> kRgba = {0, 1, 2, 3};
  const std::span<const std::uint8_t> samples = plan.layout == PngLayout::Rgb
                                                    ? std::span<const std::uint8_t>(kRgb)
                                                    : std::span<const std::uint8_t>(kRgba);

  const std::size_t stride = std::size_t{width} * kBytesPerPixel;
  const std::uint32_t bands = (height - 1) / kPngBandRows + 1;
  plan.paeth.assign(bands, 0);
  std::uint32_t looked_at = 0;
  std::uint32_t noisy = 0;
  for (std::uint32_t band = 0; band < bands; ++band) {
    // Histograms of the raw samples and of their Paeth differences, and
    // how many pixels equal their left or upper neighbour (compared as
    // premultiplied colour; equal pixels stay equal when converted).
    std::array<std::uint64_t, 256> raw{};
    std::array<std::uint64_t, 256> differences{};
    std::uint64_t counted = 0;
    std::uint64_t pixels_seen = 0;
    std::uint64_t repeats = 0;
    const std::uint32_t first = band * kPngBandRows;
    const std::uint32_t last = std::min(height, first + kPngBandRows);
    std::uint32_t next_sample = first;
    for (std::uint32_t y = first; y < last; ++y) {
      const std::uint8_t* row = pixels.data() + y * stride;
      const std::uint8_t* up = y > 0 ? row - stride : nullptr;
      if (y < next_sample || (up && std::memcmp(row, up, stride) == 0)) continue;
      next_sample = y + kPngSampleStep;
      for (std::uint32_t x = 0; x < width; ++x) {
        const std::uint8_t* p = row + std::size_t{x} * kBytesPerPixel;
        const bool same_as_left = x > 0 && std::memcmp(p, p - kBytesPerPixel, kBytesPerPixel) == 0;
        const bool same_as_up =
            up && std::memcmp(p, up + std::size_t{x} * kBytesPerPixel, kBytesPerPixel) == 0;
        repeats += same_as_left || same_as_up;
        counted += samples.size();
        if (same_as_left && same_as_up) {
          // Paeth predicts the left sample when it equals the upper one:
          // the differences are 0.
          for (const std::uint8_t k : samples) ++raw[p[k]];
          differences[0] += samples.size();
          continue;
        }
        for (const std::uint8_t k : samples) {
          const int a = x > 0 ? p[k - 4] : 0;
          const int b = up ? up[std::size_t{x} * kBytesPerPixel + k] : 0;
          const int c = x > 0 && up ? up[std::size_t{x} * kBytesPerPixel + k - 4] : 0;
          ++raw[p[k]];
          ++differences[static_cast<std::uint8_t>(p[k] - paeth_predictor(a, b, c))];
        }
      }
      pixels_seen += width;
    }
    if (pixels_seen == 0) {
      plan.paeth[band] = band > 0 ? plan.paeth[band - 1] : 0;
      continue;
    }
    ++looked_at;
    const double raw_bits = entropy_bits(raw, counted);
    const double difference_bits = entropy_bits(differences, counted);
    const double repeated = static_cast<double>(repeats) / static_cast<double>(pixels_seen);
    const bool noisy_band = repeated < kNoisyRepeats;
    const bool paeth = (difference_bits < kPaethGain * raw_bits && repeated < kPaethRepeats) ||
                       (difference_bits < kPaethStrongGain * raw_bits && repeated < kPaethStrongRepeats) ||
                       (noisy_band && difference_bits < raw_bits);
    plan.paeth[band] = paeth ? 1 : 0;
    if (paeth && noisy_band) ++noisy;
  }
  plan.noisy = looked_at > 0 && std::uint64_t{noisy} * 10 >= std::uint64_t{looked_at} * kNoisyTenths;
  return plan;
}

// The image data of a PNG: every row as its filter byte and its samples
// (straight colour where there is alpha), None-filtered, or Paeth-filtered
// where the plan says so (from the second row on).
std::vector<std::uint8_t> png_image_data(std::uint32_t width, std::uint32_t height,
                                         std::span<const std::uint8_t> pixels, const PngPlan& plan) {
  const std::size_t bpp = png_bytes_per_pixel(plan.layout);
  const std::size_t row_bytes = std::size_t{width} * bpp;
  const std::size_t stride = std::size_t{width} * kBytesPerPixel;
  std::vector<std::uint8_t> data(height * (row_bytes + 1));
  std::vector<std::uint8_t> previous(row_bytes);
  std::vector<std::uint8_t> current(row_bytes);
  for (std::uint32_t y = 0; y < height; ++y) {
    const std::uint8_t* src = pixels.data() + y * stride;
    if (bpp == 3) {
      for (std::uint32_t x = 0; x < width; ++x)
        std::memcpy(&current[std::size_t{x} * 3], src + std::size_t{x} * 4, 3);
    } else {
      for (std::uint32_t x = 0; x < width; ++x)
        unpremultiply(src + std::size_t{x} * 4, &current[std::size_t{x} * 4]);
    }
    std::uint8_t* out = data.data() + y * (row_bytes + 1);
    const bool paeth = y > 0 && plan.paeth.size() > y / kPngBandRows && plan.paeth[y / kPngBandRows] != 0;
    if (!paeth) {
      out[0] = 0;
      std::memcpy(out + 1, current.data(), row_bytes);
    } else {
      out[0] = 4;
      for (std::size_t k = 0; k < row_bytes; ++k) {
        const int a = k >= bpp ? current[k - bpp] : 0;
        const int b = previous[k];
        const int c = k >= bpp ? previous[k - bpp] : 0;
        out[1 + k] = static_cast<std::uint8_t>(current[k] - paeth_predictor(a, b, c));
      }
    }
    std::swap(previous, current);
  }
  return data;
}

// A zlib stream of the image data, compressed in one piece with
// libdeflate at `level` (libdeflate's scale, 1 to 12).
std::expected<std::vector<std::uint8_t>, std::string> zlib_stream(std::span<const std::uint8_t> data,
                                                                  int level) {
  struct Free {
    void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
  };
  const std::unique_ptr<libdeflate_compressor, Free> compressor(libdeflate_alloc_compressor(level));
  if (!compressor) return std::unexpected(std::string("out of memory"));
  std::vector<std::uint8_t> stream;
  try {
    stream.resize(libdeflate_zlib_compress_bound(compressor.get(), data.size()));
  } catch (...) {
    return std::unexpected(std::string("out of memory"));
  }
  const std::size_t size =
      libdeflate_zlib_compress(compressor.get(), data.data(), data.size(), stream.data(), stream.size());
  if (size == 0) return std::unexpected(std::string("the PNG image data could not be compressed"));
  stream.resize(size);
  return stream;
}

// A zlib stream of the image data whose matches are runs only (zlib's
// Z_RLE strategy), in one piece.
std::expected<std::vector<std::uint8_t>, std::string> run_length_stream(std::span<const std::uint8_t> data) {
  z_stream z{};
  if (deflateInit2(&z, kRunLengthLevel, Z_DEFLATED, 15, 8, Z_RLE) != Z_OK) {
    return std::unexpected(std::string("out of memory"));
  }
  std::vector<std::uint8_t> stream;
  try {
    stream.resize(deflateBound(&z, static_cast<uLong>(data.size())));
  } catch (...) {
    deflateEnd(&z);
    return std::unexpected(std::string("out of memory"));
  }
  z.next_out = stream.data();
  // zlib counts in 32 bits: the data go in pieces, and so does the room.
  constexpr std::size_t kPiece = std::size_t{1} << 30;
  std::size_t in_at = 0;
  int status = Z_OK;
  for (;;) {
    const std::size_t piece = std::min(kPiece, data.size() - in_at);
    const std::size_t room = stream.size() - static_cast<std::size_t>(z.next_out - stream.data());
    z.next_in = const_cast<Bytef*>(data.data() + in_at);
    z.avail_in = static_cast<uInt>(piece);
    z.avail_out = static_cast<uInt>(std::min(kPiece, room));
    const uInt out_before = z.avail_out;
    status = deflate(&z, in_at + piece == data.size() ? Z_FINISH : Z_NO_FLUSH);
    const std::size_t taken = piece - z.avail_in;
    in_at += taken;
    if (status == Z_STREAM_END || (status != Z_OK && status != Z_BUF_ERROR)) break;
    if (taken == 0 && z.avail_out == out_before) break;  // no progress: the room is used up
  }
  const std::size_t size = static_cast<std::size_t>(z.next_out - stream.data());
  deflateEnd(&z);
  if (status != Z_STREAM_END) return std::unexpected(std::string("the PNG image data could not be compressed"));
  stream.resize(size);
  return stream;
}

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// A chunk: length, type, data and the CRC of type and data.
void put_chunk(std::vector<std::uint8_t>& out, const char (&type)[5], std::span<const std::uint8_t> data) {
  put_u32(out, static_cast<std::uint32_t>(data.size()));
  const std::size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  const std::uint32_t crc = libdeflate_crc32(0, out.data() + start, out.size() - start);
  put_u32(out, crc);
}

// ---- JPEG ----

struct JpegState {
  jpeg_error_mgr manager{};
  std::jmp_buf jump{};
  char message[JMSG_LENGTH_MAX] = {};
  unsigned char* buffer = nullptr;  // the library's output, freed by the caller
  unsigned long size = 0;
  std::vector<std::uint8_t> row;  // one RGB row
};

[[noreturn]] void jpeg_fail(j_common_ptr cinfo) {
  auto* state = reinterpret_cast<JpegState*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, state->message);
  std::longjmp(state->jump, 1);
}

void jpeg_quiet(j_common_ptr, int) {}

// The libjpeg calls, behind setjmp: only plain values live in this frame.
bool write_jpeg(JpegState* state, std::uint32_t width, std::uint32_t height, const std::uint8_t* pixels,
                int quality, std::uint16_t density) {
  jpeg_compress_struct cinfo;
  cinfo.err = jpeg_std_error(&state->manager);
  state->manager.error_exit = jpeg_fail;
  state->manager.emit_message = jpeg_quiet;
  if (setjmp(state->jump)) {
    jpeg_destroy_compress(&cinfo);
    return false;
  }
  jpeg_create_compress(&cinfo);
  jpeg_mem_dest(&cinfo, &state->buffer, &state->size);
  cinfo.image_width = width;
  cinfo.image_height = height;
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  cinfo.write_JFIF_header = TRUE;
  cinfo.density_unit = 1;  // dots per inch
  cinfo.X_density = density;
  cinfo.Y_density = density;
  jpeg_start_compress(&cinfo, TRUE);
  const std::size_t stride = std::size_t{width} * kBytesPerPixel;
  while (cinfo.next_scanline < cinfo.image_height) {
    row_over_white(pixels + cinfo.next_scanline * stride, state->row.data(), width);
    JSAMPROW row = state->row.data();
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return true;
}

// ---- TIFF ----

// LZW as TIFF uses it: codes of 9 to 12 bits, most significant bit first,
// the width growing one code early, a Clear code first and an End of
// Information code last in every strip.
class LzwEncoder {
 public:
  explicit LzwEncoder(std::vector<std::uint8_t>& out) : out_(out) {}

  void encode(std::span<const std::uint8_t> data) {
    bits_ = 0;
    bit_count_ = 0;
    restart();
    put(kClear);
    if (data.empty()) {
      put(kEndOfInformation);
      flush();
      return;
    }
    unsigned current = data[0];
    for (std::size_t i = 1; i < data.size(); ++i) {
      const std::uint32_t key = (current << 8) | data[i];
      if (int code = find(key); code >= 0) {
        current = static_cast<unsigned>(code);
        continue;
      }
      put(current);
      insert(key, next_code_);
      advance();
      current = data[i];
    }
    put(current);
    // The decoder adds one more entry after reading the last code; the End
    // of Information code follows its width.
    advance();
    put(kEndOfInformation);
    flush();
  }

 private:
  static constexpr unsigned kClear = 256;
  static constexpr unsigned kEndOfInformation = 257;
  static constexpr unsigned kFirstCode = 258;
  static constexpr unsigned kMinBits = 9;
  static constexpr unsigned kMaxBits = 12;
  // With the table this full the encoder starts over with a Clear code.
  static constexpr unsigned kTableFull = (1u << kMaxBits) - 2;
  // Twice the most entries in use, so that probing stays short.
  static constexpr std::size_t kHashSize = 8192;

  void restart() {
    keys_.fill(0);
    width_ = kMinBits;
    next_code_ = kFirstCode;
  }

  void advance() {
    ++next_code_;
    if (next_code_ == kTableFull) {
      put(kClear);
      restart();
    } else if (next_code_ > (1u << width_) - 1) {
      ++width_;
    }
  }

  static std::size_t slot_of(std::uint32_t key) { return (key * 2654435761u) >> (32 - 13); }

  int find(std::uint32_t key) const {
    for (std::size_t slot = slot_of(key);; slot = (slot + 1) & (kHashSize - 1)) {
      if (keys_[slot] == 0) return -1;
      if (keys_[slot] == key + 1) return codes_[slot];
    }
  }

  void insert(std::uint32_t key, unsigned code) {
    std::size_t slot = slot_of(key);
    while (keys_[slot] != 0) slot = (slot + 1) & (kHashSize - 1);
    keys_[slot] = key + 1;
    codes_[slot] = static_cast<std::uint16_t>(code);
  }

  void put(unsigned code) {
    bits_ = (bits_ << width_) | code;
    bit_count_ += width_;
    while (bit_count_ >= 8) {
      bit_count_ -= 8;
      out_.push_back(static_cast<std::uint8_t>(bits_ >> bit_count_));
    }
    bits_ &= (1u << bit_count_) - 1;
  }

  void flush() {
    if (bit_count_ > 0) out_.push_back(static_cast<std::uint8_t>(bits_ << (8 - bit_count_)));
    bits_ = 0;
    bit_count_ = 0;
  }

  std::vector<std::uint8_t>& out_;
  std::array<std::uint32_t, kHashSize> keys_{};  // key + 1; 0 is an empty slot
  std::array<std::uint16_t, kHashSize> codes_{};
  unsigned width_ = kMinBits;
  unsigned next_code_ = kFirstCode;
  std::uint32_t bits_ = 0;
  unsigned bit_count_ = 0;
};

void put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void set32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

enum TiffType : std::uint16_t { kShort = 3, kLong = 4, kRational = 5 };

// One directory entry: the value itself when it fits in four bytes, else
// the offset of the value.
struct TiffEntry {
  std::uint16_t tag;
  std::uint16_t type;
  std::uint32_t count;
  std::uint32_t value;
};

constexpr std::string_view kTiffTooLarge = "the image is too large for a TIFF file";

}  // namespace

std::expected<void, std::string> check_raster(std::uint32_t width, std::uint32_t height, std::size_t length) {
  if (width == 0 || height == 0)
    return std::unexpected(fmt::format("a {}×{} raster has no pixels", width, height));
  const std::uint64_t pixels = std::uint64_t{width} * height;
  if (pixels >= kMaxRasterPixels)
    return std::unexpected(fmt::format("a {}×{} raster is too large", width, height));
  const std::uint64_t expected = pixels * kBytesPerPixel;
  if (length != expected) {
    return std::unexpected(
        fmt::format("a {}×{} raster is {} bytes of RGBA, got {}", width, height, expected, length));
  }
  return {};
}

Encoded encode_png(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> pixels) {
  if (auto ok = check_raster(width, height, pixels.size()); !ok) return std::unexpected(ok.error());
  if (width > kMaxPngSide || height > kMaxPngSide) {
    return std::unexpected(fmt::format("a PNG image is at most {} pixels a side", kMaxPngSide));
  }
  const PngPlan plan = plan_png(width, height, pixels);
  std::vector<std::uint8_t> image;
  try {
    image = png_image_data(width, height, pixels, plan);
  } catch (...) {
    return std::unexpected(std::string("out of memory"));
  }
  auto compressed = plan.noisy ? run_length_stream(image) : zlib_stream(image, kPngCompressionLevel);
  if (!compressed) return std::unexpected(compressed.error());
  image = {};

  static constexpr std::uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<std::uint8_t> out(std::begin(kSignature), std::end(kSignature));
  out.reserve(compressed->size() + compressed->size() / kPngChunkBytes * 12 + 64);
  std::vector<std::uint8_t> header;
  put_u32(header, width);
  put_u32(header, height);
  // 8 bits a sample, colour type 2 (RGB) or 6 (RGBA), deflate, adaptive
  // filtering, no interlace.
  header.insert(header.end(), {8, static_cast<std::uint8_t>(plan.layout == PngLayout::Rgb ? 2 : 6), 0, 0, 0});
  put_chunk(out, "IHDR", header);
  const std::span<const std::uint8_t> idat(*compressed);
  for (std::size_t at = 0; at < idat.size(); at += kPngChunkBytes) {
    put_chunk(out, "IDAT", idat.subspan(at, std::min(kPngChunkBytes, idat.size() - at)));
  }
  put_chunk(out, "IEND", {});
  return out;
}

Encoded encode_jpeg(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> pixels,
                    std::uint8_t quality, double dpi) {
  if (auto ok = check_raster(width, height, pixels.size()); !ok) return std::unexpected(ok.error());
  const int clamped_quality = std::clamp<int>(quality, 1, 100);
  const auto density = static_cast<std::uint16_t>(round_clamped(dpi, kMaxJpegDensity));
  JpegState state;
  state.row.resize(std::size_t{width} * 3);
  const bool written = write_jpeg(&state, width, height, pixels.data(), clamped_quality, density);
  Encoded result;
  if (written && state.buffer) {
    result = std::vector<std::uint8_t>(state.buffer, state.buffer + state.size);
  } else {
    result = std::unexpected(std::string(state.message[0] ? state.message : "the JPEG encoder failed"));
  }
  std::free(state.buffer);
  return result;
}

Encoded encode_tiff(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> pixels,
                    double dpi) {
  if (auto ok = check_raster(width, height, pixels.size()); !ok) return std::unexpected(ok.error());
  const std::uint64_t row_bytes = std::uint64_t{width} * 3;
  const std::uint32_t rows_per_strip =
      row_bytes > kTiffStripBytes ? 1
                                  : static_cast<std::uint32_t>((kTiffStripBytes + row_bytes - 1) / row_bytes);
  const std::uint32_t strip_count =
      static_cast<std::uint32_t>((std::uint64_t{height} + rows_per_strip - 1) / rows_per_strip);
  const auto resolution = static_cast<std::uint32_t>(round_clamped(dpi * 100, kMaxTiffResolutionHundredths));

  std::vector<std::uint8_t> out = {'I', 'I', 42, 0, 0, 0, 0, 0};  // the directory's offset follows later
  std::vector<std::uint32_t> offsets, counts;
  offsets.reserve(strip_count);
  counts.reserve(strip_count);
  std::vector<std::uint8_t> strip;
  LzwEncoder lzw(out);
  const std::size_t stride = std::size_t{width} * kBytesPerPixel;
  for (std::uint32_t s = 0; s < strip_count; ++s) {
    const std::uint32_t first = s * rows_per_strip;
    const std::uint32_t rows = std::min<std::uint32_t>(rows_per_strip, height - first);
    strip.resize(static_cast<std::size_t>(row_bytes) * rows);
    for (std::uint32_t r = 0; r < rows; ++r) {
      row_over_white(pixels.data() + (std::size_t{first} + r) * stride, strip.data() + r * row_bytes, width);
    }
    const std::size_t start = out.size();
    lzw.encode(strip);
    if (out.size() > kMaxTiffBytes) return std::unexpected(std::string(kTiffTooLarge));
    offsets.push_back(static_cast<std::uint32_t>(start));
    counts.push_back(static_cast<std::uint32_t>(out.size() - start));
  }
  if (out.size() % 2) out.push_back(0);  // values start on a word boundary

  // Values longer than four bytes, then the directory.
  auto place = [&](auto&& write) {
    const std::size_t at = out.size();
    write();
    return static_cast<std::uint32_t>(at);
  };
  const std::uint32_t bits_at = place([&] {
    for (int i = 0; i < 3; ++i) put16(out, 8);
  });
  const std::uint32_t sample_format_at = place([&] {
    for (int i = 0; i < 3; ++i) put16(out, 1);  // unsigned integer
  });
  const std::uint32_t resolution_at = place([&] {
    put32(out, resolution);
    put32(out, 100);
  });
  std::uint32_t offsets_value = offsets[0];
  std::uint32_t counts_value = counts[0];
  if (strip_count > 1) {
    offsets_value = place([&] {
      for (auto v : offsets) put32(out, v);
    });
    counts_value = place([&] {
      for (auto v : counts) put32(out, v);
    });
  }
  const TiffEntry entries[] = {
      {256, kLong, 1, width},                    // ImageWidth
      {257, kLong, 1, height},                   // ImageLength
      {258, kShort, 3, bits_at},                 // BitsPerSample 8, 8, 8
      {259, kShort, 1, 5},                       // Compression: LZW
      {262, kShort, 1, 2},                       // PhotometricInterpretation: RGB
      {273, kLong, strip_count, offsets_value},  // StripOffsets
      {277, kShort, 1, 3},                       // SamplesPerPixel
      {278, kLong, 1, rows_per_strip},           // RowsPerStrip
      {279, kLong, strip_count, counts_value},   // StripByteCounts
      {282, kRational, 1, resolution_at},        // XResolution
      {283, kRational, 1, resolution_at},        // YResolution
      {296, kShort, 1, 2},                       // ResolutionUnit: inch
      {317, kShort, 1, 1},                       // Predictor: none
      {339, kShort, 3, sample_format_at},        // SampleFormat
  };
  const std::size_t directory_at = out.size();
  const std::size_t directory_size = 2 + std::size(entries) * 12 + 4;
  if (directory_at + directory_size > kMaxTiffBytes) return std::unexpected(std::string(kTiffTooLarge));
  put16(out, static_cast<std::uint16_t>(std::size(entries)));
  for (const auto& e : entries) {
    put16(out, e.tag);
    put16(out, e.type);
    put32(out, e.count);
    // A single SHORT sits in the first two bytes of the value field.
    if (e.type == kShort && e.count == 1) {
      put16(out, static_cast<std::uint16_t>(e.value));
      put16(out, 0);
    } else {
      put32(out, e.value);
    }
  }
  put32(out, 0);  // no further directory
  set32(out, 4, static_cast<std::uint32_t>(directory_at));
  return out;
}

Encoded encode_raster(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> pixels,
                      ImageFormat format, double dpi, std::uint8_t quality) {
  switch (format) {
    case ImageFormat::Png:
      return encode_png(width, height, pixels);
    case ImageFormat::Jpeg:
      return encode_jpeg(width, height, pixels, quality, dpi);
    default:
      return encode_tiff(width, height, pixels, dpi);
  }
}

Encoded export_page_images(render::RenderSession& session, std::uint64_t page, ImageFormat format,
                           std::uint8_t quality, double render_dpi, double file_dpi) {
  const double dpi =
      std::isnan(render_dpi) ? kMinRenderDpi : std::clamp(render_dpi, kMinRenderDpi, kMaxRenderDpi);
  render::PageRequest request;
  request.page = page;
  request.option = 0;
  request.with_text = false;
  request.scale = static_cast<float>(dpi / 72);
  request.text_only = false;
  render::PageResult result = session.render(request);
  if (result.failed()) return std::unexpected(fmt::format("page {}: {}", page + 1, *result.error));
  if (!result.raster)
    return std::unexpected(fmt::format("page {}: the renderer returned no raster", page + 1));
  const render::Raster& raster = *result.raster;
  return encode_raster(raster.width, raster.height, raster.pixels, format, file_dpi, quality);
}

}  // namespace vexa::engine::export_
