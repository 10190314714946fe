// SOM paths, sibling indexes, finding the field a path names, and the small
// word readers shared by the parser and the layout.
#include "xfa/model/som.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "xfa/words.hpp"

namespace vexa::xfa {
namespace {

using som::Segment;

// A max of nullopt makes the subform repeat without limit; the default of 1 makes it a single
// instance.
FormNode subform(std::optional<std::string> name, std::vector<FormNode> children,
                 std::optional<std::uint64_t> max = 1) {
  Subform s;
  s.common.name = std::move(name);
  s.children = std::move(children);
  s.occur.max = max;
  return FormNode{std::move(s)};
}
FormNode area(std::optional<std::string> name, std::vector<FormNode> children) {
  Area a;
  a.common.name = std::move(name);
  a.children = std::move(children);
  return FormNode{std::move(a)};
}
FormNode field(std::optional<std::string> name, std::string id = {}) {
  Field f;
  f.common.name = std::move(name);
  f.common.id = std::move(id);
  return FormNode{std::move(f)};
}
FormNode draw(std::optional<std::string> name) {
  Draw d;
  d.common.name = std::move(name);
  return FormNode{std::move(d)};
}

TEST(SomPath, SplitsIntoSegments) {
  struct Case {
    std::string path;
    std::vector<Segment> segments;
  };
  // Pieces starting with "$" or "#" vanish from the result, but "xfa" and "form" are ordinary
  // names and stay. White space is trimmed around a piece, not before its bracket, so "a [1]"
  // keeps the name "a " with its space.
  const std::vector<Case> cases = {
      {"form1[0].subform[2].field[0]", {{"form1", 0}, {"subform", 2}, {"field", 0}}},
      {"form1.a", {{"form1", 0}, {"a", 0}}},
      {"$form.form1[0].a[1]", {{"form1", 0}, {"a", 1}}},
      {"xfa.form.form1[0]", {{"xfa", 0}, {"form", 0}, {"form1", 0}}},
      {"#subform[0].c", {{"c", 0}}},
      {" a[1] ..b[2].", {{"a", 1}, {"b", 2}}},
      {"a [1]", {{"a ", 1}}},
      {"[4]", {{"", 4}}},
      {"a[*].a[].a[-1].a[x].a[+].a[ 3 ]", {{"a", 0}, {"a", 0}, {"a", 0}, {"a", 0}, {"a", 0}, {"a", 0}}},
      {"a[+7].a[7]]].a[999999].a[100000]", {{"a", 7}, {"a", 7}, {"a", 100000}, {"a", 100000}}},
      {"a[99999999999999999999999]", {{"a", 0}}},
      {"a[3]x]", {{"a", 0}}},
      {"", {}},
      {" . $ .#x", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(som::split_path(c.path), c.segments) << c.path;
}

TEST(SomPath, SiblingIndexesCountEarlierNamesake) {
  // Fields, subforms and areas share one count per name: the three called "x" get 0, 1 and 2.
  // Names are case-sensitive, so "X" starts again at 0.
  const std::vector<FormNode> children = {field("x"),          draw("y"),     subform("x", {}),
                                          field(std::nullopt), area("x", {}), field("X")};
  EXPECT_EQ(sibling_indexes(children), (std::vector<std::uint64_t>{0, 0, 1, 0, 2, 0}));
  EXPECT_TRUE(sibling_indexes({}).empty());
}

TEST(SomPath, ResolvesFields) {
  // form1 > row (repeatable) > f; form1 > (unnamed subform) > (unnamed area) > g; form1 > s > h; form1 > d
  // (draw)
  auto make = [](std::optional<std::uint64_t> row_max) {
    Subform root;
    root.common.name = "form1";
    root.children = {subform("row", {field("f")}, row_max),
                     subform(std::nullopt, {area(std::nullopt, {field("g")})}),
                     subform("s", {field("h"), field("h")}), draw("d")};
    return root;
  };
  // Kept in a variable because resolved pointers lead into this tree, and the checks below compare
  // them with one another.
  const Subform unbounded = make(std::nullopt);
  // The template holds a single row that serves every instance, so row[5] leads to the same field
  // as a path without indexes. With a maximum of 1, index 5 names an instance that cannot exist.
  const Field* f = som::resolve_first(unbounded, "form1[0].row[5].f[0]");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->common.name, "f");
  EXPECT_EQ(som::resolve_first(unbounded, "form1.row.f"), f);
  EXPECT_EQ(som::resolve_first(make(1), "form1[0].row[5].f[0]"), nullptr);
  EXPECT_NE(som::resolve_first(make(1), "form1[0].row[0].f[0]"), nullptr);

  // Containers without a name do not appear in a path: g sits inside an unnamed subform and an
  // unnamed area, yet is addressed as a child of form1.
  const Field* g = som::resolve_first(unbounded, "form1[0].g[0]");
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->common.name, "g");
  const Field* h1 = som::resolve_first(unbounded, "form1.s.h[1]");
  ASSERT_NE(h1, nullptr);
  EXPECT_NE(h1, som::resolve_first(unbounded, "form1.s.h[0]"));
  // The root itself, a subform, a draw, another root name, a missing index.
  for (const char* path : {"form1[0]", "form1[0].s[0]", "form1.d", "form2.s.h", "form1.s.h[2]", "s.h", ""}) {
    // The path "s.h" fails because a path has to start with the root's own name.
    EXPECT_EQ(som::resolve_first(unbounded, path), nullptr) << path;
  }
}

TEST(SomPath, SearchesThroughAtMost64UnnamedContainers) {
  auto nest = [](int levels) {
    // Wraps the field from the inside out, alternating subforms and areas, so both kinds count
    // towards the same limit of 64.
    FormNode inner = field("deep");
    for (int i = 0; i < levels; ++i)
      inner = i % 2 ? area(std::nullopt, {std::move(inner)}) : subform(std::nullopt, {std::move(inner)});
    Subform root;
    root.common.name = "form1";
    root.children.push_back(std::move(inner));
    return root;
  };
  EXPECT_NE(som::resolve_first(nest(64), "form1.deep"), nullptr);
  EXPECT_EQ(som::resolve_first(nest(65), "form1.deep"), nullptr);
}

TEST(Words, AlignmentAnchorsAndPlainText) {
  // Words are trimmed but matched by case, so "Right" is not recognised and gives Unspecified
  // rather than a default side.
  EXPECT_EQ(parse::h_align(" right "), HAlign::Right);
  EXPECT_EQ(parse::h_align("Right"), HAlign::Unspecified);
  EXPECT_EQ(parse::h_align("justifyAll"), HAlign::Justify);
  EXPECT_EQ(parse::h_align("center"), HAlign::Center);
  EXPECT_EQ(parse::h_align(std::nullopt), HAlign::Unspecified);

  struct AnchorCase {
    std::optional<std::string_view> word;
    Anchor anchor;
  };
  // The pair is the horizontal and vertical fraction of the box. "Center" and "Right" set the
  // first, "middle" and "bottom" the second, each matched by case. "MiddleCenter" therefore gives
  // {0.5, 0}: its second half is recognised and its first is not.
  const std::vector<AnchorCase> anchors = {
      {"bottomCenter", {0.5, 1}}, {"middleRight", {1, 0.5}},  {"topLeft", {0, 0}},    {"Right", {1, 0}},
      {"middle", {0, 0.5}},       {std::nullopt, {0, 0}},     {" topRight ", {1, 0}}, {"Left", {0, 0}},
      {"bottomleft", {0, 1}},     {"MiddleCenter", {0.5, 0}},
  };
  for (const AnchorCase& c : anchors)
    EXPECT_EQ(parse::anchor_type(c.word), c.anchor) << c.word.value_or("none");

  std::vector<RichParagraph> rich(2);
  // Runs join without a separator and paragraphs with a line break, so "Hel" and "lo" become one
  // word.
  rich[0].runs = {RichRun{.text = "Hel"}, RichRun{.text = "lo"}};
  rich[1].runs = {RichRun{.text = "World"}};
  EXPECT_EQ(rich_text_plain(rich), "Hello\nWorld");
  EXPECT_EQ(rich_text_plain({}), "");

  // U+3000 and U+00A0 are white space, U+200B is not.
  EXPECT_EQ(trim("\u3000\u00a0 a b\t\n"), "a b");
  EXPECT_EQ(trim("\u200bx"), "\u200bx");
  // The byte 0xff is not valid UTF-8; trimming must keep it and still remove the blanks around it.
  EXPECT_EQ(trim(" \xff "), "\xff");
  EXPECT_EQ(trim("   "), "");
}

}  // namespace
}  // namespace vexa::xfa
