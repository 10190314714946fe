/*
 * Turns SOM path text into segments: the text is cut at the dots, and each piece is trimmed and
 * split into a name and an index. Malformed text raises no error; a piece is dropped or its index
 * becomes 0.
 */
#include "xfa/som.hpp"

#include <limits>

#include "cos/utf8.hpp"

namespace vexa::xfa::som {
namespace {

// The index text inside the brackets: a decimal number with an optional
// '+' before it; anything else, an overflow included, reads as 0.
std::uint64_t read_index(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return 0;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, since unsigned arithmetic would wrap silently to a wrong index.
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return 0;
    value = value * 10 + digit;
  }
  // So 250000 becomes 100000, while a number too big for 64 bits has already returned 0.
  return std::min(value, kMaxPathIndex);
}

}  // namespace

std::optional<Segment> parse_segment(std::string_view piece) {
  piece = cos::trim_white_space(piece);
  if (piece.empty() || piece.front() == '#' || piece.front() == '$') return std::nullopt;
  const auto bracket = piece.find('[');
  if (bracket == std::string_view::npos) return Segment{std::string(piece), 0};
  std::string_view index = piece.substr(bracket + 1);
  while (!index.empty() && index.back() == ']') index.remove_suffix(1);
  return Segment{std::string(piece.substr(0, bracket)), read_index(index)};
}

Path split_path(std::string_view path) {
  Path segments;
  std::size_t start = 0;
  while (true) {
    const auto dot = path.find('.', start);
    const auto piece =
        path.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    // "form1.#subform.page1[2]" gives form1 with index 0 and page1 with index 2.
    if (auto segment = parse_segment(piece)) segments.push_back(std::move(*segment));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return segments;
}

}  // namespace vexa::xfa::som
