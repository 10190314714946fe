/*
 * Renders a page through a session and encodes its premultiplied RGBA raster as PNG, JPEG or TIFF
 * bytes in memory. export_page_images renders, encode_raster picks the encoder, and each encoder
 * calls check_raster first, because the row loops walk raw pointers and rely on width, height and
 * length agreeing. PNG keeps alpha unless the image is opaque; JPEG and TIFF rows are composited
 * over white. libpng and libjpeg report errors by longjmp, so their calls sit in write_png and
 * write_jpeg while the vectors live in a state struct owned by the caller. TIFF is assembled by
 * hand, strips first and directory last.
 */
#include "engine/export_raster.hpp"

#include <fmt/format.h>
#include <jpeglib.h>
#include <png.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vexa::engine::export_ {

namespace {

constexpr std::size_t kBytesPerPixel = 4;

// Colour premultiplied by alpha back to straight colour: c × 255 / a,
// rounded, at most 255. Alpha 0 and 255 leave the pixel as it is.
inline void unpremultiply(const std::uint8_t* src, std::uint8_t* dst) {
  const unsigned a = src[3];
  if (a == 0 || a == 255) {
    std::memcpy(dst, src, 4);
    return;
  }
  // Adding a / 2 before dividing rounds to nearest: c = 64 with a = 128 gives (16320 + 64) / 128 =
  // 128. The cap matters when a channel exceeds its alpha: c = 200 with a = 100 gives 510, which
  // would wrap in the narrowing cast.
  for (int i = 0; i < 3; ++i) dst[i] = static_cast<std::uint8_t>(std::min(255u, (src[i] * 255u + a / 2) / a));
  dst[3] = static_cast<std::uint8_t>(a);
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
  // Tested first because std::clamp passes not-a-number through, and the callers cast the result
  // to an integer type, which is undefined for it. Infinities simply clamp to 0 or max.
  if (std::isnan(value)) return 0;
  return std::clamp(std::round(value), 0.0, max);
}

// ---- PNG ----

// What the libpng callbacks share with the writer. It lives outside the
// frame that calls setjmp, so nothing there needs a destructor.
struct PngState {
  std::vector<std::uint8_t> out;
  std::vector<std::uint8_t> row;  // one converted RGBA row
  std::string error;
};

// Appends libpng's output to the vector. An exception must not travel through libpng's C frames,
// so a failed insert is only noted in the handler; png_error is called after the handler has
// ended, because it leaves by longjmp and would otherwise jump out of an active catch block.
void png_put(png_structp png, png_bytep data, png_size_t length) {
  auto* state = static_cast<PngState*>(png_get_io_ptr(png));
  bool stored = true;
  try {
    state->out.insert(state->out.end(), data, data + length);
  } catch (...) {
    stored = false;
  }
  if (!stored) png_error(png, "out of memory");
}

void png_flush_nothing(png_structp) {}

// libpng requires its error handler not to return. The text is kept in the state for encode_png to
// report, and control resumes at the setjmp in write_png with the value 1.
[[noreturn]] void png_fail(png_structp png, png_const_charp message) {
  auto* state = static_cast<PngState*>(png_get_error_ptr(png));
  try {
    state->error = message ? message : "the PNG encoder failed";
  } catch (...) {
  }
  png_longjmp(png, 1);
}

void png_ignore_warning(png_structp, png_const_charp) {}

// The libpng calls, behind setjmp: only plain values live in this frame.
bool write_png(PngState* state, std::uint32_t width, std::uint32_t height, const std::uint8_t* pixels,
               bool opaque) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, state, png_fail, png_ignore_warning);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  // Errors raised by the calls below come back here with a non-zero result, so the jump target has
  // to be set before the first of them. Both structs are released on this path as on the normal
  // one.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, state, png_put, png_flush_nothing);
  png_set_compression_level(png, kPngCompressionLevel);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);  // chosen per row
  png_set_IHDR(png, info, width, height, 8, opaque ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGB_ALPHA,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
  png_write_info(png, info);
  // An opaque image keeps its rows as they are; libpng drops the alpha byte.
  if (opaque) png_set_filler(png, 0, PNG_FILLER_AFTER);
  const std::size_t stride = std::size_t{width} * kBytesPerPixel;
  for (std::uint32_t y = 0; y < height; ++y) {
    const std::uint8_t* src = pixels + y * stride;
    if (opaque) {
      png_write_row(png, src);
    } else {
      std::uint8_t* dst = state->row.data();
      for (std::uint32_t x = 0; x < width; ++x) unpremultiply(src + x * 4, dst + x * 4);
      png_write_row(png, dst);
    }
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

// ---- JPEG ----

struct JpegState {
  // Must stay the first member: jpeg_fail gets only cinfo->err, a pointer to this manager, and
  // casts it to the whole JpegState.
  jpeg_error_mgr manager{};
  std::jmp_buf jump{};
  char message[JMSG_LENGTH_MAX] = {};
  unsigned char* buffer = nullptr;  // the library's output, freed by the caller
  unsigned long size = 0;
  std::vector<std::uint8_t> row;  // one RGB row
};

// Formats the message while cinfo is still intact, then jumps to write_jpeg, which destroys the
// compressor. The library's default handler would end the process instead.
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
  // The defaults depend on in_color_space, so that is set before; they also reset the quality
  // tables and the JFIF density, so quality and dpi are set after.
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

  // Grows the current match while the table knows it; at the first unknown pair it writes the
  // match's code, stores the pair as a new entry and restarts from the new byte. The bytes 65, 65,
  // 65 give the codes 256, 65, 258, 257: the first pair becomes entry 258, which then covers the
  // second and third byte. At 9 bits each that is 36 bits, stored in 5 bytes.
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

  // Keeps the code width in step with the decoder's table. Once entry 511 is stored next_code_ is
  // 512, above the largest 9-bit value, and later codes take 10 bits. At 4094 the Clear code goes
  // out first, still 12 bits wide, and only then does restart return to 9 bits; the other order
  // would write it at a width the decoder does not expect.
  void advance() {
    ++next_code_;
    if (next_code_ == kTableFull) {
      put(kClear);
      restart();
    } else if (next_code_ > (1u << width_) - 1) {
      ++width_;
    }
  }

  // The product wraps modulo 2^32 and its top 13 bits are the slot, 0 to 8191; the 13 has to
  // change together with kHashSize.
  static std::size_t slot_of(std::uint32_t key) { return (key * 2654435761u) >> (32 - 13); }

  // Linear probing that wraps at the end of the table. It ends because codes 258 to 4093 fill at
  // most 3836 of the 8192 slots, so an empty one is always met.
  int find(std::uint32_t key) const {
    for (std::size_t slot = slot_of(key);; slot = (slot + 1) & (kHashSize - 1)) {
      if (keys_[slot] == 0) return -1;
      if (keys_[slot] == key + 1) return codes_[slot];
    }
  }

  void insert(std::uint32_t key, unsigned code) {
    std::size_t slot = slot_of(key);
    while (keys_[slot] != 0) slot = (slot + 1) & (kHashSize - 1);
    // The key for code 0 followed by byte 0 is itself 0, so the stored value is one higher to keep
    // it apart from an empty slot.
    keys_[slot] = key + 1;
    codes_[slot] = static_cast<std::uint16_t>(code);
  }

  // At most 7 bits wait between calls, so a 12-bit code makes 19 at most and fits bits_. Code 256
  // at 9 bits with nothing waiting writes the byte 128 and leaves one 0 bit behind.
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
  // Multiplied in 64 bits, since 70000 × 70000 is already past 32. The limit itself is refused
  // too.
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
  bool opaque = true;
  for (std::size_t i = 3; i < pixels.size(); i += 4) {
    if (pixels[i] != 255) {
      opaque = false;
      break;
    }
  }
  PngState state;
  if (!opaque) state.row.resize(std::size_t{width} * kBytesPerPixel);
  if (!write_png(&state, width, height, pixels.data(), opaque)) {
    return std::unexpected(state.error.empty() ? std::string("the PNG encoder could not start")
                                               : state.error);
  }
  return std::move(state.out);
}

Encoded encode_jpeg(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> pixels,
                    std::uint8_t quality, double dpi) {
  if (auto ok = check_raster(width, height, pixels.size()); !ok) return std::unexpected(ok.error());
  const int clamped_quality = std::clamp<int>(quality, 1, 100);
  // The density fields are whole numbers of 16 bits: 299.5 dpi is written as 300, and not a number
  // as 0.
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
  // Rounded up, so a strip holds at least one row and may pass kTiffStripBytes by less than one
  // row.
  const std::uint32_t rows_per_strip =
      row_bytes > kTiffStripBytes ? 1
                                  : static_cast<std::uint32_t>((kTiffStripBytes + row_bytes - 1) / row_bytes);
  // With 10 rows a strip, 25 rows make (25 + 9) / 10 = 3 strips, the last of 5 rows.
  const std::uint32_t strip_count =
      static_cast<std::uint32_t>((std::uint64_t{height} + rows_per_strip - 1) / rows_per_strip);
  // Kept in hundredths and written over a denominator of 100 below: 72.5 dpi becomes 7250 / 100.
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
    // Answers the offset at which the written value starts. The blocks placed have even lengths
    // (6, 6, 8 and multiples of 4), so the padding above keeps all of them, and the directory, on
    // even offsets.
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
  // One strip's offset and length fit in the entries themselves, and the first strip starts at 8,
  // right after the header. With more strips the entries point at arrays instead. offsets[0]
  // exists because check_raster refused a height of 0.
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
  // TIFF requires the entries in ascending tag order, so a new one goes in its place by number.
  // Both resolutions point at the same rational.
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
  // Entry count, 12 bytes an entry and the offset of a next directory: 2 + 14 × 12 + 4 = 174
  // bytes, checked before any is written.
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
  // Not a number is caught apart because std::clamp would return it. This dpi sets only the pixel
  // size of the raster; file_dpi goes to the encoder as it is.
  const double dpi =
      std::isnan(render_dpi) ? kMinRenderDpi : std::clamp(render_dpi, kMinRenderDpi, kMaxRenderDpi);
  render::PageRequest request;
  request.page = page;
  request.option = 0;
  request.with_text = false;
  // A scale of 1 is 72 dpi, so 144 dpi renders at 2.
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
