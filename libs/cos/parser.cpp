#include "cos/parser.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <type_traits>

#include "cos/parser_bytes.hpp"
#include "cos/parser_plain.hpp"
#include "cos/utf8.hpp"

namespace vexa::cos::parser {
namespace {

using namespace bytes;
using plain::KeptKeys;
using plain::skip_plain_value;
using plain::skip_unkept_entries;

std::unexpected<Error> fail(std::string message, std::size_t offset) {
  return std::unexpected(Error::syntax(std::move(message), offset));
}

bool all_digits(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return is_digit(static_cast<std::uint8_t>(c)); });
}

// Whether the bytes at the lexer's position begin with s.
bool looking_at(const Lexer& lx, std::string_view s) {
  if (lx.position >= lx.length) return s.empty();
  if (lx.length - lx.position < s.size()) return false;
  // Keywords are short: compared byte by byte.
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (lx.data[lx.position + i] != static_cast<std::uint8_t>(s[i])) return false;
  }
  return true;
}

// The value of a digit, and more than 9 for any other byte: one subtraction
// tells a digit and gives its value, which digit loops then add unchanged.
constexpr unsigned digit_value(std::uint8_t c) { return static_cast<unsigned>(c) - unsigned{'0'}; }

// skip_space between the items of a container, where mostly no white space
// or a single space stands: those two are told in a few steps.
[[gnu::always_inline]] inline void skip_gap(Lexer& lx) {
  const std::uint8_t* d = lx.data;
  const std::size_t p = lx.position;
  if (p < lx.length && kGapEnd.v[d[p]]) return;
  if (p + 1 < lx.length && d[p] == ' ' && kGapEnd.v[d[p + 1]]) {
    lx.position = p + 1;
    return;
  }
  skip_space(lx);
}

// Whether ">>" stands at the position.
[[gnu::always_inline]] inline bool at_dictionary_end(const Lexer& lx) {
  return lx.position + 1 < lx.length && lx.data[lx.position] == '>' && lx.data[lx.position + 1] == '>';
}

// The bytes of a literal string that need attention: ( ) \ and CR.
constexpr ByteTable kStringStop =
    byte_table([](std::uint8_t c) { return c == '(' || c == ')' || c == '\\' || c == '\r'; });

// The first byte from p on that needs attention in a literal string, or n.
std::size_t string_run_end(const std::uint8_t* d, std::size_t p, std::size_t n) {
  return run_end(kStringStop.v, d, p, n);
}

// An unsigned decimal number of an object header: an optional '+', then
// digits only, fitting in 64 bits.
std::optional<std::uint64_t> header_number(std::string_view token) {
  if (!token.empty() && token.front() == '+') token.remove_prefix(1);
  if (token.empty()) return std::nullopt;
  // Checked and added up in one pass over the digits.
  std::uint64_t value = 0;
  for (const char ch : token) {
    const auto c = static_cast<std::uint8_t>(ch);
    if (!is_digit(c)) return std::nullopt;
    if (__builtin_mul_overflow(value, std::uint64_t{10}, &value) ||
        __builtin_add_overflow(value, static_cast<std::uint64_t>(c - '0'), &value)) {
      return std::nullopt;
    }
  }
  return value;
}

// The value of a decimal number that from_chars found out of range: infinity
// when its magnitude is too large, zero when too small. s has the form
// [-]digits[.digits][(e|E)[+|-]digits] with at least one mantissa digit.
double out_of_range_value(std::string_view s) {
  bool negative = !s.empty() && s.front() == '-';
  std::size_t i = negative ? 1 : 0;
  // Decimal exponent of the leading significant digit, plus one.
  std::int64_t magnitude = 0;
  bool found = false;
  std::int64_t integer_digits = 0;
  for (; i < s.size() && is_digit(s[i]); ++i) {
    if (!found && s[i] != '0') {
      found = true;
      magnitude = -integer_digits;
    }
    ++integer_digits;
  }
  if (found) magnitude += integer_digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    for (std::int64_t k = 0; i < s.size() && is_digit(s[i]); ++i, ++k) {
      if (!found && s[i] != '0') {
        found = true;
        magnitude = -k;
      }
    }
  }
  if (!found) return negative ? -0.0 : 0.0;
  std::int64_t exponent = 0;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    bool exp_negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) exp_negative = s[i++] == '-';
    for (; i < s.size() && is_digit(s[i]); ++i) {
      exponent = std::min<std::int64_t>(exponent * 10 + (s[i] - '0'), 1'000'000'000);
    }
    if (exp_negative) exponent = -exponent;
  }
  // Only magnitudes beyond the double range reach here, so the sign of the
  // total exponent tells overflow from underflow.
  bool overflow = magnitude + exponent > 0;
  double value = overflow ? std::numeric_limits<double>::infinity() : 0.0;
  return negative ? -value : value;
}

// Converts text of the form [-]digits[.digits][(e|E)[+|-]digits], or the
// words inf, infinity and nan, when it makes up the whole of s.
std::optional<double> to_double(std::string_view s) {
  double value = 0;
  const char* end = s.data() + s.size();
  auto [ptr, ec] = std::from_chars(s.data(), end, value, std::chars_format::general);
  if (ptr != end) return std::nullopt;
  if (ec == std::errc()) return value;
  if (ec == std::errc::result_out_of_range) return out_of_range_value(s);
  return std::nullopt;
}

// The value of a number token holding a '.': the longest numeric prefix
// after the sign repairs, 0.0 when it has no digit. Never fails.
double real_from_token(std::string_view t) {
  while (!t.empty() && t.front() == '+') t.remove_prefix(1);
  std::string repaired;
  if (t.size() >= 2) {
    if (auto k = t.find("--"); k != std::string_view::npos) {
      repaired.reserve(t.size() - 1);
      repaired.append(t.substr(0, k)).append(t.substr(k + 1));
      t = repaired;
    }
  }
  // No '+' is left in front, so the prefix is in the form from_chars takes.
  std::size_t i = 0;
  if (i < t.size() && t[i] == '-') ++i;
  std::size_t digits = 0;
  for (; i < t.size() && is_digit(t[i]); ++i) ++digits;
  if (i < t.size() && t[i] == '.') {
    for (++i; i < t.size() && is_digit(t[i]); ++i) ++digits;
  }
  if (digits == 0) return 0.0;
  std::size_t end = i;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    std::size_t j = i + 1;
    if (j < t.size() && (t[j] == '+' || t[j] == '-')) ++j;
    std::size_t k = j;
    while (k < t.size() && is_digit(t[k])) ++k;
    if (k > j) end = k;
  }
  return to_double(t.substr(0, end)).value_or(0.0);
}

// What reading a value gives: whether it could be read. A value that is
// kept (Keep true) is built in its slot (see Place) once it is complete; a
// value read with Keep false is read past with the same checks (and errors)
// but not built.
using Read = std::expected<void, Error>;
template <bool Keep>
using ReadEntries = std::conditional_t<Keep, std::expected<Dictionary, Error>, std::expected<void, Error>>;

// The slot a kept value is built in: a null Object, standing alone or among
// a container's items (see Collected). Only the container's own reading adds
// to its items, and it adds none while an item's value is read, so the
// slot stays where it is until its value is complete. `key` is the key of
// the entry whose value the slot is, if any.
struct Place {
  Object* object = nullptr;
  const std::string* key = nullptr;

  Object* get() const { return object; }
};

// Builds the value `make` makes in the slot, when it is kept. The slot holds
// null, which owns nothing and whose ending does nothing, so the new value
// simply takes its storage over: made there directly, with no temporary to
// move and destroy, and no assignment to visit both values. The slot's
// address is taken before `make` runs, so `make` may take items out of a
// scratch but must not add to the one the slot is in.
template <bool Keep, class Make>
Read made(const Place& place, Make&& make) {
  if constexpr (Keep) ::new (static_cast<void*>(place.get())) Object(make());
  return {};
}

// After a non-negative integer: " G R" makes it a reference. On any
// mismatch the position goes back to just after the integer. Made part of
// the reading of every number, which spares a call per integer.
template <bool Keep>
[[gnu::always_inline]] inline Read integer_or_reference(Lexer& lx, std::int64_t n, const Place& place) {
  const auto integer = [&] { return made<Keep>(place, [&] { return Object::integer(n); }); };
  if (n < 0 || n > static_cast<std::int64_t>(std::numeric_limits<std::uint32_t>::max())) return integer();
  const std::size_t after = lx.position;

  // Without comments around it, the generation and "R" are read directly
  // (the same answer as below, where a comment may stand between them).
  {
    const std::uint8_t* d = lx.data;
    const std::size_t length = lx.length;
    std::size_t p = after;
    while (p < length && is_space(d[p])) ++p;
    if (p == length || (!is_digit(d[p]) && d[p] != '%')) return integer();
    if (d[p] != '%') {
      constexpr std::size_t kShortDigits = 9;  // a generation this long cannot overflow
      std::uint32_t generation = 0;
      std::size_t q = p;
      const std::size_t short_end = std::min(length, p + kShortDigits);
      for (unsigned digit; q < short_end && (digit = digit_value(d[q])) <= 9; ++q)
        generation = generation * 10 + digit;
      if (q == length || !is_regular(d[q])) {
        std::size_t r = q;
        while (r < length && is_space(d[r])) ++r;
        if (r == length || d[r] != '%') {
          if (r == length || d[r] != 'R' || (r + 1 < length && is_regular(d[r + 1]))) return integer();
          lx.position = r + 1;
          return made<Keep>(place, [&] {
            return Object::reference(static_cast<std::uint32_t>(n),
                                     static_cast<std::uint16_t>(std::min(generation, kMaxGeneration)));
          });
        }
      } else if (!is_digit(d[q])) {
        return integer();  // the token after the integer is not all digits
      }
    }
  }

  skip_space(lx);
  if (!lx.at_end() && is_digit(lx.peek())) {
    std::string_view g = read_token(lx);
    if (all_digits(g) && accept_keyword(lx, "R")) {
      std::uint32_t generation = 0;
      auto [ptr, ec] = std::from_chars(g.data(), g.data() + g.size(), generation);
      // A generation too large for 32 bits reads as 0.
      if (ec != std::errc()) generation = 0;
      return made<Keep>(place, [&] {
        return Object::reference(static_cast<std::uint32_t>(n),
                                 static_cast<std::uint16_t>(std::min(generation, kMaxGeneration)));
      });
    }
  }
  lx.position = after;
  return integer();
}

// Decimal digits that always fit exactly in a double's 53-bit significand,
// and the powers of ten up to that many fraction digits (each exact).
constexpr std::size_t kExactDigits = 15;
constexpr double kPowersOfTen[kExactDigits + 1] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                   1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

// A number starting at the position (its first byte is + - . or a digit).
template <bool Keep>
[[gnu::always_inline]] inline Read read_number(Lexer& lx, const Place& place) {
  const std::size_t start = lx.position;

  // Fast path for the common plain integer: [-]digits, at most 18 of them
  // (so no overflow), ending the token.
  {
    const std::uint8_t* d = lx.data;
    std::size_t p = start;
    const bool negative = d[p] == '-';
    if (negative) ++p;
    const std::size_t first = p;
    std::int64_t value = 0;
    const std::size_t digits_end = std::min(lx.length, first + 18);
    for (unsigned digit; p < digits_end && (digit = digit_value(d[p])) <= 9; ++p) value = value * 10 + digit;
    if (p > first && (p == lx.length || !is_regular(d[p]))) {
      lx.position = p;
      return integer_or_reference<Keep>(lx, negative ? -value : value, place);
    }
    // And for [-]digits.digits with at most 15 digits in all: the digits
    // as an integer are exact in a double, and so is the power of ten, so
    // their quotient is the correctly rounded value that the general reading
    // gives too.
    if (p < lx.length && d[p] == '.' && p - first <= kExactDigits) {
      std::size_t q = p + 1;
      const std::size_t exact_end = std::min(lx.length, first + kExactDigits + 1);
      for (unsigned digit; q < exact_end && (digit = digit_value(d[q])) <= 9; ++q) value = value * 10 + digit;
      const std::size_t fraction = q - p - 1;
      if (q - first - 1 <= kExactDigits && (p > first || fraction > 0) &&
          (q == lx.length || !is_regular(d[q]))) {
        lx.position = q;
        return made<Keep>(place, [&] {
          const double magnitude = static_cast<double>(value) / kPowersOfTen[fraction];
          return Object::real(negative ? -magnitude : magnitude);
        });
      }
    }
  }

  const std::string_view t = read_token(lx);
  bool ascii = true;
  bool point = false;
  for (char ch : t) {
    if (static_cast<std::uint8_t>(ch) >= 0x80)
      ascii = false;
    else if (ch == '.')
      point = true;
  }
  if (!ascii && !is_valid_utf8(t)) return fail("bad number", lx.position);
  if (point) return made<Keep>(place, [&] { return Object::real(real_from_token(t)); });

  std::string_view s = t;
  while (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.size() > 1 && s[0] == '-' && s[1] == '-') s.remove_prefix(1);
  std::string_view magnitude = s;
  if (!magnitude.empty() && magnitude.front() == '-') magnitude.remove_prefix(1);
  if (!magnitude.empty() && all_digits(magnitude)) {
    std::int64_t value = 0;
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec == std::errc() && ptr == s.data() + s.size()) return integer_or_reference<Keep>(lx, value, place);
  }
  // Integers beyond 64 bits, exponents and the words inf and nan.
  if (auto value = to_double(s)) return made<Keep>(place, [&] { return Object::real(*value); });
  return fail(fmt::format("bad number {}", t), start);
}

// The items of one container being read: an array's values or a
// dictionary's entries. Files write runs of alike containers (the pages'
// dictionaries, the widgets' rectangles), so the storage is sized by the
// last container of its kind (see the guesses below): one that fills it
// exactly is taken as it is, and any other but a very large one is moved,
// once complete, into storage of exactly its number, so that a kept
// container holds no unused room.
template <class T>
class Collected {
 public:
  // What a guess holds before a container of its kind was read.
  static constexpr std::size_t kNoGuess = static_cast<std::size_t>(-1);
  // Room taken without a guess, and at most from a guess.
  static constexpr std::size_t kFirstRoom = 4;
  static constexpr std::size_t kMostGuessed = 32;
  // A container of more items than this is taken with the room it grew to
  // rather than moved once more.
  static constexpr std::size_t kTakenAsGrown = 4096;

  explicit Collected(std::size_t* guess) : guess_(guess) {
    items_.reserve(*guess_ == kNoGuess ? kFirstRoom : *guess_);
  }

  std::vector<T>& items() { return items_; }
  // Adds an item made of the arguments (a value: null; an entry: its key
  // and a null value), whose value is read into it afterwards; answers its
  // index.
  template <class... Args>
  std::size_t push(Args&&... args) {
    items_.emplace_back(std::forward<Args>(args)...);
    return items_.size() - 1;
  }
  void pop() { items_.pop_back(); }
  std::vector<T> take() {
    *guess_ = std::min(items_.size(), kMostGuessed);
    if (items_.size() == items_.capacity() || items_.size() > kTakenAsGrown) return std::move(items_);
    return std::vector<T>(std::make_move_iterator(items_.begin()), std::make_move_iterator(items_.end()));
  }

 private:
  std::size_t* guess_;
  std::vector<T> items_;
};

// Guesses, one per kind of container, kept on each thread.
template <std::size_t N>
std::size_t* guess_in(std::size_t slot) {
  thread_local auto guesses = [] {
    std::array<std::size_t, N> all;
    all.fill(Collected<Object>::kNoGuess);
    return all;
  }();
  return &guesses[slot];
}

constexpr std::size_t kGuessedDepths = 4;
constexpr std::size_t kGuessedKeys = 32;

// A dictionary's kind: its depth, and whether only some keys are kept.
std::size_t* dictionary_guess(std::size_t depth, bool filtered) {
  return guess_in<2 * kGuessedDepths>(std::min(depth, kGuessedDepths - 1) * 2 + (filtered ? 1 : 0));
}

// The values of one object read. A value read with Keep false is read
// past with the same checks (and errors) but not built. `keys`, when given,
// are the keys of a dictionary at this level whose entries are kept; the
// others are left out, their values read past.
template <bool Keep>
Read read_value(Lexer& lx, std::size_t depth, const Place& place, const KeptKeys* keys = nullptr);
// read_value from any position: white space and comments before the value
// are skipped once the depth and size checks pass (they name the position
// before them).
template <bool Keep>
Read read_value_after_space(Lexer& lx, std::size_t depth, const Place& place,
                            const KeptKeys* keys = nullptr) {
  if (depth <= kMaxDepth && lx.values < kMaxValues) skip_space(lx);
  return read_value<Keep>(lx, depth, place, keys);
}
template <bool Keep>
ReadEntries<Keep> read_entries(Lexer& lx, std::size_t depth, const KeptKeys* keys);
// read_value for an item of a container, at a byte that is no white space.
template <bool Keep>
Read read_item(Lexer& lx, std::size_t depth, const Place& place);

// What an array read past (Keep false) collects: nothing.
struct NoItems {
  explicit NoItems(std::size_t*) {}
  std::size_t push() { return 0; }
  void pop() {}
  Array take() { return {}; }
};

// An array's kind: the key it is the value of, else its depth.
std::size_t* array_guess(const Place& place, std::size_t depth) {
  if (place.key != nullptr) {
    const std::string& key = *place.key;
    const std::size_t hash = key.empty() ? 0
                                         : key.size() * 31 + static_cast<unsigned char>(key.front()) * 7 +
                                               static_cast<unsigned char>(key.back());
    return guess_in<kGuessedKeys + kGuessedDepths>(hash % kGuessedKeys);
  }
  return guess_in<kGuessedKeys + kGuessedDepths>(kGuessedKeys + std::min(depth, kGuessedDepths - 1));
}

template <bool Keep>
Read read_array(Lexer& lx, std::size_t depth, const Place& place) {
  std::size_t* guess = nullptr;
  if constexpr (Keep) guess = array_guess(place, depth);
  std::conditional_t<Keep, Collected<Object>, NoItems> items(guess);
  for (;;) {
    skip_gap(lx);
    if (lx.at_end()) return fail("unterminated array", lx.length);
    if (lx.peek() == ']') {
      ++lx.position;
      return made<Keep>(place, [&] { return Object::array(items.take()); });
    }
    if (depth >= kMaxDepth && lx.values <= kMaxValues) {
      // Elements here would be too deep and fail before consuming anything:
      // the content of an array at the deepest level is skipped byte by
      // byte. Done directly, without making an error per byte.
      ++lx.position;
      continue;
    }
    const std::size_t before = lx.position;
    Place slot;
    if constexpr (Keep) {
      const std::size_t index = items.push();
      slot = Place{.object = &items.items()[index]};
    }
    auto element = read_item<Keep>(lx, depth + 1, slot);
    if (element) continue;
    if (lx.values > kMaxValues || lx.position != before) return std::unexpected(std::move(element.error()));
    // Only the depth limit fails without consuming anything.
    if constexpr (Keep) items.pop();
    ++lx.position;
  }
}

// A key read that needs no decoding: the entry's key string is made from
// its bytes in place.
struct KeyBytes {
  std::string_view raw;
  operator std::string() const { return std::string(raw); }
};

// Whether a name's raw bytes hold a '#' (names are short: a plain loop).
bool has_escape(std::string_view raw) {
  for (char c : raw) {
    if (c == '#') return true;
  }
  return false;
}

// The raw bytes of a name (read_token after the '/'), and in the same pass
// whether they hold a '#'. Read for every key and name value: made part of
// its two callers, which spares a call per name.
[[gnu::always_inline]] inline std::string_view read_name_bytes(Lexer& lx, bool& escaped) {
  const std::uint8_t* d = lx.data;
  const std::size_t n = lx.length;
  const std::size_t start = lx.position;
  std::size_t p = start;
  bool hash = false;
  for (;;) {
    p = run_end(kNameStop.v, d, p, n);
    if (p == n || d[p] != '#') break;
    hash = true;
    ++p;
  }
  lx.position = p;
  escaped = hash;
  return {reinterpret_cast<const char*>(d + start), p - start};
}

// Decodes the #xx escapes of a name's raw bytes.
std::string decode_name(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    const auto c = static_cast<std::uint8_t>(raw[i]);
    if (c == '#' && i + 2 < raw.size()) {
      const int hi = hex_value(static_cast<std::uint8_t>(raw[i + 1]));
      const int lo = hex_value(static_cast<std::uint8_t>(raw[i + 2]));
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi << 4 | lo));
        i += 2;
        continue;
      }
    }
    out.push_back(static_cast<char>(c));
  }
  return out;
}

// The first "endstream" at or after from, by a forward scan.
std::optional<std::size_t> find_endstream(BytesView data, std::size_t from) {
  static constexpr std::string_view kEndstream = "endstream";
  if (from >= data.size()) return std::nullopt;
  const std::string_view hay = as_chars(data);
  const std::boyer_moore_horspool_searcher searcher(kEndstream.begin(), kEndstream.end());
  auto it = std::search(hay.begin() + static_cast<std::ptrdiff_t>(from), hay.end(), searcher);
  if (it == hay.end()) return std::nullopt;
  return static_cast<std::size_t>(it - hay.begin());
}

// After "/": a name value.
template <bool Keep>
[[gnu::always_inline]] inline Read read_name_value(Lexer& lx, const Place& place) {
  if constexpr (Keep) {
    bool escaped = false;
    const std::string_view raw = read_name_bytes(lx, escaped);
    if (escaped) return made<Keep>(place, [&] { return Object::name(decode_name(raw)); });
    return made<Keep>(place, [&] { return Object::name(raw); });
  } else {
    (void)read_token(lx);
    return {};
  }
}

}  // namespace

bool accept_keyword(Lexer& lx, std::string_view keyword) {
  skip_space(lx);
  if (!looking_at(lx, keyword)) return false;
  const std::size_t after = lx.position + keyword.size();
  if (after < lx.length && is_regular(lx.data[after])) return false;
  lx.position = after;
  return true;
}

namespace {

template <bool Keep>
Read read_value(Lexer& lx, std::size_t depth, const Place& place, const KeptKeys* keys) {
  if (depth > kMaxDepth) return fail("nesting too deep", lx.position);
  if (lx.values != std::numeric_limits<std::size_t>::max()) ++lx.values;
  if (lx.values > kMaxValues) return fail("object too large", lx.position);
  // The containers call this at a byte that is no white space; see
  // read_value_after_space for the other callers.
  if (lx.at_end()) return fail("unexpected end of data", lx.position);

  const std::uint8_t c = lx.peek();
  switch (c) {
    case '(': {
      ++lx.position;
      if constexpr (Keep) {
        // A string of plain bytes (read_literal_string's first case) is made
        // from them in its slot, with no string to return and move.
        const std::size_t p = lx.position;
        if (const std::size_t run = string_run_end(lx.data, p, lx.length);
            run < lx.length && lx.data[run] == ')') {
          lx.position = run + 1;
          return made<Keep>(place, [&] {
            return Object::string(std::string(reinterpret_cast<const char*>(lx.data + p), run - p), false);
          });
        }
      }
      auto s = read_literal_string(lx);
      if (!s) return std::unexpected(std::move(s.error()));
      return made<Keep>(place, [&] { return Object::string(std::move(*s), false); });
    }
    case '<': {
      if (lx.position + 1 < lx.length && lx.data[lx.position + 1] == '<') {
        lx.position += 2;
        auto dict = read_entries<Keep>(lx, depth, keys);
        if (!dict) return std::unexpected(std::move(dict.error()));
        if constexpr (Keep) {
          return made<Keep>(place, [&] { return Object::dictionary(std::move(*dict)); });
        } else {
          return {};
        }
      }
      ++lx.position;
      auto s = read_hex_string(lx);
      if (!s) return std::unexpected(std::move(s.error()));
      return made<Keep>(place, [&] { return Object::string(std::move(*s), true); });
    }
    case '/':
      ++lx.position;
      return read_name_value<Keep>(lx, place);
    case '[':
      ++lx.position;
      return read_array<Keep>(lx, depth, place);
    default:
      break;
  }
  if (is_digit(c) || c == '+' || c == '-' || c == '.') return read_number<Keep>(lx, place);

  const std::size_t start = lx.position;
  const std::string_view token = read_token(lx);
  if (token.empty()) {
    ++lx.position;
    return fail(fmt::format("unexpected byte 0x{:02x}", c), start);
  }
  if (token == "true") return made<Keep>(place, [] { return Object::boolean(true); });
  if (token == "false") return made<Keep>(place, [] { return Object::boolean(false); });
  if (token == "null") return made<Keep>(place, [] { return Object::null(); });
  return fail(fmt::format("unexpected keyword {}", utf8_lossy(token)), start);
}

// Names and numbers, most of the items, are read here without a call to
// read_value once its first checks are known to pass: the depth and the
// count of values within their limits, and a byte to read.
template <bool Keep>
[[gnu::always_inline]] inline Read read_item(Lexer& lx, std::size_t depth, const Place& place) {
  if (depth <= kMaxDepth && lx.values < kMaxValues && !lx.at_end()) {
    const std::uint8_t c = lx.peek();
    if (c == '/') {
      ++lx.values;
      ++lx.position;
      return read_name_value<Keep>(lx, place);
    }
    if (is_digit(c)) {
      ++lx.values;
      return read_number<Keep>(lx, place);
    }
  }
  return read_value<Keep>(lx, depth, place);
}

}  // namespace

std::expected<Object, Error> parse_object(Lexer& lx, std::size_t depth) {
  Object value;
  auto read = read_value_after_space<true>(lx, depth, Place{.object = &value});
  if (!read) return std::unexpected(std::move(read.error()));
  return value;
}

std::expected<Object, Error> parse_object_keeping(Lexer& lx, std::span<const std::string_view> keys) {
  Object value;
  const KeptKeys kept(keys);
  auto read = read_value_after_space<true>(lx, 0, Place{.object = &value}, &kept);
  if (!read) return std::unexpected(std::move(read.error()));
  return value;
}

std::expected<std::string, Error> read_literal_string(Lexer& lx) {
  const std::uint8_t* d = lx.data;
  const std::size_t n = lx.length;
  std::size_t p = lx.position;
  // Most strings hold no escape, parenthesis or CR: made from their bytes
  // in one go.
  if (const std::size_t run = string_run_end(d, p, n); run < n && d[run] == ')') {
    lx.position = run + 1;
    return std::string(reinterpret_cast<const char*>(d + p), run - p);
  }
  std::size_t nesting = 1;
  std::string out;
  while (p < n) {
    // Copy the run of bytes that need no attention in one go.
    const std::size_t run = string_run_end(d, p, n);
    out.append(reinterpret_cast<const char*>(d + p), run - p);
    p = run;
    if (p >= n) break;

    const std::uint8_t c = d[p++];
    if (c == '(') {
      ++nesting;
      out.push_back('(');
    } else if (c == ')') {
      if (nesting == 1) {
        lx.position = p;
        return out;
      }
      --nesting;
      out.push_back(')');
    } else if (c == '\r') {
      // CR LF and a lone CR are both one LF.
      out.push_back('\n');
      if (p < n && d[p] == '\n') ++p;
    } else {  // backslash
      if (p >= n) break;
      const std::uint8_t e = d[p++];
      switch (e) {
        case 'n':
          out.push_back('\n');
          break;
        case 'r':
          out.push_back('\r');
          break;
        case 't':
          out.push_back('\t');
          break;
        case 'b':
          out.push_back('\b');
          break;
        case 'f':
          out.push_back('\f');
          break;
        case '\r':  // line continuation: the line end is dropped
          if (p < n && d[p] == '\n') ++p;
          break;
        case '\n':
          break;
        default:
          if (e >= '0' && e <= '7') {
            // One to three octal digits, taken modulo 256.
            unsigned value = e - '0';
            for (int k = 1; k < 3 && p < n && d[p] >= '0' && d[p] <= '7'; ++k)
              value = value * 8 + (d[p++] - '0');
            out.push_back(static_cast<char>(value & 0xFF));
          } else {
            // \( \) \\ and any other byte stand for themselves.
            out.push_back(static_cast<char>(e));
          }
          break;
      }
    }
  }
  lx.position = std::max(p, n);
  return fail("unterminated string", n);
}

std::expected<std::string, Error> read_hex_string(Lexer& lx) {
  const std::uint8_t* d = lx.data;
  const std::size_t n = lx.length;
  std::size_t p = lx.position;
  std::string out;
  int high = -1;
  while (p < n) {
    const std::uint8_t c = d[p++];
    if (c == '>') {
      if (high >= 0) out.push_back(static_cast<char>(high << 4));
      lx.position = p;
      return out;
    }
    if (is_space(c)) continue;
    const int v = hex_value(c);
    if (v < 0) {
      lx.position = p;
      return fail("invalid hex digit", p);
    }
    if (high < 0) {
      high = v;
    } else {
      out.push_back(static_cast<char>(high << 4 | v));
      high = -1;
    }
  }
  lx.position = std::max(p, n);
  return fail("unterminated hex string", n);
}

std::string read_name(Lexer& lx) {
  // '#' and hex digits are regular bytes, so a name spans exactly one token.
  const std::string_view raw = read_token(lx);
  if (!has_escape(raw)) return std::string(raw);
  return decode_name(raw);
}

namespace {

// Reads past the value at the position (no white space) as read_value<false>.
Read skip_value(Lexer& lx, std::size_t depth) {
  if (skip_plain_value(lx, depth)) return {};
  return read_value<false>(lx, depth, Place{});
}

template <bool Keep>
ReadEntries<Keep> read_entries(Lexer& lx, std::size_t depth, const KeptKeys* keys) {
  std::optional<Collected<Dictionary::Entry>> entries;
  if constexpr (Keep) entries.emplace(dictionary_guess(depth, keys != nullptr));
  // Adds a kept entry with its key, and reads its value into it.
  const auto read_kept = [&](auto&& key) __attribute__((always_inline))->Read {
    skip_gap(lx);
    const std::size_t slot = entries->push(std::forward<decltype(key)>(key));
    if (at_dictionary_end(lx)) return {};  // no value: null
    Dictionary::Entry& entry = entries->items()[slot];
    return read_item<true>(lx, depth + 1, Place{.object = &entry.value, .key = &entry.key});
  };
  for (;;) {
    if constexpr (Keep) {
      if (keys != nullptr) {
        if (const auto key = skip_unkept_entries(lx, depth, *keys)) {
          auto value = read_kept(KeyBytes{*key});
          if (!value) return std::unexpected(std::move(value.error()));
          continue;
        }
      }
    }
    skip_gap(lx);
    if (lx.at_end()) return fail("unterminated dictionary", lx.length);
    // A key, the most common, is told first.
    if (lx.peek() != '/' && at_dictionary_end(lx)) {
      lx.position += 2;
      if constexpr (Keep) {
        return Dictionary::from_entries(entries->take());
      } else {
        return {};
      }
    }
    if (lx.peek() != '/') {
      // Junk where a key belongs: read a value and drop it, whatever it was.
      // At the deepest level it cannot be read and is skipped a byte at a time.
      if (depth >= kMaxDepth && lx.values <= kMaxValues) {
        ++lx.position;
        continue;
      }
      const std::size_t before = lx.position;
      (void)read_value<false>(lx, depth + 1, Place{});
      if (lx.values > kMaxValues) return fail("object too large", lx.position);
      if (lx.position == before) ++lx.position;
      continue;
    }
    ++lx.position;
    if constexpr (!Keep) {
      (void)read_token(lx);
      skip_gap(lx);
      if (at_dictionary_end(lx)) continue;
      auto value = skip_value(lx, depth + 1);
      if (!value) return std::unexpected(std::move(value.error()));
    } else {
      // The key as read_name reads it, made into a string only when kept.
      bool escaped = false;
      const std::string_view raw = read_name_bytes(lx, escaped);
      std::string decoded = escaped ? decode_name(raw) : std::string();
      const std::string_view key = escaped ? std::string_view(decoded) : raw;
      if (keys != nullptr && !keys->has(key)) {
        skip_gap(lx);
        if (at_dictionary_end(lx)) continue;
        auto value = skip_value(lx, depth + 1);
        if (!value) return std::unexpected(std::move(value.error()));
        continue;
      }
      auto value = escaped ? read_kept(std::move(decoded)) : read_kept(KeyBytes{raw});
      if (!value) return std::unexpected(std::move(value.error()));
    }
  }
}

}  // namespace

std::expected<Dictionary, Error> read_dictionary(Lexer& lx, std::size_t depth) {
  return read_entries<true>(lx, depth, nullptr);
}

struct EndstreamIndex::Pending {
  BytesView data;
  std::once_flag once;
  std::vector<std::size_t> offsets;
};

EndstreamIndex EndstreamIndex::on_first_use(BytesView data) {
  EndstreamIndex index;
  index.pending_ = std::make_shared<Pending>();
  index.pending_->data = data;
  return index;
}

std::optional<std::size_t> EndstreamIndex::first_at_or_after(std::size_t start) const {
  const std::vector<std::size_t>* list = &offsets;
  if (pending_) {
    Pending& pending = *pending_;
    std::call_once(pending.once,
                   [&pending] { pending.offsets = build_endstream_index(pending.data).offsets; });
    list = &pending.offsets;
  }
  auto it = std::lower_bound(list->begin(), list->end(), start);
  if (it == list->end()) return std::nullopt;
  return *it;
}

EndstreamIndex build_endstream_index(BytesView data) {
  EndstreamIndex index;
  for (std::size_t from = 0;;) {
    auto found = find_endstream(data, from);
    if (!found) break;
    index.offsets.push_back(*found);
    from = *found + 1;
  }
  return index;
}

bool has_endstream_at(BytesView data, std::size_t start, std::int64_t length) {
  if (length < 0 || start > data.size()) return false;
  if (static_cast<std::uint64_t>(length) > data.size() - start) return false;
  Lexer lx(data, start + static_cast<std::size_t>(length));
  skip_space(lx);
  return looking_at(lx, "endstream");
}

namespace {

// An object header written plainly at the lexer's position: digits, white
// space, digits, white space and "obj" ending its token, with no sign or
// comment in it. The general reading finds the same numbers and end for it.
struct PlainHeader {
  std::uint64_t number = 0;
  std::uint64_t generation = 0;
  std::size_t end = 0;  // just after "obj"
};

std::optional<PlainHeader> plain_header(const Lexer& lx) {
  constexpr std::size_t kMaxDigits = 19;  // cannot overflow 64 bits
  const std::uint8_t* d = lx.data;
  const std::size_t n = lx.length;
  std::size_t p = lx.position;
  // A number whose token ends at white space.
  auto number = [&](std::uint64_t& value) {
    const std::size_t first = p;
    const std::size_t digits_end = std::min(n, first + kMaxDigits);
    value = 0;
    for (unsigned digit; p < digits_end && (digit = digit_value(d[p])) <= 9; ++p) value = value * 10 + digit;
    if (p == first || p == n || !is_space(d[p])) return false;
    while (p < n && is_space(d[p])) ++p;
    return true;
  };
  PlainHeader header;
  if (!number(header.number) || !number(header.generation)) return std::nullopt;
  if (n - p < 3 || d[p] != 'o' || d[p + 1] != 'b' || d[p + 2] != 'j') return std::nullopt;
  if (p + 3 < n && is_regular(d[p + 3])) return std::nullopt;
  header.end = p + 3;
  return header;
}

// Reads the header of the object at `offset` (number, generation, "obj")
// into `object`; answers where its value starts.
std::expected<std::size_t, Error> read_object_header(BytesView data, std::uint64_t offset,
                                                     IndirectObject& object) {
  const std::size_t n = data.size();
  Lexer lx(data, offset < n ? static_cast<std::size_t>(offset) : n);
  if (const auto plain = plain_header(lx)) {
    object.number = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(plain->number, std::numeric_limits<std::uint32_t>::max()));
    object.generation =
        static_cast<std::uint16_t>(std::min<std::uint64_t>(plain->generation, kMaxGeneration));
    return plain->end;
  }
  skip_space(lx);
  const auto number = header_number(read_token(lx));
  skip_space(lx);
  const auto generation = header_number(read_token(lx));
  if (!number || !generation) return fail("expected object header", offset);
  object.number =
      static_cast<std::uint32_t>(std::min<std::uint64_t>(*number, std::numeric_limits<std::uint32_t>::max()));
  object.generation = static_cast<std::uint16_t>(std::min<std::uint64_t>(*generation, kMaxGeneration));
  if (!accept_keyword(lx, "obj")) return fail("expected 'obj'", lx.position);
  return lx.position;
}

std::expected<void, Error> read_body_into(BytesView data, const SharedBytes::Buffer* shared,
                                          std::size_t position, const LengthResolver& resolve_length,
                                          const EndstreamIndex* index, std::size_t value_end, Object& result);

}  // namespace

std::expected<IndirectObject, Error> read_indirect_object(BytesView data, const SharedBytes::Buffer* shared,
                                                          std::uint64_t offset,
                                                          const LengthResolver& resolve_length,
                                                          const EndstreamIndex* index,
                                                          const ValueWindow& value_window) {
  IndirectObject result;
  auto body_at = read_object_header(data, offset, result);
  if (!body_at) return std::unexpected(std::move(body_at.error()));
  const std::size_t value_end = value_window ? value_window(*body_at) : kNoValueEnd;
  auto body = read_body_into(data, shared, *body_at, resolve_length, index, value_end, result.value);
  if (!body) return std::unexpected(std::move(body.error()));
  return result;
}

std::expected<IndirectObject, Error> read_plain_object_keeping(BytesView data, std::uint64_t offset,
                                                               std::span<const std::string_view> keys,
                                                               const ValueWindow& value_window) {
  IndirectObject result;
  auto body_at = read_object_header(data, offset, result);
  if (!body_at) return std::unexpected(std::move(body_at.error()));
  const std::size_t value_end = value_window ? value_window(*body_at) : kNoValueEnd;
  const BytesView value_data = data.first(std::min(value_end, data.size()));
  Lexer lx(value_data, std::min(*body_at, value_data.size()));
  lx.values = 0;
  const KeptKeys kept(keys);
  auto parsed = read_value_after_space<true>(lx, 0, Place{.object = &result.value}, &kept);
  if (!parsed) return std::unexpected(std::move(parsed.error()));
  if (!accept_keyword(lx, "endobj")) return fail("expected 'endobj'", lx.position);
  return result;
}

namespace {

// read_object_body into `result`, which holds null: the value is made there.
std::expected<void, Error> read_body_into(BytesView data, const SharedBytes::Buffer* shared,
                                          std::size_t position, const LengthResolver& resolve_length,
                                          const EndstreamIndex* index, std::size_t value_end,
                                          Object& result) {
  const std::size_t n = data.size();
  const BytesView value_data = data.first(std::min(value_end, n));
  Lexer lx(value_data, std::min(position, value_data.size()));

  // Body; a damaged body directly followed by "endobj" reads as null (a
  // value that fails is not made, so the result is still null).
  lx.values = 0;
  auto parsed = read_value_after_space<true>(lx, 0, Place{.object = &result});
  if (!parsed && !accept_keyword(lx, "endobj")) return std::unexpected(std::move(parsed.error()));

  skip_space(lx);
  Dictionary* dict = result.as_dictionary();
  if (!dict || !accept_keyword(lx, "stream")) return {};

  // The data begin after the line end that follows "stream"; spaces and
  // tabs before it are allowed. Without a line end they begin right after
  // the keyword.
  const std::size_t q = lx.position;
  std::size_t s = q;
  std::size_t i = q;
  while (i < n && (data[i] == ' ' || data[i] == '\t')) ++i;
  if (i < n && data[i] == '\r') {
    s = i + 1;
    if (s < n && data[s] == '\n') ++s;
  } else if (i < n && data[i] == '\n') {
    s = i + 1;
  }

  // The length: /Length when "endstream" follows the data it gives, else
  // up to the first "endstream" with the line end before it.
  std::optional<std::int64_t> declared;
  if (const Object* length = dict->get("Length")) {
    if (auto direct = length->as_integer()) {
      declared = direct;
    } else if (auto id = length->as_reference(); id && resolve_length) {
      declared = resolve_length(*id);
    }
  }
  std::size_t length = 0;
  if (declared && has_endstream_at(data, s, *declared)) {
    length = static_cast<std::size_t>(*declared);
  } else {
    const auto found = index ? index->first_at_or_after(s) : find_endstream(data, s);
    if (!found) return fail("stream without endstream", s);
    // An index built over other bytes could point past these.
    if (*found > n) return fail("stream data past the end of the file", s);
    std::size_t e = *found;
    if (e > s && data[e - 1] == '\n') --e;
    if (e > s && data[e - 1] == '\r') --e;
    length = e - s;
  }

  SharedBytes bytes;
  if (shared && *shared) {
    if (s > (*shared)->size() || length > (*shared)->size() - s) {
      return fail("stream data past the end of the file", s);
    }
    bytes = SharedBytes(*shared, s, s + length);
  } else {
    if (s > n || length > n - s) return fail("stream data past the end of the file", s);
    bytes = SharedBytes::copy_of(data.subspan(s, length));
  }

  Dictionary stream_dict = std::move(*dict);
  stream_dict.set("Length", Object::integer(static_cast<std::int64_t>(length)));
  result = Object::stream(Stream{std::move(stream_dict), std::move(bytes)});
  return {};
}

}  // namespace

std::expected<Object, Error> read_object_body(BytesView data, const SharedBytes::Buffer* shared,
                                              std::size_t position, const LengthResolver& resolve_length,
                                              const EndstreamIndex* index, std::size_t value_end) {
  Object result;
  auto read = read_body_into(data, shared, position, resolve_length, index, value_end, result);
  if (!read) return std::unexpected(std::move(read.error()));
  return result;
}

std::optional<std::uint16_t> read_object_header(BytesView data, std::uint64_t offset,
                                                std::uint32_t expected_number) {
  if (offset > data.size()) return std::nullopt;
  const auto start = static_cast<std::size_t>(offset);
  const std::size_t end = start + std::min(kHeaderWindow, data.size() - start);
  Lexer lx(data.subspan(start, end - start));

  if (const auto plain = plain_header(lx)) {
    if (plain->number != expected_number || plain->generation > std::numeric_limits<std::uint16_t>::max())
      return std::nullopt;
    return static_cast<std::uint16_t>(plain->generation);
  }
  skip_space(lx);
  const auto number = header_number(read_token(lx));
  if (!number || *number > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  skip_space(lx);
  const auto generation = header_number(read_token(lx));
  if (!generation || *generation > std::numeric_limits<std::uint16_t>::max()) return std::nullopt;
  if (*number != expected_number || !accept_keyword(lx, "obj")) return std::nullopt;
  return static_cast<std::uint16_t>(*generation);
}

}  // namespace vexa::cos::parser
