// FormCalc's calendar: day numbers (day 1 is 1 January 1900) in the
// proleptic Gregorian calendar, reading and writing dates with date
// pictures, and English number words. Used by the date built-ins and by
// Format and Parse.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vexa::js::formcalc {

namespace dates {

struct CalendarDate {
  std::int64_t year = 1900;
  int month = 1;  // 1..12
  int day = 1;    // 1..31
  friend bool operator==(const CalendarDate&, const CalendarDate&) = default;
};

CalendarDate date_of_day(std::int64_t day);
std::int64_t day_of_date(const CalendarDate& date);
std::optional<CalendarDate> parse_date(std::string_view text, std::string_view picture);
std::string format_date(const CalendarDate& date, std::string_view picture);

}  // namespace dates

// A whole number below 1,000 in words ("Three Hundred Twenty-One"; the empty text
// from 1,000 on).
std::string number_words(std::uint64_t n);

}  // namespace vexa::js::formcalc
