// UTF-8 text as Unicode scalar values and back, for the readers of
// appearance strings and the search patterns.
#pragma once

#include <string>
#include <string_view>

namespace vexa::redact::utf8 {

// The bytes as UTF-8, each invalid sequence one U+FFFD (overlong forms,
// surrogates and values past U+10FFFF included).
std::u32string decode_lenient(std::string_view bytes);
// The characters as UTF-8; a value that is no scalar value is skipped.
std::string encode(std::u32string_view text);

}  // namespace vexa::redact::utf8
