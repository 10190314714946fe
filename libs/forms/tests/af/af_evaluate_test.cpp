/*
 * Checks how calculated fields get their value, from a simple operation over named fields or from
 * a typed arithmetic notation, and how the result is turned into stored text. Both kinds of
 * calculation reach field values through a lookup function, which the tests build from a fixed
 * map. The two differ on failure: a simple calculation falls back to "0", while a notation gives
 * no result when it cannot be parsed or its final value is not finite.
 */
#include <gtest/gtest.h>

#include <map>

#include "forms/af/evaluate.hpp"

namespace vexa::forms::af {
namespace {

// A lookup over fixed values; a name of a group ("Item") gives the values
// of the names below it ("Item.0", "Item.1") as the form does.
ValueLookup group_lookup_of(std::map<std::string, std::vector<std::string>> values) {
  // The lambda owns the map, so the lookup stays valid after this function returns. An unknown
  // name gives an empty list.
  return [values = std::move(values)](std::string_view name) {
    std::vector<std::string> out;
    for (const auto& [key, texts] : values) {
      // The character after the prefix must be a point, so "Item" gathers "Item.0" but would pass
      // over "Items". The size test comes first and keeps the index inside the key.
      if (key == name || (key.starts_with(name) && key.size() > name.size() && key[name.size()] == '.')) {
        out.insert(out.end(), texts.begin(), texts.end());
      }
    }
    return out;
  };
}

TEST(EvaluateCalculation, SimpleCalculations) {
  const ValueLookup values = group_lookup_of({{"one", {"1"}},
                                        {"half", {"2.5"}},
                                        {"text", {"abc"}},
                                        {"four", {"4"}},
                                        {"blank", {" "}},
                                        {"neg", {"-3"}},
                                        {"five", {"5"}},
                                        {"big", {"1e308"}},
                                        {"tenth", {"0.1"}},
                                        {"fifth", {"0.2"}},
                                        {"money", {"$1,234.50"}},
                                        {"Item.0", {"2"}},
                                        {"Item.1", {"3"}}});
  struct Case {
    CalcOp op;
    std::vector<std::string> fields;
    std::optional<std::string> result;
  };
  // Blank and unreadable values still count in the divisor: 1, 2.5 and a blank average to 3.5 / 3.
  // A group name adds up its members, so "Item" gives 2 + 3.
  const Case cases[] = {
      {CalcOp::Sum, {"one", "half"}, "3.5"},
      {CalcOp::Sum, {"one", "half", "text"}, "3.5"},  // a value that is no number counts as 0
      {CalcOp::Average, {"one", "half", "four"}, "2.5"},
      {CalcOp::Average, {"one", "half", "blank"}, "1.1666666666666667"},  // a blank value counts as 0
      {CalcOp::Product, {}, "1"},
      {CalcOp::Sum, {}, "0"},
      {CalcOp::Average, {}, "0"},
      {CalcOp::Min, {}, "0"},
      {CalcOp::Max, {"missing"}, "0"},
      {CalcOp::Min, {"neg", "five"}, "-3"},
      {CalcOp::Max, {"neg", "five"}, "5"},
      {CalcOp::Max, {"big", "big"}, "1" + std::string(308, '0')},
      {CalcOp::Sum, {"big", "big"}, "0"},  // overflows: a simple calculation always gives a value
      {CalcOp::Product, {"big", "big"}, "0"},
      {CalcOp::Sum, {"tenth", "fifth"}, "0.30000000000000004"},
      {CalcOp::Sum, {"one", "one", "missing"}, "2"},
      {CalcOp::Sum, {"money"}, "1234.5"},
      {CalcOp::Sum, {"Item"}, "5"},
      {CalcOp::Sum, {"neg", "neg", "five", "one"}, "0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(evaluate_calculation(calc::Simple{c.op, c.fields}, values), c.result)
        << static_cast<int>(c.op) << " " << (c.fields.empty() ? "" : c.fields.front());
  }
  // Having no calculation differs from a calculation over no fields: the first gives no value, the
  // second still gives text such as "0".
  EXPECT_EQ(evaluate_calculation(calc::None{}, values), std::nullopt);
}

TEST(EvaluateCalculation, Notations) {
  const ValueLookup values = group_lookup_of({{"Price", {"2.50"}},
                                        {"Qty", {"4"}},
                                        {"a", {"1"}},
                                        {"b", {"2"}},
                                        {"zero", {"0"}},
                                        {"three", {"3"}},
                                        {"word", {"ten"}},
                                        {"a b", {"7"}}});
  struct Case {
    std::string notation;
    std::optional<std::string> result;
  };
  // Division by zero is judged at the end and not where it happens. "a / zero" stays infinite and
  // gives nothing, while in "1 / (1 / 0)" the infinity divides back to 0. A minus sign may stand
  // before an operand but a plus may not, a backslash keeps a space inside a field name, and
  // parentheses may nest 64 deep.
  const Case cases[] = {
      {"Price * Qty", "10"},
      {"(a + b) / 2", "1.5"},
      {"-three * 2", "-6"},
      {"2 - -3", "5"},
      {"1 + 2 * 3", "7"},
      {"8 / 2 / 2", "2"},
      {"a / zero", std::nullopt},
      {"1 / (1 / 0)", "0"},
      {"+2", std::nullopt},
      {"2 3", std::nullopt},
      {"(1 + 2", std::nullopt},
      {"1 + 2)", std::nullopt},
      {"1.2.3 + a", std::nullopt},
      {".", std::nullopt},
      {"", std::nullopt},
      {"1 +", std::nullopt},
      {"missing + 1", "1"},
      {"word + 1", "1"},  // a value that is no number counts as 0
      {"a\\ b * 2", "14"},
      {"-0 * 1", "0"},
      {std::string(64, '(') + "5" + std::string(64, ')'), "5"},
      {std::string(65, '(') + "5" + std::string(65, ')'), std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(evaluate_calculation(calc::Notation{c.notation}, values), c.result) << c.notation;
  }
}

TEST(EvaluateCalculation, StoredNumberText) {
  struct Case {
    double value;
    std::string_view text;
  };
  // Stored numbers are written in plain decimals without an exponent, however large or small, and
  // negative zero loses its sign.
  const Case cases[] = {{12, "12"},
                        {-0.0, "0"},
                        {-7, "-7"},
                        {1234.5, "1234.5"},
                        {0.1, "0.1"},
                        {1e-7, "0.0000001"},
                        {999999999999999, "999999999999999"},
                        {1e20, "100000000000000000000"},
                        {-2.5e15, "-2500000000000000"}};
  for (const Case& c : cases) EXPECT_EQ(stored_number_text(c.value), c.text) << c.value;
}

}  // namespace
}  // namespace vexa::forms::af
