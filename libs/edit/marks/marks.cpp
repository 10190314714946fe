/*
 * Expands the bracketed tokens of header and footer text for one page, and turns numbers into the
 * text marks are written with. expand_mark_text walks the text and hands what stands between the
 * brackets to token_value; whatever that does not know is copied through. Bates tokens are cut at
 * "#" by split_pieces both when bates_text prints a number and when bates_start looks for the
 * first one, so both rely on the same order of pieces. No state is kept between calls.
 */
#include "edit/marks/marks.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "content/content.hpp"
#include "cos/object.hpp"
#include "cos/writer.hpp"

namespace vexa::edit {

std::string format_number(double value) { return content::format_number(value); }

// Goes through the object writer itself, so the text cannot drift from the way the same number
// looks inside a written object.
std::string real_text(double value) {
  cos::Bytes bytes;
  cos::writer::write_object(cos::Object::real(value), bytes);
  return std::string(bytes.begin(), bytes.end());
}

namespace marks {

namespace {

constexpr std::array<std::string_view, 12> kMonthNames{"January",   "February", "March",    "April",
                                                       "May",       "June",     "July",     "August",
                                                       "September", "October",  "November", "December"};

// Compared as a prefix, because the "#" pieces follow these words inside the token.
constexpr std::string_view kBatesToken = "Bates Number";

// An unsigned decimal number that fits 64 bits, with one "+" allowed in
// front; none for anything else.
std::optional<std::uint64_t> parse_unsigned(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, so that nothing wraps: 1844674407370955161 may still take a 5,
    // which gives UINT64_MAX, but a 6 is refused.
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// The pieces of a token split at every "#".
std::vector<std::string_view> split_pieces(std::string_view token) {
  // Empty pieces are kept, so a piece holds its position when an earlier one is left blank: "a##b"
  // gives "a", "" and "b". The result has at least one piece.
  std::vector<std::string_view> pieces;
  for (;;) {
    const std::size_t hash = token.find('#');
    pieces.push_back(token.substr(0, hash));
    if (hash == std::string_view::npos) return pieces;
    token.remove_prefix(hash + 1);
  }
}

// Pieces count by position: 1 is the width, 3 the prefix, 4 the suffix. "Bates Number#4#1#AB#X"
// with number 27 gives "AB0027X". Piece 2, the start, is read by bates_start and not here.
std::string bates_text(std::string_view token, std::uint64_t bates) {
  const std::vector<std::string_view> pieces = split_pieces(token);
  std::uint64_t width = kDefaultBatesWidth;
  if (pieces.size() > 1) {
    if (auto parsed = parse_unsigned(pieces[1]))
      width = std::clamp<std::uint64_t>(*parsed, 1, kMaxBatesWidth);
  }
  const std::string_view prefix = pieces.size() > 3 ? pieces[3] : std::string_view();
  const std::string_view suffix = pieces.size() > 4 ? pieces[4] : std::string_view();
  // The width only pads; a longer number is written in full, so 1234 at width 2 stays "1234".
  return fmt::format("{}{:0{}}{}", prefix, bates, width, suffix);
}

// Date pieces.
std::string two_digits(std::uint64_t value) { return fmt::format("{:02}", value % 100); }

std::string year_two_digits(std::int64_t year) {
  // In C++ the remainder of a negative year is negative; adding 100 brings it back into 0..99, so
  // year -1 gives 99.
  const std::int64_t yy = ((year % 100) + 100) % 100;
  return fmt::format("{:02}", yy);
}

// The value of a known token, or none.
std::optional<std::string> token_value(std::string_view token, std::uint32_t page, std::uint64_t count,
                                       std::uint64_t bates, const MarkDate& date) {
  if (token.starts_with(kBatesToken)) return bates_text(token, bates);
  const std::string m = std::to_string(date.month);
  const std::string d = std::to_string(date.day);
  const std::string mm = two_digits(date.month);
  const std::string dd = two_digits(date.day);
  const std::string yy = year_two_digits(date.year);
  const std::string yyyy = std::to_string(date.year);
  // Only the name lookup clamps the month, which keeps the index inside the table. Numeric tokens
  // show the month as given: month 0 reads "January" in "mmmm d, yyyy" but "0" in "m/d".
  const std::string_view month_name = kMonthNames[std::clamp<std::uint32_t>(date.month, 1, 12) - 1];

  if (token == "1") return std::to_string(page);
  if (token == "n") return std::to_string(count);
  if (token == "1/n") return fmt::format("{}/{}", page, count);
  if (token == "1 of n") return fmt::format("{} of {}", page, count);
  if (token == "Page 1") return fmt::format("Page {}", page);
  if (token == "Page 1 of n") return fmt::format("Page {} of {}", page, count);
  if (token == "m/d") return m + "/" + d;
  if (token == "m/d/yy") return m + "/" + d + "/" + yy;
  if (token == "d/m/yy") return d + "/" + m + "/" + yy;
  if (token == "d.m.yy") return d + "." + m + "." + yy;
  if (token == "m/d/yyyy") return m + "/" + d + "/" + yyyy;
  if (token == "d/m/yyyy") return d + "/" + m + "/" + yyyy;
  if (token == "d.m.yyyy") return d + "." + m + "." + yyyy;
  if (token == "yyyy/m/d") return yyyy + "/" + m + "/" + d;
  if (token == "mm/dd/yy") return mm + "/" + dd + "/" + yy;
  if (token == "dd.mm.yy") return dd + "." + mm + "." + yy;
  if (token == "mm/dd/yyyy") return mm + "/" + dd + "/" + yyyy;
  if (token == "dd/mm/yyyy") return dd + "/" + mm + "/" + yyyy;
  if (token == "dd.mm.yyyy") return dd + "." + mm + "." + yyyy;
  if (token == "yyyy-mm-dd") return yyyy + "-" + mm + "-" + dd;
  if (token == "yyyy/mm/dd") return yyyy + "/" + mm + "/" + dd;
  if (token == "mmmm d, yyyy") return fmt::format("{} {}, {}", month_name, d, yyyy);
  return std::nullopt;
}

}  // namespace

// Values go straight to `out` and are not scanned again, so brackets inside a Bates prefix are not
// expanded a second time.
std::string expand_mark_text(std::string_view text, std::uint32_t page, std::uint64_t count,
                             std::uint64_t bates, const MarkDate& date) {
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t open = text.find("<<", at);
    if (open == std::string_view::npos) break;
    out.append(text.substr(at, open - at));
    const std::size_t close = text.find(">>", open + 2);
    if (close == std::string_view::npos) {
      // With no closing brackets left, the rest is copied unchanged, starting with the opening
      // ones.
      at = open;
      break;
    }
    if (auto value = token_value(text.substr(open + 2, close - open - 2), page, count, bates, date)) {
      out += *value;
      at = close + 2;
    } else {
      // Unknown: keep one "<" and look again from the next one, so that a
      // "<" in front of a real token does not hide it.
      out += '<';
      // For "<<<1>>" on page 3 the first try sees "<1"; the second starts one character later,
      // sees "1", and the result is "<3".
      at = open + 1;
    }
  }
  if (at < text.size()) out.append(text.substr(at));
  return out;
}

std::optional<std::uint64_t> bates_start(std::span<const std::string> texts) {
  static constexpr std::string_view kOpening = "<<Bates Number";
  for (const std::string& text : texts) {
    // Only the first Bates opening of each text is tried; if it is never closed, the search moves
    // on to the next text.
    const std::size_t open = text.find(kOpening);
    if (open == std::string::npos) continue;
    const std::size_t close = text.find(">>", open + 2);
    if (close == std::string::npos) continue;
    const std::vector<std::string_view> pieces =
        split_pieces(std::string_view(text).substr(open + 2, close - open - 2));
    if (pieces.size() < 3) return 1;
    return parse_unsigned(pieces[2]).value_or(1);
  }
  return std::nullopt;
}

}  // namespace marks

}  // namespace vexa::edit
