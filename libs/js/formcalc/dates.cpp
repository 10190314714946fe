// FormCalc's calendar, date pictures, the date and time built-ins, the
// measurement built-ins and WordNum. Everything is in Coordinated Universal
// Time and the proleptic Gregorian calendar; names are English.
#include "js/formcalc/dates.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cmath>
#include <limits>
#include <string>
#include <string_view>

#include "js/formcalc/builtins.hpp"
#include "js/formcalc/eval.hpp"
#include "js/formcalc/interpreter.hpp"
#include "js/formcalc/value.hpp"

namespace vexa::js::formcalc {

namespace dates {
namespace {

// Days from 1 January of year 1 (counted as day 1) to 31 December 1899,
// which is day 0.
constexpr std::int64_t kDaysBeforeDayZero = 693'595;
constexpr std::int64_t kDaysPer400Years = 146'097;
constexpr std::int64_t kDaysPer100Years = 36'524;  // a century whose last year is not leap
constexpr std::int64_t kDaysPer4Years = 1'461;
constexpr std::int64_t kDaysPerYear = 365;
// The years a date read from a text may have.
constexpr std::int64_t kMinReadYear = -200'000;
constexpr std::int64_t kMaxReadYear = 200'000;
// Digits read for one field stop growing past this; every such value is out
// of range anyway.
constexpr std::int64_t kReadValueCap = 1'000'000'000'000;

constexpr std::array<std::string_view, 12> kMonthNames{"January",   "February", "March",    "April",
                                                       "May",       "June",     "July",     "August",
                                                       "September", "October",  "November", "December"};
constexpr std::array<std::string_view, 7> kWeekdayNames{"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                        "Thursday", "Friday", "Saturday"};
constexpr std::array<int, 12> kMonthLengths{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

constexpr char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }

constexpr bool is_leap(std::int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

constexpr int month_length(std::int64_t year, int month) {
  return month == 2 && is_leap(year) ? 29 : kMonthLengths[static_cast<std::size_t>(month - 1)];
}

constexpr __int128 floor_div(__int128 a, __int128 b) {
  __int128 q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// A month outside 1..12, possible only in a date a caller made up, is
// written and counted as the nearest valid one.
constexpr int clamp_month(int month) { return std::clamp(month, 1, 12); }

// The number of equal letters (case ignored) starting at `at`.
std::size_t run_length(std::string_view picture, std::size_t at, bool ignore_case) {
  const char first = ignore_case ? ascii_upper(picture[at]) : picture[at];
  std::size_t end = at + 1;
  while (end < picture.size() && (ignore_case ? ascii_upper(picture[end]) : picture[end]) == first) ++end;
  return end - at;
}

// The month whose name the text starts with, in full or by its first three
// letters (ASCII case ignored), with the number of bytes matched.
std::optional<std::pair<int, std::size_t>> read_month_name(std::string_view rest) {
  const auto starts_with = [rest](std::string_view name, std::size_t count) {
    if (rest.size() < count) return false;
    for (std::size_t i = 0; i < count; ++i) {
      if (ascii_lower(rest[i]) != ascii_lower(name[i])) return false;
    }
    return true;
  };
  for (std::size_t m = 0; m < kMonthNames.size(); ++m) {
    const std::string_view name = kMonthNames[m];
    if (starts_with(name, name.size())) return std::pair{static_cast<int>(m + 1), name.size()};
    if (starts_with(name, 3)) return std::pair{static_cast<int>(m + 1), std::size_t{3}};
  }
  return std::nullopt;
}

// Appends `value` with at least `width` digits.
void append_number(std::string& out, std::int64_t value, int width) {
  fmt::format_to(std::back_inserter(out), "{:0{}}", value, width);
}

}  // namespace

CalendarDate date_of_day(std::int64_t day) {
  // Days since 1 January of year 1, counted from 0, split into 400-year
  // cycles with a non-negative remainder.
  const __int128 since_year_one = static_cast<__int128>(day) + kDaysBeforeDayZero - 1;
  const __int128 cycles = floor_div(since_year_one, kDaysPer400Years);
  auto rest = static_cast<std::int64_t>(since_year_one - cycles * kDaysPer400Years);

  // Inside a cycle: three centuries of 36,524 days and one of 36,525; in a
  // century, blocks of four years ending in a leap year; in a block, three
  // years of 365 days and one of 366.
  const std::int64_t centuries = std::min<std::int64_t>(rest / kDaysPer100Years, 3);
  rest -= centuries * kDaysPer100Years;
  const std::int64_t blocks = rest / kDaysPer4Years;
  rest -= blocks * kDaysPer4Years;
  const std::int64_t years = std::min<std::int64_t>(rest / kDaysPerYear, 3);
  rest -= years * kDaysPerYear;

  CalendarDate date;
  date.year = static_cast<std::int64_t>(1 + cycles * 400 + centuries * 100 + blocks * 4 + years);
  int month = 1;
  while (month < 12 && rest >= month_length(date.year, month)) {
    rest -= month_length(date.year, month);
    ++month;
  }
  date.month = month;
  date.day = static_cast<int>(rest + 1);
  return date;
}

std::int64_t day_of_date(const CalendarDate& date) {
  const __int128 prior_years = static_cast<__int128>(date.year) - 1;
  __int128 days = prior_years * kDaysPerYear + floor_div(prior_years, 4) - floor_div(prior_years, 100) +
                  floor_div(prior_years, 400);
  const int month = clamp_month(date.month);
  for (int m = 1; m < month; ++m) days += month_length(date.year, m);
  days += date.day;
  days -= kDaysBeforeDayZero;
  constexpr auto kLow = std::numeric_limits<std::int64_t>::min();
  constexpr auto kHigh = std::numeric_limits<std::int64_t>::max();
  return static_cast<std::int64_t>(std::clamp<__int128>(days, kLow, kHigh));
}

std::optional<CalendarDate> parse_date(std::string_view text, std::string_view picture) {
  text = trim_space(text);
  std::size_t pos = 0;
  std::optional<std::int64_t> year;
  std::int64_t month = 1;
  std::int64_t day = 1;

  std::size_t i = 0;
  while (i < picture.size()) {
    const char letter = ascii_upper(picture[i]);
    if (letter != 'D' && letter != 'M' && letter != 'Y') {
      if (pos >= text.size() || text[pos] != picture[i]) return std::nullopt;
      ++pos;
      ++i;
      continue;
    }
    const std::size_t k = run_length(picture, i, true);
    i += k;
    if (letter == 'M' && k >= 3) {
      const auto found = read_month_name(text.substr(pos));
      if (!found) return std::nullopt;
      month = found->first;
      pos += found->second;
      continue;
    }
    if (pos >= text.size()) return std::nullopt;
    const std::size_t most = k == 1 ? 2 : k;
    std::int64_t value = 0;
    std::size_t taken = 0;
    while (taken < most && pos < text.size() && is_digit(text[pos])) {
      value = std::min(value * 10 + (text[pos] - '0'), kReadValueCap);
      ++pos;
      ++taken;
    }
    if (taken == 0) return std::nullopt;
    if (letter == 'D') {
      day = value;
    } else if (letter == 'M') {
      month = value;
    } else {
      // A two-digit year is 1950..2049.
      year = k <= 2 ? value + (value > 49 ? 1900 : 2000) : value;
    }
  }

  if (!year || *year < kMinReadYear || *year > kMaxReadYear) return std::nullopt;
  if (month < 1 || month > 12) return std::nullopt;
  if (day < 1 || day > month_length(*year, static_cast<int>(month))) return std::nullopt;
  return CalendarDate{*year, static_cast<int>(month), static_cast<int>(day)};
}

std::string format_date(const CalendarDate& date, std::string_view picture) {
  const int month = clamp_month(date.month);
  const std::string_view month_name = kMonthNames[static_cast<std::size_t>(month - 1)];
  std::string out;
  out.reserve(picture.size() + 16);
  std::size_t i = 0;
  while (i < picture.size()) {
    const char c = picture[i];
    const char letter = ascii_upper(c);
    if (c == 'E') {
      const std::size_t k = run_length(picture, i, false);
      i += k;
      const std::int64_t weekday = ((day_of_date(date) % 7) + 7) % 7;
      const std::string_view name = kWeekdayNames[static_cast<std::size_t>(weekday)];
      if (k <= 2) {
        fmt::format_to(std::back_inserter(out), "{}", weekday + 1);
      } else {
        out += k == 3 ? name.substr(0, 3) : name;
      }
      continue;
    }
    if (letter != 'D' && letter != 'M' && letter != 'Y') {
      out += c;
      ++i;
      continue;
    }
    const std::size_t k = run_length(picture, i, true);
    i += k;
    if (letter == 'D') {
      append_number(out, date.day, k == 1 ? 1 : 2);
    } else if (letter == 'M') {
      if (k <= 2) {
        append_number(out, month, k == 1 ? 1 : 2);
      } else {
        out += k == 3 ? month_name.substr(0, 3) : month_name;
      }
    } else if (k <= 2) {
      fmt::format_to(std::back_inserter(out), "{:02}", ((date.year % 100) + 100) % 100);
    } else {
      if (date.year < 0) out += '-';
      const std::uint64_t magnitude =
          date.year < 0 ? 0 - static_cast<std::uint64_t>(date.year) : static_cast<std::uint64_t>(date.year);
      fmt::format_to(std::back_inserter(out), "{:04}", magnitude);
    }
  }
  return out;
}

}  // namespace dates

namespace {

constexpr std::array<std::string_view, 20> kSmallNumberWords{
    "Zero",     "One",     "Two",     "Three",     "Four",     "Five",    "Six",
    "Seven",    "Eight",   "Nine",    "Ten",       "Eleven",   "Twelve",  "Thirteen",
    "Fourteen", "Fifteen", "Sixteen", "Seventeen", "Eighteen", "Nineteen"};
constexpr std::array<std::string_view, 10> kTensWords{"",      "",      "Twenty",  "Thirty", "Forty",
                                                      "Fifty", "Sixty", "Seventy", "Eighty", "Ninety"};
constexpr std::uint64_t kWordsGroup = 1'000;

}  // namespace

std::string number_words(std::uint64_t n) {
  // Only a group of three digits has words of its own; the callers split
  // larger amounts into groups.
  if (n >= kWordsGroup) return {};
  std::string out;
  if (n >= 100) {
    out += kSmallNumberWords[n / 100];
    out += " Hundred";
  }
  const std::uint64_t rest = n % 100;
  std::string tail;
  if (rest >= 20) {
    tail = kTensWords[rest / 10];
    if (rest % 10 != 0) {
      tail += '-';
      tail += kSmallNumberWords[rest % 10];
    }
  } else if (rest != 0 || n == 0) {
    tail = kSmallNumberWords[rest];
  }
  if (!tail.empty()) {
    if (!out.empty()) out += ' ';
    out += tail;
  }
  return out;
}

namespace {

constexpr std::string_view kDefaultDatePicture = "MMM D, YYYY";
constexpr std::string_view kIsoDatePicture = "YYYY-MM-DD";
constexpr std::string_view kCompactDatePicture = "YYYYMMDD";
constexpr std::string_view kTimePicture = "HH:MM:SS";
constexpr std::array<std::string_view, 4> kDateStyles{"M/D/YY", "MMM D, YYYY", "MMMM D, YYYY",
                                                      "EEEE, MMMM D, YYYY"};
// Day numbers at or beyond this magnitude give no date.
constexpr double kMaxDayMagnitude = 100'000'000;
// The day number of 1 January 1970.
constexpr std::int64_t kUnixEpochDay = 25'568;
constexpr std::int64_t kSecondsPerDay = 86'400;
constexpr std::int64_t kMillisecondsPerDay = 86'400'000;
// Hours, minutes and seconds of a time text count at most this much each.
constexpr std::uint64_t kMaxTimePart = 1'000'000;
// Amounts WordNum writes stay below a trillion.
constexpr double kMaxWordAmount = 1'000'000'000'000;

struct Unit {
  std::string_view name;
  double per_inch;
};
constexpr Unit kInch{"in", 1};

struct UnitSpelling {
  std::string_view text;
  Unit unit;
};
constexpr std::array<UnitSpelling, 14> kUnitSpellings{{
    {"in", kInch},
    {"inch", kInch},
    {"inches", kInch},
    {"mm", {"mm", 25.4}},
    {"millimeter", {"mm", 25.4}},
    {"millimeters", {"mm", 25.4}},
    {"cm", {"cm", 2.54}},
    {"centimeter", {"cm", 2.54}},
    {"centimeters", {"cm", 2.54}},
    {"pt", {"pt", 72}},
    {"point", {"pt", 72}},
    {"points", {"pt", 72}},
    {"pc", {"pc", 6}},
    {"pica", {"pc", 6}},
}};

Value text_value(std::string_view text) { return Value::of_string(std::string(text)); }

// Seconds and nanoseconds since 1970 UTC from the real-time clock; a clock
// set before 1970 reads as 1970.
std::chrono::nanoseconds since_epoch() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now);
  return ns.count() < 0 ? std::chrono::nanoseconds{0} : ns;
}

double today() {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch()).count();
  return static_cast<double>(seconds / kSecondsPerDay + kUnixEpochDay);
}

double time_of_day() {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch()).count();
  return static_cast<double>(ms % kMillisecondsPerDay);
}

// The day number a text names: with the picture, else as YYYYMMDD, else as
// YYYY-MM-DD; 0 when none reads. Without a picture of its own a text is
// read in the default date style first ("Mar 15, 1996").
double date_number(std::string_view text, std::string_view picture) {
  for (const std::string_view attempt : {picture, kCompactDatePicture, kIsoDatePicture}) {
    if (const auto date = dates::parse_date(text, attempt)) {
      return static_cast<double>(dates::day_of_date(*date));
    }
  }
  return 0;
}

Value num_to_date(double n, std::string_view picture) {
  if (!std::isfinite(n) || std::fabs(n) >= kMaxDayMagnitude) return Value::null();
  const auto day = static_cast<std::int64_t>(std::trunc(n));
  return Value::of_string(dates::format_date(dates::date_of_day(day), picture));
}

Value num_to_time(double n) {
  if (!std::isfinite(n) || n < 0) return Value::null();
  // fmod is exact, so the fields stay right for any magnitude.
  const double seconds = std::trunc(n / 1000);
  const auto hours = static_cast<int>(std::fmod(seconds, 86'400) / 3'600);
  const auto minutes = static_cast<int>(std::fmod(seconds, 3'600) / 60);
  const auto secs = static_cast<int>(std::fmod(seconds, 60));
  return Value::of_string(fmt::format("{:02}:{:02}:{:02}", hours, minutes, secs));
}

// Hours or minutes of a time text: an optional '+' and digits, else 0.
std::uint64_t time_whole_part(std::string_view piece) {
  piece = trim_space(piece);
  if (!piece.empty() && piece.front() == '+') piece.remove_prefix(1);
  if (piece.empty()) return 0;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
  if (error != std::errc{} || end != piece.data() + piece.size()) return 0;
  return std::min(value, kMaxTimePart);
}

// Seconds of a time text: a whole decimal number, finite and not negative,
// else 0.
double time_seconds_part(std::string_view piece) {
  piece = trim_space(piece);
  if (!piece.empty() && piece.front() == '+') piece.remove_prefix(1);
  if (piece.empty() || piece.front() == '+') return 0;
  double value = 0;
  const auto [end, error] =
      std::from_chars(piece.data(), piece.data() + piece.size(), value, std::chars_format::general);
  if (error != std::errc{} || end != piece.data() + piece.size()) return 0;
  if (!std::isfinite(value) || value < 0) return 0;
  return std::min(value, static_cast<double>(kMaxTimePart));
}

double time_number(std::string_view text) {
  text = trim_space(text);
  if (!text.empty() && (text.front() == 'T' || text.front() == 't')) text.remove_prefix(1);
  if (!text.empty() && (text.back() == 'Z' || text.back() == 'z')) text.remove_suffix(1);

  std::array<std::string_view, 3> pieces{};
  std::size_t count = 0;
  std::size_t start = 0;
  while (count < pieces.size()) {
    const std::size_t colon = text.find(':', start);
    pieces[count++] =
        text.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start);
    if (colon == std::string_view::npos) break;
    start = colon + 1;
  }
  const auto hours = static_cast<double>(time_whole_part(pieces[0]));
  const auto minutes = static_cast<double>(time_whole_part(pieces[1]));
  const double seconds = time_seconds_part(pieces[2]);
  return (hours * 3'600 + minutes * 60) * 1'000 + std::round(seconds * 1'000);
}

std::string_view date_style(double style) {
  if (std::isfinite(style)) {
    const double whole = std::trunc(style);
    if (whole >= 1 && whole <= 4) return kDateStyles[static_cast<std::size_t>(whole) - 1];
  }
  return kDefaultDatePicture;
}

// A unit text, white space and ASCII case ignored; inches for anything
// unknown.
Unit unit_named(std::string_view text) {
  const std::string key = detail::ascii_lower(trim_space(text));
  for (const auto& spelling : kUnitSpellings) {
    if (spelling.text == key) return spelling.unit;
  }
  return kInch;
}

// The unit of a measurement: what follows its leading number characters.
Unit measurement_unit(std::string_view measurement) {
  measurement = trim_space(measurement);
  std::size_t i = 0;
  while (i < measurement.size() && (dates::is_digit(measurement[i]) || measurement[i] == '+' ||
                                    measurement[i] == '-' || measurement[i] == '.')) {
    ++i;
  }
  return unit_named(measurement.substr(i));
}

double unit_value(std::string_view measurement, std::string_view target) {
  const double amount = parse_number(measurement).value_or(0);
  const Unit from = measurement_unit(measurement);
  const Unit to = trim_space(target).empty() ? from : unit_named(target);
  return amount / from.per_inch * to.per_inch;
}

// An amount in words, whole (format 0 or 1) or as dollars and cents
// (format 2), the cents as two digits; the empty text for amounts that are negative, not finite or a trillion
// or more.
std::string word_number(double n, bool dollars) {
  if (!std::isfinite(n) || n < 0 || n >= kMaxWordAmount) return {};
  const auto cents_in_all = static_cast<std::uint64_t>(std::round(n * 100));
  const std::uint64_t whole = dollars ? cents_in_all / 100 : static_cast<std::uint64_t>(std::trunc(n));
  if (static_cast<double>(whole) >= kMaxWordAmount) return {};

  std::string out;
  const auto add_group = [&out](std::uint64_t group, std::string_view scale) {
    if (!out.empty()) out += ' ';
    out += number_words(group);
    if (!scale.empty()) {
      out += ' ';
      out += scale;
    }
  };
  if (whole > 999'999'999) add_group(whole / 1'000'000'000, "Billion");
  const std::uint64_t below_billion = whole % 1'000'000'000;
  if (below_billion > 999'999) add_group(below_billion / 1'000'000, "Million");
  const std::uint64_t below_million = below_billion % 1'000'000;
  if (below_million > 999) add_group(below_million / 1'000, "Thousand");
  if (below_million % 1'000 != 0 || out.empty()) add_group(below_million % 1'000, {});

  if (dollars) {
    const std::uint64_t cents = cents_in_all % 100;
    out += whole == 1 ? " Dollar" : " Dollars";
    out += " And ";
    out += static_cast<char>('0' + cents / 10);
    out += static_cast<char>('0' + cents % 10);
    out += cents == 1 ? " Cent" : " Cents";
  }
  return out;
}

}  // namespace

std::optional<Result<Value>> call_date_builtin(Context& context, std::string_view lower, Args args) {
  if (lower == "date") return Value::of_number(today());
  if (lower == "time") return Value::of_number(time_of_day());
  if (lower == "num2date") {
    VEXA_FC_TRY(n, arg_number(context, args, 0));
    if (args.size() < 2) return num_to_date(n, kDefaultDatePicture);
    VEXA_FC_TRY(picture, arg_text(context, args, 1));
    return num_to_date(n, picture);
  }
  if (lower == "date2num") {
    VEXA_FC_TRY(text, arg_text(context, args, 0));
    if (args.size() < 2) return Value::of_number(date_number(text, kIsoDatePicture));
    VEXA_FC_TRY(picture, arg_text(context, args, 1));
    return Value::of_number(date_number(text, picture));
  }
  if (lower == "isodate2num") {
    VEXA_FC_TRY(text, arg_text(context, args, 0));
    return Value::of_number(date_number(text, kIsoDatePicture));
  }
  if (lower == "num2time" || lower == "num2gmtime") {
    VEXA_FC_TRY(n, arg_number(context, args, 0));
    return num_to_time(n);
  }
  if (lower == "time2num" || lower == "isotime2num") {
    VEXA_FC_TRY(text, arg_text(context, args, 0));
    return Value::of_number(time_number(text));
  }
  if (lower == "datefmt" || lower == "localdatefmt") {
    if (args.empty()) return text_value(kDefaultDatePicture);
    VEXA_FC_TRY(style, arg_number(context, args, 0));
    return text_value(date_style(style));
  }
  if (lower == "timefmt" || lower == "localtimefmt") return text_value(kTimePicture);
  if (lower == "unittype") {
    VEXA_FC_TRY(measurement, arg_text(context, args, 0));
    return text_value(measurement_unit(measurement).name);
  }
  if (lower == "unitvalue") {
    VEXA_FC_TRY(measurement, arg_text(context, args, 0));
    if (args.size() < 2) return Value::of_number(unit_value(measurement, {}));
    VEXA_FC_TRY(target, arg_text(context, args, 1));
    return Value::of_number(unit_value(measurement, target));
  }
  if (lower == "wordnum") {
    VEXA_FC_TRY(n, arg_number(context, args, 0));
    if (args.size() < 2) return Value::of_string(word_number(n, false));
    VEXA_FC_TRY(format, arg_number(context, args, 1));
    return Value::of_string(word_number(n, std::isfinite(format) && std::trunc(format) == 2));
  }
  return std::nullopt;
}

}  // namespace vexa::js::formcalc
