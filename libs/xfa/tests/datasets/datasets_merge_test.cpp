/*
 * Checks merge, which applies one change to the text of a datasets packet or a whole XDP document
 * and returns the edited text. The changes are FieldValues, RemoveNode, ReplaceData and
 * SetContent. The expected texts are compared as complete strings, so a change to a byte outside
 * the edited place also fails a test. The outcome says Changed, Unchanged or Failed, and problems
 * that concern the user are added to the caller's notices, which build up over several calls.
 */
#include <gtest/gtest.h>

#include "xfa/data/merge/merge.hpp"
#include "xfa/data/namespaces.hpp"
#include "xfa/messages.hpp"

namespace vexa::xfa::data {
namespace {

using Kind = MergeOutcome::Kind;

// A datasets packet around the given data content.
std::string packet(std::string_view content) {
  return fmt::format(
      "<xfa:datasets xmlns:xfa=\"http://www.xfa.org/schema/xfa-data/1.0/\">\n<xfa:data>{}</xfa:data>\n"
      "</xfa:datasets>",
      content);
}

// With ensure set, the value only asks that the node exists, and the text is empty in the tests
// that use it.
FieldValue value(std::string name, som::Path path, std::string text, bool ensure = false) {
  return {std::move(name), std::move(path), std::move(text), ensure};
}

// Merges field values into the packet, expecting a change.
std::string merged(std::string_view text, const std::vector<FieldValue>& values,
                   std::vector<std::string>& notices) {
  // The false says that the text is a single packet; true stands for a whole XDP document.
  auto outcome = merge(text, false, FieldValues{values}, notices);
  EXPECT_EQ(outcome.kind, Kind::Changed);
  return outcome.text;
}

TEST(DatasetsMergeTest, WritesValuesIntoExistingNodesAndKeepsEveryOtherByte) {
  const std::string before = packet(
      "<!-- kept --><form1 a='1'  b=\"x>y\">\n  <name>Ann</name>\n  <empty k=\"v\"/>\n  <age>30</age><?pi "
      "x?>\n"
      "  <note><!--c-->old<?p?></note></form1>");
  std::vector<std::string> notices;
  // Four kinds of edit meet here: text replaced with escaping, an empty-element tag opened with
  // its attribute kept, a value that is already there, and content whose comment and processing
  // instruction go away with the old text.
  const std::vector<FieldValue> values = {
      value("name", {{"form1", 0}, {"name", 0}}, "Bob & \"Co\" <x>"),
      value("empty", {{"form1", 0}, {"empty", 0}}, "x"),
      value("age", {{"form1", 0}, {"age", 0}}, "30"),
      value("note", {{"form1", 0}, {"note", 0}}, "new"),
  };
  // The odd spacing, the single quotes and the ">" inside an attribute value must come through as
  // they were, which they would not if the XML were parsed and written out anew.
  EXPECT_EQ(
      merged(before, values, notices),
      packet("<!-- kept --><form1 a='1'  b=\"x>y\">\n  <name>Bob &amp; &quot;Co&quot; &lt;x&gt;</name>\n"
             "  <empty k=\"v\">x</empty>\n  <age>30</age><?pi x?>\n  <note>new</note></form1>"));
  EXPECT_TRUE(notices.empty());
}

TEST(DatasetsMergeTest, LeavesUnchangedValuesAlone) {
  const std::string text = packet("<f><a>1</a><b/><c><d>x</d></c></f>");
  std::vector<std::string> notices;
  // Each value asks for no edit for its own reason. <b/> already counts as empty, c reads "x"
  // through its child d, an empty value does not create z, and the last one only wants a to exist,
  // so its "1" is not cleared.
  const std::vector<FieldValue> values = {
      value("a", {{"f", 0}, {"a", 0}}, "1"),         value("b", {{"f", 0}, {"b", 0}}, ""),
      value("c", {{"f", 0}, {"c", 0}}, "x"),         value("missing", {{"f", 0}, {"z", 0}}, ""),
      value("kept", {{"f", 0}, {"a", 0}}, "", true),
  };
  EXPECT_EQ(merge(text, false, FieldValues{values}, notices).kind, Kind::Unchanged);
  const DataChange changes[] = {FieldValues{values}, FieldValues{values}};
  // merge_all returns no text when none of its changes alters anything, so a caller can tell that
  // nothing needs to be written.
  EXPECT_EQ(merge_all(text, false, changes, notices), std::nullopt);
  EXPECT_TRUE(notices.empty());
}

TEST(DatasetsMergeTest, EmptiesNodesOrMakesSureTheyExist) {
  const std::string text = packet("<f><a>1</a></f>");
  std::vector<std::string> notices;
  // Clearing a value keeps the node as an empty pair of tags. Removing the node would shift the
  // indexes of later instances with the same name.
  EXPECT_EQ(merged(text, {value("a", {{"f", 0}, {"a", 0}}, "")}, notices), packet("<f><a></a></f>"));
  EXPECT_EQ(merge(text, false, FieldValues{std::vector{value("b", {{"f", 0}, {"b", 0}}, "")}}, notices).kind,
            Kind::Unchanged);
  // The same empty value that changes nothing on a missing node creates it once ensure is set.
  EXPECT_EQ(merged(text, {value("b", {{"f", 0}, {"b", 0}}, "", true)}, notices),
            packet("<f><a>1</a><b></b></f>"));
  EXPECT_TRUE(notices.empty());
}

TEST(DatasetsMergeTest, CreatesMissingInstancesAfterTheExistingOnes) {
  std::vector<std::string> notices;
  // Index 2 with one existing instance means two new ones: an empty one to fill index 1, then the
  // one that takes the value.
  EXPECT_EQ(merged(packet("<a>x</a>"), {value("a", {{"a", 2}}, "v")}, notices),
            packet("<a>x</a><a></a><a>v</a>"));
  // Fields under one parent go in as one group; a later value for the same
  // new node stands.
  EXPECT_EQ(merged(packet("<f><row><x>1</x></row></f>"),
                   {value("r1", {{"f", 0}, {"row", 1}, {"x", 0}}, "2"),
                    value("r2", {{"f", 0}, {"row", 2}, {"x", 0}}, "3"),
                    value("r1b", {{"f", 0}, {"row", 1}, {"x", 0}}, "two")},
                   notices),
            packet("<f><row><x>1</x></row><row><x>two</x></row><row><x>3</x></row></f>"));
  // A new child below an empty-element tag opens it.
  EXPECT_EQ(merged(packet("<f/>"), {value("a", {{"f", 0}, {"a", 0}}, "1")}, notices),
            packet("<f><a>1</a></f>"));
  EXPECT_TRUE(notices.empty());
}

TEST(DatasetsMergeTest, MatchesOddNamesExactlyButCreatesThemAsElementNames) {
  std::vector<std::string> notices;
  const std::string text = packet(
      "<f><Stra\xC3\x9F"
      "e>1</Stra\xC3\x9F"
      "e></f>");
  // The lookup compares the raw name, so an existing tag with a non-ASCII letter is found and
  // keeps its spelling. Passing it through element_name first would miss it and add a second node.
  EXPECT_EQ(merged(text,
                   {value("s",
                          {{"f", 0},
                           {"Stra\xC3\x9F"
                            "e",
                            0}},
                          "2")},
                   notices),
            packet("<f><Stra\xC3\x9F"
                   "e>2</Stra\xC3\x9F"
                   "e></f>"));
  const std::string created =
      merged(packet("<f/>"), {value("s", {{"f", 0}, {"first name", 0}}, "x")}, notices);
  EXPECT_EQ(created, packet("<f><first_name>x</first_name></f>"));
  // The made-up name is not found again: a second merge adds another node.
  EXPECT_EQ(merged(created, {value("s", {{"f", 0}, {"first name", 0}}, "y")}, notices),
            packet("<f><first_name>x</first_name><first_name>y</first_name></f>"));
}

TEST(DatasetsMergeTest, NamesFieldsItCouldNotWrite) {
  std::vector<std::string> notices;
  const std::string text = packet("<f><s><t>in</t></s><a>1</a></f>");
  // s holds a child element, so writing text would destroy t, and it is left alone. The index of z
  // is above the limit of 10,000. The last value is written without its form feed. Its literal is
  // split because the hex escape would otherwise run on into "feed".
  const std::vector<FieldValue> values = {
      value("f.s", {{"f", 0}, {"s", 0}}, "other"),
      value("f.deep", {{"f", 0}, {"z", 10'001}}, "x"),
      value("f.a", {{"f", 0}, {"a", 0}},
            "form\x0C"
            "feed"),
  };
  EXPECT_EQ(merged(text, values, notices), packet("<f><s><t>in</t></s><a>formfeed</a></f>"));
  // The notices come in the order of the values, and the two that fail do not keep the third from
  // being written.
  EXPECT_EQ(notices, (std::vector<std::string>{fmt::format("{}: f.s", msg::kStructuredContent),
                                               fmt::format("{}: f.deep", msg::kPathTooDeep),
                                               fmt::format("{}: f.a", msg::kCharactersLeftOut)}));
}

TEST(DatasetsMergeTest, WritesOneValueForFieldsBoundToOneNode) {
  std::vector<std::string> notices;
  const std::string text = packet("<f><a>old</a><b/></f>");
  // Fields that agree on a node cause one edit and no notice, both for a node with text and for an
  // empty-element tag that has to be opened.
  EXPECT_EQ(merged(text,
                   {value("x", {{"f", 0}, {"a", 0}}, "same"), value("y", {{"f", 0}, {"a", 0}}, "same"),
                    value("x2", {{"f", 0}, {"b", 0}}, "1"), value("y2", {{"f", 0}, {"b", 0}}, "1")},
                   notices),
            packet("<f><a>same</a><b>1</b></f>"));
  EXPECT_TRUE(notices.empty());
  const std::vector<FieldValue> differ = {value("x", {{"f", 0}, {"a", 0}}, "first"),
                                          value("y", {{"f", 0}, {"a", 0}}, "second"),
                                          value("z", {{"f", 0}, {"a", 0}}, "third")};
  // On an existing node the first of several different values wins, whereas on a newly created
  // node the last one does.
  EXPECT_EQ(merged(text, differ, notices), packet("<f><a>first</a><b/></f>"));
  // Two values lose here, but the message appears once and names no fields.
  EXPECT_EQ(notices, std::vector<std::string>{std::string(msg::kSameDataNode)});
}

TEST(DatasetsMergeTest, AddsDataElementsWhereTheyAreMissing) {
  std::vector<std::string> notices;
  // One value is enough for the cases below, since what matters is the elements that have to be
  // built around it.
  const std::vector<FieldValue> values = {value("a", {{"f", 0}, {"a", 0}}, "1")};
  // A datasets element without data gets one with its own prefix.
  EXPECT_EQ(
      merge("<dd:datasets xmlns:dd=\"http://www.xfa.org/schema/xfa-data/1.0/\"></dd:datasets>", false,
            FieldValues{values}, notices)
          .text,
      "<dd:datasets xmlns:dd=\"http://www.xfa.org/schema/xfa-data/1.0/\"><dd:data><f><a>1</a></f></dd:data>"
      "</dd:datasets>");
  // No values at all still add an empty data element, but not when one is there.
  EXPECT_EQ(merge("<datasets/>", false, FieldValues{}, notices).text, "<datasets><data></data></datasets>");
  EXPECT_EQ(merge(packet(""), false, FieldValues{}, notices).kind, Kind::Unchanged);
  // A whole XDP document without datasets gets the whole packet at the end.
  const std::string xdp = "<xdp:xdp xmlns:xdp=\"http://ns.adobe.com/xdp/\"><template/>\n</xdp:xdp>";
  // The new packet goes in front of the last end tag of the document and declares the xfa prefix
  // itself, since the document does not.
  EXPECT_EQ(merge(xdp, true, FieldValues{values}, notices).text,
            "<xdp:xdp xmlns:xdp=\"http://ns.adobe.com/xdp/\"><template/>\n<xfa:datasets xmlns:xfa=\""
            "http://www.xfa.org/schema/xfa-data/1.0/\"><xfa:data><f><a>1</a></f></xfa:data></xfa:datasets></"
            "xdp:xdp>");
  EXPECT_TRUE(notices.empty());
  // A packet without datasets cannot take values; removals find nothing.
  EXPECT_EQ(merge("<other/>", false, FieldValues{values}, notices).kind, Kind::Failed);
  EXPECT_EQ(notices, std::vector<std::string>{std::string(msg::kNoDatasetsElement)});
  const som::Path path = {{"f", 0}};
  // Removing a node, or filling one that is not there, creates nothing, so the lack of data counts
  // as no change and not as a failure.
  EXPECT_EQ(merge("<datasets/>", false, RemoveNode{path}, notices).kind, Kind::Unchanged);
  EXPECT_EQ(merge(xdp, true, SetContent{path, "image/png", "AA=="}, notices).kind, Kind::Unchanged);
}

TEST(DatasetsMergeTest, ReadsPacketsThatUseUndeclaredPrefixesThroughTheWrapper) {
  std::vector<std::string> notices;
  const std::string text = "<xfa:datasets><xfa:data><f><a>1</a></f></xfa:data></xfa:datasets>";
  // The prefix is not declared anywhere in this text, which is accepted for a packet. The result
  // comes back without an added declaration or any trace of a wrapper.
  EXPECT_EQ(merge(text, false, FieldValues{std::vector{value("a", {{"f", 0}, {"a", 0}}, "2")}}, notices).text,
            "<xfa:datasets><xfa:data><f><a>2</a></f></xfa:data></xfa:datasets>");
  // As a whole document the same text does not read.
  EXPECT_EQ(merge(text, true, FieldValues{std::vector{value("a", {{"f", 0}, {"a", 0}}, "2")}}, notices).kind,
            Kind::Failed);
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_TRUE(notices[0].starts_with("The XFA data could not be read (")) << notices[0];
  notices.clear();
  // The tolerance covers undeclared prefixes, not broken structure: tags left open still fail.
  EXPECT_EQ(merge("<datasets><data>", false, FieldValues{}, notices).kind, Kind::Failed);
  EXPECT_EQ(notices.size(), 1u);
}

TEST(DatasetsMergeTest, RefusesTextsNestedTooDeep) {
  auto nested = [](std::size_t levels) {
    std::string text = "<datasets><data>";
    // Counting starts at 2 because datasets and data are levels too, so the argument is the full
    // depth of the text.
    for (std::size_t i = 2; i < levels; ++i) text += "<n>";
    for (std::size_t i = 2; i < levels; ++i) text += "</n>";
    return text + "</data></datasets>";
  };
  std::vector<std::string> notices;
  const std::vector<FieldValue> values = {value("a", {{"a", 0}}, "1")};
  // 1024 levels are accepted and 1025 are not, the same bounds that parse_datasets has.
  EXPECT_EQ(merge(nested(1024), false, FieldValues{values}, notices).kind, Kind::Changed);
  EXPECT_EQ(merge(nested(1025), false, FieldValues{values}, notices).kind, Kind::Failed);
  EXPECT_EQ(notices, std::vector<std::string>{std::string(msg::kNestsTooDeep)});
}

TEST(DatasetsMergeTest, RemovesNodesWithTheWhiteSpaceBeforeThem) {
  const std::string text = packet("\n  <list>\n    <row>1</row>\n    <row>2</row>\n  </list>\n");
  std::vector<std::string> notices;
  const som::Path last = {{"list", 0}, {"row", 1}};
  // The line break and indentation in front of the second row go with it, so no blank line stays
  // behind, and the white space before </list> is kept.
  EXPECT_EQ(merge(text, false, RemoveNode{last}, notices).text,
            packet("\n  <list>\n    <row>1</row>\n  </list>\n"));
  const som::Path missing = {{"list", 0}, {"row", 2}};
  // Index 2 would be a third row. Removing what is not there is no error and gives no notice.
  EXPECT_EQ(merge(text, false, RemoveNode{missing}, notices).kind, Kind::Unchanged);
  EXPECT_TRUE(notices.empty());
}

TEST(DatasetsMergeTest, ReplacesTheWholeData) {
  std::vector<std::string> notices;
  const std::vector<XmlElement> elements = {
      XmlElement{"order",
                 {{"id", std::nullopt, "7"}},
                 "",
                 {XmlElement{"item", {}, "a&b", {}, std::nullopt}},
                 std::nullopt},
      XmlElement{"rec", {{"dataNode", std::string(kXfaDataNamespace), "dataGroup"}}, "", {}, std::nullopt}};
  // Everything between the data tags is replaced, including the old element. The data-namespace
  // attribute takes the prefix that the data element itself uses.
  EXPECT_EQ(merge(packet("<old>1</old>"), false, ReplaceData{elements}, notices).text,
            packet("<order id=\"7\"><item>a&amp;b</item></order><rec xfa:dataNode=\"dataGroup\"/>"));
  // An empty-element data tag becomes a start and an end tag; its
  // attributes are not carried over.
  EXPECT_EQ(
      merge("<xfa:datasets xmlns:xfa=\"http://www.xfa.org/schema/xfa-data/1.0/\"><xfa:data a=\"1\"/>"
            "</xfa:datasets>",
            false, ReplaceData{elements}, notices)
          .text,
      "<xfa:datasets xmlns:xfa=\"http://www.xfa.org/schema/xfa-data/1.0/\"><xfa:data><order id=\"7\"><item>"
      "a&amp;b</item></order><rec xfa:dataNode=\"dataGroup\"/></xfa:data></xfa:datasets>");
  // A data element in the default namespace writes data-namespace names
  // with the xfa prefix.
  EXPECT_EQ(
      merge("<datasets xmlns=\"http://www.xfa.org/schema/xfa-data/1.0/\"><data></data></datasets>", false,
            ReplaceData{std::span(elements).subspan(1)}, notices)
          .text,
      "<datasets xmlns=\"http://www.xfa.org/schema/xfa-data/1.0/\"><data><rec xfa:dataNode=\"dataGroup\"/>"
      "</data></datasets>");
  EXPECT_TRUE(notices.empty());
}

TEST(DatasetsMergeTest, SetsTypedContent) {
  std::vector<std::string> notices;
  const som::Path path = {{"f", 0}, {"img", 0}};
  EXPECT_EQ(
      merge(packet("<f><img href=\"x\">old</img></f>"), false, SetContent{path, "image/png", "iVBO"}, notices)
          .text,
      packet("<f><img xfa:contentType=\"image/png\">iVBO</img></f>"));
  // The packet declares no xfa prefix, so the element has to declare it. The quote in the content
  // type is escaped, since it would end the attribute value.
  EXPECT_EQ(merge("<datasets><data><f><img/></f></data></datasets>", false, SetContent{path, "a\"b", "QQ=="},
                  notices)
                .text,
            "<datasets><data><f><img xmlns:xfa=\"http://www.xfa.org/schema/xfa-data/1.0/\" "
            "xfa:contentType=\"a&quot;b\">QQ==</img></f></data></datasets>");
  // As with field values, an element with child elements is not overwritten. This change has no
  // field name, so the notice spells out the path as "f.img".
  EXPECT_EQ(
      merge(packet("<f><img><x/></img></f>"), false, SetContent{path, "image/png", "QQ=="}, notices).kind,
      Kind::Failed);
  EXPECT_EQ(notices, std::vector<std::string>{fmt::format("{}: f.img", msg::kStructuredContent)});
  // Unlike a field value, typed content does not create a missing node.
  EXPECT_EQ(merge(packet("<f/>"), false, SetContent{path, "image/png", "QQ=="}, notices).kind,
            Kind::Unchanged);
}

TEST(DatasetsMergeTest, FindsTagNamesAndPrefixes) {
  // The two numbers are the byte offsets where the element starts and ends in the text.
  EXPECT_EQ(tag_name("<a:b c='1'>", 0, 11), "a:b");
  EXPECT_EQ(tag_name("<ab/>", 0, 5), "ab");
  EXPECT_EQ(tag_name("<ab\xE2\x80\xA8x>", 0, 9), "ab");  // U+2028 is white space
  EXPECT_EQ(tag_name("<>", 0, 2), std::nullopt);
  // A name counts only when something ends it, so text that stops in the middle of a tag gives no
  // name.
  EXPECT_EQ(tag_name("<abc", 0, 4), std::nullopt);
  // The offset is that of the "<" of the last end tag: 3 bytes for <a> and 4 for </a> put it at 7.
  EXPECT_EQ(last_close_tag("<a></a></b>"), 7u);
  EXPECT_EQ(last_close_tag("<a/>"), std::nullopt);
  // The "/>" inside the quoted attribute must not be taken for the end of the tag. The edit covers
  // the real one and turns it into ">", the content and an end tag.
  EXPECT_EQ(append_to_element("<a x=\"/>\"/>", 0, 11, "c")->text, ">c</a>");
  // Start and end are both 4, so nothing is replaced: the content is inserted after "b" and before
  // the end tag.
  EXPECT_EQ(append_to_element("<a>b</a>", 0, 8, "c"), (TextEdit{"c", 4, 4}));
  // The quote is not closed, so its ">" is part of the value and the tag has no end to append to.
  EXPECT_EQ(append_to_element("<a x='>", 0, 7, "c"), std::nullopt);
}

}  // namespace
}  // namespace vexa::xfa::data
