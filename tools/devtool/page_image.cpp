/*
 * Turns the bytes of an image file into the RGBA image that recognition takes. read_page_image
 * loads the whole file and picks a reader by its leading bytes; the PNG, PNM and JPEG readers each
 * get at the size and the grey or RGB samples in their own way, then hand them to
 * page_image_from_samples, which checks the size and widens the pixels. Failures travel back as
 * text without the path, which ocr_command prints in front. Calls share no state.
 */
#include "page_image.hpp"

#include <fmt/format.h>

#include <cctype>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <span>
#include <vector>

#include "create/image_pixels.hpp"
#include "filters/dct.hpp"

namespace vexa::devtool {
namespace {

// The largest PNG ancillary chunk read (ICC profiles, text).
constexpr std::uint64_t kPageImageChunkBytes = 16u << 20;

// Grey (1) or RGB (3) samples widened to RGBA, optional alpha beside them.
std::expected<ocr::Image, std::string> page_image_from_samples(const std::uint8_t* colour, int components,
                                                               const std::uint8_t* alpha, std::uint32_t width,
                                                               std::uint32_t height) {
  // The size is checked before the buffer is allocated and before colour is touched;
  // page_image_from_pnm relies on this order when it passes null samples. Widening to size_t first
  // keeps the product out of 32-bit arithmetic.
  if (auto ok = ocr::Image::check(std::size_t{width} * height * 4, width, height); !ok)
    return std::unexpected(ok.error().message());
  const std::size_t pixels = std::size_t{width} * height;
  std::vector<std::uint8_t> rgba(pixels * 4);
  for (std::size_t i = 0; i < pixels; ++i) {
    // Samples are interleaved without row padding: pixel 2 of an RGB image is read from offset 6
    // and written to 8 to 11. A grey sample of 10 becomes 10, 10, 10, with alpha 255 when there is
    // no alpha plane.
    const std::uint8_t* p = colour + i * static_cast<std::size_t>(components);
    rgba[i * 4] = p[0];
    rgba[i * 4 + 1] = components == 3 ? p[1] : p[0];
    rgba[i * 4 + 2] = components == 3 ? p[2] : p[0];
    rgba[i * 4 + 3] = alpha ? alpha[i] : 255;
  }
  auto image = ocr::Image::create(std::move(rgba), width, height);
  if (!image) return std::unexpected(image.error().message());
  return std::move(*image);
}

std::expected<ocr::Image, std::string> page_image_from_png(std::span<const std::uint8_t> bytes) {
  auto png = create::decode_png_samples(bytes, kPageImageChunkBytes);
  if (!png) return std::unexpected("PNG: " + png.error().text);
  // px refers into png, which must outlive the call below; the samples are copied there.
  const auto& px = png->pixels;
  return page_image_from_samples(px.colour.data(), px.components, px.alpha ? px.alpha->data() : nullptr, px.width,
                                 px.height);
}

// Binary PGM (P5) and PPM (P6) of 8-bit samples; comments allowed in the header.
std::expected<ocr::Image, std::string> page_image_from_pnm(std::span<const std::uint8_t> bytes) {
  std::size_t at = 2;
  // Reads the next header number from at, skipping whitespace and # comments first, and leaves at
  // on the byte after the last digit taken. At most nine digits are taken, so a value stays below
  // 1,000,000,000 and fits the later casts to 32 bits.
  auto number = [&]() -> std::optional<std::uint64_t> {
    while (at < bytes.size()) {
      if (bytes[at] == '#') {
        while (at < bytes.size() && bytes[at] != '\n') ++at;
      } else if (std::isspace(bytes[at])) {
        ++at;
      } else {
        break;
      }
    }
    std::uint64_t value = 0;
    std::size_t digits = 0;
    for (; at < bytes.size() && std::isdigit(bytes[at]) && digits < 9; ++at, ++digits)
      value = value * 10 + (bytes[at] - '0');
    if (digits == 0) return std::nullopt;
    return value;
  };
  const int components = bytes[1] == '5' ? 1 : 3;
  // The three calls move the same at, so their order matters; declarators in one declaration are
  // initialised from left to right.
  const auto width = number(), height = number(), maxval = number();
  if (!width || !height || !maxval || at >= bytes.size() || !std::isspace(bytes[at]))
    return std::unexpected(std::string("PNM: damaged header"));
  if (*maxval != 255) return std::unexpected(fmt::format("PNM: samples of maximum {} (only 255 is read)", *maxval));
  // Exactly one whitespace byte separates the header from the pixels. Skipping more could swallow
  // a first sample that happens to equal a space or newline.
  ++at;
  // Passes the oversized dimensions on so that Image::check words the refusal. The null samples
  // stay unread only as long as that check rejects sides above kMaxImageSide.
  if (*width > ocr::kMaxImageSide || *height > ocr::kMaxImageSide)
    return page_image_from_samples(nullptr, components, nullptr, static_cast<std::uint32_t>(*width),
                                   static_cast<std::uint32_t>(*height));
  const std::size_t need = static_cast<std::size_t>(*width * *height * components);
  // at is at most bytes.size() here, so the subtraction cannot wrap. A 2 by 2 grey image with the
  // header "P5 2 2 255" and a newline has at = 11 and needs 4 more bytes. Extra bytes after the
  // pixels are ignored.
  if (bytes.size() - at < need) return std::unexpected(std::string("PNM: the pixels are cut short"));
  return page_image_from_samples(bytes.data() + at, components, nullptr, static_cast<std::uint32_t>(*width),
                                 static_cast<std::uint32_t>(*height));
}

// JPEG through the DCT decoder, its size and components read from the
// first start-of-frame marker.
std::expected<ocr::Image, std::string> page_image_from_jpeg(std::span<const std::uint8_t> bytes) {
  std::size_t at = 2;
  while (at + 4 <= bytes.size()) {
    if (bytes[at] != 0xFF) return std::unexpected(std::string("JPEG: damaged marker"));
    const std::uint8_t marker = bytes[at + 1];
    // A marker may be preceded by extra 0xFF fill bytes, so step one byte and look again.
    if (marker == 0xFF) {
      ++at;
      continue;
    }
    const std::size_t length = (std::size_t{bytes[at + 2]} << 8) | bytes[at + 3];
    // C4, C8 and CC lie in the start-of-frame range but are not frame headers: Huffman tables, a
    // reserved code and arithmetic conditioning.
    const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame) {
      if (at + 10 > bytes.size()) break;
      filters::dct::Params params;
      // After the marker, the length and one precision byte come the height, the width and the
      // component count, big-endian: 04 B0 is 1200. The test above makes sure that byte at + 9
      // exists.
      params.height = (std::uint32_t{bytes[at + 5]} << 8) | bytes[at + 6];
      params.width = (std::uint32_t{bytes[at + 7]} << 8) | bytes[at + 8];
      params.components = bytes[at + 9];
      if (params.components != 1 && params.components != 3)
        return std::unexpected(fmt::format("JPEG: {} components (grey and RGB are read)", params.components));
      auto samples = filters::dct::decode(bytes, params);
      if (!samples) return std::unexpected("JPEG: " + samples.error().display());
      return page_image_from_samples(samples->data(), static_cast<int>(params.components), nullptr, params.width,
                                     params.height);
    }
    // The length counts its own two bytes but not the marker's. A segment at 2 with length 16 puts
    // the next marker at 20.
    at += 2 + length;
  }
  return std::unexpected(std::string("JPEG: no frame header"));
}

}  // namespace

std::expected<ocr::Image, std::string> read_page_image(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected(std::string("cannot read the file"));
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The file's extension plays no part. The size tests come first in each condition, so short or
  // empty files reach the last error without reading past the end, and the PNM reader can rely on
  // bytes[1] being '5' or '6'.
  if (bytes.size() >= 8 && bytes[0] == 0x89 && bytes[1] == 'P' && bytes[2] == 'N' && bytes[3] == 'G')
    return page_image_from_png(bytes);
  if (bytes.size() >= 3 && bytes[0] == 'P' && (bytes[1] == '5' || bytes[1] == '6') && std::isspace(bytes[2]))
    return page_image_from_pnm(bytes);
  if (bytes.size() >= 4 && bytes[0] == 0xFF && bytes[1] == 0xD8) return page_image_from_jpeg(bytes);
  return std::unexpected(std::string("not a PNG, PGM, PPM or JPEG image"));
}

}  // namespace vexa::devtool
