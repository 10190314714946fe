// Recognising pictures by their signature, reading their pixel size from
// the header alone (so that the layout can place and budget them without
// decoding a single pixel), and decoding PNG, GIF, BMP and TIFF to 8-bit
// samples through the creation module's decoders and libtiff, with the size
// checked before any pixel is allocated.
#include "xfa/images.hpp"

#include <tiffio.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <initializer_list>
#include <string_view>
#include <utility>

#include "create/image_decode.hpp"
#include "create/image_pixels.hpp"
#include "create/tiff_source.hpp"
#include "xfa/layout/messages.hpp"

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

namespace msg = layout::msg;

bool within_limits(std::uint64_t width, std::uint64_t height) {
  return width <= kMaxImageSide && height <= kMaxImageSide && width * height <= kMaxImagePixels;
}

std::unexpected<std::string> over_limit() {
  return std::unexpected(msg::image_too_many_pixels(kMaxImagePixels / 1'000'000));
}

std::unexpected<std::string> undecodable(std::string_view reason) {
  return std::unexpected(msg::image_undecodable(reason));
}

// ---- TIFF ----

// The name libtiff puts before some of its messages.
constexpr std::string_view kTiffName = "image";
// How libtiff words the refusal of an allocation over the bound it was
// opened with: such a failure is the memory limit, not damage.
constexpr std::string_view kTiffAllocationRefused = "byte limit defined in open options";

// The size and orientation of the first directory, as stored.
struct TiffLayout {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint16_t orientation = ORIENTATION_TOPLEFT;
};

bool quarter_turn(std::uint16_t orientation) {
  return orientation >= ORIENTATION_LEFTTOP && orientation <= ORIENTATION_LEFTBOT;
}

std::optional<TiffLayout> tiff_layout(Bytes bytes) {
  create::TiffInput input{bytes};
  const create::TiffHandle tiff =
      create::open_tiff(input, std::string(kTiffName), static_cast<tmsize_t>(kMaxImageDecoderBytes));
  if (!tiff) return std::nullopt;
  TiffLayout layout;
  if (TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &layout.width) != 1 ||
      TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &layout.height) != 1 ||
      TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_ORIENTATION, &layout.orientation) != 1) {
    return std::nullopt;
  }
  if (layout.width > kMaxImageSide || layout.height > kMaxImageSide) return std::nullopt;
  return layout;
}

std::unexpected<std::string> tiff_failure(std::string_view text) {
  if (text.find(kTiffAllocationRefused) != std::string_view::npos) return over_limit();
  return undecodable(text.empty() ? msg::kUnreadableTiff : text);
}

// libtiff's packed pixels (red in the low byte) as bytes in the order red,
// green, blue, alpha, with colour that libtiff premultiplied by the alpha
// divided back out, as a separate alpha plane wants it.
void unpack_pixels(std::vector<std::uint8_t>& pixels, bool alpha) {
  for (std::size_t i = 0; i + 4 <= pixels.size(); i += 4) {
    std::uint32_t packed = 0;
    std::memcpy(&packed, &pixels[i], 4);
    std::uint8_t* p = &pixels[i];
    p[0] = static_cast<std::uint8_t>(TIFFGetR(packed));
    p[1] = static_cast<std::uint8_t>(TIFFGetG(packed));
    p[2] = static_cast<std::uint8_t>(TIFFGetB(packed));
    p[3] = static_cast<std::uint8_t>(TIFFGetA(packed));
    if (alpha && p[3] != 0 && p[3] != 255) {
      for (int c = 0; c < 3; ++c)
        p[c] = static_cast<std::uint8_t>(std::min(255, (p[c] * 255 + p[3] / 2) / p[3]));
    }
  }
}

// RGBA pixels stored in the order of a TIFF orientation, turned and
// mirrored so that rows run top to bottom and columns left to right; the
// width and height swap for the quarter turns.
std::vector<std::uint8_t> oriented(std::vector<std::uint8_t> stored, std::uint32_t& width,
                                   std::uint32_t& height, std::uint16_t orientation) {
  if (orientation <= ORIENTATION_TOPLEFT || orientation > ORIENTATION_LEFTBOT) return stored;
  const std::int64_t w = width, h = height;
  // Where stored pixel (x, y) goes, as a pixel index: base + x * step_x +
  // y * step_y.
  struct Steps {
    std::int64_t base, step_x, step_y;
  };
  const Steps steps = [&]() -> Steps {
    switch (orientation) {
      case ORIENTATION_TOPRIGHT:
        return {w - 1, -1, w};
      case ORIENTATION_BOTRIGHT:
        return {(h - 1) * w + w - 1, -1, -w};
      case ORIENTATION_BOTLEFT:
        return {(h - 1) * w, 1, -w};
      case ORIENTATION_LEFTTOP:
        return {0, h, 1};
      case ORIENTATION_RIGHTTOP:
        return {h - 1, h, -1};
      case ORIENTATION_RIGHTBOT:
        return {(w - 1) * h + h - 1, -h, -1};
      default:  // ORIENTATION_LEFTBOT
        return {(w - 1) * h, -h, 1};
    }
  }();
  std::vector<std::uint8_t> out(stored.size());
  const std::uint8_t* from = stored.data();
  for (std::int64_t y = 0; y < h; ++y) {
    std::int64_t to = steps.base + y * steps.step_y;
    for (std::int64_t x = 0; x < w; ++x, to += steps.step_x, from += 4) {
      std::memcpy(&out[static_cast<std::size_t>(to) * 4], from, 4);
    }
  }
  if (quarter_turn(orientation)) std::swap(width, height);
  return out;
}

DecodedImage from_samples(create::PixelSamples samples) {
  DecodedImage image;
  image.samples = std::move(samples.colour);
  image.alpha = std::move(samples.alpha);
  image.colour_space = samples.components == 1 ? "DeviceGray" : "DeviceRGB";
  image.width = samples.width;
  image.height = samples.height;
  return image;
}

std::expected<DecodedImage, std::string> from_rgba(std::vector<std::uint8_t> pixels, std::uint32_t width,
                                                   std::uint32_t height) {
  if (!within_limits(width, height)) return over_limit();
  return from_samples(create::split_rgba(pixels, width, height));
}

// The first directory of a TIFF in any layout libtiff converts to RGBA; the
// decoder's own allocations are bounded by `work_bytes` each.
std::expected<DecodedImage, std::string> decode_tiff(Bytes bytes, std::uint64_t work_bytes) {
  create::TiffInput input{bytes};
  const create::TiffHandle tiff =
      create::open_tiff(input, std::string(kTiffName), static_cast<tmsize_t>(work_bytes));
  if (!tiff) return tiff_failure(input.error);
  char reason[1024] = {};
  TIFFRGBAImage image{};
  if (TIFFRGBAImageBegin(&image, tiff.get(), 1, reason) != 1) {
    return tiff_failure(!input.error.empty() ? std::string_view(input.error) : std::string_view(reason));
  }
  struct End {
    TIFFRGBAImage* image;
    ~End() { TIFFRGBAImageEnd(image); }
  } end{&image};
  std::uint32_t width = image.width, height = image.height;
  if (width == 0 || height == 0) return undecodable(msg::kUnreadableHeader);
  if (!within_limits(width, height)) return over_limit();
  // The pixels in the order they are stored; the orientation is applied
  // below, quarter turns included, which libtiff does not do.
  image.req_orientation = image.orientation;
  std::vector<std::uint8_t> pixels(std::size_t{width} * height * 4);
  if (TIFFRGBAImageGet(&image, reinterpret_cast<std::uint32_t*>(pixels.data()), width, height) != 1) {
    return tiff_failure(input.error);
  }
  unpack_pixels(pixels, image.alpha != 0);
  pixels = oriented(std::move(pixels), width, height, image.orientation);
  return from_rgba(std::move(pixels), width, height);
}

std::expected<DecodedImage, std::string> from_decoder(std::expected<create::Rgba, create::PixelError> rgba) {
  if (!rgba) {
    if (rgba.error().kind == create::PixelFailure::OverLimit) return over_limit();
    return undecodable(rgba.error().text);
  }
  return from_rgba(std::move(rgba->pixels), rgba->width, rgba->height);
}

std::expected<DecodedImage, std::string> decode_png(Bytes bytes) {
  auto png = create::decode_png_samples(bytes, kMaxPngDecoderBytes);
  if (!png) {
    switch (png.error().kind) {
      case create::PixelFailure::OverLimit:
        return over_limit();
      case create::PixelFailure::TooLarge:
        return undecodable(msg::kImageTooLarge);
      case create::PixelFailure::PaletteOutput:
        return undecodable(msg::kPaletteOutput);
      default:
        return undecodable(png.error().text);
    }
  }
  if (!within_limits(png->pixels.width, png->pixels.height)) return over_limit();
  return from_samples(std::move(png->pixels));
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
    case ImageKind::Bmp: {
      // The offset bmp_header repairs does not change the size.
      const auto size = create::bmp_pixel_size(bytes);
      if (!size || size->first > kMaxImageSide || size->second > kMaxImageSide) return std::nullopt;
      return non_zero(size->first, size->second);
    }
    case ImageKind::Tiff: {
      const auto layout = tiff_layout(bytes);
      if (!layout) return std::nullopt;
      if (quarter_turn(layout->orientation)) return non_zero(layout->height, layout->width);
      return non_zero(layout->width, layout->height);
    }
    case ImageKind::Unknown:
      return std::nullopt;
  }
  return std::nullopt;
}

std::vector<std::uint8_t> bmp_header(Bytes bytes) { return create::bmp_header(bytes); }

std::expected<DecodedImage, std::string> decode_image(Bytes bytes) {
  const std::optional<PixelSize> size = image_size(bytes);
  if (!size) return undecodable(msg::kUnreadableHeader);
  if (!within_limits(size->width, size->height)) return over_limit();
  // What the GIF, BMP and TIFF decoders hand back as RGBA; they may use what
  // is left of their memory for their own work.
  const std::uint64_t decoded_bytes = std::uint64_t{size->width} * size->height * 4;
  const ImageKind kind = image_kind(bytes);
  if (kind != ImageKind::Png && decoded_bytes > kMaxImageDecoderBytes) return over_limit();
  switch (kind) {
    case ImageKind::Png:
      return decode_png(bytes);
    case ImageKind::Gif:
      return from_decoder(create::decode_gif_rgba(bytes, kMaxImageDecoderBytes));
    case ImageKind::Bmp:
      return from_decoder(create::decode_bmp_rgba(bmp_header(bytes), kMaxImageDecoderBytes));
    case ImageKind::Tiff:
      // libtiff takes a bound of 0 as none at all.
      return decode_tiff(bytes, std::max<std::uint64_t>(kMaxImageDecoderBytes - decoded_bytes, 1));
    case ImageKind::Jpeg:
    case ImageKind::Unknown:
      break;
  }
  return undecodable(msg::kNotDecodable);
}

}  // namespace vexa::xfa
