/*
 * Checks how field values become numbers for a calculation: number_value takes every value of the
 * given names, field_number the first value of one field.
 */
#include <gtest/gtest.h>

#include <map>

#include "forms/af/calc_values.hpp"

namespace vexa::forms::af {
namespace {

ValueLookup lookup_of(std::map<std::string, std::vector<std::string>, std::less<>> values) {
  // The lookup owns its map, so it can outlive this call; a name that is not in the map gives no
  // values.
  return [values = std::move(values)](std::string_view name) {
    auto it = values.find(name);
    return it == values.end() ? std::vector<std::string>{} : it->second;
  };
}

TEST(AfCalcValues, EveryValueTextOfEveryNameGivesANumber) {
  const ValueLookup lookup = lookup_of({{"a", {"1", "2.5"}}, {"b", {"abc"}}, {"c", {"(3)"}}, {"e", {""}}});
  const std::vector<std::string> names = {"a", "missing", "b", "a", "c", "e"};
  // The missing name adds nothing, while abc and the empty text add 0 each; a is named twice and
  // so counts twice.
  EXPECT_EQ(number_value(names, lookup), (std::vector<double>{1, 2.5, 0, 1, 2.5, -3, 0}));
  EXPECT_TRUE(number_value({}, lookup).empty());
}

TEST(AfCalcValues, AFieldCountsByItsFirstValue) {
  const ValueLookup lookup = lookup_of({{"two", {"12.5", "7"}}, {"none", {}}, {"text", {"x", "4"}}});
  EXPECT_EQ(field_number(lookup, "two"), 12.5);
  EXPECT_EQ(field_number(lookup, "none"), 0);
  EXPECT_EQ(field_number(lookup, "text"), 0);
  EXPECT_EQ(field_number(lookup, "unknown"), 0);
}

}  // namespace
}  // namespace vexa::forms::af
