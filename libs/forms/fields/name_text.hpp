// PDF names held as text. Name bytes that are valid UTF-8 are held as that
// text with each # written as #23; other names have every byte outside
// 0x21..0x7E, and every #, written as # and two upper-case hex digits.
// Decoding the text gives back the bytes that were encoded.
#pragma once

#include <string>
#include <string_view>

namespace vexa::forms {

std::string encode_name(std::string_view bytes);

// Each # followed by two hex digits becomes the byte they give; every other
// byte, a lone # included, is copied.
std::string decode_name_escapes(std::string_view text);

}  // namespace vexa::forms
