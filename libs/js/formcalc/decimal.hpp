// Decimal literals shared by the value conversions and the lexer.
#pragma once

#include <optional>
#include <string_view>

namespace vexa::js::formcalc {

// Reads the whole of `text` as a decimal literal: an optional '-', digits
// with at most one point (forms such as "5.", ".5" and "1.e3" included) and
// an optional exponent, correctly rounded to the nearest double. A value too
// large for a double gives an infinity, one too small a zero. None when the
// text is not wholly such a literal.
std::optional<double> read_decimal(std::string_view text);

}  // namespace vexa::js::formcalc
