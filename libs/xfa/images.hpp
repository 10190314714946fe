// Pictures of XFA forms: which format the bytes are, their pixel size read
// from the header without decoding, the repair of BMP offsets, and decoding
// PNG, GIF, BMP and TIFF to 8-bit samples within fixed limits.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace vexa::xfa {

enum class ImageKind : std::uint8_t { Jpeg = 0, Png = 1, Gif = 2, Bmp = 3, Tiff = 4, Unknown = 255 };

struct PixelSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const PixelSize&, const PixelSize&) = default;
};

ImageKind image_kind(std::span<const std::uint8_t> bytes);

// Both sides non-zero, or none.
std::optional<PixelSize> image_size(std::span<const std::uint8_t> bytes);

// The frame header of a JPEG: its size, its component count as stored, and
// whether an APP14 segment naming Adobe came before it (such CMYK data is
// stored inverted).
struct JpegInfo {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint8_t components = 0;
  bool adobe = false;
  friend bool operator==(const JpegInfo&, const JpegInfo&) = default;
};

// None when the data is not a JPEG whose frame header can be read.
std::optional<JpegInfo> jpeg_info(std::span<const std::uint8_t> bytes);

}  // namespace vexa::xfa
