// Byte tables and the run scanner shared by the parser's readers: the
// general reading of values (parser.cpp) and the plain reading past them
// (parser_plain.hpp). Internal to the parser.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cos/parser.hpp"

namespace vexa::cos::parser::bytes {

constexpr int hex_value(std::uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The first index from p on whose byte `stop` marks, or n (or p, past n). Four
// bytes a step while that many are left, so that the bound is checked once
// a step: names, digits and strings are scanned for nearly every value.
[[gnu::always_inline]] inline std::size_t run_end(const bool* stop, const std::uint8_t* d, std::size_t p,
                                                  std::size_t n) {
  for (; p + 4 <= n; p += 4) {
    if (stop[d[p]]) return p;
    if (stop[d[p + 1]]) return p + 1;
    if (stop[d[p + 2]]) return p + 2;
    if (stop[d[p + 3]]) return p + 3;
  }
  while (p < n && !stop[d[p]]) ++p;
  return p;
}

// A mark for each byte value, for the scanning loops to look bytes up in.
struct ByteTable {
  bool v[256]{};
};

template <class Marked>
constexpr ByteTable byte_table(Marked marked) {
  ByteTable t;
  for (unsigned c = 0; c < 256; ++c) t.v[c] = marked(static_cast<std::uint8_t>(c));
  return t;
}

// The bytes that end white space: all but white space and '%'.
inline constexpr ByteTable kGapEnd = byte_table([](std::uint8_t c) { return !is_space(c) && c != '%'; });

// The bytes that end a plain run of a name's bytes: white space, the
// delimiters, and '#'.
inline constexpr ByteTable kNameStop = byte_table([](std::uint8_t c) { return !is_regular(c) || c == '#'; });

// The bytes that end a token: white space and the delimiters.
inline constexpr ByteTable kTokenStop = byte_table([](std::uint8_t c) { return !is_regular(c); });

// Every byte but the digits.
inline constexpr ByteTable kDigitStop = byte_table([](std::uint8_t c) { return !is_digit(c); });

// The bytes that end a plain run of a literal string's bytes: ( ) and \.
inline constexpr ByteTable kPlainStringStop =
    byte_table([](std::uint8_t c) { return c == '(' || c == ')' || c == '\\'; });

// The bytes that end a plain run of a hexadecimal string: all but its
// digits and white space.
inline constexpr ByteTable kHexStop =
    byte_table([](std::uint8_t c) { return hex_value(c) < 0 && !is_space(c); });

}  // namespace vexa::cos::parser::bytes
