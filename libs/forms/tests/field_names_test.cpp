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

}  // namespace
}  // namespace vexa::forms
