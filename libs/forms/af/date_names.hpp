// The month and weekday names that the AF date functions read and write,
// and the case fold with which typed dates are matched against them.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace vexa::forms::af {

// Twelve month names, twelve short month names, seven weekday names and
// seven short weekday names, English by default.
struct DateNames {
  std::array<std::string, 12> months = {"January",   "February", "March",    "April",
                                        "May",       "June",     "July",     "August",
                                        "September", "October",  "November", "December"};
  std::array<std::string, 12> short_months = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::array<std::string, 7> weekdays = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                         "Thursday", "Friday", "Saturday"};
  std::array<std::string, 7> short_weekdays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  friend bool operator==(const DateNames&, const DateNames&) = default;
};

// The English names: what dates are written with by default, and names
// that reading always accepts beside the names given.
const DateNames& english_date_names();

// The case fold of one character for date names (UTF-8): "I", U+0130 and
// U+0131 give "i", final sigma gives sigma, A-Z give a-z, from U+00C0 on
// the full Unicode lower-case mapping without any U+0307; other characters
// stay.
std::string fold_char(char32_t c);

// The text folded character by character with fold_char.
std::string fold_case(std::string_view text);

}  // namespace vexa::forms::af
