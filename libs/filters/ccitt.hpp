// CCITT fax (ITU-T T.4 and T.6) decoding of CCITTFaxDecode image data, and
// Group 4 encoding of 1-bit images.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "filters/error.hpp"
#include "filters/row_sink.hpp"

namespace vexa::filters::ccitt {

// The CCITTFaxDecode parameters of one stream (DamagedRowsBeforeError has no
// effect and is not kept).
struct Params {
  // < 0: pure two-dimensional (Group 4); 0: one-dimensional Group 3;
  // > 0: mixed Group 3 with at most K - 1 two-dimensional rows after each
  // one-dimensional row.
  std::int64_t k = 0;
  std::int64_t columns = 1728;
  // Rows the stream declares; 0 when not given.
  std::int64_t rows = 0;
  bool end_of_line = false;
  bool encoded_byte_align = false;
  bool end_of_block = true;
  bool black_is_1 = false;

  friend bool operator==(const Params&, const Params&) = default;
};

// The widest row decoded.
inline constexpr std::int64_t kMaxColumns = 1'048'576;
// The widest row encoded.
inline constexpr std::uint32_t kMaxEncodeWidth = 32'767;

// How the bit-level decoder reads one stream.
struct DecoderSettings {
  enum class Coding : std::uint8_t { Group4, Group3OneD, Group3TwoD };
  Coding coding = Coding::Group4;
  std::uint32_t k = 0;  // Group3TwoD only
  std::uint32_t columns = 0;
  std::uint32_t rows = 0;
  bool end_of_block = true;
  bool end_of_line = false;
  bool byte_align = false;

  friend bool operator==(const DecoderSettings&, const DecoderSettings&) = default;
};

// The decoder settings for a stream's parameters, `rows` rows and its data.
// Byte alignment is turned off for Group 3 data that begins with an EOL code
// (such data aligns its EOL codes, not its rows).
DecoderSettings decoder_settings(const Params& params, std::uint32_t rows,
                                 std::span<const std::uint8_t> data);

// Reads T.4 / T.6 codes and hands every decoded row to the sink until the
// sink is full, the data ends (end-of-block, end of the bytes) or a code is
// damaged; a row cut short is never finished. Returns whether the data ended
// cleanly rather than on damage.
bool decode_rows(std::span<const std::uint8_t> data, const DecoderSettings& settings, RowSink& sink);

// Decodes fax data into packed 1-bit rows (ceil(Columns / 8) bytes a row, a
// 1 bit white unless BlackIs1). At most `max_rows` rows are produced (fewer
// when /Rows says so); the work is charged to `budget` before anything is
// decoded. Damaged or truncated data yields the rows finished before the
// damage, without an error.
std::expected<std::vector<std::uint8_t>, Error> decode(std::span<const std::uint8_t> data,
                                                       const Params& params, std::uint32_t max_rows,
                                                       std::uint64_t& budget);

// Encodes `height` rows of `width` pixels (packed, a 1 bit white) as a
// Group 4 stream ending with the end-of-facsimile-block code; to be declared
// with /K -1, /Columns width, /Rows height.
std::expected<std::vector<std::uint8_t>, Error> encode_g4(std::span<const std::uint8_t> data,
                                                          std::uint32_t width, std::uint32_t height);

}  // namespace vexa::filters::ccitt
