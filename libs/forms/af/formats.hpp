// The AF display formats evaluated without a script engine: the text a
// field shows for its value (numbers, percentages, dates and times, the
// special pictures of zip codes, phone and social security numbers, and
// keystroke masks), and the checks of a typed value against the field's
// format and validate range, with the messages a filled form shows.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "forms/af/date_names.hpp"
#include "forms/af/records.hpp"

namespace vexa::forms::af {

// The magnitude of the value rounded half away from zero to `decimals`
// digits and written with them, grouped and marked by the separator
// style: 0 "1,234.5", 1 "1234.5", 2 "1.234,5", 3 "1234,5", 4 "1'234.5";
// any other style as 0. The sign is the caller's.
std::string format_number(std::uint8_t decimals, std::uint8_t sep_style, double value);

// The picture of AFSpecial_Format: 0 "99999", 1 "99999-9999",
// 2 "(999) 999-9999", 3 (and above) "999-99-9999".
std::string_view special_picture(std::uint8_t index);

// The value fitted into a picture, where "9" takes an ASCII digit, "A" a
// letter and "O" or "X" a letter or digit, every other picture character
// being written as it stands. Characters of the value that are neither
// letters nor digits are passed over. None when a placeholder finds no
// character or one of the wrong sort, or when a letter or digit is left.
std::optional<std::string> apply_picture(std::string_view picture, std::string_view value);

// The text a field shows for its value; dates are written with `names`.
// None when the format cannot read the value (an empty value reads as the
// empty text).
std::optional<std::string> formatted_value(const FormatSpec& spec, std::string_view value,
                                           const DateNames& names);

// As `formatted_value`, but a value the format cannot read is shown as it
// is, as a viewer draws it.
std::string format_value(const FormatSpec& spec, std::string_view value, const DateNames& names);

// Why a typed value was refused: the message a filled form shows.
struct Refusal {
  std::string message;
  friend bool operator==(const Refusal&, const Refusal&) = default;
};

// The text to store for a typed value, or why the format refuses it:
// numbers and percentages store the number read ("$1,234.50" stores
// "1234.5"), pictures, dates and times the text as typed, trimmed; a blank
// text stores the empty text.
std::expected<std::string, Refusal> check_value(const FormatSpec& spec, std::string_view field_name,
                                                std::string_view text);

// Why the range refuses the text, if it does; a text that is no number is
// never refused here.
std::optional<Refusal> check_range(const std::optional<Range>& range, std::string_view text);

}  // namespace vexa::forms::af
