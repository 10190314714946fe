/*
 * Checks a picture buffer against its stated size and encodes it in memory. PNG goes through
 * libpng, whose callbacks put output and error text into a PngOut owned by encode_png; JPEG is
 * handed to the optimize library. A failure comes back as text, without the bytes written so far.
 */
#include "engine/scan/picture_files.hpp"

#include <png.h>

#include <csetjmp>

#include "optimize/images.hpp"

namespace vexa::engine::scan {
namespace {

struct PngOut {
  std::vector<std::uint8_t> bytes;
  std::string error;
};

void png_append(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<PngOut*>(png_get_io_ptr(png));
  out->bytes.insert(out->bytes.end(), data, data + length);
}

// libpng requires that its error handler does not return, so this saves the text and jumps to the
// setjmp in write_png.
void png_fail(png_structp png, png_const_charp text) {
  auto* out = static_cast<PngOut*>(png_get_error_ptr(png));
  out->error = text ? text : "the PNG encoder failed";
  png_longjmp(png, 1);
}

// Drops warnings, which libpng would otherwise print to stderr.
void png_quiet(png_structp, png_const_charp) {}

// The libpng calls, in a function of their own that holds no C++ objects
// with destructors across the long jump.
bool write_png(PngOut& out, const std::uint8_t* pixels, std::uint32_t channels, std::uint32_t width,
               std::uint32_t height) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &out, png_fail, png_quiet);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  // Reached a second time when png_fail jumps; it must be set before the writing calls below, and
  // frees what the normal path frees at its end.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, &out, png_append, nullptr);
  png_set_compression_level(png, 1);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
  png_set_IHDR(png, info, width, height, 8, channels == 1 ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGBA,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
  png_write_info(png, info);
  const std::size_t stride = std::size_t{width} * channels;
  for (std::uint32_t y = 0; y < height; ++y)
    png_write_row(png, const_cast<png_bytep>(pixels + y * stride));  // NOLINT: libpng takes rows non-const
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

std::expected<std::vector<std::uint8_t>, std::string> encode_png(std::span<const std::uint8_t> pixels,
                                                                 std::uint32_t channels, std::uint32_t width,
                                                                 std::uint32_t height) {
  // The product is taken in 128 bits so it cannot wrap; the exact match is what keeps the row
  // pointers in write_png inside the buffer.
  if ((channels != 1 && channels != 4) || width == 0 || height == 0 ||
      static_cast<unsigned __int128>(width) * height * channels != pixels.size())
    return std::unexpected(std::string("the picture's samples don't match its size"));
  PngOut out;
  // png_fail leaves a text for errors during writing, so a failure without one points to the
  // libpng structures not being created.
  if (!write_png(out, pixels.data(), channels, width, height))
    return std::unexpected(out.error.empty() ? std::string("the PNG encoder could not start") : out.error);
  // A member of a local is not moved implicitly; without the move the whole file would be copied.
  return std::move(out.bytes);
}

std::expected<std::vector<std::uint8_t>, std::string> encode_jpeg(std::span<const std::uint8_t> pixels,
                                                                  std::uint32_t channels, std::uint32_t width,
                                                                  std::uint32_t height, std::uint8_t quality) {
  if ((channels != 1 && channels != 3) || width == 0 || height == 0 ||
      static_cast<unsigned __int128>(width) * height * channels != pixels.size())
    return std::unexpected(std::string("the picture's samples don't match its size"));
  auto encoded = optimize::encode_jpeg(cos::BytesView(pixels.data(), pixels.size()), channels, width, height,
                                       quality);
  if (!encoded) return std::unexpected(std::string("the JPEG encoder refused the picture"));
  return std::move(*encoded);
}

}  // namespace vexa::engine::scan
