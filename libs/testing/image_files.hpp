// Small PNG and JPEG files written in memory with libpng and libjpeg, for
// tests that turn image files into PDF content.
#pragma once

// clang-format off
// jpeglib.h uses size_t and FILE without including their headers.
#include <cstddef>
#include <cstdio>
#include <jpeglib.h>
#include <png.h>
// clang-format on

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vexa::testing::images {

using Samples = std::vector<std::uint8_t>;

struct PngRecipe {
  std::uint32_t width = 1;
  std::uint32_t height = 1;
  // PNG_COLOR_TYPE_GRAY, _RGB, _PALETTE, _GRAY_ALPHA or _RGB_ALPHA.
  int colour_type = PNG_COLOR_TYPE_RGB;
  int bit_depth = 8;
  // Rows of samples as the colour type and depth store them (16-bit
  // samples big-endian; palette images one index byte per pixel).
  Samples samples;
  // RGB triples for palette images.
  Samples palette;
  // Alpha of the first palette entries (a tRNS chunk).
  Samples palette_alpha;
  // pHYs in pixels per metre on both axes.
  std::optional<std::uint32_t> pixels_per_metre;
  std::optional<std::string> icc_profile;
};

inline std::string write_png(const PngRecipe& recipe) {
  std::string out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return {};
  }
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep data, png_size_t length) {
        static_cast<std::string*>(png_get_io_ptr(p))->append(reinterpret_cast<const char*>(data), length);
      },
      nullptr);
  png_set_IHDR(png, info, recipe.width, recipe.height, recipe.bit_depth, recipe.colour_type,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  std::vector<png_color> palette;
  for (std::size_t i = 0; i + 2 < recipe.palette.size(); i += 3) {
    palette.push_back({recipe.palette[i], recipe.palette[i + 1], recipe.palette[i + 2]});
  }
  if (!palette.empty()) png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
  if (!recipe.palette_alpha.empty()) {
    png_set_tRNS(png, info, recipe.palette_alpha.data(), static_cast<int>(recipe.palette_alpha.size()),
                 nullptr);
  }
  if (recipe.pixels_per_metre) {
    png_set_pHYs(png, info, *recipe.pixels_per_metre, *recipe.pixels_per_metre, PNG_RESOLUTION_METER);
  }
  if (recipe.icc_profile) {
    png_set_iCCP(png, info, "profile", PNG_COMPRESSION_TYPE_BASE,
                 reinterpret_cast<png_const_bytep>(recipe.icc_profile->data()),
                 static_cast<png_uint_32>(recipe.icc_profile->size()));
  }
  png_write_info(png, info);
  const std::size_t row_bytes = png_get_rowbytes(png, info);
  for (std::uint32_t y = 0; y < recipe.height; ++y) {
    png_write_row(png, recipe.samples.data() + y * row_bytes);
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

struct JpegRecipe {
  std::uint32_t width = 1;
  std::uint32_t height = 1;
  int components = 3;  // 1 or 3
  Samples samples;     // rows of interleaved 8-bit samples
  // JFIF density unit (0 none, 1 per inch, 2 per centimetre) and values.
  std::uint8_t density_unit = 0;
  std::uint16_t density = 1;
  int quality = 90;
};

inline std::string write_jpeg(const JpegRecipe& recipe) {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr error{};
  cinfo.err = jpeg_std_error(&error);
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = recipe.width;
  cinfo.image_height = recipe.height;
  cinfo.input_components = recipe.components;
  cinfo.in_color_space = recipe.components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, recipe.quality, TRUE);
  cinfo.density_unit = recipe.density_unit;
  cinfo.X_density = recipe.density;
  cinfo.Y_density = recipe.density;
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(recipe.samples.data() +
                                        std::size_t{cinfo.next_scanline} * recipe.width * recipe.components);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::string out(reinterpret_cast<const char*>(buffer), size);
  std::free(buffer);
  return out;
}

// Samples of a horizontal ramp: component c of pixel x is (x * 7 + c * 50) mod 256.
inline Samples ramp(std::uint32_t width, std::uint32_t height, int components) {
  Samples out;
  out.reserve(std::size_t{width} * height * components);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      for (int c = 0; c < components; ++c)
        out.push_back(static_cast<std::uint8_t>((x * 7 + y + c * 50) % 256));
    }
  }
  return out;
}

// An ICC profile of a header and an empty tag table, plausible enough for
// libpng to embed: the colour-space signature at 16 (such as "RGB "),
// "acsp" at 36, and a manufacturer byte (44) that tells profiles apart.
inline std::string icc_profile(std::string_view space, std::uint8_t tag = 0) {
  std::string out(132, '\0');
  const auto put32 = [&](std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<char>(value >> (24 - 8 * i));
  };
  put32(0, 132);
  put32(8, 0x02100000);
  out.replace(12, 4, "mntr");
  out.replace(16, 4, space);
  out.replace(20, 4, "XYZ ");
  out.replace(36, 4, "acsp");
  out[44] = static_cast<char>(tag);
  put32(68, 0x0000F6D6);  // the D50 illuminant
  put32(72, 0x00010000);
  put32(76, 0x0000D32D);
  return out;
}

}  // namespace vexa::testing::images
