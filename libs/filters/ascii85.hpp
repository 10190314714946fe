// ASCII85Decode: base-85 groups of five characters for four bytes.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "filters/filter.hpp"

namespace vexa::filters::ascii85 {

// Accepts an optional "<~" prefix after leading white space; "~" or the end
// of the input ends the data.
StageOutcome decode(std::span<const std::uint8_t> input, std::uint64_t limit);

// "z" for a group of four zero bytes, lines of at most 75 data characters,
// "~>" at the end and no "<~" prefix.
std::vector<std::uint8_t> encode(std::span<const std::uint8_t> bytes);

}  // namespace vexa::filters::ascii85
