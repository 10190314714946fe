// Pictures of XFA forms: which format the bytes are, their pixel size read
// from the header without decoding, the repair of BMP offsets, and decoding
// PNG, GIF, BMP and TIFF to 8-bit samples within fixed limits.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vexa::xfa {

enum class ImageKind : std::uint8_t { Jpeg = 0, Png = 1, Gif = 2, Bmp = 3, Tiff = 4, Unknown = 255 };

struct PixelSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const PixelSize&, const PixelSize&) = default;
};

// The limits of a picture that is decoded: each side, the pixels in all,
// the memory of the GIF, BMP and TIFF decoders (the decoded RGBA pixels
// included) and the memory libpng may take for one ancillary chunk.
inline constexpr std::uint32_t kMaxImageSide = 65'535;
inline constexpr std::uint64_t kMaxImagePixels = 20'000'000;
inline constexpr std::uint64_t kMaxImageDecoderBytes = 80'000'000;
inline constexpr std::uint64_t kMaxPngDecoderBytes = std::uint64_t{64} << 20;

ImageKind image_kind(std::span<const std::uint8_t> bytes);

// A BMP whose pixel-data offset leaves out its colour table or bit masks,
// with the offset corrected; any other data unchanged.
std::vector<std::uint8_t> bmp_header(std::span<const std::uint8_t> bytes);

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

// A picture as 8-bit samples, rows top to bottom.
struct DecodedImage {
  // One sample a pixel for "DeviceGray", three (red, green, blue) for
  // "DeviceRGB".
  std::vector<std::uint8_t> samples;
  // One sample a pixel; none when every pixel is opaque.
  std::optional<std::vector<std::uint8_t>> alpha;
  std::string colour_space;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Decodes PNG, GIF, BMP or TIFF data; otherwise, or when the data is too
// large or damaged, the notice that says why the picture is left out.
std::expected<DecodedImage, std::string> decode_image(std::span<const std::uint8_t> bytes);

}  // namespace vexa::xfa
