// XML bytes turned into text by their byte order mark, and text written back
// the way the bytes it replaces were encoded.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "cos/object.hpp"

namespace vexa::xfa {

enum class TextEncoding : std::uint8_t { Utf8 = 0, Utf16Le = 1, Utf16Be = 2 };

// Decoded text (UTF-8) with the encoding it was found in and whether the
// bytes began with a byte order mark.
struct DecodedText {
  std::string text;
  TextEncoding encoding = TextEncoding::Utf8;
  bool bom = false;
  friend bool operator==(const DecodedText&, const DecodedText&) = default;
};

// The bytes decoded strictly by their first bytes: FF FE or "<" and a zero
// byte UTF-16LE, FE FF or a zero byte and "<" UTF-16BE, anything else UTF-8
// (after EF BB BF). None when they are not valid in that encoding.
std::optional<DecodedText> decode_text(cos::BytesView bytes);

}  // namespace vexa::xfa

namespace vexa::xfa::data {

// The text encoded as the decoded bytes it replaces were: the same encoding,
// with a byte order mark exactly when they had one. Never fails.
cos::Bytes encode_like(std::string_view text, TextEncoding encoding, bool bom);

}  // namespace vexa::xfa::data
