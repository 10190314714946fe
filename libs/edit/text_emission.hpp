// The operations that draw new text in place of replaced text, and the form
// every number they carry takes.
#pragma once

#include "cos/object.hpp"

namespace vexa::edit::text {

// Whole numbers below this magnitude are written as Integers.
inline constexpr double kMaxWholeOperand = 1e15;

// A number operand of new content: an Integer when the value is whole and
// below 1e15 in magnitude, else a Real rounded to four decimals (halves away
// from zero), so 0.123456 becomes 0.1235 and 3.0 becomes 3.
cos::Object number_operand(double value);

}  // namespace vexa::edit::text
