// Decoding stream data under a caller's byte budget.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>

#include "cos/error.hpp"
#include "cos/object.hpp"

namespace vexa::cos {

// Decodes a stream to at most `limit` bytes and reports what it produced;
// Stream::decode_budgeted and Stream::decode_budgeted_strict are the usual
// ones (a member function pointer converts to it).
using Decoder = std::function<DecodeResult(const Stream&, std::uint64_t limit)>;

// A cap that does not limit.
inline constexpr std::uint64_t kNoCap = UINT64_MAX;

// Decodes `stream` with `decoder` within what is left of `budget`, and at
// most `cap` bytes, charging the budget with the bytes produced. An empty
// budget refuses every non-empty stream without decoding it; a decoding
// stopped by the budget names the budget's limit.
std::expected<Bytes, Error> stream_bytes(StreamBudget& budget, const Stream& stream, std::uint64_t cap,
                                         const Decoder& decoder);

}  // namespace vexa::cos
