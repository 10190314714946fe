/*
 * Converts name bytes to text and back, with # as the only escape sign. encode_name chooses one of
 * two forms by whether the whole name is valid UTF-8; decode_name_escapes needs no sign of which
 * was used.
 */
#include "forms/fields/name_text.hpp"

#include <fmt/format.h>

#include "cos/utf8.hpp"

namespace vexa::forms {
namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string encode_name(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  if (cos::is_valid_utf8(bytes)) {
    for (char c : bytes) {
      if (c == '#') {
        // Unescaped, the name A#42 would decode to AB; as A#2342 it comes back whole.
        out += "#23";
      } else {
        out += c;
      }
    }
    return out;
  }
  for (unsigned char c : bytes) {
    if (c < 0x21 || c > 0x7E || c == '#') {
      out += fmt::format("#{:02X}", c);
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string decode_name_escapes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '#' && i + 2 < text.size()) {
      const int high = hex_digit(text[i + 1]);
      const int low = hex_digit(text[i + 2]);
      if (high >= 0 && low >= 0) {
        out += static_cast<char>(high * 16 + low);
        // Skips both digits, so a decoded # starts no new escape.
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

}  // namespace vexa::forms
