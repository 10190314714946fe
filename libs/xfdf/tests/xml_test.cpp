/*
 * Exercises the XML reader: what its lookups return from a parsed tree, which texts it refuses,
 * and where the node limit falls. Lookups go by local name, so a prefix makes no difference. Most
 * refusals come from the walk over the raw text that runs before the parser.
 */
#include "xfdf/xml.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vexa::xfdf {
namespace {

TEST(XmlReader, GivesLocalNamesAttributesAndJoinedText) {
  const auto tree = read_xml(
      "<?xml version=\"1.0\"?>\n<!-- c -->\n"
      "<x:root xmlns:x=\"urn:a\" xmlns:original=\"urn:b\" x:original=\"a&amp;b&#10;c\">"
      "<x:item>one <b>two</b><![CDATA[ <three> ]]>&#x20AC;&lt;</x:item>"
      "<item>  </item></x:root>");
  ASSERT_TRUE(tree) << tree.error();
  const pugi::xml_node root = (*tree)->root();
  EXPECT_EQ(local_name(root.name()), "root");
  // The namespace declaration is not an attribute.
  EXPECT_STREQ(attribute(root, "original").value(), "a&b\nc");
  EXPECT_FALSE(attribute(root, "missing"));
  // Both items share the local name; the first in document order is returned.
  const pugi::xml_node item = child_element(root, "item");
  EXPECT_EQ(element_text(item), "one two <three> \xE2\x82\xAC<");
  EXPECT_EQ(element_text(item.next_sibling()), "  ");
  EXPECT_FALSE(child_element(root, "other"));
  // The first child of b is a text node, and only text below the given node is collected.
  EXPECT_EQ(element_text(root.child("x:item").child("b").first_child()), "");
}

TEST(XmlReader, RefusesDeclarationsEntitiesAndMalformedText) {
  // The last entry holds "<?" inside an attribute value. Taken for a processing instruction, it
  // would end the walk before the declaration behind it.
  const std::string_view refused[] = {
      "<!DOCTYPE r><r/>",
      "<!-- x --><!DOCTYPE r [<!ENTITY e \"x\">]><r>&e;</r>",
      "<r><!ENTITY e \"x\"></r>",
      "<r>&e;</r>",
      "<r a=\"&e;\"/>",
      "<r>a & b</r>",
      "<r>&#0;</r>",
      "<r>&#xD800;</r>",
      "<r/><s/>",
      "",
      "<r><s></r>",
      "<r a='<?'>x</r><!DOCTYPE r>",
  };
  for (const std::string_view text : refused) EXPECT_FALSE(read_xml(text)) << text;
  // The walk jumps over CDATA sections and comments whole, so "&e;" is no reference there.
  EXPECT_TRUE(read_xml("<r a='&lt;&#60;&#x3C;&apos;&quot;&gt;'><![CDATA[&e;]]><!-- &e; --></r>"));
}

TEST(XmlReader, BuildsAtMostTheNodeLimit) {
  // Each item is an element, an attribute and a text node; the root and a
  // last empty element make the count exact.
  const std::size_t items = (XML_NODE_LIMIT - 2) / 3;
  // Holds only while the limit less 2 divides by 3: 666,666 items make 1,999,998 nodes, plus 2.
  ASSERT_EQ(1 + 3 * items + 1, XML_NODE_LIMIT);
  std::string text = "<r>";
  text.reserve(items * 16);
  for (std::size_t i = 0; i < items; ++i) text += "<a b='1'>x</a>";
  EXPECT_TRUE(read_xml(text + "<c/></r>"));
  // The "y" after <c/> starts a new text run, node 2,000,001.
  const auto over = read_xml(text + "<c/>y</r>");
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(), "the XML holds more than 2000000 nodes");
}

}  // namespace
}  // namespace vexa::xfdf
