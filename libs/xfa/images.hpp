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

}  // namespace vexa::xfa
