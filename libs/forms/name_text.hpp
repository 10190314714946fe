// The text in which the form code holds PDF name bytes: valid UTF-8 as it
// is with each "#" written "#23"; other bytes with every byte outside
// "!".."~", and every "#", written as "#" and two upper-case hex digits.
#pragma once

#include <string>
#include <string_view>

namespace vexa::forms::detail {

std::string name_text(std::string_view bytes);

}  // namespace vexa::forms::detail
