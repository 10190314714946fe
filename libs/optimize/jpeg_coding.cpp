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

// Decodes both JPEGs in their own colour space, without conversion, row
// by row side by side, and answers whether both decode whole to the same
// samples (at most `limit` bytes of them); the bytes decoded are added to
// `decoded`.
bool run_comparison(cos::BytesView first, cos::BytesView second, std::uint64_t limit, std::uint64_t& decoded) {
  jpeg_decompress_struct a{};
  jpeg_decompress_struct b{};
  jpeg_progress_mgr progress{};
  jpeg::ErrorManager errors{};
  a.err = jpeg::install(errors);
  b.err = a.err;
  progress.progress_monitor = limit_coding_scans;
  if (setjmp(errors.jump)) {
    jpeg_destroy_decompress(&b);
    jpeg_destroy_decompress(&a);
    return false;
  }
  jpeg_create_decompress(&a);
  jpeg_create_decompress(&b);
  bool same = true;
  for (auto [info, data] : {std::pair{&a, first}, std::pair{&b, second}}) {
    info->progress = &progress;
    info->mem->max_memory_to_use = kMaxCodingMemory;
    jpeg_mem_src(info, data.data(), static_cast<unsigned long>(data.size()));
    if (jpeg_read_header(info, TRUE) != JPEG_HEADER_OK) same = false;
  }
  if (same) {
    a.out_color_space = a.jpeg_color_space;
    b.out_color_space = b.jpeg_color_space;
    jpeg_start_decompress(&a);
    jpeg_start_decompress(&b);
    const std::uint64_t stride = std::uint64_t{a.output_width} * static_cast<std::uint64_t>(a.output_components);
    same = a.output_width == b.output_width && a.output_height == b.output_height &&
           a.output_components == b.output_components && a.out_color_space == b.out_color_space && stride > 0 &&
           stride * a.output_height <= limit;
    if (same) {
      // Rows from libjpeg's own pools, which the jump does not skip.
      const auto width = static_cast<JDIMENSION>(stride);
      JSAMPARRAY row_a = (*a.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&a), JPOOL_IMAGE, width, 1);
      JSAMPARRAY row_b = (*b.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&b), JPOOL_IMAGE, width, 1);
      while (same && a.output_scanline < a.output_height) {
        jpeg_read_scanlines(&a, row_a, 1);
        jpeg_read_scanlines(&b, row_b, 1);
        decoded = cos::saturating_add(decoded, 2 * stride);
        same = std::memcmp(row_a[0], row_b[0], stride) == 0;
      }
    }
  }
  same = same && errors.damage == 0;
  jpeg_destroy_decompress(&b);
  jpeg_destroy_decompress(&a);
  return same;
}

}  // namespace

std::optional<cos::Bytes> optimise_jpeg_coding(cos::BytesView jpeg, std::uint64_t max_samples,
                                               std::uint64_t& decoded) {
  if (jpeg.empty()) return std::nullopt;
  cos::Bytes rewritten;
  if (!run_transcoder(jpeg, rewritten) || rewritten.size() >= jpeg.size()) return std::nullopt;
  // Both must decode, whole, to the same samples.
  if (!run_comparison(jpeg, rewritten, max_samples, decoded)) return std::nullopt;
  return rewritten;
}

}  // namespace vexa::optimize
