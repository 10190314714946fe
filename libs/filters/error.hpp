// The error of every filter operation, and every text the filters report.
#pragma once

#include <fmt/format.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace vexa::filters {

class Error {
 public:
  enum class Kind : std::uint8_t { LimitExceeded, Unsupported, ImageBudget, Corrupt };

  // Decoded output would pass `limit` bytes.
  static Error limit_exceeded(std::uint64_t limit);
  // A filter, chain or parameter the system does not handle; `text` names it.
  static Error unsupported(std::string text);
  // The operation-wide work allowance cannot cover this decoding.
  static Error image_budget();
  // The data of `filter` (a fixed kind name such as "FlateDecode") is damaged.
  static Error corrupt(std::string_view filter, std::string detail);

  Kind kind() const { return kind_; }
  // LimitExceeded: the limit. Zero for the other kinds.
  std::uint64_t limit() const { return limit_; }
  // Unsupported: its text. Corrupt: the detail. Empty for the other kinds.
  const std::string& text() const { return text_; }
  // Corrupt: the name of the filter that failed. Empty for the other kinds.
  std::string_view filter() const { return filter_; }

  // The text shown to users.
  std::string display() const;

  friend bool operator==(const Error&, const Error&) = default;

 private:
  Error(Kind kind, std::uint64_t limit, std::string text, std::string_view filter)
      : kind_(kind), limit_(limit), text_(std::move(text)), filter_(filter) {}

  Kind kind_;
  std::uint64_t limit_;
  std::string text_;
  std::string filter_;
};

// Detail and Unsupported texts. Every filter builds its messages here so that
// the wording lives in one place.
namespace msg {

// Filter names used in Corrupt errors.
inline constexpr std::string_view kFlate = "FlateDecode";
inline constexpr std::string_view kLzw = "LZWDecode";
inline constexpr std::string_view kAsciiHex = "ASCIIHexDecode";
inline constexpr std::string_view kAscii85 = "ASCII85Decode";
inline constexpr std::string_view kRunLength = "RunLengthDecode";

// Chains and encoding (Unsupported texts).
std::string chain_too_long(std::size_t filters);
std::string encoding_with(std::string_view kind_name);

// FlateDecode.
inline constexpr std::string_view kZlibPresetDictionary = "zlib preset dictionary is not allowed in PDF";
inline constexpr std::string_view kDeflateError = "deflate decompression error";
inline constexpr std::string_view kDeflateNeedsDictionary =
    "deflate decompression error: requires a dictionary";
inline constexpr std::string_view kDeflateTruncated = "unexpected end of deflate data";

// LZWDecode.
std::string lzw_code_before_table(unsigned code);
std::string lzw_code_not_in_table(unsigned code, unsigned next);

// ASCIIHexDecode.
std::string hex_invalid_character(std::uint8_t byte, std::uint64_t offset);

// ASCII85Decode.
std::string a85_group_overflow(std::uint64_t position);
std::string a85_z_inside_group(std::uint64_t position);
std::string a85_invalid_character(std::uint8_t byte, std::uint64_t position);
inline constexpr std::string_view kA85SingleCharacterGroup = "final group has a single character";
inline constexpr std::string_view kA85FinalGroupOverflow = "final group exceeds 2^32";

// RunLengthDecode.
inline constexpr std::string_view kRunLengthTruncatedLiteral = "truncated literal run";
inline constexpr std::string_view kRunLengthTruncatedRepeat = "truncated repeat run";

// Predictors.
std::string invalid_bits_per_component(std::int64_t value);
std::string invalid_colors(std::int64_t value);
std::string invalid_columns(std::int64_t value);
std::string columns_too_large(std::int64_t value);
std::string invalid_predictor(std::int64_t value);
std::string invalid_png_filter_type(std::uint8_t type);
std::string predictor_for_encoding(std::int64_t value);

}  // namespace msg

}  // namespace vexa::filters

template <>
struct fmt::formatter<vexa::filters::Error> : fmt::formatter<std::string_view> {
  template <typename FormatContext>
  auto format(const vexa::filters::Error& error, FormatContext& ctx) const {
    return fmt::formatter<std::string_view>::format(error.display(), ctx);
  }
};
