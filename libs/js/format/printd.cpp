/*
 * Writes a date as text by following a picture string. The main loop walks the picture once,
 * groups equal directive letters into a run and passes the run's length on, which selects the
 * form: a plain number, a padded one or a name. Numbers end up in one helper that handles sign and
 * zero fill. Date parts may be negative or far out of range, so the arithmetic avoids signed
 * overflow and list indexes are wrapped.
 */
#include "js/format/printd.hpp"

#include "js/format/numbers.hpp"

#include "cos/utf8.hpp"

#include <algorithm>
#include <charconv>

namespace vexa::js::format {

namespace {

// A sign and a magnitude, zero-filled between them to at least `width`
// characters in all.
void push_signed(std::string& out, bool negative, std::uint64_t magnitude, std::size_t width) {
  // Room for the 20 digits of the largest 64-bit magnitude; to_chars adds no terminator.
  char digits[24];
  const auto end = std::to_chars(std::begin(digits), std::end(digits), magnitude).ptr;
  const std::size_t length = static_cast<std::size_t>(end - digits) + (negative ? 1 : 0);
  if (negative) out.push_back('-');
  // The sign counts toward the width: year -5 at width 4 gives "-005".
  if (length < width) out.append(width - length, '0');
  out.append(digits, end);
}

std::uint64_t magnitude_of(std::int64_t value) {
  // Subtracting in unsigned arithmetic also works for the smallest int64, whose negation would
  // overflow.
  return value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
}

// The index into a list of `size` names: the remainder made non-negative.
std::size_t name_index(std::int64_t value, std::int64_t size) {
  // The remainder takes the sign of value, so month -1 of 12 gives -1 and then index 11, December.
  const std::int64_t remainder = value % size;
  return static_cast<std::size_t>(remainder < 0 ? remainder + size : remainder);
}

bool is_directive(char c) {
  return c == 'y' || c == 'm' || c == 'd' || c == 'H' || c == 'h' || c == 'M' || c == 's' || c == 't';
}

void push_directive(std::string& out, char letter, std::size_t run, const DateParts& date,
                    const DateNames& names) {
  const std::size_t two = std::min<std::size_t>(run, 2);
  switch (letter) {
    case 'y':
      if (run < 4) {
        // 2005 gives "05"; the remainder keeps a negative year's sign, so -105 gives "-5".
        push_number(out, date.year % 100, 2);
      } else {
        push_signed(out, date.year < 0, magnitude_of(date.year), 4);
      }
      return;
    case 'm':
      if (run <= 2) {
        // month + 1 without overflow: only below -1 is the sum negative.
        const bool negative = date.month < -1;
        // Month -1 takes the unsigned branch, where adding 1 wraps to 0.
        push_signed(out, negative,
                    negative ? magnitude_of(date.month + 1) : static_cast<std::uint64_t>(date.month) + 1,
                    run == 1 ? 1 : 2);
      } else {
        const std::size_t index = name_index(date.month, 12);
        out += run == 3 ? names.short_months[index] : names.full_months[index];
      }
      return;
    case 'd':
      if (run <= 2) {
        push_number(out, date.day, run);
      } else {
        const std::size_t index = name_index(date.weekday, 7);
        out += run == 3 ? names.short_weekdays[index] : names.full_weekdays[index];
      }
      return;
    case 'H':
      push_number(out, date.hours, two);
      return;
    case 'h': {
      // Hours 0 and 12 both leave 0 and are written as 12, while 13 gives 1.
      const std::int64_t hour = date.hours % 12;
      push_number(out, hour == 0 ? 12 : hour, two);
      return;
    }
    case 'M':
      push_number(out, date.minutes, two);
      return;
    case 's':
      push_number(out, date.seconds, two);
      return;
    case 't':
      out += date.hours < 12 ? (run == 1 ? "a" : "am") : (run == 1 ? "p" : "pm");
      return;
    default:
      return;
  }
}

}  // namespace

std::string_view builtin_picture(double selector) {
  // The selector is truncated first, so 1.9 picks the second picture and NaN the first.
  switch (truncate_to_int32(selector)) {
    case 0:
      return "D:yyyymmddHHMMss";
    case 1:
      return "yyyy.mm.dd HH:MM:ss";
    default:
      return "m/d/yy h:MM:ss tt";
  }
}

std::expected<std::int64_t, Error> date_part_from_number(double value) {
  // NaN must be refused before the conversion, which would turn it into 0.
  if (value != value) return std::unexpected(Error::InvalidDate);
  return truncate_to_int64(value);
}

void push_number(std::string& out, std::int64_t value, std::size_t run) {
  push_signed(out, value < 0, magnitude_of(value), run >= 2 ? 2 : 1);
}

std::expected<std::string, Error> util_printd(std::string_view picture, const DateParts& date,
                                              const DateNames& names) {
  std::string out;
  std::size_t i = 0;
  while (i < picture.size()) {
    const char c = picture[i];
    if (is_directive(c)) {
      // The run has no upper limit: "mmmmm" is one directive and writes one full month name.
      std::size_t end = i + 1;
      while (end < picture.size() && picture[end] == c) ++end;
      push_directive(out, c, end - i, date, names);
      i = end;
    } else if (c == '\\' && i + 1 < picture.size()) {
      // The escaped character is copied whole, however many bytes it has.
      char32_t escaped;
      bool valid;
      const std::size_t length = cos::decode_utf8(picture, i + 1, escaped, valid);
      out.append(picture.substr(i + 1, length));
      i += 1 + length;
    } else {
      // A backslash that ends the picture also lands here and is copied as itself.
      out.push_back(c);
      ++i;
    }
    // A directive writes a few dozen bytes at most, so checking after each
    // step keeps the text within one step of the limit while it grows.
    if (out.size() > kMaxOutputBytes) return std::unexpected(Error::PrintdOutput);
  }
  return out;
}

}  // namespace vexa::js::format
