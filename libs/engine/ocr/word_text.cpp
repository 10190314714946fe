#include "engine/ocr/word_text.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>

#include "fonts/unicode_forms.hpp"

namespace vexa::engine::ocr {

namespace {

// The next scalar value at offset i (advanced past it), or a negative value
// for an ill-formed sequence (then i is advanced past the bad bytes).
UChar32 word_text_next(std::string_view text, std::size_t& i) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  auto at = static_cast<std::int32_t>(i);
  UChar32 c = 0;
  U8_NEXT(s, at, length, c);
  i = static_cast<std::size_t>(at);
  return c;
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
  // The word files are at most a few MiB; the index type of U8_NEXT is 32 bits.
  if (text.size() > static_cast<std::size_t>(INT32_MAX)) return false;
  for (std::size_t i = 0; i < text.size();) {
    if (word_text_next(text, i) < 0) return false;
  }
  return true;
}

std::optional<std::u32string> decode_utf8(std::string_view text) {
  if (text.size() > static_cast<std::size_t>(INT32_MAX)) return std::nullopt;
  std::u32string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const UChar32 c = word_text_next(text, i);
    if (c < 0) return std::nullopt;
    out.push_back(static_cast<char32_t>(c));
  }
  return out;
}

void append_utf8(std::string& out, char32_t c) {
  char buffer[4];
  std::int32_t length = 0;
  UBool error = false;
  U8_APPEND(reinterpret_cast<std::uint8_t*>(buffer), length, 4, static_cast<UChar32>(c), error);
  if (error) {
    out.append("\xEF\xBF\xBD");  // U+FFFD for a value that is no scalar value
    return;
  }
  out.append(buffer, static_cast<std::size_t>(length));
}

bool is_white_space(char32_t c) {
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE) != 0;
}

bool is_alphabetic(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC) != 0; }

std::string_view trim_white_space(std::string_view text) {
  if (text.size() > static_cast<std::size_t>(INT32_MAX)) return text;
  std::size_t begin = text.size();
  std::size_t end = 0;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t start = i;
    const UChar32 c = word_text_next(text, i);
    if (c >= 0 && is_white_space(static_cast<char32_t>(c))) continue;
    if (begin == text.size()) begin = start;
    end = i;
  }
  if (begin >= end) return text.substr(0, 0);
  return text.substr(begin, end - begin);
}

std::string lower_case(std::string_view text) {
  if (text.size() > static_cast<std::size_t>(INT32_MAX)) return {};
  return fonts::lower_case_text(text);
}

std::vector<std::size_t> utf8_char_offsets(std::string_view text) {
  std::vector<std::size_t> at;
  at.reserve(text.size() + 1);
  for (std::size_t i = 0; i < text.size();) {
    at.push_back(i);
    word_text_next(text, i);
  }
  at.push_back(text.size());
  return at;
}

}  // namespace vexa::engine::ocr
