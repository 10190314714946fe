// util.scand: a date and time read from a text through a date picture made
// of the letters util.printd writes. The reading is lenient about separators,
// letter case and the form of month and weekday names, and strict about order
// and completeness: every field of the picture meets its own token of the
// text and no token is left over.
#pragma once

#include "js/format/date_names.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vexa::js::format {

enum class FieldKind : std::uint8_t {
  FullYear,     // yyyy and longer: four digits
  ShortYear,    // y, yy, yyy: two digits, below 50 in the 2000s
  Month,        // m, mm
  MonthName,    // mmm and longer
  Day,          // d, dd
  WeekdayName,  // ddd and longer: checked, not used
  Hour24,       // H and longer
  Hour12,       // h and longer
  Minute,       // M and longer
  Second,       // s and longer
  AmPm,         // t and longer
};

// One piece of a compiled picture: a literal that a token must equal, or a
// field that reads a token (or, with its neighbours, a slice of one).
struct ScanPiece {
  std::string literal;  // UTF-8; empty for a field
  FieldKind kind = FieldKind::FullYear;
  std::uint8_t max_digits = 0;
  // Set when another numeric field follows with no picture character between
  // them, so that one number token may fill both.
  bool fixed_width = false;

  bool is_field() const { return literal.empty(); }
};

// The picture's pieces: runs of y, m, d, H, h, M, s and t become fields,
// alphanumeric characters (and any character after a backslash that is
// alphanumeric) literals, and every other character is dropped.
std::vector<ScanPiece> compile_picture(std::u32string_view picture);

enum class NameKind : std::uint8_t { Month, Weekday };

// One form of a month or weekday name, as the name normalisation tries it.
struct NameEntry {
  std::u32string form;
  std::vector<std::u32string> folded;  // the fold of each character of the form
  NameKind kind = NameKind::Month;
  std::string_view canonical;  // the English full name of that month or weekday
};

// A text with the fold of each of its characters.
struct FoldedText {
  std::u32string chars;
  std::vector<std::u32string> folds;
};
FoldedText folded_text(std::u32string text);

// Whether `entry` matches the text at `position`: every folded character
// equal, a letter at either edge of the entry not next to another letter of
// the text, and a digit at its end not followed by another digit.
bool name_at(const FoldedText& text, std::size_t position, const NameEntry& entry);

// The index of the first name whose fold the token's fold equals, with or
// without the name's trailing "." characters, or whose first three folded
// characters it equals.
std::optional<std::size_t> find_name(std::span<const std::string> names, std::u32string_view token);

// The days of a month (1 to 12) in the proleptic Gregorian calendar; 31 for a
// month out of range.
int days_in_month(std::int64_t year, std::int64_t month);

// The text with every month or weekday name in it (any form of the given
// names or of the English ones) replaced by the English full name, set off
// from neighbouring letters and digits by a space.
std::u32string normalise_names(std::u32string_view text, std::u32string_view picture, const DateNames& names);

// The texts up to this many UTF-8 bytes have their names normalised; longer
// ones are read as they are.
inline constexpr std::size_t kMaxNormalisedBytes = 1024;
// Name forms longer than this are never tried.
inline constexpr std::size_t kMaxNameChars = 32;

struct ScannedDate {
  std::int64_t year = 0;
  std::int64_t month = 1;  // 1 to 12
  std::int64_t day = 1;
  std::int64_t hour = 0;
  std::int64_t minute = 0;
  std::int64_t second = 0;
};

enum class ScanOutcome : std::uint8_t {
  NoDate,        // the text does not fit the picture: the script gets null
  TodayAtNoon,   // an empty text: the current date with its time set to 12:00:00.000
  Date,          // `date`, in local time
};

struct ScanResult {
  ScanOutcome outcome = ScanOutcome::NoDate;
  ScannedDate date;
};

// Reads `text` through `picture`. `current_year` is the current date's full
// year in local time, used when the picture has no year (2000 when it is not
// finite).
ScanResult util_scand(std::string_view picture, std::string_view text, const DateNames& names,
                      double current_year);

}  // namespace vexa::js::format
