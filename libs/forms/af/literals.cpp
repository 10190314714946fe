/*
 * Converts between JavaScript string literals and UTF-8 text. parse_value scans from the opening
 * quote, copying plain bytes and resolving escapes, and moves the cursor only once it has found
 * the closing quote. js_quote goes the other way and writes pure ASCII, splitting characters above
 * U+FFFF into the surrogate pairs that parse_value joins again.
 */
#include "forms/af/literals.hpp"

#include <fmt/format.h>

#include "cos/utf8.hpp"

namespace vexa::forms::af {
namespace {

// Stands in for an unpaired surrogate, which UTF-8 cannot encode.
constexpr char32_t kReplacement = 0xFFFD;

std::optional<std::uint8_t> hex_digit(char c) {
  if (c >= '0' && c <= '9') return static_cast<std::uint8_t>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<std::uint8_t>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<std::uint8_t>(c - 'A' + 10);
  return std::nullopt;
}

// The four digits of a \u escape starting at `at` (just after the "u").
std::optional<std::uint16_t> hex4_at(std::string_view text, std::size_t at) {
  // The first test guards the unsigned subtraction, which would wrap around if `at` lay past the
  // end.
  if (at > text.size() || text.size() - at < 4) return std::nullopt;
  return parse_hex4(text.substr(at, 4));
}

}  // namespace

std::optional<std::uint16_t> parse_hex4(std::string_view four) {
  if (four.size() != 4) return std::nullopt;
  std::uint16_t value = 0;
  for (char c : four) {
    auto digit = hex_digit(c);
    if (!digit) return std::nullopt;
    // Each digit shifts the earlier ones up by four bits, so "00e9" gives 0x00E9; four digits
    // exactly fill the 16 bits.
    value = static_cast<std::uint16_t>(value << 4 | *digit);
  }
  return value;
}

std::optional<std::string> parse_value(ScriptCursor& cursor) {
  const std::string_view text = cursor.text;
  if (cursor.at_end()) return std::nullopt;
  // Whatever stands at the cursor is taken as the quote, so the caller must have checked it. The
  // other kind of quote is then ordinary text inside the literal.
  const char quote = text[cursor.pos];
  std::string out;
  std::size_t i = cursor.pos + 1;
  while (i < text.size()) {
    const char c = text[i];
    if (c == quote) {
      cursor.pos = i + 1;
      return out;
    }
    // Copying byte by byte keeps multi-byte characters whole, as no byte of a UTF-8 sequence above
    // ASCII can equal a quote or a backslash.
    if (c != '\\') {
      out += c;
      ++i;
      continue;
    }
    if (i + 1 >= text.size()) return std::nullopt;
    const char e = text[i + 1];
    switch (e) {
      case '0':
        out += '\0';
        i += 2;
        continue;
      case 'b':
        out += '\b';
        i += 2;
        continue;
      case 't':
        out += '\t';
        i += 2;
        continue;
      case 'n':
        out += '\n';
        i += 2;
        continue;
      case 'v':
        out += '\v';
        i += 2;
        continue;
      case 'f':
        out += '\f';
        i += 2;
        continue;
      case 'r':
        out += '\r';
        i += 2;
        continue;
      case 'x': {
        // The escape needs four bytes counted from the backslash: "\", "x" and two digits.
        if (text.size() - i < 4) return std::nullopt;
        auto high = hex_digit(text[i + 2]);
        auto low = hex_digit(text[i + 3]);
        if (!high || !low) return std::nullopt;
        // The value is a code point, not a raw byte: \xE9 becomes U+00E9, two bytes in UTF-8.
        cos::append_utf8(out, static_cast<char32_t>(*high << 4 | *low));
        i += 4;
        continue;
      }
      case 'u': {
        auto unit = hex4_at(text, i + 2);
        if (!unit) return std::nullopt;
        // The index moves past the first escape here, so the pair check below looks at what
        // follows it.
        i += 6;
        if (*unit >= 0xD800 && *unit <= 0xDBFF) {
          // A high surrogate is read only with room for a second escape.
          if (text.size() - i < 6) return std::nullopt;
          if (text[i] == '\\' && text[i + 1] == 'u') {
            auto low = hex4_at(text, i + 2);
            if (!low) return std::nullopt;
            if (*low >= 0xDC00 && *low <= 0xDFFF) {
              cos::append_utf8(out, 0x10000 + ((char32_t{*unit} - 0xD800) << 10) + (char32_t{*low} - 0xDC00));
              i += 6;
              continue;
            }
          }
          cos::append_utf8(out, kReplacement);  // the second escape is read on its own
          continue;
        }
        cos::append_utf8(out, *unit >= 0xDC00 && *unit <= 0xDFFF ? kReplacement : char32_t{*unit});
        continue;
      }
      default: {
        // Any other escaped character stands for itself, all its bytes.
        char32_t cp;
        bool valid;
        const std::size_t length = cos::decode_utf8(text, i + 1, cp, valid);
        out.append(text.substr(i + 1, length));
        i += 1 + length;
        continue;
      }
    }
  }
  return std::nullopt;
}

}  // namespace vexa::forms::af

namespace vexa::forms {

std::string js_quote(std::string_view text) {
  std::string out = "\"";
  out.reserve(text.size() + 2);
  cos::for_each_code_point(text, [&](char32_t c) {
    switch (c) {
      case '\t':
        out += "\\t";
        return;
      case '\n':
        out += "\\n";
        return;
      case '\r':
        out += "\\r";
        return;
      case '"':
        out += "\\\"";
        return;
      case '\\':
        out += "\\\\";
        return;
      default:
        break;
    }
    if (c >= 0x20 && c <= 0x7E) {
      out += static_cast<char>(c);
    } else if (c > 0xFFFF) {
      const char32_t v = c - 0x10000;
      out += fmt::format("\\u{:04X}\\u{:04X}", 0xD800 + (v >> 10), 0xDC00 + (v & 0x3FF));
    } else {
      out += fmt::format("\\u{:04X}", static_cast<std::uint32_t>(c));
    }
  });
  out += '"';
  return out;
}

}  // namespace vexa::forms
