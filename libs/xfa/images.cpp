// Recognising pictures by their signature and reading their pixel size from
// the header alone, so that the layout can place and budget them without
// decoding a single pixel.
#include "xfa/images.hpp"

#include <algorithm>
#include <array>
#include <initializer_list>

namespace vexa::xfa {

namespace {

using Bytes = std::span<const std::uint8_t>;

// Markers scanned before a JPEG is given up as having no frame header.
constexpr int kMaxJpegMarkers = 9999;

constexpr std::array<std::uint32_t, 8> kBmpHeaderSizes = {12, 16, 40, 52, 56, 64, 108, 124};

bool starts_with(Bytes bytes, std::initializer_list<std::uint8_t> prefix) {
  return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

std::uint16_t be16(Bytes b, std::size_t at) { return static_cast<std::uint16_t>(b[at] << 8 | b[at + 1]); }
std::uint32_t be32(Bytes b, std::size_t at) {
  return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 | std::uint32_t{b[at + 2]} << 8 |
         b[at + 3];
}
std::uint16_t le16(Bytes b, std::size_t at) { return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8); }
std::uint32_t le32(Bytes b, std::size_t at) {
  return std::uint32_t{b[at]} | std::uint32_t{b[at + 1]} << 8 | std::uint32_t{b[at + 2]} << 16 |
         std::uint32_t{b[at + 3]} << 24;
}

bool is_frame_marker(std::uint8_t m) { return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC; }

std::optional<PixelSize> non_zero(std::uint32_t width, std::uint32_t height) {
  if (width == 0 || height == 0) return std::nullopt;
  return PixelSize{width, height};
}

}  // namespace

ImageKind image_kind(Bytes bytes) {
  if (bytes.size() < 2) return ImageKind::Unknown;
  if (starts_with(bytes, {0xFF, 0xD8})) return ImageKind::Jpeg;
  if (starts_with(bytes, {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A})) return ImageKind::Png;
  if (starts_with(bytes, {'G', 'I', 'F', '8', '7', 'a'}) ||
      starts_with(bytes, {'G', 'I', 'F', '8', '9', 'a'})) {
    return ImageKind::Gif;
  }
  if (bytes.size() >= 18 && starts_with(bytes, {'B', 'M'}) &&
      std::ranges::find(kBmpHeaderSizes, le32(bytes, 14)) != kBmpHeaderSizes.end()) {
    return ImageKind::Bmp;
  }
  if (starts_with(bytes, {0x49, 0x49, 0x2A, 0x00}) || starts_with(bytes, {0x4D, 0x4D, 0x00, 0x2A})) {
    return ImageKind::Tiff;
  }
  return ImageKind::Unknown;
}

std::optional<JpegInfo> jpeg_info(Bytes b) {
  if (b.size() < 6 || !starts_with(b, {0xFF, 0xD8})) return std::nullopt;
  std::size_t p = 2;
  int steps = 0;
  bool adobe = false;
  // Each advance must leave room for a marker and its length, and the scan
  // gives up after a bounded number of markers.
  const auto advance = [&](std::size_t to) {
    p = to;
    if (p + 4 > b.size() || steps >= kMaxJpegMarkers) return false;
    ++steps;
    return true;
  };
  while (true) {
    if (p >= b.size() || p + 1 == b.size()) return std::nullopt;
    const std::uint8_t m = b[p + 1];
    if (b[p] != 0xFF || m == 0xFF) {
      if (!advance(p + 1)) return std::nullopt;
      continue;
    }
    if (m == 0x01 || (m >= 0xD0 && m <= 0xD9)) {
      if (!advance(p + 2)) return std::nullopt;
      continue;
    }
    if (p + 4 > b.size()) return std::nullopt;
    const std::uint16_t length = be16(b, p + 2);
    if (m == 0xEE && p + 9 <= b.size() && std::equal(b.begin() + p + 4, b.begin() + p + 9, "Adobe")) {
      adobe = true;
    }
    if (is_frame_marker(m)) {
      if (p + 10 > b.size()) return std::nullopt;
      const std::uint16_t height = be16(b, p + 5);
      const std::uint16_t width = be16(b, p + 7);
      if (width == 0 || height == 0) return std::nullopt;
      return JpegInfo{width, height, b[p + 9], adobe};
    }
    if (!advance(p + 2 + std::max<std::size_t>(length, 2))) return std::nullopt;
  }
}

std::optional<PixelSize> image_size(Bytes bytes) {
  switch (image_kind(bytes)) {
    case ImageKind::Jpeg: {
      const auto info = jpeg_info(bytes);
      if (!info) return std::nullopt;
      return non_zero(info->width, info->height);
    }
    case ImageKind::Png:
      if (bytes.size() < 24 || !std::equal(bytes.begin() + 12, bytes.begin() + 16, "IHDR"))
        return std::nullopt;
      return non_zero(be32(bytes, 16), be32(bytes, 20));
    case ImageKind::Gif:
      if (bytes.size() < 10) return std::nullopt;
      return non_zero(le16(bytes, 6), le16(bytes, 8));
    default:
      return std::nullopt;
  }
}

}  // namespace vexa::xfa
