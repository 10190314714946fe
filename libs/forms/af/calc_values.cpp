/*
 * Turns the texts that a caller's lookup gives for field names into numbers, unreadable ones
 * counting as 0.
 */
#include "forms/af/calc_values.hpp"

#include "forms/af/numbers.hpp"

namespace vexa::forms::af {

std::vector<double> number_value(std::span<const std::string> names, const ValueLookup& lookup) {
  std::vector<double> out;
  for (const std::string& name : names) {
    // One name may add several numbers: texts "1", "x" and "3" add 1, 0 and 3.
    for (const std::string& text : lookup(name)) out.push_back(parse_number(text).value_or(0.0));
  }
  return out;
}

double field_number(const ValueLookup& lookup, std::string_view name) {
  const std::vector<std::string> texts = lookup(name);
  if (texts.empty()) return 0;
  return parse_number(texts.front()).value_or(0.0);
}

}  // namespace vexa::forms::af
