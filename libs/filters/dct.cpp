// DCTDecode through libjpeg. libjpeg reports fatal errors by longjmp: the
// calls that may jump live in one C-style function whose owning objects
// are all created before the jump target and released after it, so that no
// jump leaves this file or passes a destructor.
#include "filters/dct.hpp"

// jpeglib.h needs size_t and FILE declared before it.
// clang-format off
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

namespace vexa::filters::dct {

namespace {

struct ErrorManager {
  jpeg_error_mgr base;
  std::jmp_buf jump;
  // Warnings that mean the decoded pixels are not the stored image.
  int damage = 0;
};

[[noreturn]] void error_exit(j_common_ptr info) {
  auto* e = reinterpret_cast<ErrorManager*>(info->err);
  std::longjmp(e->jump, 1);
}

// Counts the warnings about missing or corrupt data; extra bytes between
// markers, a newer JFIF revision or a broken ICC chunk leave the pixels
// whole.
void note_message(j_common_ptr info, int level) {
  if (level != -1) return;
  auto* e = reinterpret_cast<ErrorManager*>(info->err);
  const int code = e->base.msg_code;
  if (code == JWRN_EXTRANEOUS_DATA || code == JWRN_JFIF_MAJOR || code == JWRN_BOGUS_ICC) return;
  ++e->damage;
}

void limit_scans(j_common_ptr info) {
  if (!info->is_decompressor) return;
  auto* d = reinterpret_cast<j_decompress_ptr>(info);
  if (d->input_scan_number > kMaxScans) error_exit(info);
}

// The stored colour space a PDF reader decodes the data as: the Adobe
// marker's transform wins over /ColorTransform, whose default is 1 for
// three components and 0 for four. JCS_UNKNOWN when there is no such
// space.
J_COLOR_SPACE pdf_colour_space(const jpeg_decompress_struct& info, const Params& params) {
  const int components = info.num_components;
  if (components == 1) return JCS_GRAYSCALE;
  if (components != 3 && components != 4) return JCS_UNKNOWN;
  std::int64_t transform = params.color_transform.value_or(components == 3 ? 1 : 0);
  if (info.saw_Adobe_marker) {
    transform = info.Adobe_transform;
    if (components == 4 && transform == 2) transform = 1;
    else if (components == 4 && transform == 1) return JCS_UNKNOWN;
  }
  if (transform == 0) return components == 3 ? JCS_RGB : JCS_CMYK;
  if (transform == 1) return components == 3 ? JCS_YCbCr : JCS_YCCK;
  return JCS_UNKNOWN;
}

enum class Outcome : std::uint8_t { Done, Damaged, LayoutDiffers, TransformUnclear };

// Fills `out` (already sized) with the samples.
Outcome run_decoder(std::span<const std::uint8_t> data, const Params& params, std::vector<std::uint8_t>& out) {
  jpeg_decompress_struct info{};
  ErrorManager errors{};
  jpeg_progress_mgr progress{};
  info.err = jpeg_std_error(&errors.base);
  errors.base.error_exit = error_exit;
  errors.base.emit_message = note_message;
  progress.progress_monitor = limit_scans;
  if (setjmp(errors.jump)) {
    jpeg_destroy_decompress(&info);
    return Outcome::Damaged;
  }
  jpeg_create_decompress(&info);
  info.mem->max_memory_to_use = kMaxDecoderMemory;
  info.progress = &progress;
  jpeg_mem_src(&info, data.data(), static_cast<unsigned long>(data.size()));
  if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) {
    jpeg_destroy_decompress(&info);
    return Outcome::Damaged;
  }
  if (info.image_width != params.width || info.image_height != params.height ||
      info.num_components != static_cast<int>(params.components)) {
    jpeg_destroy_decompress(&info);
    return Outcome::LayoutDiffers;
  }
  // Readers built on libjpeg take its own reading of the markers; where
  // that differs from the stream's, they disagree on the colours.
  const J_COLOR_SPACE stored = pdf_colour_space(info, params);
  if (stored == JCS_UNKNOWN || stored != info.jpeg_color_space) {
    jpeg_destroy_decompress(&info);
    return Outcome::TransformUnclear;
  }
  info.out_color_space = params.components == 1 ? JCS_GRAYSCALE : params.components == 3 ? JCS_RGB : JCS_CMYK;
  jpeg_start_decompress(&info);
  const std::size_t stride = std::size_t{params.width} * params.components;
  if (info.output_width != params.width || info.output_height != params.height ||
      info.output_components != static_cast<int>(params.components)) {
    jpeg_destroy_decompress(&info);
    return Outcome::LayoutDiffers;
  }
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = out.data() + std::size_t{info.output_scanline} * stride;
    if (jpeg_read_scanlines(&info, &row, 1) != 1) break;
  }
  const bool complete = info.output_scanline == info.output_height;
  if (complete) jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return complete && errors.damage == 0 ? Outcome::Done : Outcome::Damaged;
}

}  // namespace

static_assert(kMaxPixels == 67'108'864, "msg::kTooLarge states the limit");

std::expected<std::vector<std::uint8_t>, Error> decode(std::span<const std::uint8_t> data, const Params& params) {
  if (params.components != 1 && params.components != 3 && params.components != 4)
    return std::unexpected(Error::corrupt(msg::kFilter, std::string(msg::kLayoutDiffers)));
  const std::uint64_t pixels = std::uint64_t{params.width} * params.height;
  if (pixels > kMaxPixels) return std::unexpected(Error::unsupported(std::string(msg::kTooLarge)));
  if (pixels == 0 || data.empty()) return std::unexpected(Error::corrupt(msg::kFilter, std::string(msg::kDamaged)));
  std::vector<std::uint8_t> out(pixels * params.components);
  switch (run_decoder(data, params, out)) {
    case Outcome::Done:
      return out;
    case Outcome::Damaged:
      return std::unexpected(Error::corrupt(msg::kFilter, std::string(msg::kDamaged)));
    case Outcome::LayoutDiffers:
      return std::unexpected(Error::corrupt(msg::kFilter, std::string(msg::kLayoutDiffers)));
    case Outcome::TransformUnclear:
      return std::unexpected(Error::unsupported(std::string(msg::kTransformUnclear)));
  }
  return std::unexpected(Error::corrupt(msg::kFilter, std::string(msg::kDamaged)));
}

}  // namespace vexa::filters::dct
