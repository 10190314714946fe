// JPEG data written again with Huffman tables built for them, the same
// pixels in fewer bytes.
#pragma once

#include <cstdint>
#include <optional>

#include "cos/object.hpp"

namespace vexa::optimize {

// The JPEG with the same coefficients, quantisation tables, sampling and
// markers (so the same pixels for every decoder), its entropy coding made
// with optimal Huffman tables and as one sequential scan; none when the
// data do not read whole without a warning of damage, are 12-bit, decode
// to more than `max_samples` bytes, do not come out smaller, or the new
// data do not decode to the very same samples. The sample bytes decoded
// for the comparison are added to `decoded`.
std::optional<cos::Bytes> optimise_jpeg_coding(cos::BytesView jpeg, std::uint64_t max_samples,
                                               std::uint64_t& decoded);

}  // namespace vexa::optimize
