// The codes of text in the predefined Unicode CMaps of composite fonts
// ("UniGB-UCS2-H", "UniJIS-UTF16-H" and the like).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vexa::fonts {

// The Unicode encoding form of a CMap's codes.
enum class UnicodeEncodingForm : std::uint8_t {
  Ucs2,   // one big-endian 16-bit unit per character
  Utf16,  // big-endian UTF-16
  Utf8,
  Utf32,  // big-endian 32-bit units
};

// The encoding form of a predefined CMap name: only for a horizontal Unicode
// CMap, a name that begins with "Uni" and ends with "-H"; its parts between
// "-" are examined in order and the first that is UCS2, UTF16, UTF8 or UTF32
// gives the form. None otherwise.
std::optional<UnicodeEncodingForm> unicode_cmap_encoding(std::string_view name);

// The codes of a UTF-8 text in an encoding form: a tab becomes a space; in
// UCS2 a character above U+FFFF becomes "?" (0x003F); an invalid sequence is
// encoded as U+FFFD.
std::string encode_unicode(UnicodeEncodingForm form, std::string_view text);

}  // namespace vexa::fonts
