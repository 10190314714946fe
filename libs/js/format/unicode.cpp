/*
 * Converts between UTF-8 and code points and answers questions of letter, digit, case and fold
 * about single characters. ASCII input takes a short path by plain comparison in the character
 * functions, and the rest goes to ICU's property and case tables. Cased output and folds share one
 * per-character mapping, which sees no neighbours. Lower-casing a whole text therefore hands ICU
 * the complete string, so that rules that depend on position, such as the final sigma, can apply.
 * No state is kept between calls.
 */
#include "js/format/unicode.hpp"

#include "cos/utf8.hpp"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <array>

namespace vexa::js::format {

namespace {

// Maps one character through ICU's full case mapping of the root locale; the
// longest mapping is three characters, so a small buffer always fits.
std::u32string map_case(char32_t c, bool upper) {
  // Two units hold the surrogate pair of a character above U+FFFF.
  std::array<UChar, 2> source{};
  int32_t source_length = 0;
  UBool failed = false;
  U16_APPEND(source.data(), source_length, 2, static_cast<UChar32>(c), failed);
  // A value above U+10FFFF has no UTF-16 form and comes back unchanged.
  if (failed) return std::u32string(1, c);
  std::array<UChar, 16> mapped{};
  UErrorCode status = U_ZERO_ERROR;
  // The empty locale name selects the root locale, so "I" lowers to "i" whatever the system's
  // language is.
  const int32_t length =
      upper ? u_strToUpper(mapped.data(), mapped.size(), source.data(), source_length, "", &status)
            : u_strToLower(mapped.data(), mapped.size(), source.data(), source_length, "", &status);
  if (U_FAILURE(status) || length > static_cast<int32_t>(mapped.size())) return std::u32string(1, c);
  std::u32string out;
  for (int32_t i = 0; i < length;) {
    UChar32 unit;
    U16_NEXT(mapped.data(), i, length, unit);
    out.push_back(static_cast<char32_t>(unit));
  }
  return out;
}

}  // namespace

std::u32string code_points(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  cos::for_each_code_point(text, [&](char32_t c) { out.push_back(c); });
  return out;
}

bool is_letter(char32_t c) {
  if (c < 0x80) return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z');
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC);
}

bool is_alphanumeric(char32_t c) {
  if (c < 0x80) return is_ascii_digit(c) || is_letter(c);
  if (is_letter(c)) return true;
  const auto category = u_charType(static_cast<UChar32>(c));
  return category == U_DECIMAL_DIGIT_NUMBER || category == U_LETTER_NUMBER || category == U_OTHER_NUMBER;
}

bool is_numeric(char32_t c) {
  if (c < 0x80) return is_ascii_digit(c);
  return u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

void push_cased(std::string& out, char32_t c, CaseMode mode) {
  if (mode == CaseMode::Unchanged) {
    cos::append_utf8(out, c);
    return;
  }
  if (c < 0x80) {
    char ascii = static_cast<char>(c);
    if (mode == CaseMode::Upper && ascii >= 'a' && ascii <= 'z') ascii = static_cast<char>(ascii - 'a' + 'A');
    if (mode == CaseMode::Lower && ascii >= 'A' && ascii <= 'Z') ascii = static_cast<char>(ascii - 'A' + 'a');
    out.push_back(ascii);
    return;
  }
  // One character can append several: the upper case of U+00DF is "SS".
  for (const char32_t m : map_case(c, mode == CaseMode::Upper)) cos::append_utf8(out, m);
}

std::string lower_text(std::string_view text) {
  std::u16string source;
  source.reserve(text.size());
  cos::for_each_code_point(text, [&](char32_t c) {
    if (c < 0x10000) {
      source.push_back(static_cast<char16_t>(c));
    } else {
      source.push_back(static_cast<char16_t>(U16_LEAD(c)));
      source.push_back(static_cast<char16_t>(U16_TRAIL(c)));
    }
  });
  // Eight spare units absorb a few mappings that grow, such as U+0130, which becomes "i" and
  // U+0307.
  std::u16string lowered(source.size() + 8, u'\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = u_strToLower(reinterpret_cast<UChar*>(lowered.data()),
                                        static_cast<int32_t>(lowered.size()),
                                        reinterpret_cast<const UChar*>(source.data()),
                                        static_cast<int32_t>(source.size()), "", &status);
    // On overflow ICU still reports the full length, so the second pass has the exact size. Ten
    // U+0130 give 10 source units and a buffer of 18, but need 20.
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      lowered.assign(static_cast<std::size_t>(length), u'\0');
      continue;
    }
    // An exactly filled buffer only raises a "not terminated" warning, which does not count as a
    // failure here.
    if (U_FAILURE(status)) break;
    lowered.resize(static_cast<std::size_t>(length));
    std::string out;
    out.reserve(lowered.size());
    for (int32_t i = 0; i < length;) {
      UChar32 unit;
      U16_NEXT(lowered.data(), i, length, unit);
      cos::append_utf8(out, static_cast<char32_t>(unit));
    }
    return out;
  }
  // When ICU fails, the caller gets the text with its case unchanged.
  return std::string(text);
}

std::u32string fold_char(char32_t c) {
  if (c == U'I' || c == 0x130 || c == 0x131) return U"i";
  if (c == 0x3C2) return std::u32string(1, 0x3C3);
  if (c < 0x80) {
    return std::u32string(1, c >= U'A' && c <= U'Z' ? c - U'A' + U'a' : c);
  }
  std::u32string lowered = map_case(c, false);
  // The result can be empty: U+0307 on its own folds to nothing, so a fold may be shorter than its
  // text.
  std::erase(lowered, char32_t{0x307});
  return lowered;
}

std::u32string fold_text(std::u32string_view text) {
  std::u32string out;
  out.reserve(text.size());
  for (const char32_t c : text) out += fold_char(c);
  return out;
}

std::string utf8(std::u32string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char32_t c : text) cos::append_utf8(out, c);
  return out;
}

std::size_t char_count(std::string_view text) {
  std::size_t count = 0;
  cos::for_each_code_point(text, [&](char32_t) { ++count; });
  return count;
}

std::size_t char_prefix_bytes(std::string_view text, std::size_t count) {
  std::size_t i = 0;
  // Stepping by whole decoded sequences keeps the result on a character boundary: for U+00E9
  // followed by "1", a count of 1 gives 2 bytes.
  for (; i < text.size() && count > 0; --count) {
    char32_t c;
    bool valid;
    i += cos::decode_utf8(text, i, c, valid);
  }
  return i;
}

}  // namespace vexa::js::format
