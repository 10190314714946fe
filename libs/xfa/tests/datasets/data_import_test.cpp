/*
 * Checks that an outside data file becomes a list of XML elements and that this list replaces the
 * data inside a PDF's XFA form. Most tests call import_file on text alone and compare either the
 * elements or the refusal message. One test calls copy_element directly, so that small budgets can
 * stand in for the real limits. The last test runs import_datasets on a whole document and reads
 * the packet back through read_datasets_text and parse_datasets, which shows that the written
 * result can be parsed again.
 */
#include <gtest/gtest.h>

#include "xfa/data/tree.hpp"
#include "xfa/data/write/import.hpp"
#include "xfa/messages.hpp"
#include "xfa/tests/xfa_pdf_fixture.hpp"

namespace vexa::xfa::data {
namespace {

using testing::datasets_packet;

XmlElement element(std::string name, std::string text = {}, std::vector<XmlElement> children = {}) {
  // The two empty slots are the attributes and the namespace, so comparing with such an element
  // also requires that the import found neither.
  return XmlElement{std::move(name), {}, std::move(text), std::move(children), std::nullopt};
}

std::string error_of(std::string_view text, std::optional<std::string_view> root = std::nullopt) {
  auto imported = import_file(text, root);
  // Success gets a text of its own, so one string comparison covers both outcomes and a file that
  // is wrongly accepted shows up in the failure output.
  return imported ? "(imported)" : imported.error().fmt();
}

TEST(DataImportTest, FindsTheDataInEachKindOfFile) {
  // Every case below must reduce to this one element. The wrappers around it, stray text and
  // comments inside the data element, leading byte order marks and the indentation between tags
  // must leave no trace.
  const std::vector<XmlElement> order = {element("order", "", {element("id", "7")})};
  const std::string ns = std::string(testing::kDataNs);
  struct Case {
    std::string text;
    std::optional<std::string_view> root;
  };
  // The second case passes "form1" although the data holds <order>: inside a data wrapper the root
  // name is not compared. The last case has no wrapper, so there the name has to match.
  const Case cases[] = {
      {"<data><order><id>7</id></order></data>", std::nullopt},
      {fmt::format("<xfa:data xmlns:xfa=\"{}\">text<order><id>7</id></order><!--c--></xfa:data>", ns),
       "form1"},
      {fmt::format(
           "<xfa:datasets xmlns:xfa=\"{}\"><xfa:data><order><id>7</id></order></xfa:data></xfa:datasets>",
           ns),
       std::nullopt},
      {fmt::format("<xdp:xdp xmlns:xdp=\"http://ns.adobe.com/xdp/\"><xfa:datasets xmlns:xfa=\"{}\"><xfa:data>"
                   "<order><id>7</id></order></xfa:data></xfa:datasets></xdp:xdp>",
                   ns),
       std::nullopt},
      {"\xEF\xBB\xBF\xEF\xBB\xBF<order><id>7</id></order>", std::nullopt},
      {"<order>\n  <id>7</id>\n</order>", "order"},
  };
  for (const auto& c : cases) {
    auto imported = import_file(c.text, c.root);
    ASSERT_TRUE(imported) << c.text << ": " << imported.error().fmt();
    EXPECT_EQ(*imported, order) << c.text;
  }
}

TEST(DataImportTest, RefusesFilesThatAreNotFormData) {
  // Each refusal names the data file, never the form's template.
  EXPECT_EQ(error_of("<x:data xmlns:x=\"urn:other\"/>"), "<data> is not XFA form data");
  EXPECT_EQ(error_of("<xdp><datasets><other/></datasets></xdp>"), "the datasets hold no data element");
  EXPECT_EQ(error_of("<xdp:xdp xmlns:xdp=\"urn:x\"><template/></xdp:xdp>"), "the XDP holds no datasets");
  // Without a wrapper the file's root element is itself the data root, so it must carry the
  // expected name.
  EXPECT_EQ(error_of("<order/>", "form1"), "the data file's root is <order>; this form's data root is <form1>");
  EXPECT_TRUE(error_of("<order>", std::nullopt).starts_with("the data file is not XML: "));
  EXPECT_TRUE(error_of("<!DOCTYPE order><order/>").starts_with("the data file is not XML: "));
}

TEST(DataImportTest, ChecksSizeAndNesting) {
  // The two tags take 7 + 8 = 15 bytes, so the padding brings the text to exactly the limit, which
  // is still accepted.
  std::string exact = "<order>" + std::string(kMaxImportBytes - 15, ' ') + "</order>";
  ASSERT_EQ(exact.size(), kMaxImportBytes);
  EXPECT_EQ(error_of(exact), "(imported)");
  // Offset 7 is just behind the start tag, so the text stays well formed and is refused for its
  // size alone, one byte over.
  exact.insert(7, " ");
  EXPECT_EQ(error_of(exact), "the data file is larger than 16 MB");

  // The outermost <n> counts as level one, so 64 nested elements pass and 65 do not.
  auto nested = [](int levels) {
    std::string text;
    for (int i = 0; i < levels; ++i) text += "<n>";
    for (int i = 0; i < levels; ++i) text += "</n>";
    return text;
  };
  EXPECT_EQ(error_of(nested(64)), "(imported)");
  EXPECT_EQ(error_of(nested(65)), "the data file nests more than 64 levels deep");
}

TEST(DataImportTest, CopiesElementsWithTheirAttributesAndText) {
  auto imported = import_file(
      "<data><order xmlns=\"urn:o\" xmlns:p=\"urn:p\" p:id=\"7\" plain=\"a&amp;b\">\n <item>x <![CDATA[<y>]]>"
      "</item>\n <note>text <b>bold</b> tail</note><?pi?></order></data>",
      std::nullopt);
  ASSERT_TRUE(imported);
  ASSERT_EQ(imported->size(), 1u);
  const XmlElement& order = (*imported)[0];
  EXPECT_EQ(order.namespace_uri, "urn:o");
  // The xmlns declarations do not appear as attributes. A prefix is resolved to its namespace,
  // p:id becoming "id" in "urn:p", while an attribute without a prefix has no namespace even under
  // a default one.
  EXPECT_EQ(order.attributes,
            (std::vector<XmlAttribute>{{"id", "urn:p", "7"}, {"plain", std::nullopt, "a&b"}}));
  // The line breaks between the children are dropped because nothing but white space stands there.
  EXPECT_EQ(order.text, "");
  ASSERT_EQ(order.children.size(), 2u);
  EXPECT_EQ(order.children[0].text, "x <y>");
  // The text of <b> stays with <b>. The two spaces are the one before its start tag and the one
  // after its end tag.
  EXPECT_EQ(order.children[1].text, "text  tail");
}

TEST(DataImportTest, StopsAtTheCopyBudget) {
  // The budget is an element count followed by a byte count. Three elements against a count of two
  // must fail, with bytes to spare.
  ImportBudget budget{2, 1'000};
  auto doc = xml::parse("<a><b/><c/></a>", {});
  ASSERT_TRUE(doc);
  EXPECT_EQ(copy_element(doc->root_element(), 0, budget).error().fmt(), "the data file holds too many nodes");
  // Names count as bytes: a, b and c need three, and two are left.
  ImportBudget bytes{10, 2};
  EXPECT_EQ(copy_element(doc->root_element(), 0, bytes).error().fmt(),
            "the data file expands to more than 64 MB");
  // An exact fit succeeds and brings both counters to zero, so the budget is used up in place and
  // a limit is passed only by going beyond it.
  ImportBudget enough{3, 3};
  EXPECT_TRUE(copy_element(doc->root_element(), 0, enough));
  EXPECT_EQ(enough.elements_left, 0u);
  EXPECT_EQ(enough.bytes_left, 0u);
}

TEST(DataImportTest, ReplacesTheDocumentsData) {
  cos::Document document = testing::open_pdf(testing::xfa_pdf(
      {{"template", "<template/>", ""}, {"datasets", datasets_packet("<form1><a>1</a></form1>"), ""}}));
  auto imported = import_datasets(document, "<form1><a>2</a><b>3</b></form1>", "form1", std::nullopt);
  ASSERT_TRUE(imported) << imported.error().fmt();
  EXPECT_TRUE(imported->write.written);
  // The count includes nested elements: form1, a and b.
  EXPECT_EQ(imported->elements, 3u);
  EXPECT_EQ(read_datasets_text(document).value(), datasets_packet("<form1><a>2</a><b>3</b></form1>"));
  const auto tree = parse_datasets(*read_datasets_text(document).value());
  EXPECT_EQ(node_text(*tree, som::Path{{"form1", 0}, {"b", 0}}), "3");

  // A form that has no datasets packet yet gets one holding the file's
  // data, before the postamble, with or without a data root to check.
  for (const std::optional<std::string_view> root : {std::optional<std::string_view>("form1"),
                                                     std::optional<std::string_view>()}) {
    cos::Document bare = testing::open_pdf(testing::xfa_pdf(
        {{"template", "<template/>", ""}, {"postamble", "</xdp:xdp>", ""}}));
    auto added = import_datasets(bare, "<form1><a>2</a></form1>", root, std::nullopt);
    ASSERT_TRUE(added) << added.error().fmt();
    EXPECT_TRUE(added->write.written);
    EXPECT_EQ(added->elements, 2u);
    const auto text = read_datasets_text(bare).value();
    ASSERT_TRUE(text);
    const auto added_tree = parse_datasets(*text);
    ASSERT_TRUE(added_tree) << *text;
    EXPECT_EQ(node_text(*added_tree, som::Path{{"form1", 0}, {"a", 0}}), "2") << *text;
  }

  // A file that fails leaves the document alone.
  const auto before = document.snapshot();
  // The root name does not match, so the import must stop before it touches the document. The
  // snapshot comparison would reveal even a partial write.
  EXPECT_FALSE(import_datasets(document, "<other/>", "form1", std::nullopt));
  EXPECT_TRUE(document.matches_snapshot(before));
  // So does a writer that cannot write, with its notice as the error.
  cos::Document broken = testing::open_pdf(testing::xfa_pdf({{"datasets", "<datasets>", ""}}));
  // The new data is fine here. The failure comes from the packet already in the document, whose
  // datasets tag is not closed.
  auto failed = import_datasets(broken, "<form1/>", std::nullopt, std::nullopt);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().fmt().starts_with("The XFA data could not be read (")) << failed.error().fmt();
}

}  // namespace
}  // namespace vexa::xfa::data
