// The numbers that native calculations read from fields, through a lookup
// that the caller gives: for a field name, the value texts of the field or
// fields the name stands for.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vexa::forms::af {

using ValueLookup = std::function<std::vector<std::string>(std::string_view name)>;

// The numbers of an AF simple calculation, in order: for each name, every
// value text the lookup gives, read with parse_number, 0 for a text that is
// no number; a name the lookup gives nothing for contributes nothing.
std::vector<double> number_value(std::span<const std::string> names, const ValueLookup& lookup);

// The number of a field in a calculation: its first value text read with
// parse_number; 0 when it has no value or the first does not read.
double field_number(const ValueLookup& lookup, std::string_view name);

}  // namespace vexa::forms::af
