// Decoding and encoding UTF-8 text.
#include "redact/utf8_text.hpp"

#include <algorithm>
#include <cstdint>

namespace vexa::redact::utf8 {

// The bytes as UTF-8, each invalid sequence one U+FFFD (overlong forms,
// surrogates and values past U+10FFFF included).
std::u32string decode_lenient(std::string_view bytes) {
  std::u32string text;
  // Each character takes at least one byte, so the byte count is room enough.
  text.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto lead = static_cast<std::uint8_t>(bytes[i]);
    std::size_t extra = 0;
    char32_t c = 0;
    // The smallest value that needs a sequence of this length; anything below it is an overlong
    // form.
    char32_t least = 0;
    if (lead < 0x80) {
      c = lead;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      extra = 1, c = lead & 0x1F, least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      extra = 2, c = lead & 0x0F, least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      extra = 3, c = lead & 0x07, least = 0x10000;
    } else {
      text.push_back(U'\uFFFD');
      ++i;
      continue;
    }
    std::size_t taken = 1;
    bool valid = true;
    // Stops at the first byte that does not continue the sequence, leaving it to be read as a new
    // lead: E2 82 41 gives U+FFFD, then "A".
    for (; taken <= extra; ++taken) {
      if (i + taken >= bytes.size() || (static_cast<std::uint8_t>(bytes[i + taken]) & 0xC0) != 0x80) {
        valid = false;
        break;
      }
      c = (c << 6) | (static_cast<std::uint8_t>(bytes[i + taken]) & 0x3F);
    }
    // E0 80 80 decodes to 0, below 0x800, and ED A0 80 to the surrogate D800; both are refused
    // here.
    if (valid && (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))) valid = false;
    text.push_back(valid ? c : U'\uFFFD');
    // After a complete but refused sequence, taken is already extra + 1, so all its bytes share
    // one U+FFFD.
    i += valid ? extra + 1 : std::max<std::size_t>(taken, 1);
  }
  return text;
}

std::string encode(std::u32string_view text) {
  std::string out;
  for (char32_t c : text) {
    // Surrogates would otherwise pass as three-byte forms; values above 0x10FFFF match no branch
    // below and also add nothing.
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      // U+20AC becomes E2 82 AC: the top 4 bits, then two groups of 6.
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c <= 0x10FFFF) {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

}  // namespace vexa::redact::utf8
