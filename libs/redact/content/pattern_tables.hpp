// The fixed tables of the search patterns: month names, phone label words
// and the IBAN length of each country.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

namespace vexa::redact::patterns {

// Full month names of five languages and the abbreviations in the order
// they are tried; all in lower case.
std::span<const std::u32string_view> full_month_names();
std::span<const std::u32string_view> month_abbreviations();
// The lower-case words that may label a phone number.
std::span<const std::u32string_view> phone_words();
// The IBAN length of a two-letter upper-case country code.
std::optional<std::size_t> iban_length(char first, char second);

}  // namespace vexa::redact::patterns
