// Reading past values written plainly, and past the left-out entries of a
// dictionary read for some keys, without the general reading of values:
// plain loops over the bytes that give the same positions and counts of
// values as that reading, and answer false wherever it must judge. Internal
// to the parser (parser.cpp).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "cos/parser.hpp"
#include "cos/parser_bytes.hpp"
#include "cos/parser_quick.hpp"

namespace vexa::cos::parser::plain {

using namespace bytes;

// The keys of a dictionary whose entries are kept, with a summary of their
// lengths and first bytes that rules most other keys out in one test.
class KeptKeys {
 public:
  explicit KeptKeys(std::span<const std::string_view> keys) : keys_(keys) {
    for (std::string_view k : keys) summary_ |= bit(k);
  }

  [[gnu::always_inline]] bool has(std::string_view key) const {
    return (summary_ & bit(key)) != 0 && listed(key);
  }

 private:
  // Keys are short: compared byte by byte, the first byte first.
  [[gnu::noinline]] bool listed(std::string_view key) const {
    for (std::string_view k : keys_) {
      if (k.size() != key.size()) continue;
      std::size_t i = 0;
      while (i < k.size() && k[i] == key[i]) ++i;
      if (i == k.size()) return true;
    }
    return false;
  }

  static std::uint64_t bit(std::string_view key) {
    const unsigned first = key.empty() ? 0 : static_cast<unsigned char>(key[0]);
    return std::uint64_t{1} << ((key.size() * 8 + first) & 63);
  }

  std::span<const std::string_view> keys_;
  std::uint64_t summary_ = 0;
};

// Containers a plain value may nest (see skip_plain_value).
inline constexpr std::size_t kPlainNesting = 16;

// Moves p past white space; false at a comment or the end. Between tokens
// mostly nothing or a single space stands: those are told first.
[[gnu::always_inline]] inline bool plain_gap(const std::uint8_t* d, std::size_t n, std::size_t& p) {
  if (p + 1 < n && d[p] == ' ' && kGapEnd.v[d[p + 1]]) {
    ++p;
    return true;
  }
  while (p < n && is_space(d[p])) ++p;
  return p < n && d[p] != '%';
}

// Past a number whose first byte, at p, is a digit, and what read_number and
// integer_or_reference make of what follows it: an integer of at most 9
// digits (and a reference's "generation R" after it), or a real of digits
// and a point. False where the general reading must judge.
[[gnu::always_inline]] inline bool plain_number(const std::uint8_t* d, std::size_t n, std::size_t& p) {
  const std::size_t first = p;
  std::size_t q = run_end(kDigitStop.v, d, p + 1, std::min(n, first + 10));
  if (q < n && d[q] == '.') {
    // Read whole as a real.
    q = run_end(kDigitStop.v, d, q + 1, n);
    if (q < n && is_regular(d[q])) return false;
    p = q;
    return true;
  }
  if (q - first == 10 || (q < n && is_regular(d[q]))) return false;
  p = q;
  // The common forms first, single spaces around the generation: another
  // value after the integer, or digits and a value after them.
  if (q + 1 < n && d[q] == ' ' && kGapEnd.v[d[q + 1]]) {
    if (!is_digit(d[q + 1])) return true;
    const std::size_t r = run_end(kDigitStop.v, d, q + 2, std::min(n, q + 10));
    if (r + 1 < n && d[r] == ' ' && kGapEnd.v[d[r + 1]]) {
      if (d[r + 1] == 'R' && (r + 2 == n || !is_regular(d[r + 2]))) p = r + 2;
      return true;
    }
  }
  while (q < n && is_space(d[q])) ++q;
  if (q == n || !is_digit(d[q])) return q == n || d[q] != '%';
  const std::size_t generation = q;
  q = run_end(kDigitStop.v, d, q + 1, std::min(n, generation + 9));
  if (q < n && is_regular(d[q])) return !is_digit(d[q]);  // a long generation: the general reading's
  while (q < n && is_space(d[q])) ++q;
  if (q < n && d[q] == '%') return false;
  if (q < n && d[q] == 'R' && (q + 1 == n || !is_regular(d[q + 1]))) p = q + 1;
  return true;
}

// Past a value at p (a byte that is no white space) written plainly, the way
// read_value<false> reads past it: names, integers and references, reals of
// digits and a point (negative ones too), literal strings without escapes or
// parentheses inside, hexadecimal strings, true, false and null, and arrays
// and dictionaries of these nested at most kPlainNesting deep, between white
// space without comments. `values` is counted as read_value counts. Anything
// else answers false, for the general reading to read and judge; p and
// values are then left anywhere.
[[gnu::always_inline]] inline bool plain_value(const std::uint8_t* d, std::size_t n, std::size_t& p,
                                               std::size_t& values) {
  // The open containers, innermost in the lowest bit: 1 for a dictionary.
  std::uint32_t dictionaries = 0;
  std::size_t open = 0;
  for (;;) {
    // A value, at a byte that is no white space.
    ++values;
    const std::uint8_t c = d[p];
    if (c == '/') {
      p = run_end(kTokenStop.v, d, p + 1, n);
    } else if (is_digit(c)) {
      if (!plain_number(d, n, p)) return false;
    } else if (c == '[' || (c == '<' && p + 1 < n && d[p + 1] == '<')) {
      if (open == kPlainNesting) return false;
      const bool dictionary = c == '<';
      dictionaries = dictionaries << 1 | (dictionary ? 1 : 0);
      ++open;
      p += dictionary ? 2 : 1;
    } else if (c == '(') {
      const std::size_t q = run_end(kPlainStringStop.v, d, p + 1, n);
      if (q == n || d[q] != ')') return false;
      p = q + 1;
    } else if (c == '<') {
      const std::size_t q = run_end(kHexStop.v, d, p + 1, n);
      if (q == n || d[q] != '>') return false;
      p = q + 1;
    } else if ((c == '-' || c == '.') && p + 1 < n && is_digit(d[p + 1])) {
      // A negative integer (never a reference) or real, or a real from its
      // point: digits around at most one point, ending the token. "-0" is
      // the integer 0, which may begin a reference: the general reading's.
      std::size_t q = run_end(kDigitStop.v, d, p + 1, n);
      if (c == '-' && q < n && d[q] == '.') {
        q = run_end(kDigitStop.v, d, q + 1, n);
      } else if (c == '-' && quick::only_zeros(d, p + 1, q)) {
        return false;
      }
      if (q < n && is_regular(d[q])) return false;
      p = q;
    } else if (c == 't' || c == 'f' || c == 'n') {
      const std::size_t first = p;
      p = run_end(kTokenStop.v, d, p, n);
      const std::string_view word(reinterpret_cast<const char*>(d + first), p - first);
      if (word != "true" && word != "false" && word != "null") return false;
    } else {
      return false;
    }
    // What follows the value: the next value of its container, or the
    // container's end (and so on outwards).
    for (;;) {
      if (open == 0) return true;
      if (!plain_gap(d, n, p)) return false;
      const std::uint8_t e = d[p];
      if ((dictionaries & 1) == 0) {
        if (e != ']') break;
        ++p;
      } else if (e == '/') {
        p = run_end(kTokenStop.v, d, p + 1, n);
        if (!plain_gap(d, n, p)) return false;
        // A key with no value before the end reads as no value.
        if (d[p] != '>' || p + 1 == n || d[p + 1] != '>') break;
        p += 2;
      } else if (e == '>' && p + 1 < n && d[p + 1] == '>') {
        p += 2;
      } else {
        return false;
      }
      --open;
      dictionaries >>= 1;
    }
  }
}

// Reads past a value written plainly (see plain_value) as read_value<false>
// reads past it, at the position, a byte that is no white space. A value
// near the depth or size limit, or one not written plainly, answers false
// with the lexer untouched, for read_value<false> to read (and to name the
// fault of). On true the position and the count of values are those
// read_value<false> leaves.
inline bool skip_plain_value(Lexer& lx, std::size_t depth) {
  if (depth + kPlainNesting > kMaxDepth || lx.values > kMaxValues || lx.at_end()) return false;
  const std::size_t n = lx.length;
  std::size_t p = lx.position;
  std::size_t values = lx.values;
  const bool quick = n >= quick::kMargin && p < n - quick::kMargin &&
                     quick::value(lx.data, n, n - quick::kMargin, p, values);
  if (!quick && !plain_value(lx.data, n, p, values)) return false;
  if (values > kMaxValues) return false;
  lx.position = p;
  lx.values = values;
  return true;
}

// skip_unkept_entries near the end of the data, or where the quick reading
// could not tell: the same with a bound check at every step.
[[gnu::noinline]] inline std::optional<std::string_view> skip_unkept_entries_checked(Lexer& lx,
                                                                                     const KeptKeys& keys) {
  const std::uint8_t* d = lx.data;
  const std::size_t n = lx.length;
  std::size_t p = lx.position;
  std::size_t values = lx.values;
  for (;;) {
    if (!plain_gap(d, n, p) || d[p] != '/') return std::nullopt;
    const std::size_t key = p + 1;
    p = run_end(kNameStop.v, d, key, n);
    // A key with '#' is decoded before it is looked up: left to read_entries.
    if (p < n && d[p] == '#') return std::nullopt;
    const std::string_view raw(reinterpret_cast<const char*>(d + key), p - key);
    if (keys.has(raw)) {
      lx.position = p;
      return raw;
    }
    if (!plain_gap(d, n, p)) return std::nullopt;
    if (d[p] != '>' || p + 1 == n || d[p + 1] != '>') {
      if (!plain_value(d, n, p, values) || values > kMaxValues) return std::nullopt;
      lx.values = values;
    }
    lx.position = p;
  }
}

// In a dictionary at `depth` read for some keys, at the position (between
// two entries): reads past the entries that follow whose keys are not kept
// and whose values are written plainly, as read_entries reads past them,
// stopping before the first other entry or the dictionary's end. When that
// entry's key is kept and has no '#', answers it, with the position just
// after it.
[[gnu::always_inline]] inline std::optional<std::string_view> skip_unkept_entries(Lexer& lx,
                                                                                  std::size_t depth,
                                                                                  const KeptKeys& keys) {
  if (depth + 1 + kPlainNesting > kMaxDepth) return std::nullopt;
  const std::uint8_t* d = lx.data;
  const std::size_t n = lx.length;
  if (n < quick::kMargin) return skip_unkept_entries_checked(lx, keys);
  // Each entry is read quickly while it can be, and committed once read.
  const std::size_t limit = n - quick::kMargin;
  std::size_t p = lx.position;
  std::size_t values = lx.values;
  for (;;) {
    if (p >= limit || !quick::gap(d, limit, p)) break;
    if (d[p] != '/') return std::nullopt;
    const std::size_t key = p + 1;
    p = quick::token_end(kNameStop.v, d, key, n);
    if (p >= limit) break;
    if (d[p] == '#') return std::nullopt;
    const std::string_view raw(reinterpret_cast<const char*>(d + key), p - key);
    if (keys.has(raw)) {
      lx.position = p;
      return raw;
    }
    if (!quick::gap(d, limit, p)) break;
    if (d[p] != '>' || d[p + 1] != '>') {
      if (!quick::value(d, n, limit, p, values)) break;
      if (values > kMaxValues) return std::nullopt;
      lx.values = values;
    }
    lx.position = p;
  }
  return skip_unkept_entries_checked(lx, keys);
}

}  // namespace vexa::cos::parser::plain
