/*
 * Copies valid UTF-8 with only "#" escaped, and otherwise escapes byte by byte. As "#" itself is
 * escaped on both paths, one in the result starts an escape.
 */
#include "forms/name_text.hpp"

#include <fmt/format.h>

#include "cos/utf8.hpp"

namespace vexa::forms::detail {

std::string name_text(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  if (cos::is_valid_utf8(bytes)) {
    for (char c : bytes) {
      if (c == '#')
        out += "#23";
      else
        out += c;
    }
    return out;
  }
  for (char c : bytes) {
    // Without the cast, a byte from 0x80 up could be negative where char is signed, and would not
    // format as two hex digits.
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x21 || b > 0x7E || b == '#')
      out += fmt::format("#{:02X}", b);
    else
      out += c;
  }
  return out;
}

}  // namespace vexa::forms::detail
