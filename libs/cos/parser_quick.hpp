// The quick reading past plain values: the plain reading's answers (see
// parser_plain.hpp) for the common forms, away from the end of the data,
// where the bytes a few steps ahead can be looked at without a bound check
// each. Internal to the parser.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "cos/parser.hpp"
#include "cos/parser_bytes.hpp"

namespace vexa::cos::parser::quick {

using namespace bytes;

// How many bytes from a position before the quick reading's limit (the
// length of the data less this) may be looked at without a check.
inline constexpr std::size_t kMargin = 32;

// Containers a plain value may nest.
inline constexpr std::size_t kNesting = 16;

// What the first byte of an item of a container makes of it.
enum Start : std::uint8_t {
  kUnplain,    // for the plain reading to judge
  kSpace,      // white space before the item
  kName,       // /
  kDigit,      // 0 to 9
  kArray,      // [
  kArrayEnd,   // ]
  kAngle,      // < : a dictionary or a hexadecimal string
  kAngleEnd,   // > : the end of a dictionary, after a key with no value
  kString,     // (
  kSigned,     // - or . : a negative number, or a real from its point
  kWord,       // t, f or n: true, false or null
  kReference,  // R: the end of a reference in an array
};

inline constexpr auto kStart = [] {
  std::array<Start, 256> t{};
  for (unsigned c = 0; c < 256; ++c) {
    if (is_space(static_cast<std::uint8_t>(c))) t[c] = kSpace;
  }
  t['/'] = kName;
  for (unsigned c = '0'; c <= '9'; ++c) t[c] = kDigit;
  t['['] = kArray;
  t[']'] = kArrayEnd;
  t['<'] = kAngle;
  t['>'] = kAngleEnd;
  t['('] = kString;
  t['-'] = kSigned;
  t['.'] = kSigned;
  t['t'] = kWord;
  t['f'] = kWord;
  t['n'] = kWord;
  t['R'] = kReference;
  return t;
}();

// Moves p (before limit) past white space; false at a comment or at the
// limit. Between tokens mostly nothing or a single space stands: those are
// told first.
[[gnu::always_inline]] inline bool gap(const std::uint8_t* d, std::size_t limit, std::size_t& p) {
  if (d[p] == ' ' && kGapEnd.v[d[p + 1]]) {
    ++p;
    return true;
  }
  while (is_space(d[p])) {
    if (++p == limit) return false;
  }
  return d[p] != '%';
}

// Whether the bytes from p to q are all '0'.
inline bool only_zeros(const std::uint8_t* d, std::size_t p, std::size_t q) {
  for (; p < q; ++p) {
    if (d[p] != '0') return false;
  }
  return true;
}

// The four bytes at d as one number, in the order of memory.
[[gnu::always_inline]] inline std::uint32_t four_bytes(const std::uint8_t* d) {
  std::uint32_t v;
  __builtin_memcpy(&v, d, sizeof v);
  return v;
}

// " 0 R", the usual end of a reference after its number.
inline const std::uint32_t kZeroGenerationR = four_bytes(reinterpret_cast<const std::uint8_t*>(" 0 R"));

// The first index from p on whose byte is no digit, or n, where the eight
// bytes from p may be read: those eight are told at once.
[[gnu::always_inline]] inline std::size_t digits_end(const std::uint8_t* d, std::size_t p, std::size_t n) {
  std::uint64_t x;
  __builtin_memcpy(&x, d + p, sizeof x);
  // In each byte's top bit: whether its low seven bits are below '0', or
  // above '9', or its top bit is set.
  constexpr std::uint64_t kLow = 0x7F7F7F7F7F7F7F7Full;
  constexpr std::uint64_t kTop = 0x8080808080808080ull;
  const std::uint64_t low = x & kLow;
  const std::uint64_t stop = (~(low + 0x5050505050505050ull) | (low + 0x4646464646464646ull) | x) & kTop;
  if (stop != 0) return p + static_cast<std::size_t>(__builtin_ctzll(stop) >> 3);
  return run_end(kDigitStop.v, d, p + 8, n);
}

// run_end for a table that marks every byte ending a token (and maybe
// more), where the eight bytes from p may be read: those eight are told at
// once to hold no byte below '0', none whose low five bits are those of
// < > [ ] { } (and of ; = \ ^ | ~), and none from 0x80 up, which holds for
// the bytes of most names; the first byte that is so is looked up.
[[gnu::always_inline]] inline std::size_t token_end(const bool* stop, const std::uint8_t* d, std::size_t p,
                                                    std::size_t n) {
  std::uint64_t x;
  __builtin_memcpy(&x, d + p, sizeof x);
  constexpr std::uint64_t kLow = 0x7F7F7F7F7F7F7F7Full;
  constexpr std::uint64_t kTop = 0x8080808080808080ull;
  const std::uint64_t five = x & 0x1F1F1F1F1F1F1F1Full;
  const std::uint64_t bracket = (five + 0x6565656565656565ull) & ~(five + 0x6161616161616161ull);
  const std::uint64_t maybe = (~((x & kLow) + 0x5050505050505050ull) | bracket | x) & kTop;
  if (maybe == 0) return run_end(stop, d, p + 8, n);
  const std::size_t q = p + static_cast<std::size_t>(__builtin_ctzll(maybe) >> 3);
  return stop[d[q]] ? q : run_end(stop, d, q + 1, n);
}

// Past a number whose first byte, at p (before limit), is a digit, as
// plain::plain_number reads past it, for its common forms; false where
// that reading must judge. `eager`: whether an integer is read with what
// may follow it, a generation and "R", as it is for a value read alone or
// in a dictionary. In an array only " 0 R" is looked for after it; the
// other references are found from their "R" (see value), and `integers`
// counts the integers just read in a row for that.
[[gnu::always_inline]] inline bool number(const std::uint8_t* d, std::size_t n, std::size_t limit,
                                          std::size_t& p, bool eager, unsigned& integers) {
  const std::size_t first = p;
  std::size_t q = run_end(kDigitStop.v, d, p + 1, n);
  if (q >= limit) return false;
  if (d[q] == '.') {
    q = digits_end(d, q + 1, n);
    if (q >= limit || is_regular(d[q])) return false;
    integers = 0;
    p = q;
    return true;
  }
  if (q - first >= 10 || is_regular(d[q])) return false;
  if (four_bytes(d + q) == kZeroGenerationR && !is_regular(d[q + 4])) {
    integers = 0;
    p = q + 4;
    return true;
  }
  // An integer, unless a generation and "R" follow.
  p = q;
  if (!eager) {
    integers += integers < 2 ? 1 : 0;
    return true;
  }
  if (kGapEnd.v[d[q]]) return true;  // a delimiter after it
  if (!gap(d, limit, q)) return false;
  if (!is_digit(d[q])) return true;
  const std::size_t generation = q;
  q = run_end(kDigitStop.v, d, q + 1, n);
  // A long generation is the general reading's.
  if (q - generation > 9 || q >= limit) return false;
  if (is_regular(d[q])) return true;
  if (!gap(d, limit, q)) return false;
  if (d[q] == 'R' && !is_regular(d[q + 1])) p = q + 1;
  return true;
}

// Past a value at p (before limit, a byte that is no white space) written
// plainly, as plain::plain_value reads past it, with the same count of
// values. False where it could not tell (near the limit, or where the plain
// reading must judge); p and values are then left as they were.
//
// In an array, an integer is counted as a value when it is read, and "R"
// after two integers makes the three one value: the reference that the
// general reading finds when it looks ahead from the first integer.
[[gnu::always_inline]] inline bool value(const std::uint8_t* d, std::size_t n, std::size_t limit,
                                         std::size_t& position, std::size_t& count) {
  std::size_t p = position;
  std::size_t values = count;
  // The open containers above a 1, innermost in the lowest bit: 1 for a
  // dictionary. The lowest bit is 1 too where no container is open: a
  // value there, as in a dictionary, is read with what may follow it.
  std::uint32_t open = 1;
  // The integers just read in a row in the innermost array (at most 2).
  unsigned integers = 0;
  constexpr std::uint32_t kFull = std::uint32_t{1} << kNesting;
  for (;;) {
    // An item: a value, white space before it, or its container's end.
    if (p >= limit) return false;
    bool key = false;  // whether a key or the dictionary's end is next
    const std::uint8_t c = d[p];
    switch (kStart[c]) {
      case kSpace:
        if (open == 1) return false;
        while (is_space(d[p])) {
          if (++p == limit) return false;
        }
        continue;
      case kName:
        ++values;
        p = token_end(kTokenStop.v, d, p + 1, n);
        integers = 0;
        break;
      case kDigit:
        ++values;
        if (!number(d, n, limit, p, (open & 1) != 0, integers)) return false;
        break;
      case kArray:
        if (open >= kFull) return false;
        ++values;
        open <<= 1;
        ++p;
        integers = 0;
        continue;
      case kArrayEnd:
        if ((open & 1) != 0) return false;
        ++p;
        open >>= 1;
        integers = 0;
        break;
      case kAngle:
        if (d[p + 1] != '<') {
          const std::size_t q = run_end(kHexStop.v, d, p + 1, n);
          if (q == n || d[q] != '>') return false;
          ++values;
          p = q + 1;
          integers = 0;
          break;
        }
        if (open >= kFull) return false;
        ++values;
        open = open << 1 | 1;
        p += 2;
        key = true;
        break;
      case kAngleEnd:
        // A key with no value before the end reads as no value.
        if (open == 1 || (open & 1) == 0 || d[p + 1] != '>') return false;
        p += 2;
        open >>= 1;
        integers = 0;
        break;
      case kString: {
        const std::size_t q = run_end(kPlainStringStop.v, d, p + 1, n);
        if (q == n || d[q] != ')') return false;
        ++values;
        p = q + 1;
        integers = 0;
        break;
      }
      case kSigned: {
        if (!is_digit(d[p + 1])) return false;
        std::size_t q = run_end(kDigitStop.v, d, p + 1, n);
        if (c == '-' && q < n && d[q] == '.') {
          q = run_end(kDigitStop.v, d, q + 1, n);
        } else if (c == '-' && only_zeros(d, p + 1, q)) {
          return false;  // "-0" is 0, which may begin a reference
        }
        if (q < n && is_regular(d[q])) return false;
        ++values;
        p = q;
        integers = 0;
        break;
      }
      case kWord: {
        const std::size_t first = p;
        p = run_end(kTokenStop.v, d, p, n);
        const std::string_view word(reinterpret_cast<const char*>(d + first), p - first);
        if (word != "true" && word != "false" && word != "null") return false;
        ++values;
        integers = 0;
        break;
      }
      case kReference:
        // Two integers counted as two values and "R": one value.
        if (integers < 2 || (open & 1) != 0 || is_regular(d[p + 1])) return false;
        --values;
        ++p;
        integers = 0;
        break;
      case kUnplain:
        return false;
      default:
        __builtin_unreachable();  // the table holds no other
    }
    // What follows a value (or a dictionary's start): the next item of its
    // container, or the container's end (and so on outwards).
    for (;;) {
      if (!key) {
        if (open == 1) {
          position = p;
          count = values;
          return true;
        }
        if (p >= limit) return false;
        p += d[p] == ' ' ? 1 : 0;
        if ((open & 1) == 0) break;
      }
      // A key or the dictionary's end.
      key = false;
      if (p >= limit) return false;
      const std::uint8_t e = d[p];
      if (e == '/') {
        p = token_end(kTokenStop.v, d, p + 1, n);
        if (p >= limit) return false;
        p += d[p] == ' ' ? 1 : 0;
        break;
      }
      if (e == '>' && d[p + 1] == '>') {
        p += 2;
        open >>= 1;
        integers = 0;
        continue;
      }
      if (!is_space(e)) return false;
      while (is_space(d[p])) {
        if (++p == limit) return false;
      }
      key = true;
    }
  }
}

}  // namespace vexa::cos::parser::quick
