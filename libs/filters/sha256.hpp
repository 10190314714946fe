// SHA-256 (FIPS 180-4) over bytes, at once or fed in pieces.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace vexa::filters {

using Sha256Digest = std::array<std::uint8_t, 32>;

// A digest fed in pieces: update any number of times, then finish once.
class Sha256 {
 public:
  void update(std::span<const std::uint8_t> bytes);
  Sha256Digest finish();

 private:
  void compress();

  std::array<std::uint32_t, 8> state_{0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                      0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  std::array<std::uint8_t, 64> block_{};
  std::size_t filled_ = 0;
  std::uint64_t length_ = 0;
};

// The SHA-256 of the bytes.
Sha256Digest sha256(std::span<const std::uint8_t> bytes);

}  // namespace vexa::filters
