// Helpers of the image recompression pass (the pass itself is declared in
// passes.hpp).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "cos/object.hpp"

namespace vexa::optimize {

// A candidate stream with its stored size.
struct MeasuredStream {
  cos::Stream stream;
  std::uint64_t stored = 0;
};

// The stream with its stored size; none (the candidate is dropped) when the
// size cannot be computed.
std::optional<MeasuredStream> measured_candidate(cos::Stream stream);

// Whether a version text is 1.4 or later: its first three bytes compared
// with "1.4", a longer text with the same start counting as later; a text of
// fewer than three bytes is earlier.
bool version_at_least_1_4(std::string_view version);

}  // namespace vexa::optimize
