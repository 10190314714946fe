// Reading PDF syntax from bytes: the lexer (white space, comments, tokens,
// keywords), the parser of one value, and the reader of one indirect object
// at a byte offset of a file, with the extent of its stream data.
//
// The parser is tolerant where real files are often damaged (junk inside
// dictionaries, doubled minus signs, a wrong or missing /Length, a damaged
// body before "endobj") and strict everywhere else: every other problem is a
// Syntax error naming the byte offset where it was found.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cos/error.hpp"
#include "cos/object.hpp"

namespace vexa::cos::parser {

// Deepest nesting of a value: the value handed to parse_object has depth 0,
// an array element or dictionary value its container's depth plus one.
inline constexpr std::size_t kMaxDepth = 128;
// Most values one object may hold (counted by Lexer::values: containers and
// values dropped as junk included).
inline constexpr std::size_t kMaxValues = 4'194'304;
// Generations above this are read as this.
inline constexpr std::uint32_t kMaxGeneration = 65535;
// How far read_object_header looks from its offset.
inline constexpr std::size_t kHeaderWindow = 128;

namespace detail {
enum : std::uint8_t { kSpace = 1, kDelimiter = 2 };
inline constexpr auto kClass = [] {
  struct Table {
    std::uint8_t v[256]{};
  } t;
  for (unsigned char c : {0x00, 0x09, 0x0A, 0x0C, 0x0D, 0x20}) t.v[c] = kSpace;
  for (unsigned char c : std::string_view("%()/<>[]{}")) t.v[c] = kDelimiter;
  return t;
}();
}  // namespace detail

// NUL, TAB, LF, FF, CR and space.
constexpr bool is_space(std::uint8_t c) { return detail::kClass.v[c] == detail::kSpace; }
// % ( ) / < > [ ] { }
constexpr bool is_delimiter(std::uint8_t c) { return detail::kClass.v[c] == detail::kDelimiter; }
// Every other byte, 0x80 and above included.
constexpr bool is_regular(std::uint8_t c) { return detail::kClass.v[c] == 0; }
// 0 to 9.
constexpr bool is_digit(std::uint8_t c) { return c >= '0' && c <= '9'; }

// The reading state over borrowed bytes; the lexer never copies them.
struct Lexer {
  const std::uint8_t* data = nullptr;
  std::size_t length = 0;
  // Index of the next byte to read.
  std::size_t position = 0;
  // Values parsed so far (saturating); callers reset it to 0 before each
  // value whose size they limit.
  std::size_t values = 0;

  Lexer() = default;
  explicit Lexer(BytesView bytes, std::size_t start = 0)
      : data(bytes.data()), length(bytes.size()), position(start) {}

  bool at_end() const { return position >= length; }
  // The byte at the position; only when !at_end().
  std::uint8_t peek() const { return data[position]; }
  BytesView bytes() const { return {data, length}; }
  // The bytes from the position to the end.
  BytesView rest() const { return at_end() ? BytesView{} : BytesView{data + position, length - position}; }
};

// One indirect object as read from the file.
struct IndirectObject {
  std::uint32_t number = 0;
  std::uint16_t generation = 0;
  Object value;
};

// The ascending offsets of every occurrence of "endstream" in a file; built
// once per document and shared, so that streams with a wrong /Length cost a
// bisection each rather than a forward scan each.
struct EndstreamIndex {
  std::vector<std::size_t> offsets;

  // The first recorded offset at or after start, or nothing.
  std::optional<std::size_t> first_at_or_after(std::size_t start) const;

  // An index of `data` (which must outlive it and its copies) that finds the
  // offsets the first time it is asked, safely from several threads: a
  // document whose streams all have a right /Length never scans its file.
  static EndstreamIndex on_first_use(BytesView data);

 private:
  struct Pending;
  std::shared_ptr<Pending> pending_;
};

// Gives the integer value of the object an indirect /Length refers to, or
// nothing when it cannot be had.
using LengthResolver = std::function<std::optional<std::int64_t>(ObjectId)>;

// No bound on where an object's value may end.
inline constexpr std::size_t kNoValueEnd = static_cast<std::size_t>(-1);
// Given where an object's value begins (just after "obj"), where it must end.
using ValueWindow = std::function<std::size_t(std::size_t body_start)>;

// Moves the position past white space and comments ('%' up to CR or LF).
inline void skip_space(Lexer& lx) {
  const std::uint8_t* d = lx.data;
  const std::size_t n = lx.length;
  std::size_t p = lx.position;
  while (p < n) {
    const std::uint8_t c = d[p];
    if (is_space(c)) {
      ++p;
    } else if (c == '%') {
      ++p;
      while (p < n && d[p] != '\r' && d[p] != '\n') ++p;
    } else {
      break;
    }
  }
  lx.position = p;
}

// Skips white space and comments; then, when the keyword stands at the
// position followed by white space, a delimiter or the end of the data,
// moves past it and returns true. Otherwise returns false with the position
// after the skipped white space.
bool accept_keyword(Lexer& lx, std::string_view keyword);

// The regular bytes from the position up to the next white space or
// delimiter (possibly none), moving past them. Does not skip white space.
inline std::string_view read_token(Lexer& lx) {
  const std::size_t start = lx.position;
  std::size_t p = start;
  while (p < lx.length && is_regular(lx.data[p])) ++p;
  if (p == start) return {};
  lx.position = p;
  return {reinterpret_cast<const char*>(lx.data + start), p - start};
}

// Skips white space and comments and reads exactly one value at the given
// nesting depth, leaving the position just after it.
std::expected<Object, Error> parse_object(Lexer& lx, std::size_t depth = 0);
// parse_object for a reader that looks at only some keys of a dictionary:
// when the value is a dictionary, it keeps only the entries of `keys`; the
// values of the others are read past with the checks (and the errors) of
// parse_object, but not built.
std::expected<Object, Error> parse_object_keeping(Lexer& lx, std::span<const std::string_view> keys);

// After "(": the bytes of a literal string.
std::expected<std::string, Error> read_literal_string(Lexer& lx);
// After "<": the bytes of a hexadecimal string.
std::expected<std::string, Error> read_hex_string(Lexer& lx);
// After "/": the bytes of a name with #xx escapes decoded; never fails.
std::string read_name(Lexer& lx);
// After "<<": the dictionary, at the given depth (that of the dictionary).
std::expected<Dictionary, Error> read_dictionary(Lexer& lx, std::size_t depth);

// Reads the indirect object whose header begins at offset in data (the whole
// file, or other bytes holding objects). When shared is given (and holds a
// buffer), it is the buffer holding the same bytes as data, and stream data
// point into it; otherwise stream data are copied. resolve_length, when set,
// gives the value of an indirect /Length; index, when given, replaces the
// forward scan for "endstream". The header's number and generation are not
// compared with anything.
std::expected<IndirectObject, Error> read_indirect_object(BytesView data, const SharedBytes::Buffer* shared,
                                                          std::uint64_t offset,
                                                          const LengthResolver& resolve_length = {},
                                                          const EndstreamIndex* index = nullptr,
                                                          const ValueWindow& value_window = {});

// read_indirect_object for a reader that looks at only some keys, of an
// object written plainly: its header, one value that is no stream (read by
// parse_object_keeping, within the window) and "endobj". Any other object
// is an error, left to read_indirect_object, whose reading of damage this
// does not repeat.
std::expected<IndirectObject, Error> read_plain_object_keeping(BytesView data, std::uint64_t offset,
                                                               std::span<const std::string_view> keys,
                                                               const ValueWindow& value_window = {});

// Reads what follows an object header: the value, and for a dictionary
// followed by "stream" the stream data. `position` is just after "obj"; the
// other arguments are those of read_indirect_object. The value (and the
// keyword "stream" after it) is read from the bytes before `value_end` only;
// stream data may extend past it.
std::expected<Object, Error> read_object_body(BytesView data, const SharedBytes::Buffer* shared,
                                              std::size_t position, const LengthResolver& resolve_length = {},
                                              const EndstreamIndex* index = nullptr,
                                              std::size_t value_end = kNoValueEnd);

// The generation of the header "<expected> <generation> obj" beginning at
// offset, looking no further than 128 bytes; nothing when there is no such
// header there.
std::optional<std::uint16_t> read_object_header(BytesView data, std::uint64_t offset,
                                                std::uint32_t expected_number);

// Whether stream data of this length starting at start lie within data and
// are followed, after white space and comments, by "endstream".
bool has_endstream_at(BytesView data, std::size_t start, std::int64_t length);

// The offsets of every "endstream" in data.
EndstreamIndex build_endstream_index(BytesView data);

}  // namespace vexa::cos::parser
