/*
 * Checks which field names are reported when a form is read twice and calculations differ. The two
 * readings are paired by object, not by name, so a renamed field is still compared with its former
 * self. The fields are built in memory, with no document behind them.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "forms/author/calculations_changed.hpp"

namespace vexa::forms {
namespace {

// Sets only the members these tests compare or report. The generation is fixed at 0, so the object
// number alone tells fields apart.
Field field(std::string name, std::uint32_t object, af::Calculation calculate = af::calc::None{},
            std::optional<std::string> script = std::nullopt) {
  Field f;
  f.name = std::move(name);
  f.object = {object, 0};
  f.calculate = std::move(calculate);
  f.scripts.calculate = std::move(script);
  return f;
}

TEST(CalculationsChanged, ListsMatchedFieldsWhoseCalculationDiffers) {
  // Renaming Qty to Quantity alters the operands of Total, the script of Net and the notation of
  // Gross. The renamed field itself has no calculation before or after, so it is not listed, and
  // Gone has no partner in the second reading.
  const std::vector<Field> before = {
      field("Total", 10, af::calc::Simple{af::CalcOp::Sum, {"Qty", "Tax"}}),
      field("Qty", 11),
      field("Net", 12, af::calc::None{}, "event.value = this.getField(\"Qty\").value;"),
      field("Gross", 13, af::calc::Notation{"Qty * 2"}),
      field("Same", 14, af::calc::Simple{af::CalcOp::Max, {"Tax"}}),
      field("Gone", 15, af::calc::Notation{"Qty"}),
  };
  const std::vector<Field> after = {
      // Listed in the order of the second reading, under their new names.
      field("Gross", 13, af::calc::Notation{"Quantity * 2"}),
      field("Quantity", 11),
      field("Same", 14, af::calc::Simple{af::CalcOp::Max, {"Tax"}}),
      field("Net", 12, af::calc::None{}, "event.value = this.getField(\"Quantity\").value;"),
      field("Total", 10, af::calc::Simple{af::CalcOp::Sum, {"Quantity", "Tax"}}),
      // A field of the second reading only is not listed, whatever it does.
      field("New", 16, af::calc::Notation{"Quantity"}),
  };
  EXPECT_EQ(calculations_changed(before, after), (std::vector<std::string>{"Gross", "Net", "Total"}));
  EXPECT_TRUE(calculations_changed(before, before).empty());
  EXPECT_TRUE(calculations_changed({}, after).empty());
}

TEST(CalculationsChanged, AnOperationChangeOrAScriptTakingOverCounts) {
  const std::vector<Field> before = {field("A", 10, af::calc::Simple{af::CalcOp::Sum, {"x"}}),
                                     field("B", 11, af::calc::Notation{"x"}), field("C", 12)};
  // A keeps its operand but changes operation. B counts although its script carries the same
  // notation x. C goes from no script to an empty one, and the two are not equal.
  const std::vector<Field> after = {
      field("A", 10, af::calc::Simple{af::CalcOp::Product, {"x"}}),
      field("B", 11, af::calc::None{}, "/** BVCALC x EVCALC **/ event.value = x;"),
      field("C", 12, af::calc::None{}, "")};
  EXPECT_EQ(calculations_changed(before, after), (std::vector<std::string>{"A", "B", "C"}));
}

TEST(CalculationsChanged, FieldsSharingAnObjectMatchTheFirstOfThem) {
  // Two readings of one object (a field listed twice): each field of the
  // second reading is compared with the first of them.
  const std::vector<Field> before = {field("A", 10, af::calc::Notation{"x"}), field("A", 10)};
  // Both later fields are compared with the notation x, so A is listed twice; pairing them by
  // position would list it once.
  const std::vector<Field> after = {field("A", 10), field("A", 10)};
  EXPECT_EQ(calculations_changed(before, after), (std::vector<std::string>{"A", "A"}));
}

}  // namespace
}  // namespace vexa::forms
