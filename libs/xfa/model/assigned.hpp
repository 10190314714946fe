// Whether a Unicode code point is assigned, for the writers of page text.
#pragma once

namespace vexa::xfa {

// True for every code point below U+0378 and for the assigned code points
// above it (ICU's character data; noncharacters and unassigned planes are
// not assigned).
bool is_assigned(char32_t code_point);

}  // namespace vexa::xfa
