// Small JPEG files encoded in the tests with libjpeg, stored in each of the
// colour spaces JPEG data comes in.
#pragma once

// clang-format off
#include <cstddef>
#include <cstdio>
#include <jpeglib.h>
// clang-format on

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace vexa::filters::jpeg_fixture {

// How the samples are stored: grey (JFIF), YCbCr (JFIF), RGB (Adobe
// marker, no transform), CMYK (Adobe marker, no transform), YCCK (Adobe
// marker, transform 2).
enum class Stored : std::uint8_t { Grey, YCbCr, Rgb, Cmyk, Ycck };

inline int components_of(Stored stored) {
  switch (stored) {
    case Stored::Grey:
      return 1;
    case Stored::YCbCr:
    case Stored::Rgb:
      return 3;
    case Stored::Cmyk:
    case Stored::Ycck:
      return 4;
  }
  return 0;
}

// `samples` are rows of width * components bytes (grey, RGB or CMYK).
// Every component is sampled at full resolution.
inline std::vector<std::uint8_t> encode(const std::vector<std::uint8_t>& samples, std::uint32_t width,
                                        std::uint32_t height, Stored stored, int quality = 100) {
  jpeg_compress_struct info{};
  jpeg_error_mgr errors{};
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &out, &size);
  const int components = components_of(stored);
  info.image_width = width;
  info.image_height = height;
  info.input_components = components;
  info.in_color_space = components == 1 ? JCS_GRAYSCALE : components == 3 ? JCS_RGB : JCS_CMYK;
  jpeg_set_defaults(&info);
  static constexpr J_COLOR_SPACE kSpaces[] = {JCS_GRAYSCALE, JCS_YCbCr, JCS_RGB, JCS_CMYK, JCS_YCCK};
  jpeg_set_colorspace(&info, kSpaces[static_cast<int>(stored)]);
  for (int c = 0; c < info.num_components; ++c) {
    info.comp_info[c].h_samp_factor = 1;
    info.comp_info[c].v_samp_factor = 1;
  }
  jpeg_set_quality(&info, quality, TRUE);
  jpeg_start_compress(&info, TRUE);
  const std::size_t stride = std::size_t{width} * static_cast<std::size_t>(components);
  while (info.next_scanline < info.image_height) {
    JSAMPROW row = const_cast<std::uint8_t*>(samples.data()) + info.next_scanline * stride;
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::vector<std::uint8_t> bytes(out, out + size);
  std::free(out);
  return bytes;
}

}  // namespace vexa::filters::jpeg_fixture
