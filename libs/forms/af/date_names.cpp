/*
 * Provides the shared English name table and the case fold for date names; whole texts and single
 * characters go through the same fold, so their results can be compared.
 */
#include "forms/af/date_names.hpp"

#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include "cos/utf8.hpp"

namespace vexa::forms::af {

const DateNames& english_date_names() {
  static const DateNames kEnglish;
  return kEnglish;
}

std::string fold_char(char32_t c) {
  std::string out;
  if (c == 'I' || c == 0x0130 || c == 0x0131) return "i";
  if (c == 0x03C2) {
    cos::append_utf8(out, 0x03C3);
    return out;
  }
  if (c >= 'A' && c <= 'Z') return std::string(1, static_cast<char>(c - 'A' + 'a'));
  // Below U+00C0 only A-Z change, so ICU is not needed; above U+10FFFF there is nothing UTF-16
  // could encode.
  if (c < 0xC0 || c > 0x10FFFF) {
    cos::append_utf8(out, c);
    return out;
  }
  UChar source[2];
  int32_t length = 0;
  UBool error = false;
  U16_APPEND(source, length, 2, static_cast<UChar32>(c), error);
  UChar lower[8];
  UErrorCode status = U_ZERO_ERROR;
  const int32_t n = u_strToLower(lower, 8, source, length, "", &status);
  if (error || U_FAILURE(status) || n > 8) {
    cos::append_utf8(out, c);
    return out;
  }
  for (int32_t i = 0; i < n;) {
    UChar32 cp;
    U16_NEXT(lower, i, n, cp);
    // U+0307 by itself folds to an empty text, so "I" followed by it gives "i", just as U+0130
    // does.
    if (cp != 0x0307) cos::append_utf8(out, static_cast<char32_t>(cp));
  }
  return out;
}

std::string fold_case(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  cos::for_each_code_point(text, [&](char32_t c) { out += fold_char(c); });
  return out;
}

}  // namespace vexa::forms::af
