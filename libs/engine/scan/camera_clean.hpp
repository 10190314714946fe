// Cleaning a photographed or scanned page picture: paper turned white,
// uneven light and colour casts evened out, shadows along the edges
// lightened, contrast raised, isolated dark specks removed. Works on raw
// 8-bit pixel buffers (1 channel grey or 3 channels RGB, interleaved, rows
// top to bottom without padding) and knows nothing of PDF.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace vexa::engine::camera_clean {

// What to clean. Callers pass it packed in one word: bit 0 edge shadows,
// bit 8 despeckle, bits 16..23 the level; other bits are ignored.
struct CleanOptions {
  bool edge_shadows = false;
  bool despeckle = false;
  std::uint8_t level = 0;  // 0 = no background normalisation; above 100 acts as 100

  std::uint32_t pack() const {
    return (edge_shadows ? 1u : 0u) | (despeckle ? 1u << 8 : 0u) | std::uint32_t{level} << 16;
  }
  static CleanOptions unpack(std::uint32_t word) {
    return {(word & 1u) != 0, (word & (1u << 8)) != 0, static_cast<std::uint8_t>(word >> 16)};
  }
};

enum class CameraLook : std::uint8_t { Original = 0, Colour = 1, Greyscale = 2, Bw = 3 };

struct CleanedPhoto {
  bool colour = true;  // 3 bytes a pixel, else 1
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;
};

// The cleaned copy of the buffer (same length); none when the channel count
// is not 1 or 3, a side is 0 or the length does not match. With every
// option off the copy is exact.
std::optional<std::vector<std::uint8_t>> clean(std::span<const std::uint8_t> pixels, std::uint32_t channels,
                                               std::uint32_t width, std::uint32_t height,
                                               std::uint32_t options);

// The camera page's look applied to a straightened RGB picture; none when
// the buffer does not match its size.
std::optional<CleanedPhoto> clean_photo(std::span<const std::uint8_t> rgb, std::uint32_t width,
                                        std::uint32_t height, CameraLook look, std::uint8_t level);

// A speck: a group of touching dark pixels (8-connected) of at most
// kSpeckMaxPixels, with no other dark pixel within kSpeckClearance pixels
// of any of its own. Dots, commas and accents lie close to their letters,
// and the ends of thin strokes belong to a larger group, so they stay.
inline constexpr std::size_t kSpeckMaxPixels = 3;
inline constexpr int kSpeckClearance = 2;

// Whitens, in place, the pixels of every speck (judged on the buffer as it
// comes, so removals never cascade and the order of the scan plays no part).
void despeckle(std::span<std::uint8_t> pixels, std::uint32_t channels, std::uint32_t width,
               std::uint32_t height);

}  // namespace vexa::engine::camera_clean
