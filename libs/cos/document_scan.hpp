// Finding object headers ("12 0 obj") anywhere in a file, for damaged files
// whose cross-reference data do not say where an object is.
//
// A header is tried at many starting positions, and the text after one start
// (white space, comments, a second number) may be the text after thousands
// of others: a long comment line full of digits, say. The scanner memoizes
// what it reads past such text so that a whole-file pass stays linear in
// the file size whatever the bytes are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <unordered_map>
#include <vector>

#include "cos/object.hpp"

namespace vexa::cos::scan {

// What follows the first number of a possible header: white space and
// comments, a second token, white space and comments, and the keyword "obj".
struct HeaderTail {
  // The second token is an optional '+' and then at least one digit, and
  // nothing else.
  bool digits = false;
  bool plus = false;
  // Its value fits in 64 bits (leading zeros allowed).
  bool fits = false;
  // Its value, saturated at 65536 (any larger value reads the same).
  std::uint32_t value = 0;
  // Just after "obj"; 0 when "obj" does not follow as a keyword.
  std::size_t end = 0;
};

class HeaderScanner {
 public:
  explicit HeaderScanner(BytesView data) : d_(data.data()), n_(data.size()) {}

  // The tail after a first token that ends at q.
  HeaderTail tail(std::size_t q);
  // The position after white space and comments from x (as parser::skip_space).
  std::size_t skip(std::size_t x);

 private:
  // Reads longer than this are memoized.
  static constexpr std::size_t kMemoCost = 64;

  std::size_t line_end(std::size_t c);
  std::size_t from_line_end(std::size_t e);

  const std::uint8_t* d_;
  std::size_t n_;
  // Line end -> the lowest position a search that found it started from.
  std::map<std::size_t, std::size_t> long_lines_;
  // Line end -> where skipping white space and comments from it stops.
  std::unordered_map<std::size_t, std::size_t> after_line_end_;
  // Start of a second token -> its tail.
  std::unordered_map<std::size_t, HeaderTail> tails_;
  std::vector<std::size_t> path_;
};

// Every position where a search for "n " (n in decimal, at the start of the
// file or after white space) finds the header of object n, by number.
class HeaderIndex {
 public:
  struct Header {
    std::uint32_t number;
    std::uint64_t offset;  // the first digit of the number
    std::uint64_t end;     // just after "obj"
  };

  static HeaderIndex build(BytesView data);
  // The candidate headers of one object number, ascending by offset. Of
  // headers that end at the same "obj" (and so read the same object) only
  // the last is kept.
  std::vector<Header> headers(std::uint32_t number) const;
  std::size_t size() const { return headers_.size(); }
  // Where the first candidate header at or after a position begins; the end
  // of the data when none does. An object's value ends before the next
  // header: reading it no further keeps damaged files (thousands of headers
  // with bodies that never end) from costing a pass to the end of the file
  // for every object.
  std::uint64_t next_start(std::uint64_t from) const;

 private:
  std::vector<Header> headers_;        // by number, then offset
  std::vector<std::uint64_t> starts_;  // every candidate's offset, ascending
};

}  // namespace vexa::cos::scan
