// JPEG data of image XObjects decoded with libjpeg(-turbo), and the marker
// walk that tells whether stored JPEG data can be handed out as a file.
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstring>

// jpeglib.h needs size_t and FILE declared before it.
// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on

#include "create/extract/export_detail.hpp"
#include "create/extract/image_export.hpp"

namespace vexa::create::extract {

namespace {

// Most scans a JPEG may have before it is thought hostile: each scan of a
// progressive file makes the decoder pass over the whole image again.
constexpr std::uint32_t kMaxScans = 1000;

struct Markers {
  std::uint8_t sof = 0;  // the frame marker's second byte, 0 when none
  std::uint8_t precision = 0;
  std::uint32_t scans = 0;
  bool adobe = false;
};

// Walks the markers of JPEG data up to the end of the image (or of the
// data). Entropy-coded data are skipped byte by byte, so the walk is linear.
Markers walk_markers(cos::BytesView data) {
  Markers m;
  std::size_t i = 2;
  if (data.size() < 4 || data[0] != 0xFF || data[1] != 0xD8) return m;
  while (i + 1 < data.size()) {
    if (data[i] != 0xFF) {
      ++i;
      continue;
    }
    const std::uint8_t marker = data[i + 1];
    if (marker == 0xFF) {
      ++i;
      continue;
    }
    i += 2;
    if (marker == 0xD9) break;
    if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;
    if (i + 2 > data.size()) break;
    const std::size_t length = std::size_t{data[i]} << 8 | data[i + 1];
    if (length < 2 || i + length > data.size()) break;
    const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame && m.sof == 0 && length >= 3) {
      m.sof = marker;
      m.precision = data[i + 2];
    } else if (marker == 0xEE && length >= 7 && std::memcmp(data.data() + i + 2, "Adobe", 5) == 0) {
      m.adobe = true;
    } else if (marker == 0xDA) {
      ++m.scans;
    }
    i += length;
  }
  return m;
}

struct ErrorManager {
  jpeg_error_mgr base;
  std::jmp_buf jump;
};

[[noreturn]] void on_error(j_common_ptr info) {
  auto* manager = reinterpret_cast<ErrorManager*>(info->err);
  std::longjmp(manager->jump, 1);
}

// Warnings about damaged data are not errors: the decoder goes on with what
// it can read, as PDF readers do.
void on_message(j_common_ptr, int) {}

// The decoding proper; kept free of objects with destructors between setjmp
// and the calls that may jump back.
bool run_decoder(cos::BytesView data, std::uint64_t width, std::uint64_t height, JpegPixels& out) {
  jpeg_decompress_struct info;
  ErrorManager errors;
  info.err = jpeg_std_error(&errors.base);
  errors.base.error_exit = on_error;
  errors.base.emit_message = on_message;
  if (setjmp(errors.jump)) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, data.data(), static_cast<unsigned long>(data.size()));
  jpeg_read_header(&info, TRUE);
  bool usable = info.image_width == width && info.image_height == height;
  switch (info.jpeg_color_space) {
    case JCS_GRAYSCALE:
      info.out_color_space = JCS_GRAYSCALE;
      break;
    case JCS_YCbCr:
    case JCS_RGB:
      info.out_color_space = JCS_RGB;
      break;
    case JCS_CMYK:
    case JCS_YCCK:
      info.out_color_space = JCS_CMYK;
      out.cmyk = true;
      break;
    default:
      usable = false;
      break;
  }
  const std::uint64_t components = info.out_color_space == JCS_GRAYSCALE ? 1 : out.cmyk ? 4 : 3;
  const std::uint64_t bytes = detail::mul_sat(detail::mul_sat(width, height), components);
  if (!usable || bytes > kMaxImageBytes) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  out.pixels.resize(bytes);
  jpeg_start_decompress(&info);
  if (info.output_components != static_cast<int>(components) || info.output_width != width ||
      info.output_height != height) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  const std::size_t stride = width * components;
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = out.pixels.data() + std::size_t{info.output_scanline} * stride;
    if (jpeg_read_scanlines(&info, &row, 1) != 1) break;
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  out.width = static_cast<std::uint32_t>(width);
  out.height = static_cast<std::uint32_t>(height);
  out.components = static_cast<std::uint32_t>(components);
  return true;
}

}  // namespace

namespace detail {

JpegTraits jpeg_traits(cos::BytesView data) {
  const Markers m = walk_markers(data);
  return {(m.sof == 0xC0 || m.sof == 0xC1 || m.sof == 0xC2) && m.precision == 8, m.adobe};
}

}  // namespace detail

std::optional<JpegPixels> decode_jpeg_sized(cos::BytesView data, std::uint64_t width, std::uint64_t height) {
  if (width < 1 || height < 1 || detail::mul_sat(width, height) > kMaxExportPixels) return std::nullopt;
  const Markers markers = walk_markers(data);
  if (markers.scans > kMaxScans) return std::nullopt;
  JpegPixels out;
  out.adobe = markers.adobe;
  if (!run_decoder(data, width, height, out)) return std::nullopt;
  return out;
}

}  // namespace vexa::create::extract
