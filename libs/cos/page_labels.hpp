// The alphabetic and roman numerals of page labels, in lower case (callers
// upper-case them for the styles /A and /R and write decimals themselves).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace vexa::cos::page_labels {

// No numeral is longer than this many bytes, whatever the caller allows.
inline constexpr std::size_t kMaxNumeralLength = 1024;

// a..z, then aa..zz, aaa..: the letter of (number - 1) mod 26 repeated
// (number - 1) div 26 + 1 times; 0 counts as 1. Nothing when that is longer
// than min(max_length, 1024).
std::optional<std::string> letters(std::uint64_t number, std::size_t max_length);

// The roman numeral, thousands written as repeated m; 0 gives the empty
// text. Nothing when it is longer than min(max_length, 1024).
std::optional<std::string> roman(std::uint64_t number, std::size_t max_length);

}  // namespace vexa::cos::page_labels
