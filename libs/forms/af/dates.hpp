// The dates and times of the AF date and time formats: reading what a
// person typed against a picture such as "mm/dd/yyyy" or "h:MM tt" into a
// date and time, and writing a date and time by such a picture.
//
// Reading is forgiving (names in any case, full, short or with a dot;
// numbers taken in picture order; digit runs split for compact pictures;
// a two-digit year completed) and strict about the result: the date must
// exist and the time must be a time of day.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "forms/af/date_names.hpp"

namespace vexa::forms::af {

// A date and time read from a typed value.
struct DateTime {
  std::int32_t year = 2000;
  std::uint32_t month = 1;   // 1..12
  std::uint32_t day = 1;     // 1..31
  std::uint32_t hour = 0;    // 0..23
  std::uint32_t minute = 0;  // 0..59
  std::uint32_t second = 0;  // 0..59
  friend bool operator==(const DateTime&, const DateTime&) = default;
};

// One field of a picture as reading takes numbers for it.
struct DateField {
  enum class Kind : std::uint8_t { Hour, Minute, Day, Month, Second, Year, Literal };
  Kind kind = Kind::Literal;
  std::uint8_t width = 0;   // 0 (any), 2 or 4 digits
  bool adjacent = false;    // the next field follows with nothing between them
  std::uint32_t value = 0;  // of a literal number in the picture
  friend bool operator==(const DateField&, const DateField&) = default;
};

// Typed values longer than this keep their names as typed.
inline constexpr std::size_t kMaxNamedDateBytes = 1024;
// Month and weekday names longer than this (in characters) are not looked for.
inline constexpr std::size_t kMaxDateNameChars = 32;

// The picture with every "dddd" and then every "ddd" turned into one space:
// weekday names are read past, never compared with the date.
std::string without_weekdays(std::string_view picture);

// The fields of a picture, weekdays left out: runs of H and h (hour), M
// (minute), d (day), m (month), s (second), y (year), and runs of ASCII
// digits (literal numbers). A run of the kind of the field before it adds
// no field.
std::vector<DateField> date_fields(std::string_view picture);

// The typed value read against the picture with the English names; when
// that fails and the picture names a weekday, read once more with the
// weekday names of the value left as they are. A value without any ASCII
// digit gives no time for a picture without date fields.
std::optional<DateTime> parse_date(std::string_view value, std::string_view picture);

// The value with every month and weekday name it holds (of `names` or the
// English ones, in any case, whole words only) replaced by the English
// full name, set apart from neighbouring words by a space. Where a name
// could be a month or a weekday, the picture's order of month and weekday
// names decides.
std::string normalise_date_names(std::string_view value, std::string_view picture, const DateNames& names);

// Reads a value whose names normalise_date_names has made English.
std::optional<DateTime> scan_date(std::string_view text, std::string_view picture, const DateNames& names);

// The date and time written by the picture: runs of d, m, y, H, h, M, s
// and t as the AF date functions write them, with the given names; every
// other character is copied.
std::string format_date(const DateTime& date, std::string_view picture, const DateNames& names);

// 0 for Sunday to 6 for Saturday (proleptic Gregorian calendar).
std::uint32_t weekday_of(const DateTime& date);

}  // namespace vexa::forms::af
