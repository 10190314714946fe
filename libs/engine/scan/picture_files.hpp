// Encoding the pictures of the scan and camera clean-up into memory: grey
// and RGBA PNG files (fast compression, adaptive row filters) and JPEG
// files of 1 or 3 components.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace vexa::engine::scan {

// 1 byte a pixel (grey) or 4 (RGBA, not premultiplied); the error text of
// the encoder otherwise.
std::expected<std::vector<std::uint8_t>, std::string> encode_png(std::span<const std::uint8_t> pixels,
                                                                 std::uint32_t channels, std::uint32_t width,
                                                                 std::uint32_t height);

// 1 (grey) or 3 (RGB) components at the given quality.
std::expected<std::vector<std::uint8_t>, std::string> encode_jpeg(std::span<const std::uint8_t> pixels,
                                                                  std::uint32_t channels, std::uint32_t width,
                                                                  std::uint32_t height, std::uint8_t quality);

}  // namespace vexa::engine::scan
