#include "xfa/model/data_path.hpp"

#include <gtest/gtest.h>

namespace vexa::xfa::som {
namespace {

FormNode subform(std::optional<std::string> name, std::vector<FormNode> children) {
  Subform s;
  s.common.name = std::move(name);
  s.children = std::move(children);
  return FormNode{std::move(s)};
}
FormNode area(std::optional<std::string> name, std::vector<FormNode> children) {
  Area a;
  a.common.name = std::move(name);
  a.children = std::move(children);
  return FormNode{std::move(a)};
}
FormNode field(std::string name) {
  Field f;
  f.common.name = std::move(name);
  return FormNode{std::move(f)};
}

Subform root(std::optional<std::string> name, std::vector<FormNode> children) {
  Subform s;
  s.common.name = std::move(name);
  s.children = std::move(children);
  return s;
}

TEST(DataPathTest, DropsTheSegmentsOfAreas) {
  const Subform form = root("form1", {area("a1", {field("f"), subform("s", {area("inner", {field("g")})})}),
                                      subform(std::nullopt, {subform("t", {field("x")})}),
                                      area(std::nullopt, {area("a2", {field("h")})}), field("plain")});
  struct Case {
    std::string_view path;
    Path data;
  };
  const Case cases[] = {
      {"form1.a1.f[0]", {{"form1", 0}, {"f", 0}}},
      {"form1[0].a1[0].s[2].inner.g[1]", {{"form1", 0}, {"s", 2}, {"g", 1}}},
      {"form1.t.x", {{"form1", 0}, {"t", 0}, {"x", 0}}},
      {"form1.a2.h", {{"form1", 0}, {"h", 0}}},
      // A field ends the walk: later segments are kept as they are.
      {"form1.plain.a1", {{"form1", 0}, {"plain", 0}, {"a1", 0}}},
      // A name that is not found ends it too.
      {"form1.none.a1.f", {{"form1", 0}, {"none", 0}, {"a1", 0}, {"f", 0}}},
      {"other.a1.f", {{"other", 0}, {"a1", 0}, {"f", 0}}},
      {"$form.form1.a1.f", {{"form1", 0}, {"f", 0}}},
      {"", {}},
  };
  // A single lookup and the index kept for many paths give the same paths.
  DataPathIndex index(form);
  for (const auto& c : cases) {
    EXPECT_EQ(data_path(form, c.path), c.data) << c.path;
    EXPECT_EQ(index.data_path(c.path), c.data) << c.path;
  }
  // An unnamed root leaves the split path unchanged.
  EXPECT_EQ(data_path(root(std::nullopt, {area("a1", {field("f")})}), "form1.a1.f"),
            (Path{{"form1", 0}, {"a1", 0}, {"f", 0}}));
}

TEST(DataPathTest, FollowsTheFirstChildOfANameWhateverItsIndex) {
  const Subform field_first = root("form1", {field("s"), subform("s", {area("a", {field("x")})})});
  const Subform subform_first = root("form1", {subform("s", {area("a", {field("x")})}), field("s")});
  const Path whole = {{"form1", 0}, {"s", 1}, {"a", 0}, {"x", 0}};
  const Path without_area = {{"form1", 0}, {"s", 1}, {"x", 0}};
  EXPECT_EQ(data_path(field_first, "form1.s[1].a.x"), whole);
  EXPECT_EQ(DataPathIndex(field_first).data_path("form1.s[1].a.x"), whole);
  EXPECT_EQ(data_path(subform_first, "form1.s[1].a.x"), without_area);
  EXPECT_EQ(DataPathIndex(subform_first).data_path("form1.s[1].a.x"), without_area);
}

TEST(DataPathTest, FindsNamesThroughUnnamedContainersOnly) {
  const std::vector<FormNode> children = {
      subform("named", {field("x")}),
      subform(std::nullopt, {subform(std::nullopt, {field("x")}), field("y")}),
      area(std::nullopt, {field("x")}),
  };
  // Within one unnamed container its own children come before deeper ones;
  // named containers are not entered.
  const FormNode* y = find_child(children, "y", 0);
  ASSERT_NE(y, nullptr);
  EXPECT_EQ(y->name(), "y");
  const FormNode* x = find_child(children, "x", 0);
  EXPECT_EQ(x, &children[1].subform()->children[0].subform()->children[0]);
  EXPECT_EQ(find_child(children, "named", 0), nullptr);

  // A field below 64 unnamed subforms is found, below 65 it is not.
  auto nested = [](int levels) {
    std::vector<FormNode> list = {field("deep")};
    for (int i = 0; i < levels; ++i) list = {subform(std::nullopt, std::move(list))};
    return list;
  };
  EXPECT_NE(find_child(nested(64), "deep", 0), nullptr);
  EXPECT_EQ(find_child(nested(65), "deep", 0), nullptr);
}

}  // namespace
}  // namespace vexa::xfa::som
