/*
 * Checks how a datasets packet is read into a tree of DataNode values and how paths then look up
 * values in it. parse_datasets builds the tree from the data element, which is the root, so paths
 * start at its children. Lookups exist as free functions and through DataIndex, and both must
 * agree on every path. The remaining tests fix the depth limits and the count of values that no
 * field uses.
 */
#include <gtest/gtest.h>

#include "xfa/data/tree.hpp"

namespace vexa::xfa::data {
namespace {

DataNode leaf(std::string name, std::string text) { return DataNode{std::move(name), std::move(text), {}}; }

TEST(DataTreeTest, ReadsTheDataElementOfTheFirstDatasets) {
  const auto tree = parse_datasets(
      "<xdp:xdp xmlns:xdp=\"http://ns.adobe.com/xdp/\"><template/>"
      "<d:datasets xmlns:d=\"http://www.xfa.org/schema/xfa-data/1.0/\"><d:data><form1>"
      "<name>Ann</name><age>30</age></form1></d:data></d:datasets></xdp:xdp>");
  ASSERT_TRUE(tree);
  // form1 has no text of its own, yet it reads "Ann30": a node's text takes in the direct text of
  // its child elements. The data element stays empty because form1 itself holds none.
  EXPECT_EQ(*tree,
            (DataNode{"data", "", {DataNode{"form1", "Ann30", {leaf("name", "Ann"), leaf("age", "30")}}}}));

  // Found by local name in any namespace; the data element must be a child.
  EXPECT_TRUE(parse_datasets("<datasets><data/></datasets>"));
  EXPECT_FALSE(parse_datasets("<datasets><x><data/></x></datasets>"));
  // The search settles on the first datasets element, so the data in the second one is not used.
  EXPECT_FALSE(parse_datasets("<r><datasets/><datasets><data/></datasets></r>"));
  EXPECT_FALSE(parse_datasets("<r><datasets><data></r>"));
  EXPECT_FALSE(parse_datasets("<!DOCTYPE datasets><datasets><data/></datasets>"));
  EXPECT_FALSE(parse_datasets("<template/>"));
}

TEST(DataTreeTest, GivesEachNodeItsOwnText) {
  const auto tree = parse_datasets(
      "<datasets><data><n>12<!--x-->3<?pi no?></n><r>\n  <a>1<b>in</b></a>\n  <c><d>2</d></c>\n  "
      "<e><![CDATA[<e>]]></e>\n</r></data></datasets>");
  ASSERT_TRUE(tree);
  ASSERT_EQ(tree->children.size(), 2u);
  // A comment's content counts as text, while a processing instruction adds nothing.
  EXPECT_EQ(tree->children[0].text, "12x3");
  // Text is gathered one level down and no further: a gives "1" without the "in" of b, c gives
  // nothing because its 2 sits in d, and the CDATA of e counts as text.
  EXPECT_EQ(tree->children[1].text, "\n  1\n  \n  <e>\n");
  EXPECT_EQ(tree->children[1].children[0].text, "1in");
}

TEST(DataTreeTest, StopsAtItsDepthLimits) {
  auto nested = [](std::size_t levels) {
    std::string text = "<datasets><data>";
    for (std::size_t i = 0; i < levels; ++i) text += "<n>v";
    for (std::size_t i = 0; i < levels; ++i) text += "</n>";
    return text + "</data></datasets>";
  };
  const auto tree = parse_datasets(nested(70));
  ASSERT_TRUE(tree);
  const DataNode* node = &*tree;
  std::size_t depth = 0;
  while (!node->children.empty()) {
    node = &node->children[0];
    ++depth;
  }
  EXPECT_EQ(depth, kMaxDataDepth);
  // The last kept node still includes the "v" of the element below it, which has no node of its
  // own. The tree is therefore cut off here, not refused.
  EXPECT_EQ(node->text, "vv");
  // With datasets and data on top this is 1024 levels, the deepest text that is read. One more
  // level refuses the whole text.
  EXPECT_TRUE(parse_datasets(nested(1022)));
  EXPECT_FALSE(parse_datasets(nested(1023)));
}

TEST(DataTreeTest, FollowsPathsToValueTexts) {
  const DataTree tree{
      "data",
      "",
      {DataNode{"f",
                "",
                {leaf("a", " x "), leaf("a", "y"),
                 DataNode{"list", "", {leaf("value", " 1 "), leaf("value", "  "), leaf("value", "2")}},
                 DataNode{"mixed", "t", {leaf("value", "1"), leaf("other", "2")}}}}}};
  struct Case {
    som::Path path;
    std::optional<std::string> text;
  };
  // A single value keeps its spaces. Children that are all named "value" are trimmed, blank ones
  // skipped and the rest joined by line breaks, but one child of another name turns this off, so
  // "mixed" gives its own text. Names are case-sensitive, and the empty path means the root.
  const Case cases[] = {
      {{{"f", 0}, {"a", 0}}, " x "},
      {{{"f", 0}, {"a", 1}}, "y"},
      {{{"f", 0}, {"a", 2}}, std::nullopt},
      {{{"f", 0}, {"list", 0}}, "1\n2"},
      {{{"f", 0}, {"mixed", 0}}, "t"},
      {{{"F", 0}}, std::nullopt},
      {{}, ""},
  };
  // A single lookup and the index kept for many give the same answers.
  DataIndex index(tree);
  for (const auto& c : cases) {
    EXPECT_EQ(value_text(tree, c.path), c.text);
    EXPECT_EQ(index.value_text(c.path), c.text);
    EXPECT_EQ(find_node(tree, c.path), index.find(c.path));
  }
  EXPECT_EQ(node_text(tree, som::Path{{"f", 0}, {"list", 0}}), "");
  EXPECT_EQ(count_instances(tree, som::Path{{"f", 0}}, "a"), 2u);
  EXPECT_EQ(count_instances(tree, som::Path{{"f", 0}}, "b"), 0u);
  EXPECT_EQ(count_instances(tree, som::Path{{"g", 0}}, "a"), 0u);
  EXPECT_EQ(index.count(som::Path{{"f", 0}}, "a"), 2u);

  DataNode many{"m", "", {}};
  for (int i = 0; i < 1005; ++i) many.children.push_back(leaf("value", "v"));
  // Only the first 1000 values are joined: 1000 letters and 999 line breaks make 1999 characters.
  EXPECT_EQ(value_text(many, {})->size(), 1000u * 2 - 1);
}

TEST(DataTreeTest, CountsValuesNoFieldIsBoundTo) {
  const DataNode root{"data", "", {leaf("a", "1"), leaf("b", "  "), DataNode{"c", "", {leaf("d", "2")}}}};
  som::Path path;
  std::uint64_t counter = 0;
  // With a bound, only d is left to count, because b holds nothing but spaces. Without bindings a
  // counts too.
  count_unbound_values(root, path, PathSet{som::Path{{"a", 0}}}, counter, 0);
  EXPECT_EQ(counter, 1u);
  counter = 0;
  count_unbound_values(root, path, PathSet{}, counter, 0);
  EXPECT_EQ(counter, 2u);
  // The walk uses the caller's path as its working space and must hand it back as it was.
  EXPECT_TRUE(path.empty());
}

}  // namespace
}  // namespace vexa::xfa::data
