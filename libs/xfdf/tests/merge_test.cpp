/*
 * Pins the CSV text made from several lists of fields, and the way one cell is quoted or guarded
 * with an apostrophe.
 */
#include <gtest/gtest.h>

#include <string>

#include "xfdf/xfdf.hpp"

namespace vexa::xfdf {
namespace {

TEST(MergedTable, OneColumnPerNameAndOneRowPerInput) {
  const std::vector<std::vector<DataField>> inputs = {
      {{"a", {"1"}}, {"b", {"1", "2"}}},
      {{"b", {"x"}}, {"c", {"line\nfeed"}}, {"b", {"second"}}},
      {},
  };
  // The second b of the second input is dropped, and the input without fields still gives a row of
  // three empty cells.
  EXPECT_EQ(records_to_csv(inputs), "a,b,c\n1,\"1, 2\",\n,x,\"line\nfeed\"\n,,\n");
  EXPECT_EQ(records_to_csv({}), "\n");
  // Without names the header line is empty too, so two inputs give three line feeds.
  const std::vector<std::vector<DataField>> empty(2);
  EXPECT_EQ(records_to_csv(empty), "\n\n\n");
}

TEST(MergedTable, GuardsCellsUnlessTheyAlreadyStartWithAnApostrophe) {
  struct Case {
    std::string_view text;
    std::string_view cell;
  };
  const Case cases[] = {
      {"=A1", "'=A1"},        {"@x", "'@x"},         {"-12.5", "-12.5"},  {"+3", "+3"},
      {"-a", "'-a"},          {"  @x", "'  @x"},     {"'=x", "'=x"},      {"''@", "''@"},
      {"a\"b", "\"a\"\"b\""}, {"=a,b", "\"'=a,b\""}, {"\tx", "\"'\tx\""},
  };
  for (const Case& c : cases) EXPECT_EQ(merge_csv_cell(c.text), c.cell) << c.text;
}

}  // namespace
}  // namespace vexa::xfdf
