// ASCIIHexDecode: two hexadecimal digits per byte, ">" at the end.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "filters/filter.hpp"

namespace vexa::filters::asciihex {

StageOutcome decode(std::span<const std::uint8_t> input, std::uint64_t limit);

// Upper-case digits, 64 to a line, ">" at the end.
std::vector<std::uint8_t> encode(std::span<const std::uint8_t> bytes);

}  // namespace vexa::filters::asciihex
