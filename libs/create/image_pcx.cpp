// PCX files: run-length encoded scan lines of 24-bit colour, 256-colour
// palette or 1-bit planes, decoded to 8-bit RGB.
#include <algorithm>

#include "create/image_codecs.hpp"
#include "create/image_decode.hpp"
#include "create/image_messages.hpp"

namespace vexa::create {

namespace msg = image_messages;
using detail::le16;

namespace {

// The run-length encoded body starts right after the header. decode_pcx refuses shorter files,
// which keeps all the fixed header offsets readable.
constexpr std::size_t kPcxHeaderSize = 128;
// A 256-colour palette: the byte 0C and 768 bytes of red, green, blue.
constexpr std::size_t kVgaPaletteSize = 768;
// Body bytes and pixels one PCX file may decode to.
constexpr std::uint64_t kMaxPcxBodyBytes = std::uint64_t{1} << 31;
// Three times this is 2,147,483,646, just below 2^31.
constexpr std::uint64_t kMaxPcxPixels = 715'827'882;  // 3 bytes each stay within 2 GiB

}  // namespace

// Returns the palette together with the offset where the body ends, because a 256-colour palette
// at the end of the file must not be decoded as scan lines.
std::pair<cos::Bytes, std::size_t> pcx_palette(cos::BytesView bytes, PcxMode mode, std::uint32_t planes) {
  switch (mode) {
    case PcxMode::Rgb24:
      return {{}, bytes.size()};
    case PcxMode::Palette256: {
      // The file needs at least 897 bytes (128 + 1 + 768), so the marker byte can't fall inside
      // the header.
      if (bytes.size() > kPcxHeaderSize + kVgaPaletteSize &&
          bytes[bytes.size() - kVgaPaletteSize - 1] == 0x0C) {
        const std::size_t end = bytes.size() - kVgaPaletteSize - 1;
        return {cos::Bytes(bytes.end() - kVgaPaletteSize, bytes.end()), end};
      }
      // Without the marker, indices are taken as grey levels: bytes 3, 4 and 5 of the ramp are all
      // 1, and the last three are 255.
      cos::Bytes ramp(kVgaPaletteSize);
      for (std::size_t i = 0; i < kVgaPaletteSize; ++i) ramp[i] = static_cast<std::uint8_t>(i / 3);
      return {std::move(ramp), bytes.size()};
    }
    case PcxMode::Planar:
      // With a single plane, bit 0 is black and bit 1 white, whatever palette the header holds.
      if (planes == 1) return {{0, 0, 0, 255, 255, 255}, bytes.size()};
      // The header's 16 entries of 3 bytes, enough for the highest index four planes can form, 15.
      return {cos::Bytes(bytes.begin() + 16, bytes.begin() + 64), bytes.size()};
  }
  return {{}, bytes.size()};
}

std::optional<cos::Bytes> pcx_rle_decode(cos::BytesView body, std::uint32_t rows, std::uint64_t line_length) {
  // Two body bytes expand to at most 63: a body too short for the rows is
  // refused before their buffer is made.
  constexpr std::uint64_t kMaxRun = 0x3F;
  // A 10 byte body can yield at most (5 + 1) * 63 = 378 bytes here; the added 1 covers an odd last
  // byte.
  if (std::uint64_t{rows} * line_length > (body.size() / 2 + 1) * kMaxRun) return std::nullopt;
  auto out = detail::try_allocate(static_cast<std::size_t>(rows * line_length));
  if (!out) return std::nullopt;
  std::size_t in = 0;
  std::size_t at = 0;
  for (std::uint32_t row = 0; row < rows; ++row) {
    const std::size_t line_end = at + line_length;
    while (at < line_end) {
      if (in >= body.size()) return std::nullopt;
      const std::uint8_t code = body[in++];
      // Bytes below C0 stand for themselves. From C0 on, the low six bits are a count for the byte
      // that follows: C5 07 gives five bytes of 07, and a lone FF has to be stored as C1 FF.
      if (code < 0xC0) {
        (*out)[at++] = code;
        continue;
      }
      const std::size_t count = code & 0x3F;
      // A run may not cross the end of its line, which also keeps the fill inside the buffer. A
      // count of zero passes, takes its value byte and writes nothing.
      if (in >= body.size() || count > line_end - at) return std::nullopt;
      const std::uint8_t value = body[in++];
      std::fill_n(out->begin() + at, count, value);
      at += count;
    }
  }
  // Body bytes left over after the last row are ignored.
  return out;
}

std::expected<DecodedImage, CreateError> decode_pcx(std::string_view name, cos::BytesView bytes) {
  if (bytes.size() < kPcxHeaderSize) return std::unexpected(file_error(name, msg::kPcxHeader));
  const std::uint32_t bits = bytes[3];
  const std::uint16_t x_min = le16(bytes, 4), y_min = le16(bytes, 6);
  const std::uint16_t x_max = le16(bytes, 8), y_max = le16(bytes, 10);
  const std::uint16_t dpi_h = le16(bytes, 12), dpi_v = le16(bytes, 14);
  const std::uint32_t planes = bytes[65];
  const std::uint32_t bytes_per_line = le16(bytes, 66);
  if (x_max < x_min || y_max < y_min || planes == 0 || bytes_per_line == 0) {
    return std::unexpected(file_error(name, msg::kPcxHeader));
  }
  // Both corners are inclusive, so 0 to 639 is 640 pixels. The sum is made in 32 bits because 0 to
  // 65535 gives 65536.
  const std::uint32_t width = std::uint32_t{x_max} - x_min + 1;
  const std::uint32_t rows = std::uint32_t{y_max} - y_min + 1;

  PcxMode mode;
  if (bits == 8 && planes == 3) {
    mode = PcxMode::Rgb24;
  } else if (bits == 8 && planes == 1) {
    mode = PcxMode::Palette256;
  } else if (bits == 1 && planes <= 4) {
    mode = PcxMode::Planar;
  } else {
    return std::unexpected(file_error(name, msg::kPcxLayout));
  }
  // Lines may be padded but not too short: 10 pixels of 1 bit need (10 + 7) / 8 = 2 bytes.
  if (bytes_per_line < (bits * width + 7) / 8) return std::unexpected(file_error(name, msg::kPcxHeader));

  // One decoded line holds all planes one after the other, each bytes_per_line long. The 64-bit
  // type matters, as the product with `rows` can exceed 32 bits.
  const std::uint64_t line_length = std::uint64_t{bytes_per_line} * planes;
  if (rows * line_length > kMaxPcxBodyBytes || std::uint64_t{width} * rows > kMaxPcxPixels) {
    return std::unexpected(file_error(name, msg::kPcxSize));
  }

  const auto [palette, body_end] = pcx_palette(bytes, mode, planes);
  const cos::BytesView body = body_end >= kPcxHeaderSize && body_end <= bytes.size()
                                  ? bytes.subspan(kPcxHeaderSize, body_end - kPcxHeaderSize)
                                  : cos::BytesView{};
  const auto lines = pcx_rle_decode(body, rows, line_length);
  if (!lines) return std::unexpected(file_error(name, msg::kPcxBody));

  auto rgb = detail::try_allocate(static_cast<std::size_t>(std::uint64_t{width} * rows * 3));
  if (!rgb) return std::unexpected(file_error(name, msg::kNoMemory));

  // Bytes past the line read as 0, and palette_entry likewise gives 0 past the palette's end.
  const auto line_byte = [&](std::size_t line, std::uint64_t i) -> std::uint8_t {
    return i < line_length ? (*lines)[line * line_length + i] : 0;
  };
  const auto palette_entry = [&](std::size_t index, std::uint8_t* to) {
    for (std::size_t c = 0; c < 3; ++c) to[c] = index * 3 + c < palette.size() ? palette[index * 3 + c] : 0;
  };
  for (std::uint32_t y = 0; y < rows; ++y) {
    std::uint8_t* row = rgb->data() + std::size_t{y} * width * 3;
    for (std::uint32_t x = 0; x < width; ++x) {
      std::uint8_t* px = row + std::size_t{x} * 3;
      switch (mode) {
        case PcxMode::Rgb24:
          // Red, green and blue lie in separate planes: with 4 bytes per line, pixel 1 takes bytes
          // 1, 5 and 9.
          for (std::uint32_t c = 0; c < 3; ++c) px[c] = line_byte(y, x + std::uint64_t{c} * bytes_per_line);
          break;
        case PcxMode::Palette256:
          palette_entry(line_byte(y, x), px);
          break;
        case PcxMode::Planar: {
          std::size_t index = 0;
          for (std::uint32_t k = 0; k < planes; ++k) {
            // The leftmost pixel is the highest bit: pixel 10 is bit 5 of byte 1. Plane k supplies
            // bit k of the index, so pixels set in planes 0 and 2 use entry 5.
            const std::uint8_t b = line_byte(y, std::uint64_t{k} * bytes_per_line + x / 8);
            index |= std::size_t{(b >> (7 - x % 8)) & 1u} << k;
          }
          palette_entry(index, px);
          break;
        }
      }
    }
  }

  DecodedImage image;
  image.dictionary = detail::sample_dictionary("DeviceRGB", 8);
  image.data = std::move(*rgb);
  image.width = width;
  image.height = rows;
  // The resolution is taken only when both values are present; otherwise the image keeps its
  // defaults.
  if (dpi_h > 0 && dpi_v > 0) {
    image.dpi_x = dpi_h;
    image.dpi_y = dpi_v;
  }
  return image;
}

}  // namespace vexa::create
