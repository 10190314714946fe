// Native evaluation of the calculations read from calculate scripts: an
// AFSimple_Calculate over a list of fields, or a simplified field notation,
// over the values a lookup gives for field names. A result is stored as
// stored_number_text (numbers.hpp) writes it.
#pragma once

#include <optional>
#include <string>

#include "forms/af/calc_values.hpp"
#include "forms/af/numbers.hpp"
#include "forms/af/records.hpp"

namespace vexa::forms::af {


// The new value of a calculated field, or none when the calculation gives
// none: None; a field text that is not a number (blank texts count as 0);
// a result that is not finite (an overflow, a division by zero); a notation
// that does not read (two operands in a row, an unbalanced parenthesis, a
// number such as "1.2.3"). A name the lookup knows nothing of counts as 0
// in a notation and adds no number to a simple calculation; a simple
// calculation over no numbers gives 0 (1 for a product).
std::optional<std::string> evaluate_calculation(const Calculation& calculation, const ValueLookup& lookup);

}  // namespace vexa::forms::af
