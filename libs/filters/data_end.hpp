// Where encoded data end: the bytes a filter's decoder reads, up to and
// including its end-of-data marker, before it stops. Inline images have no
// length of their own; a reader finds the end of their data by decoding them
// and looks for "EI" from there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "filters/filter.hpp"

namespace vexa::filters {

// The most bytes the search may decode (and throw away) to find the end of
// Flate data.
inline constexpr std::uint64_t kMaxEndSearchOutput = std::uint64_t{64} << 20;

// The length of the data of `kind` at the start of `data`: FlateDecode to
// the end of its deflate data (zlib header included, Adler-32 trailer not),
// LZWDecode through its end-of-data code, ASCIIHexDecode through ">",
// ASCII85Decode through "~>" (or a lone "~"), RunLengthDecode through its
// end-of-data byte, DCTDecode through the JPEG end-of-image marker. None when
// the data stop short of their end, when they are corrupt, when finding
// the end would decode more than kMaxEndSearchOutput bytes, and for the
// other filters, whose end cannot be told without decoding their image.
std::optional<std::size_t> encoded_length(const FilterKind& kind, std::span<const std::uint8_t> data,
                                          bool early_change = true);

}  // namespace vexa::filters
