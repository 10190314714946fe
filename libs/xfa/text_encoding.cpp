/*
 * Turns UTF-8 text into the bytes of one of the supported encodings, with an optional byte order
 * mark. UTF-8 is copied as it is; for UTF-16 the mark and the code units pass through append_unit,
 * which alone decides the byte order.
 */
#include "xfa/text_encoding.hpp"

#include "cos/utf8.hpp"

namespace vexa::xfa::data {
namespace {

void append_unit(cos::Bytes& out, char32_t unit, bool big_endian) {
  const auto high = static_cast<std::uint8_t>(unit >> 8);
  const auto low = static_cast<std::uint8_t>(unit & 0xFF);
  if (big_endian) {
    out.push_back(high);
    out.push_back(low);
  } else {
    out.push_back(low);
    out.push_back(high);
  }
}

}  // namespace

cos::Bytes encode_like(std::string_view text, TextEncoding encoding, bool bom) {
  cos::Bytes out;
  if (encoding == TextEncoding::Utf8) {
    out.reserve(text.size() + 3);
    if (bom) out.insert(out.end(), {0xEF, 0xBB, 0xBF});
    out.insert(out.end(), text.begin(), text.end());
    return out;
  }
  const bool big_endian = encoding == TextEncoding::Utf16Be;
  out.reserve(text.size() * 2 + 2);
  if (bom) append_unit(out, 0xFEFF, big_endian);
  cos::for_each_code_point(text, [&](char32_t c) {
    if (c >= 0x10000) {
      // U+1F600 less 0x10000 is 0xF600: its upper ten bits give 0xD83D, its lower ten 0xDE00.
      append_unit(out, 0xD800 + ((c - 0x10000) >> 10), big_endian);
      append_unit(out, 0xDC00 + ((c - 0x10000) & 0x3FF), big_endian);
    } else {
      append_unit(out, c, big_endian);
    }
  });
  return out;
}

}  // namespace vexa::xfa::data
