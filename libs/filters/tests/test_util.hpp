// Small helpers shared by the filter tests.
#pragma once

#include <cstdint>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "filters/error.hpp"

namespace vexa::filters {

// Lets test failures show errors by their text.
inline void PrintTo(const Error& error, std::ostream* os) { *os << error.display(); }

}  // namespace vexa::filters

namespace vexa::filters::testing {

using Bytes = std::vector<std::uint8_t>;

inline Bytes bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

inline std::string text(std::span<const std::uint8_t> data) { return std::string(data.begin(), data.end()); }

inline Bytes from_hex(std::string_view hex) {
  Bytes out;
  auto value = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(value(hex[i]) << 4 | value(hex[i + 1])));
  }
  return out;
}

// Deterministic bytes with some structure, so that compressors find matches.
inline Bytes sample_data(std::size_t size, std::uint32_t seed = 1) {
  Bytes out(size);
  std::uint32_t state = seed;
  for (std::size_t i = 0; i < size; ++i) {
    state = state * 1664525u + 1013904223u;
    out[i] = static_cast<std::uint8_t>((state >> 24) % 16 + (i / 64) % 7);
  }
  return out;
}

// Bytes with every value and no structure worth compressing.
inline Bytes noise(std::size_t size, std::uint32_t seed = 7) {
  Bytes out(size);
  std::uint32_t state = seed;
  for (std::size_t i = 0; i < size; ++i) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    out[i] = static_cast<std::uint8_t>(state);
  }
  return out;
}

}  // namespace vexa::filters::testing
