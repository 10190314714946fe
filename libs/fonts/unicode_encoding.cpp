/*
 * Picks an encoding form from a CMap name and writes UTF-8 text in that form. The name is examined
 * part by part, while the text is decoded one code point at a time, and the 16-bit and 32-bit
 * forms share one big-endian writer.
 */
#include "fonts/unicode_encoding.hpp"

#include "cos/utf8.hpp"

namespace vexa::fonts {

namespace {

void put_unit16(std::string& out, std::uint32_t unit) {
  out.push_back(static_cast<char>((unit >> 8) & 0xFF));
  out.push_back(static_cast<char>(unit & 0xFF));
}

std::optional<UnicodeEncodingForm> form_of_part(std::string_view part) {
  if (part == "UCS2") return UnicodeEncodingForm::Ucs2;
  if (part == "UTF16") return UnicodeEncodingForm::Utf16;
  if (part == "UTF8") return UnicodeEncodingForm::Utf8;
  if (part == "UTF32") return UnicodeEncodingForm::Utf32;
  return std::nullopt;
}

}  // namespace

std::optional<UnicodeEncodingForm> unicode_cmap_encoding(std::string_view name) {
  if (!name.starts_with("Uni") || !name.ends_with("-H")) return std::nullopt;
  std::size_t start = 0;
  // "UniJIS-UTF16-H" gives "UniJIS", which matches nothing, then "UTF16", which ends the search.
  // After the last part, start is size + 1 and the loop stops.
  while (start <= name.size()) {
    std::size_t end = name.find('-', start);
    if (end == std::string_view::npos) end = name.size();
    if (const auto form = form_of_part(name.substr(start, end - start))) return form;
    start = end + 1;
  }
  return std::nullopt;
}

std::string encode_unicode(UnicodeEncodingForm form, std::string_view text) {
  constexpr char32_t kLastBmp = 0xFFFF;
  std::string out;
  out.reserve(text.size() * 2);
  cos::for_each_code_point(text, [&](char32_t c) {
    if (c == U'\t') c = U' ';
    switch (form) {
      case UnicodeEncodingForm::Ucs2:
        put_unit16(out, c > kLastBmp ? U'?' : c);
        break;
      case UnicodeEncodingForm::Utf16:
        if (c > kLastBmp) {
          // U+1F600 gives v = 0xF600, so the surrogates are 0xD83D and 0xDE00.
          const std::uint32_t v = c - 0x10000;
          put_unit16(out, 0xD800 + (v >> 10));
          put_unit16(out, 0xDC00 + (v & 0x3FF));
        } else {
          put_unit16(out, c);
        }
        break;
      case UnicodeEncodingForm::Utf8:
        cos::append_utf8(out, c);
        break;
      case UnicodeEncodingForm::Utf32:
        // The writer keeps just the low 16 bits of a unit, so the second call needs no mask.
        put_unit16(out, c >> 16);
        put_unit16(out, c);
        break;
    }
  });
  return out;
}

}  // namespace vexa::fonts
