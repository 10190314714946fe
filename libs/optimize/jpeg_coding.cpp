// JPEG data written again with Huffman tables built for their own
// coefficients: the coefficients, quantisation tables, sampling and
// markers stay, so every decoder draws the same pixels from fewer bytes.
#include "optimize/jpeg_coding.hpp"

#include <cstdlib>
#include <cstring>
#include <utility>

#include "cos/saturating.hpp"
#include "optimize/jpeg_errors.hpp"

namespace vexa::optimize {
namespace {

// What the transcoder and the comparison may allocate, and the most scans
// a progressive source may have.
constexpr long kMaxCodingMemory = 512L << 20;
constexpr int kMaxCodingScans = 1000;

void limit_coding_scans(j_common_ptr info) {
  if (!info->is_decompressor) return;
  auto* d = reinterpret_cast<j_decompress_ptr>(info);
  if (d->input_scan_number > kMaxCodingScans) jpeg::error_exit(info);
}

// Reads the whole header, keeping every marker, of `data` into `info`
// (created by the caller).
bool read_source_header(jpeg_decompress_struct& info, cos::BytesView data) {
  info.mem->max_memory_to_use = kMaxCodingMemory;
  jpeg_mem_src(&info, data.data(), static_cast<unsigned long>(data.size()));
  jpeg_save_markers(&info, JPEG_COM, 0xFFFF);
  for (int m = 0; m < 16; ++m) jpeg_save_markers(&info, JPEG_APP0 + m, 0xFFFF);
  return jpeg_read_header(&info, TRUE) == JPEG_HEADER_OK;
}

// The C side of the transcoding: every owning object outside the jump.
bool run_transcoder(cos::BytesView data, cos::Bytes& out) {
  jpeg_decompress_struct source{};
  jpeg_compress_struct target{};
  jpeg_progress_mgr progress{};
  jpeg::ErrorManager errors{};
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  source.err = jpeg::install(errors);
  target.err = source.err;
  progress.progress_monitor = limit_coding_scans;
  if (setjmp(errors.jump)) {
    jpeg_destroy_compress(&target);
    jpeg_destroy_decompress(&source);
    std::free(buffer);
    return false;
  }
  jpeg_create_decompress(&source);
  jpeg_create_compress(&target);
  source.progress = &progress;
  if (!read_source_header(source, data)) {
    jpeg_destroy_compress(&target);
    jpeg_destroy_decompress(&source);
    return false;
  }
  // 12-bit and lossless data are not rewritten.
  const bool plain = source.data_precision == 8;
  jvirt_barray_ptr* coefficients = plain ? jpeg_read_coefficients(&source) : nullptr;
  if (coefficients == nullptr || errors.damage != 0) {
    jpeg_destroy_compress(&target);
    jpeg_destroy_decompress(&source);
    return false;
  }
  target.mem->max_memory_to_use = kMaxCodingMemory;
  jpeg_copy_critical_parameters(&source, &target);
  target.optimize_coding = TRUE;
  // The source's own markers are copied below, exactly as they were.
  target.write_JFIF_header = FALSE;
  target.write_Adobe_marker = FALSE;
  jpeg_mem_dest(&target, &buffer, &size);
  jpeg_write_coefficients(&target, coefficients);
  for (jpeg_saved_marker_ptr marker = source.marker_list; marker != nullptr; marker = marker->next) {
    jpeg_write_marker(&target, marker->marker, marker->data, marker->data_length);
  }
  jpeg_finish_compress(&target);
  jpeg_finish_decompress(&source);
  const bool whole = errors.damage == 0;
  jpeg_destroy_compress(&target);
  jpeg_destroy_decompress(&source);
  if (whole) out.assign(buffer, buffer + size);
  std::free(buffer);
  return whole;
}

// Decodes `data` in its own colour space, without conversion, into `out`;
// `shape` gets the width, height and component count.
bool run_raw_decoder(cos::BytesView data, cos::Bytes& out, std::uint64_t limit, std::uint32_t (&shape)[3]) {
  jpeg_decompress_struct info{};
  jpeg_progress_mgr progress{};
  jpeg::ErrorManager errors{};
  info.err = jpeg::install(errors);
  progress.progress_monitor = limit_coding_scans;
  if (setjmp(errors.jump)) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  info.progress = &progress;
  info.mem->max_memory_to_use = kMaxCodingMemory;
  jpeg_mem_src(&info, data.data(), static_cast<unsigned long>(data.size()));
  if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  info.out_color_space = info.jpeg_color_space;
  jpeg_start_decompress(&info);
  const std::uint64_t stride =
      std::uint64_t{info.output_width} * static_cast<std::uint64_t>(info.output_components);
  if (stride == 0 || stride * info.output_height > limit) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  out.resize(stride * info.output_height);
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = out.data() + std::uint64_t{info.output_scanline} * stride;
    jpeg_read_scanlines(&info, &row, 1);
  }
  shape[0] = info.output_width;
  shape[1] = info.output_height;
  shape[2] = static_cast<std::uint32_t>(info.output_components);
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return errors.damage == 0;
}

}  // namespace

std::optional<cos::Bytes> optimise_jpeg_coding(cos::BytesView jpeg, std::uint64_t max_samples,
                                               std::uint64_t& decoded) {
  if (jpeg.empty()) return std::nullopt;
  cos::Bytes rewritten;
  if (!run_transcoder(jpeg, rewritten) || rewritten.size() >= jpeg.size()) return std::nullopt;
  // Both must decode, whole, to the same samples.
  cos::Bytes before, after;
  std::uint32_t shape_before[3] = {}, shape_after[3] = {};
  const bool read_before = run_raw_decoder(jpeg, before, max_samples, shape_before);
  decoded = cos::saturating_add(decoded, before.size());
  if (!read_before) return std::nullopt;
  const bool read_after = run_raw_decoder(rewritten, after, max_samples, shape_after);
  decoded = cos::saturating_add(decoded, after.size());
  if (!read_after) return std::nullopt;
  if (std::memcmp(shape_before, shape_after, sizeof shape_before) != 0 || before != after)
    return std::nullopt;
  return rewritten;
}

}  // namespace vexa::optimize
