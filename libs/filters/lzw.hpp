// LZWDecode: PDF's variable-width (9 to 12 bit) LZW codes, most significant
// bit first.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "filters/filter.hpp"

namespace vexa::filters::lzw {

inline constexpr unsigned kClear = 256;
inline constexpr unsigned kEndOfData = 257;
inline constexpr unsigned kFirstEntry = 258;
inline constexpr unsigned kTableSize = 4096;

// The LZWDecode stage. Data that ends without an end-of-data code ends at the
// last complete code.
StageOutcome decode(std::span<const std::uint8_t> input, std::uint64_t limit, bool early_change);

// Clear, the codes of `bytes`, end of data; the last byte is filled with zero
// bits. A Clear code restarts the table whenever it fills.
std::vector<std::uint8_t> encode(std::span<const std::uint8_t> bytes, bool early_change);

}  // namespace vexa::filters::lzw
