// The decoders behind decode_image_file, one per kind of file, and the
// helpers they share. Internal to the creation module.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <vector>

#include "create/image_decode.hpp"
#include "create/image_pixels.hpp"

namespace vexa::create::detail {

std::expected<DecodedImage, CreateError> decode_png(std::string_view name, cos::BytesView bytes);
// Every page of a TIFF, at most `limit`, held together: at most 4 GiB of
// samples in all.
std::expected<std::vector<DecodedImage>, CreateError> decode_tiff(std::string_view name, cos::BytesView bytes,
                                                                  std::optional<std::size_t> limit);
// The pages of a TIFF, at most `limit`, each handed to `sink` before the
// next is read.
std::expected<void, CreateError> decode_tiff_pages(std::string_view name, cos::BytesView bytes,
                                                   std::optional<std::size_t> limit, const ImageSink& sink);
// width × height × bytes_per_pixel, or nothing when the product overflows
// or exceeds `cap`. Every decoder checks this before it allocates pixels.
std::optional<std::uint64_t> checked_image_bytes(std::uint64_t width, std::uint64_t height,
                                                 std::uint64_t bytes_per_pixel,
                                                 std::uint64_t cap = kMaxImageBytes);

// The message for an image over the byte cap.
std::string over_byte_cap_message(std::uint64_t cap = kMaxImageBytes);

// A buffer of `size` bytes, or nothing when memory can't be had.
std::optional<cos::Bytes> try_allocate(std::size_t size);

// The colour space name for 1, 3 or 4 components.
std::string_view device_space(int components);

// A dictionary of /ColorSpace and /BitsPerComponent.
cos::Dictionary sample_dictionary(std::string_view colour_space, int bits);

inline std::uint16_t be16(cos::BytesView b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] << 8 | b[at + 1]);
}
inline std::uint32_t be32(cos::BytesView b, std::size_t at) {
  return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 | std::uint32_t{b[at + 2]} << 8 |
         b[at + 3];
}
inline std::uint16_t le16(cos::BytesView b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}
inline std::uint32_t le32(cos::BytesView b, std::size_t at) {
  return std::uint32_t{b[at]} | std::uint32_t{b[at + 1]} << 8 | std::uint32_t{b[at + 2]} << 16 |
         std::uint32_t{b[at + 3]} << 24;
}

}  // namespace vexa::create::detail
