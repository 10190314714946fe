// The dates that Fill & Sign types: the date-format grammar (runs of d, m
// and y for the day, month and year, a backslash showing the next
// character as it is) and its check, the month and weekday names of the
// two date languages, today's local date, the session's date settings, and
// the check that refuses a date the standard fonts cannot write.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/session.hpp"

namespace vexa::engine::forms {

namespace msg {

inline constexpr std::string_view kDateFormatEmpty = "the date format is empty";
inline constexpr std::string_view kDateFormatTooLong = "the date format is longer than {} characters";
inline constexpr std::string_view kDateTimeLetter =
    "`{}` is a time letter (H h M s t); put \\ before it to show it as is";
inline constexpr std::string_view kDateNoCode = "the date format shows no year (y), month (m) or day (d)";
inline constexpr std::string_view kDateNotACode = "`{}` is not a date code; use {}";
inline constexpr std::string_view kDayCodes = "d, dd, ddd or dddd";
inline constexpr std::string_view kMonthCodes = "m, mm, mmm or mmmm";
inline constexpr std::string_view kYearCodes = "yy or yyyy";
// The given language as a quoted string literal, then kDateLanguageCodes.
inline constexpr std::string_view kUnknownDateLanguage = "unknown date language {} (use one of {})";
inline constexpr std::string_view kDateLanguageCodes = "en, ru";
// The date text, then its unwritable characters run together.
inline constexpr std::string_view kDateNotWritable =
    "\"{}\" can't be written into the PDF yet: Fill & Sign text is Western European only ({}); pick a "
    "numeric format such as dd.mm.yyyy";
// Every failure to find today's date begins so.
inline constexpr std::string_view kTodayUnknown = "today's date is unknown: ";
inline constexpr std::string_view kClockFailed =
    "today's date is unknown: the system clock could not be read";
inline constexpr std::string_view kTimeZoneFailed =
    "today's date is unknown: the local time zone could not be read";
// The local time in seconds since 1970.
inline constexpr std::string_view kClockOutOfRange =
    "today's date is unknown: the clock's local time {} s lies outside the years 0000 to 9999";

}  // namespace msg

// The format when the session holds none.
inline constexpr std::string_view kDefaultDateFormat = "m/d/yyyy";
// The longest format, in characters (Unicode scalar values).
inline constexpr std::size_t kMaxDateFormatChars = 64;

// A day of the calendar; the fields are not checked against each other.
struct Date {
  std::int64_t year = 1970;
  std::uint32_t month = 1;  // 1..12
  std::uint32_t day = 1;    // 1..31
  friend bool operator==(const Date&, const Date&) = default;
};

// One run of a format: a character repeated `run` times, or one character
// shown as it is after a backslash.
struct DateToken {
  char32_t ch = 0;
  std::uint64_t run = 1;
  bool escaped = false;
  friend bool operator==(const DateToken&, const DateToken&) = default;
};

// The names of one date language. Weekdays start from Sunday; the genitive
// month names, when the language has them, follow a day number.
struct LanguageTable {
  std::string_view code;
  std::string_view name;
  std::array<std::string_view, 12> months;
  std::array<std::string_view, 12> short_months;
  std::array<std::string_view, 7> weekdays;
  std::array<std::string_view, 7> short_weekdays;
  std::optional<std::array<std::string_view, 12>> genitive;
};

inline constexpr LanguageTable kEnglishDates{
    "en",
    "English",
    {"January", "February", "March", "April", "May", "June", "July", "August", "September", "October",
     "November", "December"},
    {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"},
    {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"},
    {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"},
    std::nullopt,
};

inline constexpr LanguageTable kRussianDates{
    "ru",
    "Русский",
    {"январь", "февраль", "март", "апрель", "май", "июнь", "июль", "август", "сентябрь", "октябрь", "ноябрь",
     "декабрь"},
    {"янв.", "февр.", "март", "апр.", "май", "июнь", "июль", "авг.", "сент.", "окт.", "нояб.", "дек."},
    {"воскресенье", "понедельник", "вторник", "среда", "четверг", "пятница", "суббота"},
    {"вс", "пн", "вт", "ср", "чт", "пт", "сб"},
    std::array<std::string_view, 12>{"января", "февраля", "марта", "апреля", "мая", "июня", "июля", "августа",
                                     "сентября", "октября", "ноября", "декабря"},
};

// The date languages, in the order they are offered.
inline constexpr std::array<const LanguageTable*, 2> kDateLanguages{&kEnglishDates, &kRussianDates};

// The format trimmed of white space, or the message saying why it is not a
// date format.
std::expected<std::string, std::string> validate_date_format(std::string_view format);

// The runs of a format, in order; an invalid UTF-8 sequence counts as U+FFFD.
std::vector<DateToken> date_tokens(std::string_view format);

// The date written with a format (taken as it is, not trimmed) and a
// language's names.
std::string format_date(std::string_view format, const Date& date, const LanguageTable& language);

// The language a code names (white space around it and ASCII case
// ignored), or null.
const LanguageTable* date_language_table(std::string_view code);

// Today in local time: the session's clock (else the system's) plus its
// offset (else none when it has a clock of its own, else the system
// zone's). A clock that cannot be read or a time outside the years 0000 to
// 9999 is an error, never a made-up date.
std::expected<Date, std::string> today(const Session& session);

// Today written with the given format (checked first, used trimmed) or the
// session's or the default, and with the given language or the session's
// (English when neither names a language).
std::expected<std::string, std::string> date_text(const Session& session,
                                                  std::optional<std::string_view> format,
                                                  std::optional<std::string_view> language);

// Checks a format and stores it trimmed as the session's; the default
// format clears the setting. A refusal changes nothing.
std::expected<void, std::string> set_date_format(Session& session, std::string_view format);

// Stores the code of the language named (see date_language_table), or
// clears the setting when none is given. A refusal changes nothing.
std::expected<void, std::string> set_date_language(Session& session,
                                                   std::optional<std::string_view> language);

// The characters of a UTF-8 text that WinAnsiEncoding cannot write, each
// once, in order of first appearance; "?" always counts as writable and an
// invalid sequence as U+FFFD.
std::string unwritable_characters(std::string_view text);

// The date text of date_text, refused when the standard fonts of Fill &
// Sign text cannot write it.
std::expected<std::string, std::string> check_date_writable(const Session& session,
                                                            std::optional<std::string_view> format,
                                                            std::optional<std::string_view> language);

}  // namespace vexa::engine::forms
