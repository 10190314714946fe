// Image files decoded to plain 8-bit pixels, for modules that write image
// objects of their own: the first frame of a GIF and a BMP as RGBA, a PNG as
// colour and alpha samples, and RGBA split into grey or RGB samples and an
// alpha plane kept only where some pixel is not opaque.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>

#include "cos/object.hpp"

namespace vexa::create {

// 8-bit RGBA pixels, rows top to bottom.
struct Rgba {
  cos::Bytes pixels;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

enum class PixelFailure : std::uint8_t {
  Codec,          // the data can't be read; the text is the decoder's
  OverLimit,      // the pixels would take more than the bytes allowed
  TooLarge,       // the size of the pixels can't be represented
  NoMemory,       // memory for the pixels can't be had
  PaletteOutput,  // a PNG still indexed after expansion
};

// Why a decoder gave no pixels, and its text for it.
struct PixelError {
  PixelFailure kind = PixelFailure::Codec;
  std::string text;
};

// The first frame of a GIF drawn onto its logical screen (transparent where
// the frame does not cover it), refused when the screen takes more than
// `max_bytes` as RGBA.
std::expected<Rgba, PixelError> decode_gif_rgba(cos::BytesView bytes, std::uint64_t max_bytes);

// A BMP with its offsets as stored (repair them with bmp_header first),
// refused when its pixels take more than `max_bytes` as RGBA.
std::expected<Rgba, PixelError> decode_bmp_rgba(cos::BytesView bytes, std::uint64_t max_bytes);

// Width and height of a BMP, when its header is one decode_bmp_rgba reads.
std::optional<std::pair<std::uint32_t, std::uint32_t>> bmp_pixel_size(cos::BytesView bytes);

// 8-bit colour samples, one (grey) or three (red, green, blue) a pixel, rows
// top to bottom, and one alpha sample a pixel unless every pixel is opaque.
struct PixelSamples {
  cos::Bytes colour;
  std::optional<cos::Bytes> alpha;
  int components = 1;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// RGBA split: grey when every pixel has equal red, green and blue.
PixelSamples split_rgba(cos::BytesView rgba, std::uint32_t width, std::uint32_t height);

struct PngSamples {
  PixelSamples pixels;
  // Dots per inch; 72 when the file gives none.
  double dpi_x = 72;
  double dpi_y = 72;
  cos::Bytes icc_profile;
};

// A PNG with palettes, transparency chunks and low bit depths expanded and
// 16-bit samples scaled to 8 bits; libpng may allocate at most
// `max_chunk_bytes` for one ancillary chunk.
std::expected<PngSamples, PixelError> decode_png_samples(cos::BytesView bytes, std::uint64_t max_chunk_bytes);

}  // namespace vexa::create
