#include "xfa/text_encoding.hpp"

#include "cos/utf8.hpp"

namespace vexa::xfa {
namespace {

// Strict UTF-16: an even length and no unpaired surrogate.
std::optional<std::string> utf16_to_utf8(cos::BytesView bytes, bool big_endian) {
  if (bytes.size() % 2 != 0) return std::nullopt;
  std::string out;
  out.reserve(bytes.size());
  auto unit = [&](std::size_t i) -> char32_t {
    return big_endian ? (char32_t{bytes[i]} << 8 | bytes[i + 1]) : (char32_t{bytes[i + 1]} << 8 | bytes[i]);
  };
  for (std::size_t i = 0; i < bytes.size(); i += 2) {
    char32_t c = unit(i);
    if (c >= 0xDC00 && c <= 0xDFFF) return std::nullopt;
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 2 >= bytes.size()) return std::nullopt;
      const char32_t low = unit(i + 2);
      if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
      c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
      i += 2;
    }
    cos::append_utf8(out, c);
  }
  return out;
}

bool starts_with(cos::BytesView bytes, std::initializer_list<std::uint8_t> prefix) {
  if (bytes.size() < prefix.size()) return false;
  std::size_t i = 0;
  for (auto b : prefix)
    if (bytes[i++] != b) return false;
  return true;
}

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

std::optional<DecodedText> decode_text(cos::BytesView bytes) {
  auto utf16 = [&](std::size_t skip, bool big_endian, bool bom) -> std::optional<DecodedText> {
    auto text = utf16_to_utf8(bytes.subspan(skip), big_endian);
    if (!text) return std::nullopt;
    return DecodedText{std::move(*text), big_endian ? TextEncoding::Utf16Be : TextEncoding::Utf16Le, bom};
  };
  if (starts_with(bytes, {0xFF, 0xFE})) return utf16(2, false, true);
  if (starts_with(bytes, {0xFE, 0xFF})) return utf16(2, true, true);
  if (starts_with(bytes, {0x3C, 0x00})) return utf16(0, false, false);
  if (starts_with(bytes, {0x00, 0x3C})) return utf16(0, true, false);
  const bool bom = starts_with(bytes, {0xEF, 0xBB, 0xBF});
  const std::string_view text = cos::as_chars(bytes.subspan(bom ? 3 : 0));
  if (!cos::is_valid_utf8(text)) return std::nullopt;
  return DecodedText{std::string(text), TextEncoding::Utf8, bom};
}

}  // namespace vexa::xfa

namespace vexa::xfa::data {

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
      append_unit(out, 0xD800 + ((c - 0x10000) >> 10), big_endian);
      append_unit(out, 0xDC00 + ((c - 0x10000) & 0x3FF), big_endian);
    } else {
      append_unit(out, c, big_endian);
    }
  });
  return out;
}

}  // namespace vexa::xfa::data
