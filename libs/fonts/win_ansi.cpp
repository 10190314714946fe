/*
 * Maps characters to WinAnsiEncoding bytes and back, and encodes or checks whole UTF-8 texts with
 * that mapping. Both directions use one table for 0x80..0x9F, searched by value one way and
 * indexed the other, so a change to it reaches both. The text functions judge characters through
 * win_ansi_byte and treat tabs and line breaks themselves.
 */
#include "fonts/win_ansi.hpp"

#include <array>

#include "cos/utf8.hpp"

namespace vexa::fonts {

namespace {

// The characters of the bytes 0x80..0x9F; 0 marks the five unused bytes.
constexpr std::array<char32_t, 32> kHighSpecials = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 0x80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,       // 0x88
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 0x90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,  // 0x98
};

constexpr char32_t kTab = U'\t';

}  // namespace

std::optional<std::uint8_t> win_ansi_byte(char32_t c) {
  if ((c >= 0x20 && c <= 0x7E) || (c >= 0xA0 && c <= 0xFF)) return static_cast<std::uint8_t>(c);
  // This also keeps U+0000 out of the search below, where it would match the 0 of an unused byte.
  if (c < 0x100) return std::nullopt;  // controls, U+007F and U+0080..U+009F
  for (std::size_t i = 0; i < kHighSpecials.size(); ++i) {
    // U+2022 stands at index 21, so its byte is 0x80 + 21 = 0x95.
    if (kHighSpecials[i] == c) return static_cast<std::uint8_t>(0x80 + i);
  }
  return std::nullopt;
}

std::optional<char32_t> win_ansi_char(std::uint8_t byte) {
  if ((byte >= 0x20 && byte <= 0x7E) || byte >= 0xA0) return char32_t{byte};
  if (byte >= 0x80) {
    const char32_t c = kHighSpecials[byte - 0x80];
    if (c != 0) return c;
  }
  return std::nullopt;
}

std::string encode_win_ansi(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  cos::for_each_code_point(text, [&](char32_t c) {
    if (c == kTab) {
      out.push_back(' ');
    } else if (const auto byte = win_ansi_byte(c)) {
      out.push_back(static_cast<char>(*byte));
    } else {
      out.push_back('?');
    }
  });
  return out;
}

std::optional<char32_t> first_non_win_ansi(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    char32_t c;
    bool valid;
    i += cos::decode_utf8(text, i, c, valid);
    if (c == kTab || c == U'\n' || c == U'\r') continue;
    if (!win_ansi_byte(c)) return c;
  }
  return std::nullopt;
}

bool is_win_ansi_text(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    char32_t c;
    bool valid;
    i += cos::decode_utf8(text, i, c, valid);
    // Line feeds and carriage returns give false here, although first_non_win_ansi passes over
    // them.
    if (c != kTab && !win_ansi_byte(c)) return false;
  }
  return true;
}

}  // namespace vexa::fonts
