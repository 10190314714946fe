#include "xfa/password_fields.hpp"

#include <gtest/gtest.h>

#include "testing/pdf_builder.hpp"

namespace vexa::xfa {
namespace {

// The password fields of a document whose objects from 3 on are `fields`
// and whose AcroForm (object 2) lists `top`.
std::vector<PasswordField> found(const std::vector<std::string>& fields, const std::string& top) {
  std::vector<std::string> objects = {"<< /Type /Catalog /AcroForm 2 0 R >>",
                                      fmt::format("<< /Fields [{}] >>", top)};
  objects.insert(objects.end(), fields.begin(), fields.end());
  auto document = cos::Document::open(vexa::testing::shared(vexa::testing::make_pdf(objects)));
  EXPECT_TRUE(document);
  PasswordWalk walk{*document, {}, {}};
  const auto acroform = document->resolve_dictionary(cos::Object::reference(2, 0));
  const auto* list = acroform->get("Fields")->as_array();
  password_fields(walk, *list, "", std::nullopt, 0, std::nullopt, 0);
  return walk.entries;
}

TEST(PasswordFieldsTest, ListsPasswordTextFieldsAndTheirWidgets) {
  // A field with its widget merged in, one with two widget kids, a plain
  // text field and a password-flagged choice field.
  EXPECT_EQ(found({"<< /FT /Tx /Ff 8192 /T (pin) /DV (0000) /SVSom (form1[0].pin[0]) >>",
                   "<< /FT /Tx /Ff 8192 /T (code) /Kids [5 0 R 6 0 R] >>", "<< /Parent 4 0 R >>",
                   "<< /Parent 4 0 R /SVSom (form1[0].code[1]) >>", "<< /FT /Tx /T (plain) >>",
                   "<< /FT /Ch /Ff 8192 /T (list) >>"},
                  "3 0 R 4 0 R 7 0 R 8 0 R"),
            (std::vector<PasswordField>{
                {"form1[0].pin[0]", "0000"}, {"code", ""}, {"code", ""}, {"form1[0].code[1]", ""}}));
}

TEST(PasswordFieldsTest, InheritsTypeFlagsAndDefaultFromParents) {
  EXPECT_EQ(found({"<< /T (top) /FT /Tx /Ff 8192.0 /DV (d) /Kids [4 0 R 5 0 R] >>", "<< /T (a) >>",
                   "<< /T (b) /Ff 6 0 R >>", "0"},
                  "3 0 R"),
            (std::vector<PasswordField>{{"top.a", "d"}, {"top.b", "d"}}));
  // A direct flag on the kid replaces the inherited one; a real with a
  // fraction does not count.
  EXPECT_EQ(found({"<< /T (top) /FT /Tx /Ff 8192 /Kids [4 0 R 5 0 R] >>", "<< /T (a) /Ff 0 >>",
                   "<< /T (b) /Ff 8192.5 >>"},
                  "3 0 R"),
            (std::vector<PasswordField>{{"top.b", ""}}));
}

TEST(PasswordFieldsTest, SkipsDirectFieldsRepeatsAndDepthsPastTheLimit) {
  EXPECT_EQ(found({"<< /FT /Tx /Ff 8192 /T (p) >>"}, "<< /FT /Tx /Ff 8192 /T (direct) >> 3 0 R 3 0 R"),
            (std::vector<PasswordField>{{"p", ""}}));
  // A chain of named fields: a leaf at depth 32 is looked at, one at 33 is not.
  auto chain = [](int levels) {
    std::vector<std::string> objects;
    for (int i = 0; i < levels; ++i)
      objects.push_back(fmt::format("<< /T (n{}) /FT /Tx /Ff 8192 /Kids [{} 0 R] >>", i, i + 4));
    objects.push_back("<< /T (leaf) >>");
    return objects;
  };
  EXPECT_EQ(found(chain(32), "3 0 R").size(), 1u);
  EXPECT_TRUE(found(chain(33), "3 0 R").empty());
}

}  // namespace
}  // namespace vexa::xfa
