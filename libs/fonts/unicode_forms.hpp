// Unicode case and normal forms of UTF-8 texts, through ICU's C interface
// (the program opens ICU only when a command first needs it, which its C++
// classes' type information would not allow).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vexa::fonts {

// The text in full Unicode lower case, by the root locale's rules. An
// ill-formed UTF-8 sequence reads as U+FFFD.
std::string lower_case_text(std::string_view text);

// The text in Unicode's compatibility composed form (NFKC); ill-formed
// sequences read as U+FFFD. Text past what ICU takes comes back unchanged.
std::string compatibility_text(std::string_view text);

// The text in Unicode's composed form (NFC): a letter typed as a base and
// combining accents (e and U+0301) becomes the one accented letter (é) that
// fonts draw; a combining mark alone has no advance and cannot be set by
// the standard fonts. Text already composed, text past what ICU takes and
// text ICU refuses come back unchanged.
std::string composed_text(std::string_view text);

// The one character that `base` followed by the combining `mark` composes
// to, none when they do not compose.
std::optional<char32_t> composed_pair(char32_t base, char32_t mark);

}  // namespace vexa::fonts
