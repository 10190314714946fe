// UTF-8 and UTF-16 helpers for PDF text strings and messages.
#pragma once

#include <string>
#include <string_view>

namespace vexa::cos {

bool is_valid_utf8(std::string_view s);
// The text with each invalid sequence (its longest valid prefix, or one byte)
// replaced by U+FFFD.
std::string utf8_lossy(std::string_view s);
void append_utf8(std::string& out, char32_t cp);
// UTF-16 big-endian to UTF-8: an odd last byte is ignored, an unpaired
// surrogate becomes U+FFFD.
std::string utf16be_to_utf8(std::string_view s);

// The length of the longest prefix of a UTF-8 text that has at most
// `limit` bytes and ends at a character boundary.
std::size_t utf8_cut(std::string_view text, std::size_t limit);

// The entity XML text and attribute values write for a character that would
// otherwise start or end markup: "&amp;", "&lt;", "&gt;" or "&quot;"; empty
// for any other character.
std::string_view xml_entity(char32_t c);

// Unicode's White_Space property.
bool is_white_space(char32_t c);
// The text without White_Space characters at either end; an invalid
// sequence counts as a character that is not white space.
std::string_view trim_white_space(std::string_view text);

// The letters a Latin presentation ligature (U+FB00 to U+FB06: ff, fi, fl,
// ffi, ffl, long s t, st) stands for; empty for any other character.
constexpr std::u32string_view ligature_letters(char32_t c) {
  constexpr std::u32string_view kLetters[] = {U"ff", U"fi", U"fl", U"ffi", U"ffl", U"st", U"st"};
  return c >= 0xFB00 && c <= 0xFB06 ? kLetters[c - 0xFB00] : std::u32string_view();
}

// Unicode's noncharacters: U+FDD0 to U+FDEF and the last two code points of
// every plane (U+FFFE, U+FFFF, U+1FFFE, ..., U+10FFFF).
constexpr bool is_noncharacter(char32_t c) {
  return (c >= 0xFDD0 && c <= 0xFDEF) || ((c & 0xFFFE) == 0xFFFE && c <= 0x10FFFF);
}

// Text as the program answers it to a reader: each Latin presentation
// ligature spelled out as its letters and every noncharacter left out, so
// that words read, count and match as typed; everything else, an invalid
// sequence too, byte for byte.
std::string readable_text(std::string_view text);

// Calls f(code point) for each character of a UTF-8 text; invalid sequences
// give U+FFFD.
template <class F>
void for_each_code_point(std::string_view s, F&& f);

// Decodes one character at s[i]; returns its length in bytes (at least 1) and
// sets cp, or U+FFFD and valid = false for an invalid sequence.
std::size_t decode_utf8(std::string_view s, std::size_t i, char32_t& cp, bool& valid);

// The first character of a UTF-8 text; 0 when the text is empty or starts
// with an invalid sequence.
char32_t first_code_point(std::string_view s);

// The last character of a UTF-8 text; 0 when the text is empty or does not
// end with a whole valid sequence.
char32_t last_code_point(std::string_view s);

template <class F>
void for_each_code_point(std::string_view s, F&& f) {
  for (std::size_t i = 0; i < s.size();) {
    char32_t cp;
    bool valid;
    i += decode_utf8(s, i, cp, valid);
    f(cp);
  }
}

}  // namespace vexa::cos
