// The PNG (10 to 15) and TIFF (2) predictors carried by FlateDecode and
// LZWDecode.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "filters/filter.hpp"

namespace vexa::filters::predictor {

struct Layout {
  std::int64_t bits_per_component = 8;
  std::int64_t colors = 1;
  std::uint64_t bytes_per_pixel = 1;  // ceil(bits_per_component * colors / 8), at least 1
  std::uint64_t samples_per_row = 1;  // columns * colors
  std::uint64_t row_bytes = 1;        // ceil(columns * colors * bits_per_component / 8)
};

// Checks the parameters a predictor uses and computes the row layout; a
// failure is the message naming the bad parameter.
std::expected<Layout, std::string> layout(const DecodeParams& params);

// The result of undoing a predictor: all the bytes, or (with error set) the
// partial bytes.
struct Decoded {
  std::vector<std::uint8_t> bytes;
  std::optional<Error> error;

  bool ok() const { return !error.has_value(); }
};

// Undoes the predictor named by `params` on the output of `filter` (the name
// used in Corrupt errors, "FlateDecode" or "LZWDecode"). Works in place.
Decoded decode(const DecodeParams& params, std::vector<std::uint8_t> bytes, std::string_view filter);

// Applies the predictor named by `params`; bad parameters are Unsupported.
std::expected<std::vector<std::uint8_t>, Error> encode(const DecodeParams& params,
                                                       std::span<const std::uint8_t> bytes);

// One PNG row: the type byte (0 None, 1 Sub, 2 Up, 3 Average, 4 Paeth), then
// each byte of `row` minus its prediction from the unfiltered `row` and the
// unfiltered `previous` row. Bytes missing from `previous` count as 0, so the
// first row passes an empty span. Types above 4 are not PNG filters: the row
// is then copied unchanged behind its type byte.
std::vector<std::uint8_t> encode_row(std::uint8_t type, std::span<const std::uint8_t> row,
                                     std::span<const std::uint8_t> previous, std::size_t bytes_per_pixel);

}  // namespace vexa::filters::predictor
