// libjpeg reports errors by longjmp: the calls that may jump live in the
// plain C-style functions below, with every object that owns memory created
// before the jump target and released after it.
#include "create/image_jpeg_codec.hpp"

#include <algorithm>
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstdlib>

// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>

#include "create/image_codecs.hpp"

namespace vexa::create {

namespace {

// Working memory the decoder may use.
constexpr long kMaxJpegMemory = 512L << 20;
// Progressive files with more scans than this are refused: each scan
// costs a pass over the whole image.
constexpr int kMaxProgressiveScans = 1000;
// Passed to jpeg_set_quality on its scale up to 100; the source's own quality is not consulted.
constexpr int kReencodeQuality = 92;

// `base` must stay the first member: libjpeg only holds a pointer to it, and the callbacks cast
// that pointer back to the whole ErrorManager.
struct ErrorManager {
  jpeg_error_mgr base;
  std::jmp_buf jump;
  char text[JMSG_LENGTH_MAX];
};

// libjpeg requires that this handler never returns, and its default one ends the process. The
// message is formatted before the jump because the code at the jump target destroys `info`.
void error_exit(j_common_ptr info) {
  auto* e = reinterpret_cast<ErrorManager*>(info->err);
  (*info->err->format_message)(info, e->text);
  std::longjmp(e->jump, 1);
}

// Drops warnings and trace messages, which libjpeg would otherwise count or print to stderr. Data
// that only cause warnings therefore still decode.
void quiet(j_common_ptr, int) {}

// Runs as libjpeg's progress monitor, so it can stop a file in the middle of
// jpeg_start_decompress. Scan 1000 still passes and scan 1001 jumps to the same target as
// error_exit.
void scan_limit(j_common_ptr info) {
  if (!info->is_decompressor) return;
  // The downcast is valid only after the is_decompressor test, since the common pointer may also
  // stand for a compressor.
  auto* d = reinterpret_cast<j_decompress_ptr>(info);
  if (d->input_scan_number > kMaxProgressiveScans) {
    auto* e = reinterpret_cast<ErrorManager*>(info->err);
    std::snprintf(e->text, sizeof e->text, "more than %d scans", kMaxProgressiveScans);
    std::longjmp(e->jump, 1);
  }
}

// Samples are interleaved and rows follow each other without padding, so a 10 pixel wide RGB row
// takes 30 bytes.
struct Pixels {
  cos::Bytes samples;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  int components = 0;
};

// Decodes to grey, RGB or CMYK samples. `error` receives the decoder's text.
bool decode(cos::BytesView bytes, Pixels& out, std::string& error) {
  jpeg_decompress_struct info{};
  ErrorManager err{};
  jpeg_progress_mgr progress{};
  // jpeg_std_error fills in every handler, so the replacements have to come after it.
  info.err = jpeg_std_error(&err.base);
  err.base.error_exit = error_exit;
  err.base.emit_message = quiet;
  progress.progress_monitor = scan_limit;
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&info);
    error = err.text;
    return false;
  }
  // This clears the struct apart from the error manager, so the memory limit and progress monitor
  // can only be set afterwards.
  jpeg_create_decompress(&info);
  info.mem->max_memory_to_use = kMaxJpegMemory;
  info.progress = &progress;
  // libjpeg reads straight from `bytes` and does not copy them. An empty view is reported as an
  // error through the jump.
  jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&info, TRUE);
  // The output space must be chosen between reading the header and starting the decoder. A
  // conversion libjpeg lacks ends in error_exit.
  if (info.num_components == 1) {
    info.out_color_space = JCS_GRAYSCALE;
  } else if (info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK) {
    info.out_color_space = JCS_CMYK;
  } else {
    info.out_color_space = JCS_RGB;
  }
  jpeg_start_decompress(&info);
  // The output dimensions are final only after jpeg_start_decompress, and they are checked here
  // before any buffer of that size is made.
  const auto size = detail::checked_image_bytes(info.output_width, info.output_height,
                                                static_cast<std::uint64_t>(info.output_components));
  if (!size) {
    jpeg_destroy_decompress(&info);
    error = detail::over_byte_cap_message();
    return false;
  }
  // Sized before the jump target could be reached from inside it: resize
  // does not longjmp, and out outlives this frame.
  if (auto buffer = detail::try_allocate(*size)) {
    out.samples = std::move(*buffer);
  } else {
    jpeg_destroy_decompress(&info);
    error = "not enough memory";
    return false;
  }
  const std::size_t stride = std::size_t{info.output_width} * info.output_components;
  // jpeg_read_scanlines advances output_scanline itself. For a 4 pixel wide RGB image the stride
  // is 12, so scanline 2 is written from byte 24.
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = out.samples.data() + std::size_t{info.output_scanline} * stride;
    jpeg_read_scanlines(&info, &row, 1);
  }
  out.width = info.output_width;
  out.height = info.output_height;
  out.components = info.output_components;
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return true;
}

// The pixels turned or flipped as the Exif orientation records.
Pixels orient(const Pixels& in, int orientation) {
  const bool swap = orientation >= 5;
  Pixels out;
  out.components = in.components;
  out.width = swap ? in.height : in.width;
  out.height = swap ? in.width : in.height;
  out.samples.resize(in.samples.size());
  const std::size_t c = static_cast<std::size_t>(in.components);
  const std::uint32_t w = in.width, h = in.height;
  // The loops walk the output and look up the source of each pixel, so every output pixel is
  // written once. For 5 to 8, `oy` runs below the source width and `ox` below its height.
  for (std::uint32_t oy = 0; oy < out.height; ++oy) {
    for (std::uint32_t ox = 0; ox < out.width; ++ox) {
      std::uint32_t sx = ox, sy = oy;
      switch (orientation) {
        case 2:
          sx = w - 1 - ox;
          break;
        case 3:
          sx = w - 1 - ox;
          sy = h - 1 - oy;
          break;
        case 4:
          sy = h - 1 - oy;
          break;
        case 5:
          sx = oy;
          sy = ox;
          break;
        // A quarter turn clockwise: with a 3 by 2 source, output (0, 0) comes from source (0, 1),
        // the bottom left pixel.
        case 6:
          sx = oy;
          sy = h - 1 - ox;
          break;
        case 7:
          sx = w - 1 - oy;
          sy = h - 1 - ox;
          break;
        // A quarter turn anticlockwise: with a 3 by 2 source, output (0, 0) comes from source (2,
        // 0), the top right pixel.
        case 8:
          sx = w - 1 - oy;
          sy = ox;
          break;
        default:
          break;
      }
      const std::uint8_t* from = &in.samples[(std::size_t{sy} * w + sx) * c];
      std::copy(from, from + c, &out.samples[(std::size_t{oy} * out.width + ox) * c]);
    }
  }
  return out;
}

// Mirrors decode: libjpeg errors land at the setjmp and become `error`, and `out` is assigned only
// once the whole file has been written.
bool encode(const Pixels& pixels, const TranscodeRequest& request, cos::Bytes& out, std::string& error) {
  jpeg_compress_struct info{};
  ErrorManager err{};
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  info.err = jpeg_std_error(&err.base);
  err.base.error_exit = error_exit;
  err.base.emit_message = quiet;
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&info);
    std::free(buffer);
    error = err.text;
    return false;
  }
  jpeg_create_compress(&info);
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = pixels.width;
  info.image_height = pixels.height;
  info.input_components = pixels.components;
  info.in_color_space = pixels.components == 1 ? JCS_GRAYSCALE : pixels.components == 4 ? JCS_CMYK : JCS_RGB;
  // Derives the file's colour space from in_color_space, which must be set by now. It also resets
  // quality and density, so both are set after it.
  jpeg_set_defaults(&info);
  // TRUE keeps the quantisation tables within the 8-bit values baseline JPEG allows.
  jpeg_set_quality(&info, kReencodeQuality, TRUE);
  if (request.density) {
    // A quarter turn exchanges the axes: 300 by 150 under orientation 6 is written as 150 by 300.
    const bool swap = request.orientation >= 5;
    info.density_unit = request.density->unit;
    info.X_density = swap ? request.density->y : request.density->x;
    info.Y_density = swap ? request.density->x : request.density->y;
  }
  jpeg_start_compress(&info, TRUE);
  // The profile's markers have to come after jpeg_start_compress and before the first scanline.
  // libjpeg treats an empty profile as an error, so it is skipped.
  if (request.icc_profile && !request.icc_profile->empty()) {
    jpeg_write_icc_profile(&info, request.icc_profile->data(),
                           static_cast<unsigned>(request.icc_profile->size()));
  }
  const std::size_t stride = std::size_t{pixels.width} * pixels.components;
  while (info.next_scanline < info.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(pixels.samples.data() + std::size_t{info.next_scanline} * stride);
    jpeg_write_scanlines(&info, &row, 1);
  }
  // Flushes the last data and sets `buffer` and `size` to their final values, so it must precede
  // the copy into `out`.
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  out.assign(buffer, buffer + size);
  std::free(buffer);
  return true;
}

}  // namespace

std::expected<cos::Bytes, std::string> transcode_jpeg(cos::BytesView bytes, const TranscodeRequest& request) {
  Pixels decoded;
  std::string error;
  if (!decode(bytes, decoded, error)) return std::unexpected(error);
  if (decoded.components == 4 && !request.inverted_cmyk) {
    // The new file's Adobe marker says its CMYK samples are inverted.
    for (auto& s : decoded.samples) s = static_cast<std::uint8_t>(255 - s);
  }
  // Orientation 1 takes over the decoded buffer without a copy; the others hold both buffers at
  // once while the pixels are rearranged.
  const Pixels turned = request.orientation == 1 ? std::move(decoded) : orient(decoded, request.orientation);
  cos::Bytes out;
  if (!encode(turned, request, out, error)) return std::unexpected(error);
  return out;
}

}  // namespace vexa::create
