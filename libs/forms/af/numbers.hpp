// Numbers in field scripts and field values: reading a decimal number,
// reading what a person typed as a number, and writing a number as the
// shortest decimal text that reads back the same.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vexa::forms::af {

// Standard decimal reading of the whole text: an optional sign, digits with
// an optional point and fraction (at least one digit), an optional exponent
// (e or E, optional sign, digits); also the words inf, infinity and nan in
// any letter case, after an optional sign. An exponent too large gives an
// infinity, one too small zero. None for anything else, blanks included.
std::optional<double> read_float(std::string_view text);

// A number as a person types it into a field: white space, currency signs
// ($ £ ¥ €), % and ' dropped, parentheses for a negative value, digit
// grouping by "," or "." told from the decimal mark. Always finite.
std::optional<double> parse_number(std::string_view text);

// The shortest decimal text that reads back as the same value, never with
// an exponent: "12", "0.5", "-3.25", 1e21 as "1" and 21 zeros, 1e-7 as
// "0.0000001", negative zero as "-0". Non-finite values as JavaScript
// writes them: "Infinity", "-Infinity", "NaN".
std::string number_text(double value);

// A number as form filling stores it as a field value: number_text, with
// negative zero as "0" (whole numbers below 10^15 thus without a point).
std::string stored_number_text(double value);

}  // namespace vexa::forms::af
