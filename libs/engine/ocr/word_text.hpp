// The Unicode handling of the OCR word files and word correction: UTF-8
// checking and decoding, the White_Space and Alphabetic properties, the full
// lower-case mapping, and the deletion variants of a word.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vexa::engine::ocr {

bool is_valid_utf8(std::string_view text);
// The Unicode scalar values of a text, or none when it is not well-formed
// UTF-8.
std::optional<std::u32string> decode_utf8(std::string_view text);
void append_utf8(std::string& out, char32_t c);

bool is_white_space(char32_t c);  // the White_Space property
bool is_alphabetic(char32_t c);   // the Alphabetic property

// The text without its leading and trailing White_Space characters; bytes
// that are not well-formed UTF-8 count as other characters.
std::string_view trim_white_space(std::string_view text);

// The full lower-case mapping of the root locale, final sigma included.
// Bytes that are not well-formed UTF-8 become U+FFFD.
std::string lower_case(std::string_view text);

// The byte offsets at which the characters of a well-formed UTF-8 text
// start, followed by the text's length.
std::vector<std::size_t> utf8_char_offsets(std::string_view text);

// Calls visit(variant) for the deletion variants of a well-formed UTF-8
// word of n characters, in this order: the word itself, the n words with one
// character removed (positions 0 to n - 1), the n(n - 1)/2 words with two
// characters removed (positions i < j). The view passed to visit is valid
// during the call only.
template <class Visit>
void for_each_deletion_variant(std::string_view word, Visit&& visit) {
  const std::vector<std::size_t> at = utf8_char_offsets(word);
  const std::size_t n = at.size() - 1;
  std::string variant;
  variant.reserve(word.size());
  visit(word);
  for (std::size_t i = 0; i < n; ++i) {
    variant.assign(word.substr(0, at[i]));
    variant.append(word.substr(at[i + 1]));
    visit(std::string_view(variant));
  }
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = i + 1; j < n; ++j) {
      variant.assign(word.substr(0, at[i]));
      variant.append(word.substr(at[i + 1], at[j] - at[i + 1]));
      variant.append(word.substr(at[j + 1]));
      visit(std::string_view(variant));
    }
  }
}

}  // namespace vexa::engine::ocr
