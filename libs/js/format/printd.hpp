// util.printd: a date written through a date picture.
#pragma once

#include "js/format/date_names.hpp"
#include "js/format/errors.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace vexa::js::format {

// The date as its methods return it: the month 0-based, the weekday 0 for
// Sunday.
struct DateParts {
  std::int64_t year = 0;
  std::int64_t month = 0;
  std::int64_t day = 0;
  std::int64_t weekday = 0;
  std::int64_t hours = 0;
  std::int64_t minutes = 0;
  std::int64_t seconds = 0;
};

// The methods read from the date object, in the order they are called, and
// the part each one gives.
struct DateMethod {
  std::string_view name;
  std::int64_t DateParts::*part;
};
inline constexpr std::array<DateMethod, 7> kDateMethods{{
    {"getFullYear", &DateParts::year},
    {"getMonth", &DateParts::month},
    {"getDate", &DateParts::day},
    {"getDay", &DateParts::weekday},
    {"getHours", &DateParts::hours},
    {"getMinutes", &DateParts::minutes},
    {"getSeconds", &DateParts::seconds},
}};

// The built-in picture a number selects: 0 "D:yyyymmddHHMMss",
// 1 "yyyy.mm.dd HH:MM:ss", anything else "m/d/yy h:MM:ss tt". The number is
// truncated to a 32-bit integer with saturation, NaN giving 0.
std::string_view builtin_picture(double selector);

// A method's result after ToNumber: NaN is InvalidDate, anything else is
// truncated toward zero with saturation.
std::expected<std::int64_t, Error> date_part_from_number(double value);

// Appends `value` in decimal: run 1 gives the plain form, run 2 or more the
// form zero-filled to at least two characters, the sign counting towards the
// two.
void push_number(std::string& out, std::int64_t value, std::size_t run);

// The picture read left to right: runs of y, m, d, H, h, M, s and t are
// directives, a backslash makes the next character literal, everything else
// is copied. PrintdOutput when the text would pass kMaxOutputBytes.
std::expected<std::string, Error> util_printd(std::string_view picture, const DateParts& date,
                                              const DateNames& names);

}  // namespace vexa::js::format
