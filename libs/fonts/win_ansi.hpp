// WinAnsiEncoding, the byte encoding of the standard fonts for Western
// European text: the windows-1252 code page with its five unused bytes empty.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vexa::fonts {

// The WinAnsiEncoding byte of a character: U+0020..U+007E and U+00A0..U+00FF
// as themselves, the 27 windows-1252 characters of 0x80..0x9F (the euro sign,
// typographic quotes, dashes, Œ, Š and the like) as their bytes; none for
// every other character, tab, line feed and U+007F included.
std::optional<std::uint8_t> win_ansi_byte(char32_t c);

// The character of a WinAnsiEncoding byte, the inverse of win_ansi_byte;
// none for the control bytes 0x00..0x1F and 0x7F and the unused bytes 0x81,
// 0x8D, 0x8F, 0x90 and 0x9D.
std::optional<char32_t> win_ansi_char(std::uint8_t byte);

// The WinAnsiEncoding bytes of a UTF-8 text, one per character: a tab becomes
// a space and a character without a byte (an invalid sequence included)
// becomes "?".
std::string encode_win_ansi(std::string_view text);

// The first character of a UTF-8 text that is neither a tab, line feed or
// carriage return nor has a WinAnsiEncoding byte; an invalid sequence counts
// as U+FFFD.
std::optional<char32_t> first_non_win_ansi(std::string_view text);

// True when every character of a UTF-8 text is a tab or has a WinAnsiEncoding
// byte.
bool is_win_ansi_text(std::string_view text);

}  // namespace vexa::fonts
