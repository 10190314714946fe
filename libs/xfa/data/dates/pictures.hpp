// XFA date pictures in the small form this system understands: a picture
// such as date{MMM D, YYYY} becomes the lower-case date format of AcroForm
// date scripts (mmm d, yyyy), with which canonical dates (year-month-day)
// are written as text and read back from text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vexa::xfa {
struct Field;
}

namespace vexa::xfa::data::dates {

// The date format used when a picture gives none.
inline constexpr std::string_view kDefaultDateFormat = "yyyy-mm-dd";

// Weekdays from Sunday (0) and months from January; the three-letter forms
// are the first three letters of each name.
inline constexpr std::string_view kWeekdays[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                 "Thursday", "Friday", "Saturday"};
inline constexpr std::string_view kMonths[] = {"January",   "February", "March",    "April",
                                               "May",       "June",     "July",     "August",
                                               "September", "October",  "November", "December"};

// The date format of an XFA picture: the text between its first braces (or
// the whole text), trimmed, made only of the symbols Y M D E J and the
// characters "-/., :"; E reads as a day symbol and the result is in lower
// case. None when the picture holds anything else.
std::optional<std::string> picture_clause(std::string_view picture);

// The runs of a date format: one or more of the same letter y, m or d (in
// either case, written in lower case), or exactly one other character.
std::vector<std::string> split_picture(std::string_view format);

// The canonical date "{:04}-{:02}-{:02}" written with a date format. A text
// that is not three numbers joined by '-', a month name outside 1 to 12 or a
// run the format cannot write gives the text back as it was given.
std::string format_date(std::string_view date, std::string_view format);

// The canonical date read from a text with a date format, or none when the
// text does not match it completely or is not a date.
std::optional<std::string> parse_date(std::string_view text, std::string_view format);

// The index of the first name of the table that begins the text (ignoring
// ASCII case; `three_letter`: only its first three letters) and the number
// of bytes matched.
std::optional<std::pair<std::size_t, std::size_t>> match_name(std::string_view text,
                                                              std::span<const std::string_view> names,
                                                              bool three_letter);

// The date format of a field's bind picture, when it holds a numeric year
// (yy or yyyy), month (m or mm) and day (d or dd); none otherwise.
std::optional<std::string> bind_date_picture(const Field& field);

// The weekday (0 Sunday to 6 Saturday) of a date of the Gregorian calendar.
unsigned weekday(std::int64_t year, unsigned month, unsigned day);

// The canonical date read from `text` (`date`, as parse_date gave it) when
// writing it back with the picture gives the trimmed text again, ASCII case
// aside: a date really read by the picture, not one that merely came back.
std::optional<std::string> matches_picture(const std::optional<std::string>& date, std::string_view picture,
                                           std::string_view text);

}  // namespace vexa::xfa::data::dates

namespace vexa::xfa::data {

// The display text of a canonical date value through a date picture (its
// first alternative), or none when the picture is not a plain numeric date
// picture, the value is not a canonical date, or the text would not differ.
std::optional<std::string> format_value(std::string_view picture, std::string_view value);

}  // namespace vexa::xfa::data
