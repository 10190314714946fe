// The character data the util natives read: letters, digits, case mappings
// and the fold that compares month and weekday names. Texts arrive as UTF-8;
// an invalid sequence reads as U+FFFD.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vexa::js::format {

// The text as a sequence of Unicode scalar values.
std::u32string code_points(std::string_view text);

constexpr bool is_ascii_digit(char32_t c) { return c >= U'0' && c <= U'9'; }
// An ASCII letter or a character with the Unicode Alphabetic property.
bool is_letter(char32_t c);
// A letter, an ASCII digit or a character of the general categories Nd, Nl
// and No.
bool is_alphanumeric(char32_t c);
// A character with the Unicode Numeric property (any numeric type: decimal,
// digit or numeric), such as '7', U+00B2 or U+4E09.
bool is_numeric(char32_t c);

enum class CaseMode : std::uint8_t { Lower, Unchanged, Upper };

// Appends `c` to UTF-8 `out`: Lower appends its full Unicode lower-case
// mapping, Upper its full upper-case mapping (either may be up to three
// characters), Unchanged the character itself.
void push_cased(std::string& out, char32_t c, CaseMode mode);

// Full Unicode lower-casing of a whole text, as a script's toLowerCase does
// it (a final sigma included).
std::string lower_text(std::string_view text);

// The fold under which name forms compare: "i" for U+0130, U+0131 and "I";
// U+03C3 for the final sigma U+03C2; for any other character its full
// lower-case mapping without U+0307 (combining dot above).
std::u32string fold_char(char32_t c);
// The folds of the text's characters, joined.
std::u32string fold_text(std::u32string_view text);

// The UTF-8 text of a sequence of scalar values.
std::string utf8(std::u32string_view text);

// The number of characters of a UTF-8 text.
std::size_t char_count(std::string_view text);
// The length in bytes of the first `count` characters (the whole text when it
// has fewer).
std::size_t char_prefix_bytes(std::string_view text, std::size_t count);

}  // namespace vexa::js::format
