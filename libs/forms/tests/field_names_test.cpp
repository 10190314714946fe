#include "forms/fields/field_names.hpp"

#include <gtest/gtest.h>

#include "forms/tests/form_fixture.hpp"

namespace vexa::forms {
namespace {

using testing::form_document;

// The first n from 1 on for which the function gives a name.
template <class F>
std::string first_free(F&& f) {
  for (std::uint64_t n = 1;; ++n) {
    if (auto name = f(n)) return *name;
  }
}

TEST(FieldNames, FreeNames) {
  const TakenNames taken = {"Choice1", "Choice3"};
  EXPECT_EQ(first_free([&](std::uint64_t n) { return unique_choice_name(taken, n); }), "Choice2");

  std::vector<Field> fields(3);
  fields[0].name = "Text1.a";
  fields[1].name = "Text2";
  fields[2].name = "Text30";
  const TakenNames names = {"Text3"};
  EXPECT_EQ(first_free([&](std::uint64_t n) { return unique_name(names, fields, "Text", n); }), "Text4");
  EXPECT_EQ(unique_name({}, fields, "Text", 1), std::nullopt);  // Text1.a begins with it
  EXPECT_EQ(unique_name({}, fields, "Text", 3), "Text3");       // Text30 does not hold it back
}

TEST(FieldNames, FieldsByName) {
  const cos::Document doc = form_document(
      "/AcroForm << /Fields [10 0 R 11 0 R 12 0 R] >>", {""},
      {{10, "<< /FT /Tx /T (a) >>"}, {11, "<< /FT /Tx /T (b) >>"}, {12, "<< /FT /Tx /T (a) >>"}});
  const FieldsByName lookup = fields_by_name(doc);
  EXPECT_EQ(lookup.form.fields.size(), 3u);
  EXPECT_EQ(lookup.positions.at("a"), (std::vector<std::size_t>{0, 2}));
  EXPECT_EQ(lookup.positions.at("b"), std::vector<std::size_t>{1});
  EXPECT_FALSE(lookup.positions.contains("c"));
}

// The positions of a few names agree with the whole index, whether the
// names are compared one by one or looked up in a set (more than eight).
TEST(FieldNames, PositionsOfGivenNames) {
  Form form;
  for (const char* name : {"a", "b", "a", "a.b", "ab", "", "b", "c"}) form.fields.emplace_back().name = name;
  const NamePositions all = name_positions(form);
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"a"},
      {"b", "a"},
      {"a.b", "nobody", "ab"},
      {""},
      {"A", "a."},
      {"c", "b", "a", "a.b", "ab", "", "x1", "x2", "x3", "x4"},
      {"n1", "n2", "n3", "n4", "n5", "n6", "n7", "n8", "a"},
  };
  for (const std::vector<std::string>& names : cases) {
    SCOPED_TRACE(::testing::PrintToString(names));
    NamePositions expected;
    for (const std::string& name : names) {
      if (const auto found = all.find(name); found != all.end()) expected.insert(*found);
    }
    EXPECT_EQ(name_positions(form, names), expected);
  }
}

}  // namespace
}  // namespace vexa::forms
