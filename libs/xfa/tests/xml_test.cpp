// The XML reader: byte ranges, names and namespaces, resolved text, refused
// declarations and caps; the raw nesting count taken before a parse.
#include "xfa/xml.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "xfa/errors.hpp"
#include "xfa/messages.hpp"

namespace vexa::xfa {
namespace {

std::string_view range_of(std::string_view text, const xml::Node& n) {
  return text.substr(n.start(), n.end() - n.start());
}

TEST(XmlReader, ByteRangesNamesAndText) {
  const std::string text =
      "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n<!--lead-->"
      "<a xmlns=\"urn:x\" xmlns:p=\"urn:p\">"
      "<p:b k=\"v&amp;w\" p:q='2'>hi &lt;\r\n<![CDATA[x<y]]> there</p:b>"
      "<c/><!--note--><?pi some data?>tail</a>";
  auto doc = xml::parse(text, {});
  ASSERT_TRUE(doc) << doc.error().text;

  const xml::Node root = doc->root();
  EXPECT_EQ(root.kind(), xml::NodeKind::Root);
  EXPECT_EQ(root.first_child().kind(), xml::NodeKind::Comment);
  EXPECT_EQ(range_of(text, root.first_child()), "<!--lead-->");

  const xml::Node a = doc->root_element();
  ASSERT_TRUE(a);
  EXPECT_EQ(a.local_name(), "a");
  EXPECT_EQ(a.namespace_uri(), "urn:x");
  EXPECT_EQ(a.prefix(), "");
  EXPECT_EQ(range_of(text, a), text.substr(text.find("<a ")));

  const xml::Node b = a.first_child();
  EXPECT_EQ(b.local_name(), "b");
  EXPECT_EQ(b.namespace_uri(), "urn:p");
  EXPECT_EQ(b.prefix(), "p");
  EXPECT_EQ(range_of(text, b), "<p:b k=\"v&amp;w\" p:q='2'>hi &lt;\r\n<![CDATA[x<y]]> there</p:b>");
  EXPECT_EQ(b.attribute("k"), "v&w");
  EXPECT_EQ(b.attribute("q"), "2");
  EXPECT_FALSE(b.attribute("K"));
  const auto attrs = b.attributes();
  ASSERT_EQ(attrs.size(), 2u);
  EXPECT_EQ(attrs[1].namespace_uri, "urn:p");
  EXPECT_EQ(attrs[1].prefix, "p");
  // Namespace declarations are not attributes.
  EXPECT_FALSE(a.attribute("p"));

  // Characters, references, a line break and a CDATA section make one text node.
  const xml::Node t = b.first_child();
  ASSERT_TRUE(t.is_text());
  EXPECT_EQ(t.text(), "hi <\nx<y there");
  EXPECT_EQ(range_of(text, t), "hi &lt;\r\n<![CDATA[x<y]]> there");
  EXPECT_FALSE(t.next_sibling());
  EXPECT_EQ(t.parent(), b);

  const xml::Node c = b.next_sibling();
  EXPECT_EQ(range_of(text, c), "<c/>");
  EXPECT_EQ(c.namespace_uri(), "urn:x");
  EXPECT_FALSE(c.first_child());
  const xml::Node note = c.next_sibling();
  EXPECT_EQ(note.kind(), xml::NodeKind::Comment);
  EXPECT_EQ(note.text(), "note");
  EXPECT_EQ(range_of(text, note), "<!--note-->");
  const xml::Node pi = note.next_sibling();
  EXPECT_EQ(pi.kind(), xml::NodeKind::ProcessingInstruction);
  EXPECT_EQ(pi.local_name(), "pi");
  EXPECT_EQ(pi.text(), "some data");
  EXPECT_EQ(range_of(text, pi), "<?pi some data?>");
  const xml::Node tail = pi.next_sibling();
  EXPECT_EQ(range_of(text, tail), "tail");
  EXPECT_EQ(a.last_child(), tail);
  EXPECT_EQ(tail.prev_sibling(), pi);

  // Element-only stepping skips the text, comment and instruction.
  EXPECT_EQ(a.first_element(), b);
  EXPECT_EQ(b.next_element(), c);
  EXPECT_FALSE(c.next_element());
}

TEST(XmlReader, NamespacesInScope) {
  const std::string text =
      "<r xmlns='urn:d' xmlns:x='urn:1'><m xmlns:x='urn:2' xmlns:y='urn:y'><n xmlns=''/></m></r>";
  auto doc = xml::parse(text, {});
  ASSERT_TRUE(doc) << doc.error().text;
  const xml::Node m = doc->root_element().first_element();
  const xml::Node n = m.first_element();
  using D = xml::NamespaceDecl;
  EXPECT_EQ(m.namespace_declarations(), (std::vector<D>{{"x", "urn:2"}, {"y", "urn:y"}}));
  EXPECT_EQ(m.namespaces_in_scope(),
            (std::vector<D>{{"x", "urn:2"}, {"y", "urn:y"}, {std::nullopt, "urn:d"}}));
  EXPECT_EQ(n.namespaces_in_scope(), (std::vector<D>{{std::nullopt, ""}, {"x", "urn:2"}, {"y", "urn:y"}}));
  EXPECT_EQ(n.namespace_uri(), "");
}

TEST(XmlReader, RefusedAndMalformed) {
  struct Case {
    std::string text;
    std::string error;  // the exact text, or its start when it ends with '*'
  };
  const std::vector<Case> cases = {
      {"<!DOCTYPE a [<!ENTITY e 'x'>]><a>&e;</a>", std::string(msg::kXmlDoctype)},
      {"<!DOCTYPE a SYSTEM 'a.dtd'><a/>", std::string(msg::kXmlDoctype)},
      {"<!DOCTYPE a><a/>", std::string(msg::kXmlDoctype)},
      {"<a><b></a>", "mismatched tag at line 1, column 9"},
      // Columns count in the text as written, also after a bare '&'.
      {"<a>R & D<b></a>", "mismatched tag at line 1, column 14"},
      {"<a>\n<p:b/></a>", "unbound prefix at line 2, column 1"},
      {"", "no element found*"},
      {"<a/><b/>", "junk after document element*"},
  };
  for (const Case& c : cases) {
    auto doc = xml::parse(c.text, {});
    ASSERT_FALSE(doc) << c.text;
    if (c.error.ends_with('*')) {
      EXPECT_TRUE(doc.error().text.starts_with(c.error.substr(0, c.error.size() - 1))) << doc.error().text;
    } else {
      EXPECT_EQ(doc.error().text, c.error) << c.text;
    }
  }
}

// Values written by careless generators carry '&' and '<' unescaped; they
// read as the characters themselves, and every byte range stays that of
// the text as written, so that edits spliced into it land where they should.
TEST(XmlReader, BareAmpersandsAndLessThanSignsReadAsText) {
  struct Case {
    std::string text;
    std::string value;      // the text of <v>
    std::string attribute;  // its k attribute, when it has one
  };
  const std::vector<Case> cases = {
      {"<r><v>Humanitarian & Compassionate</v><w>x</w></r>", "Humanitarian & Compassionate", ""},
      {"<r><v>a < b &amp; c</v><w>x</w></r>", "a < b & c", ""},
      {"<r><v>&e; &#65;&#x42; &lt;&nbsp&</v><w>x</w></r>", "&e; AB <&nbsp&", ""},
      {"<r><v k=\"R&D <1>\">&&<<</v><w>x</w></r>", "&&<<", "R&D <1>"},
      {"<r><!-- a & b < c --><v><![CDATA[a & b]]> & <?pi & ?></v><w>x</w></r>", "a & b & ", ""},
  };
  for (const Case& c : cases) {
    auto doc = xml::parse(c.text, {});
    ASSERT_TRUE(doc) << c.text << ": " << doc.error().text;
    const xml::Node r = doc->root_element();
    xml::Node v = r.first_element();
    ASSERT_TRUE(v) << c.text;
    EXPECT_EQ(v.first_child().text(), c.value) << c.text;
    if (!c.attribute.empty()) {
      EXPECT_EQ(v.attribute("k"), c.attribute) << c.text;
    }
    const std::size_t from = c.text.find("<v");
    EXPECT_EQ(range_of(c.text, v), c.text.substr(from, c.text.find("</v>") + 4 - from)) << c.text;
    EXPECT_EQ(range_of(c.text, v.next_element()), "<w>x</w>") << c.text;
    EXPECT_EQ(r.end(), c.text.size()) << c.text;
  }
  // A long run of them reads in one pass.
  const std::string run = "<r>" + std::string(std::size_t{1} << 20, '&') + "</r>";
  auto long_run = xml::parse(run, {});
  ASSERT_TRUE(long_run) << long_run.error().text;
  EXPECT_EQ(long_run->root_element().first_child().text().size(), std::size_t{1} << 20);
  // Document type declarations stay refused.
  auto declared = xml::parse("<!DOCTYPE a><a>R & D</a>", {});
  ASSERT_FALSE(declared);
  EXPECT_EQ(declared.error().text, msg::kXmlDoctype);
}

TEST(XmlReader, FaultsAreTracedToTheirPacket) {
  const std::string xdp =
      "<xdp:xdp xmlns:xdp=\"http://ns.adobe.com/xdp/\"><config/>\n<template><subform/></template>\n"
      "<xfa:datasets xmlns:xfa=\"urn:d\"><xfa:data><a k='>'>x</b></xfa:data></xfa:datasets></xdp:xdp>";
  auto doc = xml::parse(xdp, {});
  ASSERT_FALSE(doc);
  ASSERT_TRUE(doc.error().offset);
  EXPECT_EQ(xml::packet_at(xdp, *doc.error().offset), "datasets");
  EXPECT_EQ(xml::packet_at(xdp, xdp.find("<subform")), "template");
  EXPECT_EQ(xml::packet_at(xdp, xdp.find("\n")), std::nullopt);
  EXPECT_EQ(xml::packet_at("<template><subform></template>", 20), "template");
}

TEST(XmlReader, NodeNestingAndSizeCaps) {
  // Five nodes: r, two children, their two texts.
  const std::string five = "<r><a>1</a><b>2</b></r>";
  EXPECT_TRUE(xml::parse(five, {.max_nodes = 5}));
  auto over = xml::parse(five, {.max_nodes = 4});
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().text, msg::xml_too_many_nodes(4));

  std::string deep;
  for (int i = 0; i < 6; ++i) deep += "<e>";
  for (int i = 0; i < 6; ++i) deep += "</e>";
  EXPECT_TRUE(xml::parse(deep, {.max_nesting = 6}));
  auto too_deep = xml::parse(deep, {.max_nesting = 5});
  ASSERT_FALSE(too_deep);
  EXPECT_EQ(too_deep.error().text, msg::xml_too_deep(5));

  // The size is refused before Expat sees a byte.
  std::string big(xml::kMaxTextBytes + 1, ' ');
  big.replace(0, 4, "<a/>");
  auto large = xml::parse(big, {});
  ASSERT_FALSE(large);
  EXPECT_EQ(large.error().text, msg::xml_too_large(big.size(), xml::kMaxTextBytes));
}

TEST(XmlDepth, CountsRawNesting) {
  auto nested = [](int levels) {
    std::string s;
    for (int i = 0; i < levels; ++i) s += "<a>";
    for (int i = 0; i < levels; ++i) s += "</a>";
    return s;
  };
  struct Case {
    std::string text;
    std::size_t depth;
  };
  const std::vector<Case> cases = {
      {"", 0},
      {"just text", 0},
      {nested(1024), 1024},
      {nested(1025), 1025},
      {"<a><b/><c/></a>", 2},
      {"<a><b x='/'></b></a>", 2},          // the slash inside quotes opens a level
      {"<a><b x=\"a>b\"><c/></b></a>", 3},  // a quoted '>' does not end the tag
      {"<a b = 'x' / >", 1},                // white space before '>' is not significant
      {"<a><!-- <b><c> --><![CDATA[<d><e>]]><?p <f>?></a>", 1},
      {"<!DOCTYPE x><a></a>", 1},
      {"<a><b><!-- <c><d>", 2},  // an unterminated comment ends the count
      {"<a><![CDATA[<b><c>", 1},
      {"</a></a><a>", 1},  // the depth never drops below 0
      {"<a><", 2},         // a final '<' is a start tag
      {"<a><b", 2},        // a tag cut off at the end still counts
  };
  for (const Case& c : cases) EXPECT_EQ(xml_depth(c.text), c.depth) << c.text.substr(0, 60);
}

TEST(XfaError, Texts) {
  cos::Error missing = cos::Error::missing(12);
  const std::vector<std::pair<XfaError, std::string>> cases = {
      {XfaError::not_xfa(), "the document is not an XFA form"},
      {XfaError::template_error("the XFA packets hold no template"),
       "the XFA template could not be read: the XFA packets hold no template"},
      {XfaError::message("the form lays out to more than 500 pages"),
       "the form lays out to more than 500 pages"},
      {XfaError::from_pdf(missing), "object 12 is missing"},
  };
  for (const auto& [error, text] : cases) {
    EXPECT_EQ(error.fmt(), text);
    EXPECT_EQ(fmt::format("{}", error), text);
  }
}

}  // namespace
}  // namespace vexa::xfa
