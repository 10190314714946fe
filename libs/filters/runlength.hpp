// RunLengthDecode: literal runs and repeat runs of up to 128 bytes, closed
// by the end-of-data byte 128.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "filters/filter.hpp"

namespace vexa::filters::runlength {

StageOutcome decode(std::span<const std::uint8_t> input, std::uint64_t limit);

std::vector<std::uint8_t> encode(std::span<const std::uint8_t> bytes);

}  // namespace vexa::filters::runlength
