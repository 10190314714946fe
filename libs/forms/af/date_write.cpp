// Writing a date and time by a picture.
#include <fmt/format.h>

#include <array>

#include "cos/utf8.hpp"
#include "forms/af/dates.hpp"

namespace vexa::forms::af {
namespace {

// The number with at least two digits.
std::string two_digits(std::uint64_t n) { return fmt::format("{:02}", n); }

// A month outside 1..12 is written as its number, which also keeps the index inside the name
// lists: month 0 minus 1 would wrap.
std::string month_name(const DateNames& names, std::uint32_t month, bool full) {
  if (month < 1 || month > 12) return fmt::format("{}", month);
  return full ? names.months[month - 1] : names.short_months[month - 1];
}

// One run of `count` equal picture characters.
void write_run(std::string& out, char32_t c, std::size_t count, const DateTime& date,
               const DateNames& names) {
  // Hours 0 and 12 both become 12, and 13 becomes 1.
  const std::uint32_t hour12 = date.hour % 12 == 0 ? 12 : date.hour % 12;
  switch (c) {
    case 'd':
      if (count == 1) {
        out += fmt::format("{}", date.day);
      } else if (count == 2) {
        out += two_digits(date.day);
      } else {
        const std::uint32_t weekday = weekday_of(date);
        // The weekday index starts at Sunday, so both weekday lists must too.
        out += count == 3 ? names.short_weekdays[weekday] : names.weekdays[weekday];
      }
      return;
    case 'm':
      if (count == 1) {
        out += fmt::format("{}", date.month);
      } else if (count == 2) {
        out += two_digits(date.month);
      } else {
        out += month_name(names, date.month, count > 3);
      }
      return;
    case 'y':
      if (count < 4) {
        // The remainder takes the sign of the year, so 100 is added before reducing again: 1999
        // gives 99, and -5 gives 95.
        out += two_digits(static_cast<std::uint64_t>(((date.year % 100) + 100) % 100));
      } else {
        out += fmt::format("{:04}", date.year);
      }
      return;
    case 'H':
      // Only a run of exactly two pads with a zero; a run of three or more writes the plain
      // number, as a single letter does.
      out += count == 2 ? two_digits(date.hour) : fmt::format("{}", date.hour);
      return;
    case 'h':
      out += count == 2 ? two_digits(hour12) : fmt::format("{}", hour12);
      return;
    case 'M':
      out += count == 2 ? two_digits(date.minute) : fmt::format("{}", date.minute);
      return;
    case 's':
      out += count == 2 ? two_digits(date.second) : fmt::format("{}", date.second);
      return;
    case 't':
      if (count == 2) {
        out += date.hour < 12 ? "am" : "pm";
      } else {
        out += date.hour < 12 ? 'a' : 'p';
      }
      return;
    default:
      for (std::size_t i = 0; i < count; ++i) cos::append_utf8(out, c);
      return;
  }
}

}  // namespace

std::uint32_t weekday_of(const DateTime& date) {
  static constexpr std::array<std::int64_t, 12> kMonthOffsets = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
  // January and February count as months of the year before, so a leap day falls at the end of the
  // counted year. For 1 January 2000, y is 1999 and the sum 0 + 1999 + 499 - 19 + 4 + 1 = 2484
  // leaves 6, a Saturday.
  const std::int64_t y = date.month < 3 ? std::int64_t{date.year} - 1 : std::int64_t{date.year};
  const std::int64_t t = date.month >= 1 && date.month <= 12 ? kMonthOffsets[date.month - 1] : 0;
  std::int64_t w = (t + y + y / 4 - y / 100 + y / 400 + std::int64_t{date.day}) % 7;
  // A negative remainder would turn into a huge index in the unsigned cast.
  if (w < 0) w += 7;
  return static_cast<std::uint32_t>(w);
}

// Gathers equal neighbouring characters and hands each run to write_run when a different one
// arrives: "mm/dd" is written as "mm", "/", "dd".
std::string format_date(const DateTime& date, std::string_view picture, const DateNames& names) {
  std::string out;
  char32_t run = 0;
  std::size_t count = 0;
  cos::for_each_code_point(picture, [&](char32_t c) {
    if (count > 0 && c == run) {
      ++count;
      return;
    }
    if (count > 0) write_run(out, run, count, date, names);
    run = c;
    count = 1;
  });
  // No later character ends the last run, so it is written here; an empty picture leaves count at
  // 0 and gives an empty text.
  if (count > 0) write_run(out, run, count, date, names);
  return out;
}

}  // namespace vexa::forms::af
