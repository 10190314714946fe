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

}  // namespace vexa::filters::flate
