/*
 * Turns an XFA date picture into a lower-case date format, then writes and reads dates by walking
 * that format run by run. picture_clause yields the format, split_picture cuts it into runs, and
 * format_date and parse_date each handle one run at a time, so a new kind of run needs a branch in
 * both. Canonical year-month-day text is the meeting point: parse_date produces it and format_date
 * takes it, which lets matches_picture check a reading by writing it back. On failure parse_date
 * returns none, while format_date returns its input unchanged.
 */
#include "xfa/data/dates/pictures.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <limits>

#include "cos/utf8.hpp"
#include "xfa/model/field.hpp"

namespace vexa::xfa::data::dates {
namespace {

// Weekday shift of each month from January on, for weekday(), which counts January and February in
// the preceding year; the table is right only together with that year change.
constexpr unsigned kMonthOffsets[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Whether a character of UTF-8 text starts at byte `i` (or the text ends there).
bool at_boundary(std::string_view text, std::size_t i) {
  // UTF-8 continuation bytes have the form 10xxxxxx. The test keeps match_name from ending a match
  // in the middle of a character.
  return i >= text.size() || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

// The byte length of the UTF-8 character starting at text[i] (at least 1).
std::size_t char_length(std::string_view text, std::size_t i) {
  char32_t cp = 0;
  bool valid = true;
  return cos::decode_utf8(text, i, cp, valid);
}

// An unsigned 32-bit decimal number with an optional leading '+'.
std::optional<std::uint32_t> read_u32(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (!is_digit(c)) return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Tested after each digit, so the 64-bit value cannot overflow however long the text is.
    if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

struct Ymd {
  std::uint32_t year = 0;
  std::uint32_t month = 0;
  std::uint32_t day = 0;
};

// Three numbers joined by '-' in a trimmed text.
std::optional<Ymd> read_canonical(std::string_view text) {
  text = cos::trim_white_space(text);
  const auto first = text.find('-');
  if (first == std::string_view::npos) return std::nullopt;
  const auto second = text.find('-', first + 1);
  // Exactly two dashes are allowed, which also rules out negative numbers.
  if (second == std::string_view::npos || text.find('-', second + 1) != std::string_view::npos)
    return std::nullopt;
  auto y = read_u32(text.substr(0, first));
  auto m = read_u32(text.substr(first + 1, second - first - 1));
  auto d = read_u32(text.substr(second + 1));
  // Neither padding nor range is checked: "2024-3-5" reads as 2024, 3, 5, and a month of 13 gets
  // through, so callers must test the month before using it as an index.
  if (!y || !m || !d) return std::nullopt;
  return Ymd{*y, *m, *d};
}

// Reads up to `count` characters that must all be ASCII digits (at least one).
std::optional<std::uint32_t> read_fixed_digits(std::string_view text, std::size_t& pos, std::size_t count) {
  // Needs pos <= text.size(), or the subtraction wraps. At the end of the text fewer digits will
  // do: with a count of 2, a final "5" reads as 5, but "5/" fails on the slash.
  const std::size_t n = std::min(count, text.size() - pos);
  if (n == 0) return std::nullopt;
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (!is_digit(text[pos + i])) return std::nullopt;
    value = value * 10 + static_cast<std::uint32_t>(text[pos + i] - '0');
  }
  pos += n;
  return value;
}

// Reads one or two ASCII digits, as many as there are.
std::optional<std::uint32_t> read_short_digits(std::string_view text, std::size_t& pos) {
  std::uint32_t value = 0;
  std::size_t n = 0;
  // Takes a second digit whenever there is one, so the format "md" reads "115" as month 11, day 5.
  while (n < 2 && pos + n < text.size() && is_digit(text[pos + n])) {
    value = value * 10 + static_cast<std::uint32_t>(text[pos + n] - '0');
    ++n;
  }
  if (n == 0) return std::nullopt;
  pos += n;
  return value;
}

}  // namespace

unsigned weekday(std::int64_t year, unsigned month, unsigned day) {
  // Starting the year in March puts the leap day at its end. For 2024-03-01 the sum is 2024 + 506
  // - 20 + 5 + 2 + 1 = 2518, and 2518 % 7 = 5, a Friday.
  const std::int64_t y = month < 3 ? year - 1 : year;
  // format_date and parse_date call this without testing the month first, so a month outside 1 to
  // 12 takes offset 0 instead of reading past the table.
  const std::int64_t offset = month >= 1 && month <= 12 ? kMonthOffsets[month - 1] : 0;
  // C++ division rounds toward zero, but leap years before year 0 need rounding down: January of
  // year 0 gives y = -1, and -1 / 4 must count as -1.
  auto floor_div = [](std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && (a < 0)); };
  std::int64_t w = (y + floor_div(y, 4) - floor_div(y, 100) + floor_div(y, 400) + offset + day) % 7;
  if (w < 0) w += 7;
  return static_cast<unsigned>(w);
}

std::optional<std::string> picture_clause(std::string_view picture) {
  std::string_view text = picture;
  const auto open = picture.find('{');
  // Without a closing brace the whole text is used, and its "{" then makes the switch return none.
  if (open != std::string_view::npos) {
    const auto close = picture.find('}', open + 1);
    if (close != std::string_view::npos) text = picture.substr(open + 1, close - open - 1);
  }
  text = cos::trim_white_space(text);
  if (text.empty()) return std::nullopt;
  std::string format;
  format.reserve(text.size());
  for (char c : text) {
    switch (c) {
      // Weekday symbols join the day runs, where length tells them apart: "EEEE, D" becomes "dddd,
      // d", a weekday name and a day number.
      case 'E':
        format += 'd';
        break;
      case 'Y':
      case 'M':
      case 'D':
      case 'J':
        format += lower(c);
        break;
      case '-':
      case '/':
      case '.':
      case ',':
      case ' ':
      case ':':
        format += c;
        break;
      default:
        return std::nullopt;
    }
  }
  return format;
}

std::vector<std::string> split_picture(std::string_view format) {
  std::vector<std::string> runs;
  std::size_t i = 0;
  while (i < format.size()) {
    const char c = lower(format[i]);
    if (c == 'y' || c == 'm' || c == 'd') {
      std::size_t j = i + 1;
      while (j < format.size() && lower(format[j]) == c) ++j;
      // Builds a string of j - i copies of c, so the run is in lower case whatever the format
      // used.
      runs.emplace_back(j - i, c);
      i = j;
    } else {
      // A multi-byte character stays whole as one literal run.
      const std::size_t n = char_length(format, i);
      runs.emplace_back(format.substr(i, n));
      i += n;
    }
  }
  return runs;
}

std::string format_date(std::string_view date, std::string_view format) {
  const auto ymd = read_canonical(date);
  if (!ymd) return std::string(date);
  std::string out;
  for (const auto& run : split_picture(format)) {
    if (run == "d") {
      out += fmt::format("{}", ymd->day);
    } else if (run == "dd") {
      out += fmt::format("{:02}", ymd->day);
    } else if (run == "ddd" || run == "dddd") {
      const auto name = kWeekdays[weekday(ymd->year, ymd->month, ymd->day)];
      out += run.size() == 3 ? name.substr(0, 3) : name;
    } else if (run == "m") {
      out += fmt::format("{}", ymd->month);
    } else if (run == "mm") {
      out += fmt::format("{:02}", ymd->month);
    } else if (run == "mmm" || run == "mmmm") {
      // Gives up the text built so far, so the caller gets the untouched date and never a
      // half-written one.
      if (ymd->month < 1 || ymd->month > 12) return std::string(date);
      const auto name = kMonths[ymd->month - 1];
      out += run.size() == 3 ? name.substr(0, 3) : name;
    } else if (run == "yy") {
      out += fmt::format("{:02}", ymd->year % 100);
    } else if (run == "yyyy") {
      out += fmt::format("{:04}", ymd->year);
    } else if (run.front() == 'y' || run.front() == 'm' || run.front() == 'd') {
      // Reached only by lengths without a branch above, such as "yyy" or "mmmmm"; it must stay
      // after them and before the literal case.
      return std::string(date);
    } else {
      out += run;
    }
  }
  return out;
}

std::optional<std::pair<std::size_t, std::size_t>> match_name(std::string_view text,
                                                              std::span<const std::string_view> names,
                                                              bool three_letter) {
  if (three_letter) {
    // Only the three letters are consumed: "mmm" on "March 5" takes "Mar", and the next run has to
    // match from "ch 5".
    if (text.size() < 3 || !at_boundary(text, 3)) return std::nullopt;
    for (std::size_t i = 0; i < names.size(); ++i)
      if (names[i].size() >= 3 && equal_ignoring_case(text.substr(0, 3), names[i].substr(0, 3)))
        return std::pair{i, std::size_t{3}};
    return std::nullopt;
  }
  for (std::size_t i = 0; i < names.size(); ++i) {
    const auto n = names[i].size();
    if (text.size() >= n && at_boundary(text, n) && equal_ignoring_case(text.substr(0, n), names[i]))
      return std::pair{i, n};
  }
  return std::nullopt;
}

std::optional<std::string> parse_date(std::string_view text, std::string_view format) {
  text = cos::trim_white_space(text);
  const auto runs = split_picture(format);
  if (runs.empty()) return std::nullopt;
  std::optional<std::uint32_t> year, month, day;
  std::optional<unsigned> named_weekday;
  std::size_t pos = 0;
  for (const auto& run : runs) {
    // Taken before pos moves; pos never passes the end of the text, so substr cannot throw.
    const std::string_view rest = text.substr(pos);
    if (run == "d" || run == "m") {
      auto value = read_short_digits(text, pos);
      if (!value) return std::nullopt;
      (run == "d" ? day : month) = value;
    } else if (run == "dd" || run == "mm") {
      auto value = read_fixed_digits(text, pos, 2);
      if (!value) return std::nullopt;
      (run == "dd" ? day : month) = value;
    } else if (run == "yy") {
      auto value = read_fixed_digits(text, pos, 2);
      if (!value) return std::nullopt;
      // Two-digit years fall in 1950 to 2049: 49 becomes 2049 and 50 becomes 1950.
      year = *value < 50 ? 2000 + *value : 1900 + *value;
    } else if (run == "yyyy") {
      year = read_fixed_digits(text, pos, 4);
      if (!year) return std::nullopt;
    } else if (run == "ddd" || run == "dddd") {
      auto found = match_name(rest, kWeekdays, run.size() == 3);
      if (!found) return std::nullopt;
      named_weekday = static_cast<unsigned>(found->first);
      pos += found->second;
    } else if (run == "mmm" || run == "mmmm") {
      auto found = match_name(rest, kMonths, run.size() == 3);
      if (!found) return std::nullopt;
      month = static_cast<std::uint32_t>(found->first + 1);
      pos += found->second;
    } else if (run.front() == 'y' || run.front() == 'm' || run.front() == 'd') {
      return std::nullopt;
    } else {
      if (!rest.starts_with(run)) return std::nullopt;
      pos += run.size();
    }
  }
  // Text left over after the last run is a mismatch, and a format lacking a year, month or day can
  // never give a date.
  if (pos != text.size() || !year || !month || !day) return std::nullopt;
  // A weekday name has to agree with the date: "Monday" beside 2024-03-01, a Friday, gives none.
  if (named_weekday && *named_weekday != weekday(*year, *month, *day)) return std::nullopt;
  if (*month < 1 || *month > 12 || *day < 1 || *day > 31) return std::nullopt;
  return fmt::format("{:04}-{:02}-{:02}", *year, *month, *day);
}

std::optional<std::string> bind_date_picture(const Field& field) {
  if (!field.bind_picture) return std::nullopt;
  auto format = picture_clause(*field.bind_picture);
  if (!format) return std::nullopt;
  bool year = false, month = false, day = false;
  for (const auto& run : split_picture(*format)) {
    year = year || run == "yy" || run == "yyyy";
    // Month names do not count, so date{MMM D, YYYY} gives none here although parse_date can read
    // its format.
    month = month || run == "m" || run == "mm";
    day = day || run == "d" || run == "dd";
  }
  if (!year || !month || !day) return std::nullopt;
  return format;
}

std::optional<std::string> matches_picture(const std::optional<std::string>& date, std::string_view picture,
                                           std::string_view text) {
  if (!date) return std::nullopt;
  // Catches what parse_date reads loosely: with "yyyy-mm-dd" the text "2024-03-5" is read as
  // 2024-03-05, which differs from the text, so the result is none.
  const std::string written = format_date(*date, picture);
  if (!equal_ignoring_case(written, cos::trim_white_space(text))) return std::nullopt;
  return date;
}

}  // namespace vexa::xfa::data::dates

namespace vexa::xfa::data {

std::optional<std::string> format_value(std::string_view picture, std::string_view value) {
  using dates::is_ascii_letter;
  using dates::is_digit;
  // Without a "|" find returns npos and substr takes the whole picture.
  const std::string_view first = cos::trim_white_space(picture.substr(0, picture.find('|')));
  if (!first.starts_with("date") || first.size() < 5 || (first[4] != '(' && first[4] != '{'))
    return std::nullopt;
  // A picture whose clause cannot be read falls back to the canonical format; the text then equals
  // the value, and the last test returns none.
  const std::string format = dates::picture_clause(first).value_or(std::string(dates::kDefaultDateFormat));
  for (const auto& run : dates::split_picture(format)) {
    // Separators pass. Of the letter runs only numeric ones do, so names, odd lengths and the "j"
    // that picture_clause lets through end here.
    if (!std::all_of(run.begin(), run.end(), is_ascii_letter)) continue;
    if (run != "d" && run != "m" && run != "dd" && run != "mm" && run != "yy" && run != "yyyy")
      return std::nullopt;
  }
  // Four digits, '-', two digits, '-', two digits.
  if (value.size() != 10) return std::nullopt;
  for (std::size_t i = 0; i < value.size(); ++i)
    if ((i == 4 || i == 7) ? value[i] != '-' : !is_digit(value[i])) return std::nullopt;
  std::string shown = dates::format_date(value, format);
  if (shown == value) return std::nullopt;
  return shown;
}

}  // namespace vexa::xfa::data
