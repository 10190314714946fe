/*
 * Checks the pieces that turn form values and imported elements into XML text. escape_xml and
 * element_name make single strings fit for XML. insert_path grows a tree of NewNode values within
 * a NodeBudget, write_nodes prints that tree, and new_data_xml does both for a list of field
 * values. write_element prints imported elements and chooses their namespace prefixes. What cannot
 * be written is reported through note_field, which keeps the list of notices short.
 */
#include <gtest/gtest.h>

#include "xfa/data/changes.hpp"
#include "xfa/data/namespaces.hpp"
#include "xfa/data/write/xml_text.hpp"
#include "xfa/messages.hpp"

namespace vexa::xfa::data {
namespace {

using som::Segment;

TEST(DataXmlTextTest, EscapesTextAndLeavesOutWhatXmlCannotHold) {
  struct Case {
    std::string_view text;
    std::string_view escaped;
    bool dropped;
  };
  // A carriage return is written as a reference because an XML parser would otherwise turn it into
  // a line feed. Characters from U+007F to U+009F also become references, while forbidden control
  // characters, U+FFFE, U+FFFF and broken UTF-8 bytes are left out and set the flag.
  const Case cases[] = {
      {"a<b & c", "a&lt;b &amp; c", false},
      {"\"q\" 'a' >", "&quot;q&quot; 'a' &gt;", false},
      {"line\r\nnext\tx", "line&#xD;\nnext\tx", false},
      {"bell\x07!", "bell!", true},
      {"\x0B\x0C\x1F\x7F", "&#x7F;", true},
      {"\xC2\x85x", "&#x85;x", false},                                 // U+0085
      {"a\xC2\x80" "b\xC2\x9F" "c", "a&#x80;b&#x9F;c", false},         // a Latin-1 file's 0x80 and 0x9F
      {"\xC2\xA0\xE2\x82\xAC", "\xC2\xA0\xE2\x82\xAC", false},         // U+00A0, U+20AC
      {"\xEF\xBF\xBE\xEF\xBF\xBF\xEF\xBF\xBD", "\xEF\xBF\xBD", true},  // U+FFFE, U+FFFF, U+FFFD
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80", false},
      {"bad\xFFutf8", "badutf8", true},
  };
  for (const auto& c : cases) {
    const auto out = escape_xml(c.text);
    EXPECT_EQ(out.text, c.escaped) << c.text;
    EXPECT_EQ(out.dropped, c.dropped) << c.text;
  }
}

TEST(DataXmlTextTest, MakesElementNames) {
  // Each unsuitable character becomes one underscore, not each byte: the two-byte character in the
  // second name gives a single one. A name that starts with a digit or a hyphen gets an underscore
  // in front. The literal is split because a hex escape would swallow the "e" that follows.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"Name_1.x-y", "Name_1.x-y"},
      {"Stra\xC3\x9F"
       "e",
       "Stra_e"},
      {"9lives", "_9lives"},
      {"1st name", "_1st_name"},
      {"", "_"},
      {"1 a/b", "_1_a_b"},
      {"-x", "_-x"},
      {"_x", "_x"},
  };
  for (const auto& [name, element] : cases) EXPECT_EQ(element_name(name), element) << name;
}

TEST(DataXmlTextTest, NotesFieldsUnderOneNoticeUpToFive) {
  std::vector<std::string> notices;
  // Seven fields share one notice: five are named and the rest shrink to a single ellipsis.
  for (int i = 1; i <= 7; ++i) note_field(notices, msg::kPathTooDeep, fmt::format("f{}", i));
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0], fmt::format("{}: f1, f2, f3, f4, f5, …", msg::kPathTooDeep));

  // With 20 notices the list is full and a new message is dropped, but a message already in the
  // list can still take further field names.
  notices.assign(20, "other");
  note_field(notices, msg::kCharactersLeftOut, "a");
  EXPECT_EQ(notices.size(), 20u);
  notices[3] = fmt::format("{}: a", msg::kCharactersLeftOut);
  note_field(notices, msg::kCharactersLeftOut, "b");
  EXPECT_EQ(notices[3], fmt::format("{}: a, b", msg::kCharactersLeftOut));
}

TEST(DataXmlTextTest, InsertsPathsCreatingEarlierInstances) {
  NewNode root;
  NodeBudget budget;
  const som::Path path = {{"form1", 0}, {"row", 2}, {"x", 0}};
  NewNode* x = insert_path(root, path, budget);
  ASSERT_NE(x, nullptr);
  x->value = "1";
  // Asking for the third row also creates the two before it, so the path costs form1, three rows
  // and x. The names cost 5 + 3 * 3 + 1 = 15 bytes.
  EXPECT_EQ(budget.nodes, kMaxNewNodes - 5);
  EXPECT_EQ(budget.name_bytes, kMaxNewNameBytes - 5 - 3 * 3 - 1);
  const som::Path again = {{"form1", 0}, {"row", 1}};
  EXPECT_NE(insert_path(root, again, budget), nullptr);
  // The second row already exists, so finding it again costs nothing.
  EXPECT_EQ(budget.nodes, kMaxNewNodes - 5);
  EXPECT_EQ(insert_path(root, {}, budget), &root);
  // The root only holds the others: it is neither written nor counted.
  EXPECT_EQ(write_nodes(root), "<form1><row></row><row></row><row><x>1</x></row></form1>");
  EXPECT_EQ(count_nodes(root), 5u);

  // Names are made into element names, so the same name finds the same node.
  NewNode other;
  NodeBudget plenty;
  const som::Path spaced = {{"a b", 0}};
  insert_path(other, spaced, plenty)->value = "first";
  // "a b" is turned into "a_b" before the search as well, so the second call reaches the same node
  // and its value replaces the first.
  insert_path(other, spaced, plenty)->value = "x < y";
  EXPECT_EQ(write_nodes(other), "<a_b>x &lt; y</a_b>");
}

TEST(DataXmlTextTest, RefusesPathsPastTheLimitsAndTheBudget) {
  NodeBudget budget;
  NewNode root;
  // Indexes start at zero, so 10,000 is the highest one allowed and yields 10,001 nodes. The next
  // one is refused before anything is created.
  EXPECT_EQ(insert_path(root, som::Path{{"a", 10'001}}, budget), nullptr);
  EXPECT_TRUE(root.children.empty());
  EXPECT_NE(insert_path(root, som::Path{{"a", 10'000}}, budget), nullptr);
  EXPECT_EQ(root.children.size(), 10'001u);

  som::Path long_path(64, Segment{"n", 0});
  NodeBudget fresh;
  NewNode deep;
  EXPECT_NE(insert_path(deep, long_path, fresh), nullptr);
  // 64 segments are the longest path accepted. This one fails on its length, although its first 64
  // nodes already exist.
  long_path.push_back({"n", 0});
  EXPECT_EQ(insert_path(deep, long_path, fresh), nullptr);

  NodeBudget small{2, 100};
  NewNode empty;
  // All missing instances of a segment are paid for together: three rows against two nodes fail
  // without creating or charging for any.
  EXPECT_EQ(insert_path(empty, som::Path{{"row", 2}}, small), nullptr);
  EXPECT_TRUE(empty.children.empty());
  EXPECT_EQ(small.nodes, 2u);
  // Here the names run out: three times "row" takes 9 bytes and 8 are left.
  NodeBudget few_bytes{10, 8};
  EXPECT_EQ(insert_path(empty, som::Path{{"row", 2}}, few_bytes), nullptr);
  // A path failing part way keeps what it made before.
  NodeBudget partial{2, 100};
  // a takes one of the two nodes, and b[5] would then need six.
  EXPECT_EQ(insert_path(empty, som::Path{{"a", 0}, {"b", 5}}, partial), nullptr);
  EXPECT_EQ(write_nodes(empty), "<a></a>");
}

TEST(DataXmlTextTest, BuildsNewDataForFieldValues) {
  const std::vector<FieldValue> values = {
      {"f.a", {{"a", 2}, {"b", 0}}, "v", false}, {"f.c", {{"c", 0}}, "", false},
      {"f.d", {{"d", 10'001}}, "lost", false},   {"f.e", {{"e", 0}}, "bell\x07", true},
      {"f.c2", {{"c", 0}}, "later", false},
  };
  std::vector<std::string> notices;
  // Both values for c go to one node, where the later text stands. The path that is too long in
  // its index and the character left out are each reported, but do not stop the other values.
  EXPECT_EQ(new_data_xml(values, notices), "<a></a><a></a><a><b>v</b></a><c>later</c><e>bell</e>");
  EXPECT_EQ(notices, (std::vector<std::string>{fmt::format("{}: f.d", msg::kPathTooDeep),
                                               fmt::format("{}: f.e", msg::kCharactersLeftOut)}));
}

TEST(DataXmlTextTest, WritesImportedElementsWithTheirNamespaces) {
  XmlElement child{"item", {{"code", "urn:x", "1"}}, "", {}, "urn:x"};
  XmlElement top{"order",
                 {{"id", std::nullopt, "a&b"}, {"lang", std::string(kXmlNamespace), "en"}},
                 "",
                 {child, XmlElement{"note", {}, "x<y", {}, std::nullopt}},
                 std::nullopt};
  XmlElement data_ns{
      "rec", {{"dataNode", std::string(kXfaDataNamespace), "dataGroup"}}, "", {}, std::nullopt};
  std::string out;
  write_element(top, "xfa", out, 0);
  write_element(data_ns, "xfa", out, 0);
  // A foreign namespace is declared on the element that uses it. The XML namespace keeps its fixed
  // prefix, and data-namespace names take the prefix passed in without a declaration, so the
  // surrounding text has to supply one.
  EXPECT_EQ(out,
            "<order id=\"a&amp;b\" xml:lang=\"en\">"
            "<n0:item xmlns:n0=\"urn:x\" n0:code=\"1\"/>"
            "<note>x&lt;y</note></order>"
            "<rec xfa:dataNode=\"dataGroup\"/>");

  // Two foreign namespaces on one element get n0 and n1.
  XmlElement mixed{"m", {{"a", "urn:b", "1"}, {"c", "urn:a", "2"}}, "t", {}, "urn:a"};
  out.clear();
  write_element(mixed, "xfa", out, 0);
  // The tag and the attribute c share n0 because both are in urn:a, although the urn:b attribute
  // comes first in the list.
  EXPECT_EQ(out, "<n0:m xmlns:n0=\"urn:a\" xmlns:n1=\"urn:b\" n1:a=\"1\" n0:c=\"2\">t</n0:m>");
}

TEST(DataXmlTextTest, LeavesOutElementsTooDeepAndAttributesPastTheLimit) {
  XmlElement leaf{"leaf", {}, "x", {}, std::nullopt};
  XmlElement chain = leaf;
  for (int i = 0; i < 65; ++i) chain = XmlElement{"e", {}, "", {chain}, std::nullopt};
  std::string out;
  write_element(chain, "xfa", out, 0);
  // The leaf sits below 65 elements and is left out without an error. Its parent is still written,
  // with both tags instead of the short form.
  EXPECT_EQ(out.find("leaf"), std::string::npos);
  EXPECT_NE(out.find("<e></e>"), std::string::npos);

  XmlElement many{"m", {}, "", {}, std::nullopt};
  for (int i = 0; i < 300; ++i) many.attributes.push_back({fmt::format("a{}", i), std::nullopt, "v"});
  out.clear();
  write_element(many, "xfa", out, 0);
  // The 300 attributes are numbered from a0, so a255 is the 256th and last one written.
  EXPECT_NE(out.find(" a255=\"v\""), std::string::npos);
  EXPECT_EQ(out.find(" a256="), std::string::npos);
}

}  // namespace
}  // namespace vexa::xfa::data
