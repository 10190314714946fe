// util.printx: a text rewritten through a mask.
#pragma once

#include "js/format/errors.hpp"

#include <expected>
#include <string>
#include <string_view>

namespace vexa::js::format {

// The mask read left to right: ? takes the next source character, X the next
// letter or digit, A the next letter, 9 the next ASCII digit (skipping what
// comes before it), * the rest; > < = switch the case of what they take to
// upper, lower and unchanged; a backslash makes the next mask character
// literal; any other mask character is written as it is. PrintxOutput when
// the text would pass kMaxOutputBytes.
std::expected<std::string, Error> util_printx(std::string_view mask, std::string_view source);

}  // namespace vexa::js::format
