// Filter records, chains and the decoding and encoding entry points.
//
// A chain is an ordered list of filters applied first to last when decoding
// (the order of a PDF /Filter array). Decoding is lenient by default: a stage
// that meets corrupt data hands on what it decoded and the outcome is marked
// damaged. Limits, budgets and unsupported filters are errors in both modes.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "filters/error.hpp"

namespace vexa::filters {

// No stream ever decodes to more than 1 GiB: every decoding entry point caps
// the caller's limit here.
inline constexpr std::uint64_t kMaxDecodedBytes = std::uint64_t{1} << 30;

// The longest chain that is decoded.
inline constexpr std::size_t kMaxChainLength = 8;

inline constexpr std::uint64_t cap_limit(std::uint64_t limit) {
  return limit < kMaxDecodedBytes ? limit : kMaxDecodedBytes;
}

// The kind of one filter. Other carries an unrecognised name as text.
struct FilterKind {
  enum Tag : std::uint8_t {
    FlateDecode,
    LZWDecode,
    ASCIIHexDecode,
    ASCII85Decode,
    RunLengthDecode,
    DCTDecode,
    JPXDecode,
    JBIG2Decode,
    CCITTFaxDecode,
    Crypt,
    Other,
  };

  Tag tag = FlateDecode;
  std::string other;  // the name's text; only for Other

  FilterKind(Tag t = FlateDecode) : tag(t) {}  // NOLINT: implicit by design
  static FilterKind make_other(std::string text);

  // The name used in messages; for Other, its text.
  std::string_view name() const;
  // FlateDecode, LZWDecode, ASCIIHexDecode, ASCII85Decode or RunLengthDecode.
  bool is_general() const { return tag <= RunLengthDecode; }

  friend bool operator==(const FilterKind&, const FilterKind&) = default;
};

// The decode parameters every filter record carries, with the defaults that
// apply when a parameter dictionary lacks the key.
struct DecodeParams {
  std::int64_t predictor = 1;
  std::int64_t colors = 1;
  std::int64_t bits_per_component = 8;
  std::int64_t columns = 1;
  std::int64_t early_change = 1;  // any value other than 0 turns early change on

  friend bool operator==(const DecodeParams&, const DecodeParams&) = default;
};

struct Filter {
  FilterKind kind;
  DecodeParams params;

  // Recognises a PDF filter name, with or without its leading "/", including
  // the short forms of inline images. Case-sensitive; anything else is Other
  // with the name read as UTF-8 (invalid sequences become U+FFFD).
  static FilterKind from_name(std::span<const std::uint8_t> name);
  static FilterKind from_name(std::string_view name);

  friend bool operator==(const Filter&, const Filter&) = default;
};

// What one decoding stage returns: its complete output, or (with error set)
// its partial output; and the number of bytes it produced before any
// predictor step. A stage that passes its limit returns LimitExceeded with an
// empty output and a count of 0.
struct StageOutcome {
  std::vector<std::uint8_t> bytes;
  std::optional<Error> error;
  std::uint64_t produced = 0;

  bool ok() const { return !error.has_value(); }
};

struct DecodeOutcome {
  std::expected<std::vector<std::uint8_t>, Error> result;
  // Lenient mode only: some stage failed on corrupt data and its partial
  // output was used in its place.
  bool damaged = false;
  // Bytes produced by all the stages run, saturating; also set on error.
  std::uint64_t produced = 0;
};

// Accepts chains of at most eight general filters (an empty chain included).
std::expected<void, Error> check_chain(std::span<const Filter> chain);

// Decodes `data` through `chain`. Every stage's output is held to `limit`
// (capped at 1 GiB); in budget mode also to what is left of `budget_limit`
// after the bytes the earlier stages produced. An empty chain returns a copy
// of the data without applying the limit.
DecodeOutcome decode(std::span<const Filter> chain, std::span<const std::uint8_t> data, std::uint64_t limit,
                     bool budget, std::uint64_t budget_limit, bool strict);

// decode() with budget off and strict on, result only.
std::expected<std::vector<std::uint8_t>, Error> decode_strict(std::span<const Filter> chain,
                                                              std::span<const std::uint8_t> data,
                                                              std::uint64_t limit);

// Decodes while charging an operation-wide work allowance: `counter` is
// reduced by the bytes read and produced, and set to 0 whenever the result is
// ImageBudget. It is never increased.
std::expected<std::vector<std::uint8_t>, Error> decode_with_budget(std::span<const Filter> chain,
                                                                   std::span<const std::uint8_t> data,
                                                                   std::uint64_t limit,
                                                                   std::uint64_t& counter, bool strict);

// Encodes with one filter. Flate and LZW apply the params' predictor first.
std::expected<std::vector<std::uint8_t>, Error> encode(const FilterKind& kind, const DecodeParams& params,
                                                       std::span<const std::uint8_t> data);

}  // namespace vexa::filters
