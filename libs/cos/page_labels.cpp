// Page label numerals. Both check the length before building the text, so
// a huge number costs nothing.
#include "cos/page_labels.hpp"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

namespace vexa::cos::page_labels {

namespace {

constexpr std::uint64_t kAlphabet = 26;

constexpr std::array<std::pair<std::uint64_t, std::string_view>, 13> kRoman = {{
    {1000, "m"},
    {900, "cm"},
    {500, "d"},
    {400, "cd"},
    {100, "c"},
    {90, "xc"},
    {50, "l"},
    {40, "xl"},
    {10, "x"},
    {9, "ix"},
    {5, "v"},
    {4, "iv"},
    {1, "i"},
}};

}  // namespace

std::optional<std::string> letters(std::uint64_t number, std::size_t max_length) {
  const std::size_t limit = std::min(max_length, kMaxNumeralLength);
  const std::uint64_t k = number == 0 ? 0 : number - 1;
  const std::uint64_t count = k / kAlphabet + 1;
  if (count > limit) return std::nullopt;
  return std::string(static_cast<std::size_t>(count), static_cast<char>('a' + k % kAlphabet));
}

std::optional<std::string> roman(std::uint64_t number, std::size_t max_length) {
  const std::size_t limit = std::min(max_length, kMaxNumeralLength);
  std::string text;
  for (const auto& [value, digits] : kRoman) {
    const std::uint64_t q = number / value;
    number %= value;
    if (q == 0) continue;
    const std::size_t room = limit > text.size() ? limit - text.size() : 0;
    // q * length > room exactly when q > room / length (integer division);
    // this form cannot overflow.
    if (q > room / digits.size()) return std::nullopt;
    for (std::uint64_t i = 0; i < q; ++i) text += digits;
  }
  return text;
}

}  // namespace vexa::cos::page_labels
