// FlateDecode: zlib or raw deflate data.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "filters/filter.hpp"

namespace vexa::filters::flate {

// The FlateDecode stage. Data with a zlib header is inflated after the
// header, falling back to the whole input as raw deflate when that fails at
// once; data without one is inflated as raw deflate. The Adler-32 trailer is
// never checked and bytes after the deflate data are ignored. A preset
// dictionary is refused.
StageOutcome decode(std::span<const std::uint8_t> input, std::uint64_t limit);

// Inflates raw deflate data (no zlib header) into at most `limit` bytes.
StageOutcome inflate(std::span<const std::uint8_t> input, std::uint64_t limit);

// A complete zlib stream of `bytes` at compression level 6.
std::vector<std::uint8_t> encode(std::span<const std::uint8_t> bytes);

// The strongest level encode_at takes: libdeflate's exhaustive search,
// several times slower than zlib's level 9 and a few percent smaller.
inline constexpr int kStrongestLevel = 12;

// A complete zlib stream of `bytes` made by libdeflate at `level` (clamped
// to 1 ..= kStrongestLevel).
std::vector<std::uint8_t> encode_at(std::span<const std::uint8_t> bytes, int level);

}  // namespace vexa::filters::flate
