// The PNG files of exported images and the ICC colour conversion of CMYK
// images (Little CMS). The filtered rows go through zlib's run-length
// coder, which zlib made for PNG data: a scanned page's rows are mostly
// runs, which it codes at twice libdeflate's speed at about the size, and
// a photograph's come out smaller than libdeflate's fastest level makes
// them, in under a third of the time of its level 6.
#include <fmt/format.h>
#include <lcms2.h>
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <span>

#include "create/extract/export_detail.hpp"
#include "create/extract/export_messages.hpp"

namespace vexa::create::extract::detail {

namespace {

// libdeflate's level for an ICC profile carried into the file.
constexpr int kProfileLevel = 6;
// The filtered rows go to zlib in pieces of about this many bytes.
constexpr std::size_t kPieceBytes = std::size_t{1} << 20;
// A row's filter is chosen on every this many pixels of it.
constexpr std::size_t kFilterSampleStep = 8;
// The most bytes one IDAT chunk carries.
constexpr std::size_t kMaxChunkData = std::size_t{1} << 30;

constexpr std::array<std::uint8_t, 8> kSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

void put_u32(cos::Bytes& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// A chunk: length, type, data and the CRC of type and data.
void put_chunk(cos::Bytes& out, std::string_view type, cos::BytesView data) {
  put_u32(out, static_cast<std::uint32_t>(data.size()));
  const std::size_t start = out.size();
  out.insert(out.end(), type.begin(), type.end());
  out.insert(out.end(), data.begin(), data.end());
  put_u32(out, static_cast<std::uint32_t>(libdeflate_crc32(0, out.data() + start, out.size() - start)));
}

void put_header(cos::Bytes& out, std::uint32_t width, std::uint32_t height, std::uint8_t bit_depth,
                std::uint8_t colour_type) {
  out.insert(out.end(), kSignature.begin(), kSignature.end());
  cos::Bytes ihdr;
  put_u32(ihdr, width);
  put_u32(ihdr, height);
  ihdr.insert(ihdr.end(), {bit_depth, colour_type, 0, 0, 0});
  put_chunk(out, "IHDR", ihdr);
}

// The zlib stream in IDAT chunks, then the end chunk.
void put_image_data(cos::Bytes& out, cos::BytesView stream) {
  for (std::size_t at = 0; at < stream.size(); at += kMaxChunkData)
    put_chunk(out, "IDAT", stream.subspan(at, std::min(kMaxChunkData, stream.size() - at)));
  if (stream.empty()) put_chunk(out, "IDAT", {});
  put_chunk(out, "IEND", {});
}

// The Paeth predictor, without branches so that the row loops vectorise.
inline std::uint8_t paeth(std::uint8_t a, std::uint8_t b, std::uint8_t c) {
  const int pa = std::abs(int{b} - int{c});
  const int pb = std::abs(int{a} - int{c});
  const int pc = std::abs(int{a} + int{b} - 2 * int{c});
  const std::uint8_t bc = pb <= pc ? b : c;
  return pa <= pb && pa <= pc ? a : bc;
}

// The byte's magnitude read as signed.
inline std::uint32_t magnitude(std::uint8_t v) { return v < 128 ? v : 256u - v; }

// The row filtered with filter `type` (0 None, 1 Sub, 2 Up, 3 Average,
// 4 Paeth) into `t`; the sum of the filtered bytes' magnitudes. The first
// pixel has no left neighbour: it reads zeros there.
template <int type, std::size_t bpp>
std::uint64_t filtered_with(const std::uint8_t* __restrict row, const std::uint8_t* __restrict above,
                            std::size_t stride, std::uint8_t* __restrict t) {
  auto one = [](std::uint8_t v, std::uint8_t a, std::uint8_t b, std::uint8_t c) -> std::uint8_t {
    if constexpr (type == 1) return static_cast<std::uint8_t>(v - a);
    if constexpr (type == 2) return static_cast<std::uint8_t>(v - b);
    if constexpr (type == 3) return static_cast<std::uint8_t>(v - ((a + b) >> 1));
    if constexpr (type == 4) return static_cast<std::uint8_t>(v - paeth(a, b, c));
    return v;
  };
  std::uint64_t sum = 0;
  const std::size_t lead = std::min(bpp, stride);
  for (std::size_t i = 0; i < lead; ++i) {
    t[i] = one(row[i], 0, above[i], 0);
    sum += magnitude(t[i]);
  }
  // Summed in 32 bits over pieces of at most 2^24 bytes (128 each at most).
  constexpr std::size_t kPiece = std::size_t{1} << 24;
  for (std::size_t from = lead; from < stride; from += kPiece) {
    const std::size_t to = std::min(stride, from + kPiece);
    std::uint32_t part = 0;
    for (std::size_t i = from; i < to; ++i) {
      t[i] = one(row[i], row[i - bpp], above[i], above[i - bpp]);
      part += magnitude(t[i]);
    }
    sum += part;
  }
  return sum;
}

// The row filtered with filter `type` into `t`.
template <std::size_t bpp>
void filter_with(std::uint8_t type, const std::uint8_t* row, const std::uint8_t* above, std::size_t stride,
                 std::uint8_t* t) {
  switch (type) {
    case 1:
      filtered_with<1, bpp>(row, above, stride, t);
      break;
    case 2:
      filtered_with<2, bpp>(row, above, stride, t);
      break;
    case 3:
      filtered_with<3, bpp>(row, above, stride, t);
      break;
    case 4:
      filtered_with<4, bpp>(row, above, stride, t);
      break;
    default:
      std::copy_n(row, stride, t);
      break;
  }
}

// The filter of a row: the one whose bytes, read as signed, sum smallest
// in magnitude (the usual choice of encoders), the sums taken over every
// kFilterSampleStep-th pixel, which costs a fraction of a pass instead of
// five passes and chooses nearly as well.
template <std::size_t bpp>
std::uint8_t row_filter(const std::uint8_t* row, const std::uint8_t* above, std::size_t stride) {
  std::array<std::uint64_t, 5> sums{};
  const std::size_t step = kFilterSampleStep * bpp;
  for (std::size_t at = 0; at < stride; at += step) {
    for (std::size_t i = at; i < at + bpp; ++i) {
      const std::uint8_t v = row[i];
      const std::uint8_t a = at >= bpp ? row[i - bpp] : 0;
      const std::uint8_t b = above[i];
      const std::uint8_t c = at >= bpp ? above[i - bpp] : 0;
      sums[0] += magnitude(v);
      sums[1] += magnitude(static_cast<std::uint8_t>(v - a));
      sums[2] += magnitude(static_cast<std::uint8_t>(v - b));
      sums[3] += magnitude(static_cast<std::uint8_t>(v - ((a + b) >> 1)));
      sums[4] += magnitude(static_cast<std::uint8_t>(v - paeth(a, b, c)));
    }
  }
  return static_cast<std::uint8_t>(std::min_element(sums.begin(), sums.end()) - sums.begin());
}

// The rows, as `rows` gives them, filtered in order: each its filter type
// byte and its filtered bytes. The source writes into one of two scratch
// rows, taken in turn, or hands out its own row; the first row reads a row
// of zeros above it.
template <std::size_t bpp>
class RowFilter {
 public:
  RowFilter(const PngRowSource& rows, std::size_t stride)
      : rows_(rows), stride_(stride), zeros_(stride, 0), scratch_{std::vector<std::uint8_t>(stride),
                                                                   std::vector<std::uint8_t>(stride)} {
    above_ = zeros_.data();
  }

  // Row y, the one after the row filtered last, into `out` (stride + 1
  // bytes).
  void filter(std::uint32_t y, std::uint8_t* out) {
    const std::uint8_t* row = rows_(y, scratch_[y % 2].data());
    if (std::memcmp(row, above_, stride_) == 0) {
      // A row that repeats the one above (blank paper, a flat background)
      // is all zeros under Up, which no filter betters: no sums to take.
      out[0] = 2;
      std::memset(out + 1, 0, stride_);
    } else {
      const std::uint8_t type = row_filter<bpp>(row, above_, stride_);
      out[0] = type;
      filter_with<bpp>(type, row, above_, stride_, out + 1);
    }
    above_ = row;
  }

 private:
  const PngRowSource& rows_;
  std::size_t stride_;
  std::vector<std::uint8_t> zeros_;
  std::array<std::vector<std::uint8_t>, 2> scratch_;
  const std::uint8_t* above_ = nullptr;
};

// The zlib stream of the rows, filtered a piece of about kPieceBytes at a
// time and handed to zlib's run-length coder, so that the filtered picture
// is never held whole.
template <std::size_t bpp>
cos::Bytes compressed_rows(const PngRowSource& rows, std::uint32_t height, std::size_t stride) {
  RowFilter<bpp> filter(rows, stride);
  const std::size_t row_bytes = stride + 1;
  const std::size_t rows_per_piece = std::max<std::size_t>(1, kPieceBytes / row_bytes);
  std::vector<std::uint8_t> piece(std::min<std::size_t>(rows_per_piece, height) * row_bytes);

  // Raw deflate data inside a zlib header and checksum of our own: the
  // checksum is libdeflate's, several times as fast as zlib's.
  z_stream z{};
  if (deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, -MAX_WBITS, 8, Z_RLE) != Z_OK) throw std::bad_alloc();
  struct End {
    z_stream* z;
    ~End() { deflateEnd(z); }
  } end{&z};
  cos::Bytes stream(std::max<std::size_t>(4096, row_bytes * height / 64));
  stream[0] = 0x78;  // deflate with a 32 KiB window
  stream[1] = 0x01;  // the fastest coding, no dictionary; the pair a multiple of 31
  std::size_t written = 2;
  std::uint32_t adler = 1;
  const auto make_room = [&] {
    if (written == stream.size()) stream.resize(stream.size() * 2);
    z.next_out = stream.data() + written;
    z.avail_out = static_cast<uInt>(std::min<std::size_t>(stream.size() - written, UINT_MAX));
  };
  for (std::uint32_t first = 0; first < height;) {
    const auto count = static_cast<std::uint32_t>(std::min<std::size_t>(rows_per_piece, height - first));
    for (std::uint32_t k = 0; k < count; ++k) filter.filter(first + k, piece.data() + std::size_t{k} * row_bytes);
    first += count;
    const int flush = first == height ? Z_FINISH : Z_NO_FLUSH;
    const std::size_t piece_size = std::size_t{count} * row_bytes;
    adler = libdeflate_adler32(adler, piece.data(), piece_size);
    z.next_in = piece.data();
    // A piece is at most kPieceBytes or one row, which the row limits keep
    // within zlib's counter.
    z.avail_in = static_cast<uInt>(piece_size);
    int status = Z_OK;
    do {
      make_room();
      const uInt room = z.avail_out;
      status = deflate(&z, flush);
      written += room - z.avail_out;
      if (status == Z_STREAM_ERROR) throw std::bad_alloc();
    } while (z.avail_in > 0 || (flush == Z_FINISH && status != Z_STREAM_END));
  }
  stream.resize(written);
  put_u32(stream, adler);
  return stream;
}

// Buffers written before they are read: no time spent clearing them.
using RawBuffer = std::unique_ptr<std::uint8_t[]>;
RawBuffer raw_buffer(std::size_t size) { return std::make_unique_for_overwrite<std::uint8_t[]>(size); }

struct CompressorFree {
  void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

// The zlib stream of `data` at kProfileLevel, into `stream`; its size.
std::size_t compress(std::span<const std::uint8_t> data, RawBuffer& stream) {
  // One compressor per thread: making one allocates its tables.
  thread_local std::unique_ptr<libdeflate_compressor, CompressorFree> compressor;
  if (!compressor) compressor.reset(libdeflate_alloc_compressor(kProfileLevel));
  if (!compressor) throw std::bad_alloc();
  const std::size_t bound = libdeflate_zlib_compress_bound(compressor.get(), data.size());
  stream = raw_buffer(bound);
  // The bound holds for any input, so the call cannot run out of room.
  const std::size_t written =
      libdeflate_zlib_compress(compressor.get(), data.data(), data.size(), stream.get(), bound);
  if (written == 0) throw std::bad_alloc();
  return written;
}

}  // namespace

std::expected<cos::Bytes, std::string> encode_png_rows(std::uint32_t width, std::uint32_t height, PngLayout layout,
                                                       const std::optional<cos::Bytes>& icc,
                                                       const PngRowSource& rows) {
  // Bytes a row takes, the colour type and bit depth of the header, and
  // the bytes of one pixel, which the filters step by (one for bilevel
  // rows, as PNG has it).
  std::size_t stride = 0;
  std::uint8_t colour_type = 2;
  std::uint8_t bit_depth = 8;
  switch (layout) {
    case PngLayout::Rgb: stride = std::size_t{width} * 3; break;
    case PngLayout::Rgba: stride = std::size_t{width} * 4, colour_type = 6; break;
    case PngLayout::Gray: stride = width, colour_type = 0; break;
    case PngLayout::Bilevel: stride = (std::size_t{width} + 7) / 8, colour_type = 0, bit_depth = 1; break;
  }
  if (width == 0 || height == 0)
    return std::unexpected(fmt::format(fmt::runtime(messages::kPngFailed), "no image data"));
  try {
    cos::Bytes stream;
    switch (layout) {
      case PngLayout::Rgb: stream = compressed_rows<3>(rows, height, stride); break;
      case PngLayout::Rgba: stream = compressed_rows<4>(rows, height, stride); break;
      case PngLayout::Gray:
      case PngLayout::Bilevel: stream = compressed_rows<1>(rows, height, stride); break;
    }
    const std::size_t stream_size = stream.size();
    cos::Bytes out;
    out.reserve(stream_size + 128 + (icc ? icc->size() : 0));
    put_header(out, width, height, bit_depth, colour_type);
    if (icc) {
      RawBuffer profile;
      const std::size_t profile_size = compress(*icc, profile);
      constexpr std::string_view kName = "ICC profile";
      cos::Bytes iccp(kName.begin(), kName.end());
      iccp.insert(iccp.end(), {0, 0});  // the name's end, then deflate
      iccp.insert(iccp.end(), profile.get(), profile.get() + profile_size);
      put_chunk(out, "iCCP", iccp);
    }
    put_image_data(out, stream);
    return out;
  } catch (const std::bad_alloc&) {
    return std::unexpected(fmt::format(fmt::runtime(messages::kPngFailed), "out of memory"));
  }
}

std::expected<cos::Bytes, std::string> encode_png_rows(std::uint32_t width, std::uint32_t height, bool alpha,
                                                       const std::optional<cos::Bytes>& icc,
                                                       const PngRowSource& rows) {
  return encode_png_rows(width, height, alpha ? PngLayout::Rgba : PngLayout::Rgb, icc, rows);
}

std::expected<cos::Bytes, std::string> encode_png(cos::BytesView pixels, std::uint32_t width,
                                                  std::uint32_t height, bool alpha,
                                                  const std::optional<cos::Bytes>& icc) {
  const std::size_t stride = std::size_t{width} * (alpha ? 4 : 3);
  if (pixels.size() < stride * height)
    return std::unexpected(fmt::format(fmt::runtime(messages::kPngFailed), "no image data"));
  return encode_png_rows(width, height, alpha, icc,
                         [&](std::uint32_t y, std::uint8_t*) { return pixels.data() + y * stride; });
}

std::optional<cos::Bytes> png_of_zlib_rows(cos::BytesView stream, std::uint32_t width, std::uint32_t height,
                                           std::uint8_t bit_depth, std::uint8_t colour_type) {
  try {
    cos::Bytes out;
    out.reserve(stream.size() + 64);
    put_header(out, width, height, bit_depth, colour_type);
    put_image_data(out, stream);
    return out;
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

namespace {

struct ProfileCloser {
  void operator()(void* profile) const { cmsCloseProfile(profile); }
};
using Profile = std::unique_ptr<void, ProfileCloser>;

Profile open_profile(cos::BytesView bytes) {
  if (bytes.size() < 128 || bytes.size() > kMaxProfileBytes) return Profile();
  return Profile(cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size())));
}

}  // namespace

bool rgb_profile(cos::BytesView bytes) {
  const Profile profile = open_profile(bytes);
  return profile && cmsGetColorSpace(profile.get()) == cmsSigRgbData;
}

bool cmyk_to_rgb_icc(cos::BytesView cmyk, cos::BytesView bytes, cos::Bytes& rgb) {
  const Profile profile = open_profile(bytes);
  if (!profile || cmsGetColorSpace(profile.get()) != cmsSigCmykData) return false;
  const Profile srgb(cmsCreate_sRGBProfile());
  if (!srgb) return false;
  cmsHTRANSFORM transform =
      cmsCreateTransform(profile.get(), TYPE_CMYK_8, srgb.get(), TYPE_RGB_8, INTENT_PERCEPTUAL, 0);
  if (transform == nullptr) return false;
  const std::size_t pixels = cmyk.size() / 4;
  rgb.resize(pixels * 3);
  // In slices, so that the pixel count always fits the library's counter.
  constexpr std::size_t kSlice = std::size_t{1} << 24;
  for (std::size_t at = 0; at < pixels; at += kSlice) {
    const std::size_t n = std::min(kSlice, pixels - at);
    cmsDoTransform(transform, cmyk.data() + 4 * at, rgb.data() + 3 * at, static_cast<cmsUInt32Number>(n));
  }
  cmsDeleteTransform(transform);
  return true;
}

}  // namespace vexa::create::extract::detail
