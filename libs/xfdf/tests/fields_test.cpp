/*
 * Checks the way form values leave a document and come back: as a flat list, as one-level field
 * XML, and as nested XFDF. The writing tests compare whole strings, while the reading tests parse
 * text into a tree and collect records from its nodes. Several tests run both directions, so the
 * writer and the reader must agree on names, escapes and nesting depth. Documents are built from
 * PDF object text, either inline or from the shared form fixture.
 */
#include <gtest/gtest.h>

#include <string>

#include "xfdf/tests/form_data_fixture.hpp"
#include "xfdf/xfdf.hpp"
#include "xfdf/xml.hpp"

namespace vexa::xfdf {
namespace {

using Values = std::vector<std::string>;

TEST(FormFieldValues, ListsExportableFieldsInFormOrderWithButtonsOffWhenEmpty) {
  // The order follows /Fields, with the two kids of addr standing in their parent's place under
  // dotted names. A field without /V, such as addr.zip, is still listed, with no values at all
  // rather than one empty string.
  const std::vector<DataField> expected = {
      {"name", {"Ann & <Bob>"}}, {"addr.city", {"Paris"}},    {"addr.zip", {}},
      {"agree", {"Off"}},        {"colors", {"red", "blue"}}, {"size", {"M"}},
  };
  // Push buttons, signatures and password fields are left out.
  EXPECT_EQ(form_field_values(testing::form_document()), expected);
  // A catalog without an /AcroForm gives an empty list, not an error.
  EXPECT_TRUE(form_field_values(vexa::testing::objects::document({{1, "<< /Type /Catalog >>"}})).empty());
}

TEST(XmlElementName, KeepsNameCharactersAndStartsWithALetterOrUnderscore) {
  struct Case {
    std::string_view field;
    std::string_view element;
  };
  // A character that can't stand in a name becomes one underscore, however many bytes it takes. A
  // first character that is legal only later in a name is kept behind an added underscore, so "1st
  // name" gives "_1st_name". The euro sign already became an underscore, which may start a name,
  // so no second one is added. A colon is replaced too, which keeps "x:y" from reading as a
  // namespace prefix. "a\xFF" must stay split from "b", because a hex escape would take the b as
  // another digit.
  const Case cases[] = {
      {"1st name", "_1st_name"},
      {"a.b-c_d", "a.b-c_d"},
      {"", "_"},
      {"\xE2\x82\xAC"
       "uro",
       "_uro"},  // the euro sign is no letter
      {"x:y", "x_y"},
      {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},  // été
      {"\xD9\xA1\xD9\xA2", "_\xD9\xA1\xD9\xA2"},   // Arabic-Indic digits: name characters, not a start
      {"-x", "_-x"},
      {"a\xFF"
       "b",
       "a_b"},
  };
  for (const Case& c : cases) EXPECT_EQ(xml_element_name(c.field), c.element) << c.field;
}

TEST(FieldsXml, WritesOneLinePerFieldWithTheOriginalNameWhenItDiffers) {
  const std::string header =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<fields xmlns:xfdf=\"http://ns.adobe.com/xfdf-transition/\">\n";
  // The XML declaration takes 39 bytes and the start tag 59, newlines included.
  ASSERT_EQ(header.size(), 98u);
  EXPECT_EQ(write_fields_xml({}), header + "</fields>\n");
  // Only the first name is a legal element name, so only it goes without the xfdf:original
  // attribute. The line break and the tab become character references, which keeps a field on one
  // line whatever its value holds.
  const std::vector<std::pair<std::string, std::string>> fields = {
      {"a.b-c_d", "x < y"}, {"1st name", "line\none"}, {"", ""}, {"q\"", "\t"}};
  EXPECT_EQ(write_fields_xml(fields), header +
                                          "<a.b-c_d>x &lt; y</a.b-c_d>\n"
                                          "<_1st_name xfdf:original=\"1st name\">line&#10;one</_1st_name>\n"
                                          "<_ xfdf:original=\"\"></_>\n"
                                          "<q_ xfdf:original=\"q&quot;\">&#9;</q_>\n"
                                          "</fields>\n");
}

TEST(FieldsXml, ReadsBackWhatItWrites) {
  // The euro sign and the empty name both become the element "_", so only the original attribute
  // tells them apart on reading. The carriage return survives because it isn't written raw: an XML
  // parser turns a raw \r\n into \n.
  const std::vector<std::pair<std::string, std::string>> fields = {
      {"a.b", "1 & 2"}, {"1st name", " spaced \r\n lines "}, {"\xE2\x82\xAC", "\xE2\x82\xAC\x01"}, {"", ""}};
  const auto tree = read_xml(write_fields_xml(fields));
  ASSERT_TRUE(tree) << tree.error();
  const auto records = xml_field_records((*tree)->root());
  ASSERT_TRUE(records);
  // The \x01 is gone from the third value, since XML 1.0 has no way to hold that character. An
  // empty element reads as one empty string, not as an empty list.
  const std::vector<DataField> expected = {{"a.b", {"1 & 2"}},
                                           {"1st name", {" spaced \r\n lines "}},
                                           {"\xE2\x82\xAC", {"\xE2\x82\xAC"}},
                                           {"", {""}}};
  EXPECT_EQ(*records, expected);
}

TEST(FieldsXml, TakesTheOriginalAttributeInAnyNamespaceAndJoinsNestedText) {
  // The root needn't be called fields, and text directly under it is ignored. The nested i element
  // adds its text to b, giving "23", and makes no record of its own. The attribute original2 must
  // not be taken for original.
  const auto tree = read_xml(
      "<data xmlns:o='urn:x'>text<!-- c --><a o:original='x.y'>1</a><b>2<i>3</i></b>"
      "<c original='z' original2='w'/></data>");
  ASSERT_TRUE(tree);
  const std::vector<DataField> expected = {{"x.y", {"1"}}, {"b", {"23"}}, {"z", {""}}};
  EXPECT_EQ(xml_field_records((*tree)->root()).value(), expected);
}

TEST(XfdfFields, ExportsFieldsAsNestedElements) {
  // Dotted names are split into nested elements, so addr.city and addr.zip share one addr element.
  // A field without a value gets no value element, while several selected options get one each.
  const std::string expected =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<xfdf xmlns=\"http://ns.adobe.com/xfdf/\" xml:space=\"preserve\">\n"
      "<fields>\n"
      "<field name=\"name\"><value>Ann &amp; &lt;Bob&gt;</value></field>\n"
      "<field name=\"addr\"><field name=\"city\"><value>Paris</value></field>\n"
      "<field name=\"zip\"></field>\n"
      "</field>\n"
      "<field name=\"agree\"><value>Off</value></field>\n"
      "<field name=\"colors\"><value>red</value><value>blue</value></field>\n"
      "<field name=\"size\"><value>M</value></field>\n"
      "</fields>\n"
      "<f href=\"a &amp; b.pdf\"/>\n"
      "</xfdf>\n";
  const cos::Document document = testing::form_document();
  // The first flag turns comments on and the second turns fields on. The file name goes into href
  // and is escaped like other text.
  EXPECT_EQ(export_xfdf_fields(document, false, true, "a & b.pdf"), expected);
  const std::string bare = export_xfdf_fields(document, false, false, "");
  // The header is 101 bytes: 39 for the declaration and 62 for the xfdf start tag. Size and ending
  // together show that with both flags off nothing stands between the header and the f element,
  // not even an empty fields element.
  EXPECT_EQ(bare.size(), 101u + std::string_view("<f href=\"\"/>\n</xfdf>\n").size());
  EXPECT_TRUE(bare.ends_with("\n<f href=\"\"/>\n</xfdf>\n"));
}

TEST(XfdfFields, SharesGroupsAndWritesDeepNamesSoThatTheyReadBack) {
  std::string deep;
  // Seventy names of one letter, joined by dots with none in front.
  for (int i = 0; i < 70; ++i) deep += i == 0 ? "p" : ".p";
  const cos::Document document = vexa::testing::objects::document(
      {{1, "<< /Type /Catalog /AcroForm << /Fields [10 0 R 11 0 R 12 0 R] >> >>"},
       {10, "<< /FT /Tx /T (a.b) /V (1) >>"},
       {11, "<< /FT /Tx /T (a.c) /V (2) >>"},
       {12, "<< /FT /Tx /T (" + deep + ") /V (3) >>"}});
  const std::string text = export_xfdf_fields(document, false, true, "f");
  EXPECT_NE(text.find("<fields>\n<field name=\"a\"><field name=\"b\"><value>1</value></field>\n"
                      "<field name=\"c\"><value>2</value></field>\n</field>\n"),
            std::string::npos)
      << text;
  // The deep name is written in 63 levels, the last keeping the rest of the
  // name with its dots, so reading it back gives the name whole.
  const auto tree = read_xml(text);
  ASSERT_TRUE(tree);
  std::vector<DataField> records;
  // The walk starts at depth 1 with an empty name prefix, since the fields element itself adds
  // nothing to the names.
  ASSERT_TRUE(read_xfdf_fields(find_fields_element((*tree)->root()), 1, "", records));
  const std::vector<DataField> expected = {{"a.b", {"1"}}, {"a.c", {"2"}}, {deep, {"3"}}};
  EXPECT_EQ(records, expected);
  // Levels 1 to 62 take one p each, and level 63 takes the remaining 70 - 62 = 8.
  EXPECT_NE(text.find("<field name=\"p\"><field name=\"p.p.p.p.p.p.p.p\"><value>3</value>"),
            std::string::npos);
}

// Wraps the given markup in a minimal XFDF file and returns its records. ASSERT macros need a
// function returning void, so a failed parse is reported with EXPECT and followed by an early
// return, before the tree is dereferenced.
std::vector<DataField> read_fields(std::string_view inner) {
  const auto tree = read_xml(std::string("<xfdf xmlns='http://ns.adobe.com/xfdf/'><fields>") +
                             std::string(inner) + "</fields></xfdf>");
  EXPECT_TRUE(tree) << inner;
  if (!tree) return {};
  std::vector<DataField> records;
  EXPECT_TRUE(read_xfdf_fields(find_fields_element((*tree)->root()), 1, "", records));
  return records;
}

TEST(XfdfFields, ReadsRecordsByTheRulesForGroupsAndValues) {
  struct Case {
    std::string_view name;
    std::string_view inner;
    std::vector<DataField> records;
  };
  // A field with neither a value nor a child field still gives a record, with an empty list. A
  // field that only groups others gives none, and one that does both is listed before its
  // children.
  const Case cases[] = {
      {"empty field", "<field name='x'/>", {{"x", {}}}},
      {"group only", "<field name='g'><field name='a'><value>1</value></field></field>", {{"g.a", {"1"}}}},
      {"group with a value comes first",
       "<field name='g'><value>0</value><field name='a'/></field>",
       {{"g", {"0"}}, {"g.a", {}}}},
      {"two values", "<field name='x'><value>1</value><value>2</value></field>", {{"x", {"1", "2"}}}},
      {"markup inside a value",
       "<field name='x'><value>a<b>b</b><![CDATA[c]]></value></field>",
       {{"x", {"abc"}}}},
      {"rich text is never read",
       "<field name='x'><value-richtext><value>no</value></value-richtext></field>",
       {}},
      {"an unnamed field hides its content",
       "<field><field name='a'/></field><field name='b'/>",
       {{"b", {}}}},
      {"namespaces do not matter",
       "<x:field xmlns:x='urn:y' x:name='n'><x:value>v</x:value></x:field>",
       {{"n", {"v"}}}},
      {"other elements are passed over", "<other name='o'/><field name='f'><other/></field>", {{"f", {}}}},
  };
  for (const Case& c : cases) EXPECT_EQ(read_fields(c.inner), c.records) << c.name;
}

TEST(XfdfFields, ReadsSixtyThreeLevelsAndRefusesSixtyFour) {
  // Only the innermost field holds a value, so a successful read gives a single record.
  const auto nested = [](std::size_t levels) {
    std::string inner;
    for (std::size_t i = 0; i < levels; ++i) inner += "<field name='n'>";
    inner += "<value>v</value>";
    for (std::size_t i = 0; i < levels; ++i) inner += "</field>";
    return "<xfdf><fields>" + inner + "</fields></xfdf>";
  };
  const auto read = [](const std::string& text) {
    const auto tree = read_xml(text);
    std::vector<DataField> records;
    const auto done = read_xfdf_fields(find_fields_element((*tree)->root()), 1, "", records);
    return done ? Result<std::vector<DataField>>(records) : std::unexpected(done.error());
  };
  const auto deepest = read(nested(63));
  ASSERT_TRUE(deepest);
  ASSERT_EQ(deepest->size(), 1u);
  // 63 one-letter names and 62 dots make 125 characters.
  EXPECT_EQ(deepest->front().name.size(), 63u * 2 - 1);
  // The limit matches the writer's: export stops nesting at 63 levels, so its own output stays
  // readable.
  const auto refused = read(nested(64));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), ExchangeError::unreadable("XFDF fields nest more than 64 deep"));
}

TEST(XfdfFields, WritesEveryCommentBeforeTheFieldsWithoutPrivateKeys) {
  // Object 10 is both a form field and a page annotation, while object 11 is a plain note with the
  // private key /SVx.
  const cos::Document document = vexa::testing::objects::document(
      {{1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [10 0 R] >> >>"},
       {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
       {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [10 0 R 11 0 R] >>"},
       {10, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (t) /V (v) /Rect [0 0 10 10] /P 3 0 R >>"},
       {11, "<< /Type /Annot /Subtype /Text /Rect [1 2 3 4] /Contents (note) /NM (n1) /SVx 1 >>"}});
  const std::string text = export_xfdf_fields(document, true, true, "doc.pdf");
  const auto tree = read_xml(text);
  ASSERT_TRUE(tree) << text;
  std::vector<std::string> children;
  // Only elements are counted, so text between them can't disturb the check of their order.
  for (pugi::xml_node child = (*tree)->root().first_child(); child; child = child.next_sibling()) {
    if (child.type() == pugi::node_element) children.emplace_back(child.name());
  }
  EXPECT_EQ(children, (std::vector<std::string>{"annots", "fields", "f"}));
  const pugi::xml_node comment = child_element(child_element((*tree)->root(), "annots"), "text");
  EXPECT_STREQ(attribute(comment, "name").value(), "n1");
  EXPECT_EQ(text.find("keys"), std::string::npos) << text;
  // The annots element must follow the same 101-byte header that an export without comments and
  // fields has.
  EXPECT_TRUE(text.starts_with(export_xfdf_fields(document, false, false, "").substr(0, 101) + "<annots>\n"));
}

}  // namespace
}  // namespace vexa::xfdf
