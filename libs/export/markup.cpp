/*
 * Turns document text, numbers, colours and binary data into the forms that markup files can hold.
 * The functions keep no state, and most stand alone. The two exceptions build on a neighbour:
 * xml_comment works on the output of xml_escape, and color_hex on that of color_bytes. Odd input
 * such as broken UTF-8, NaN or an infinite value gets a fixed result instead of an error.
 */
#include "export/markup.hpp"

#include "cos/utf8.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vexa::exporting {
namespace {

// Characters XML 1.0 cannot carry (other C0 controls, U+FFFE, U+FFFF) or
// that a reader may refuse (DEL, the other noncharacters).
bool markup_drops(char32_t c) {
  // These three lie below 0x20, so they must be let through before the range test drops them.
  if (c == 0x09 || c == 0x0A || c == 0x0D) return false;
  return c < 0x20 || c == 0x7F || cos::is_noncharacter(c);
}

}  // namespace

std::string xml_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x80) {
      ++i;
      if (markup_drops(byte)) continue;
      const std::string_view entity = cos::xml_entity(byte);
      if (entity.empty()) {
        out.push_back(static_cast<char>(byte));
      } else {
        out.append(entity);
      }
      continue;
    }
    char32_t c = 0;
    bool valid = true;
    // The index moves on by the returned length for a broken sequence too, so one U+FFFD stands
    // for each sequence the decoder rejects.
    const std::size_t length = cos::decode_utf8(text, i, c, valid);
    if (!valid) {
      cos::append_utf8(out, 0xFFFD);
    } else if (!markup_drops(c)) {
      out.append(text.substr(i, length));
    }
    i += length;
  }
  return out;
}

std::string xml_comment(std::string_view text) {
  const std::string escaped = xml_escape(text);
  std::string out = "<!-- ";
  out.reserve(escaped.size() + 10);
  for (std::size_t i = 0; i < escaped.size(); ++i) {
    out.push_back(escaped[i]);
    // "a--b" becomes "a- -b", and a final "-" becomes "- ", which keeps it apart from the closing
    // "-->".
    if (escaped[i] == '-' && (i + 1 == escaped.size() || escaped[i + 1] == '-')) out.push_back(' ');
  }
  // Empty text, or text that already ends in a space, gets no second one: "" gives "<!-- -->".
  if (out.back() != ' ') out.push_back(' ');
  out.append("-->");
  return out;
}

std::int64_t round_to_integer(double value) {
  if (std::isnan(value)) return 0;
  // 2^63 is the first double beyond the range; everything below it rounds
  // to a representable value.
  constexpr double kLimit = 9223372036854775808.0;
  if (value >= kLimit) return std::numeric_limits<std::int64_t>::max();
  // The test is strict because -2^63 itself fits the type.
  if (value < -kLimit) return std::numeric_limits<std::int64_t>::min();
  const double rounded = std::round(value);  // halves away from zero
  if (rounded >= kLimit) return std::numeric_limits<std::int64_t>::max();
  return static_cast<std::int64_t>(rounded);
}

std::array<std::uint8_t, 3> color_bytes(const layout::Rgb& color) {
  auto byte = [](double c) -> std::uint8_t {
    // This must come before the clamp, which would pass NaN on to the cast. An infinite component
    // gives 0 too, not 255.
    if (!std::isfinite(c)) return 0;
    const double scaled = std::round(std::clamp(c, 0.0, 1.0) * 255.0);
    return static_cast<std::uint8_t>(std::clamp(scaled, 0.0, 255.0));
  };
  return {byte(color.r), byte(color.g), byte(color.b)};
}

std::optional<std::string> color_hex(const layout::Rgb& color) {
  const auto bytes = color_bytes(color);
  // Black is judged on the rounded bytes, so a component of 0.001 (0.255 after scaling) still
  // counts as zero.
  if (bytes[0] == 0 && bytes[1] == 0 && bytes[2] == 0) return std::nullopt;
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (const std::uint8_t b : bytes) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0xF]);
  }
  return out;
}

std::string base64(std::span<const std::uint8_t> data) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((data.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= data.size(); i += 3) {
    const std::uint32_t v = (std::uint32_t{data[i]} << 16) | (std::uint32_t{data[i + 1]} << 8) | data[i + 2];
    for (int shift = 18; shift >= 0; shift -= 6) out.push_back(kAlphabet[(v >> shift) & 0x3F]);
  }
  const std::size_t rest = data.size() - i;
  // One byte left gives two digits and "==", two bytes give three digits and "=": the single byte
  // 0x4D becomes "TQ==".
  if (rest > 0) {
    std::uint32_t v = std::uint32_t{data[i]} << 16;
    if (rest == 2) v |= std::uint32_t{data[i + 1]} << 8;
    out.push_back(kAlphabet[(v >> 18) & 0x3F]);
    out.push_back(kAlphabet[(v >> 12) & 0x3F]);
    out.push_back(rest == 2 ? kAlphabet[(v >> 6) & 0x3F] : '=');
    out.push_back('=');
  }
  return out;
}

}  // namespace vexa::exporting
