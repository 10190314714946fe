/*
 * Builds new PDF documents in memory and reads them back: blank ones, ones made from page specs, a
 * page tree edited directly, and the info dictionary. Results are compared through the fixture
 * helpers, as canonical text or entry by entry. Editing a page tree has a fixed order:
 * open_page_tree reads it, add_page adds to the opened tree, and close_page_tree stores the
 * outcome in the document. Failures are checked by their exact text, so rewording a message breaks
 * tests here.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "create/create.hpp"
#include "create_fixture.hpp"

namespace vexa::create {
namespace {

using fixture::text;

TEST(CreateError, ShowsMessageAloneOrWithWhatItConcerns) {
  EXPECT_EQ(CreateError::message("b").fmt(), "b");
  EXPECT_EQ(CreateError::context("a", "b").fmt(), "a: b");
}

TEST(BlankDocument, RefusesCountsAndSidesOutsideTheLimits) {
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  constexpr double inf = std::numeric_limits<double>::infinity();
  struct Case {
    std::uint64_t count;
    double width, height;
    bool ok;
  };
  // The ends of the ranges are accepted (sides of 3 and 14400, counts of 1 and 10000) and their
  // near neighbours refused. NaN needs its own case because every ordered comparison with it is
  // false, so a test for "too small or too large" alone would let it through.
  const Case cases[] = {
      {1, 3, 14400, true},      {10000, 612, 792, true}, {1, 2.999, 792, false}, {0, 612, 792, false},
      {10001, 612, 792, false}, {1, nan, 792, false},    {1, 612, inf, false},   {1, 612, 14400.5, false},
  };
  for (const Case& c : cases) {
    const auto doc = blank_document(c.count, c.width, c.height);
    EXPECT_EQ(doc.has_value(), c.ok) << c.count << " " << c.width << "x" << c.height;
    if (!doc) {
      EXPECT_EQ(doc.error().fmt(), "invalid page size or count");
    }
  }
}

TEST(BlankDocument, ListsEmptyPagesOfTheSize) {
  const auto doc = blank_document(3, 200, 300.5);
  ASSERT_TRUE(doc.has_value());
  const cos::Dictionary tree = fixture::page_tree(*doc);
  EXPECT_EQ(tree.get_integer("Count"), 3);
  const auto pages = fixture::pages(*doc);
  ASSERT_EQ(pages.size(), 3u);
  for (const auto& page : pages) {
    // The expected text names the parent as 1 0 R, so this also relies on the page tree node being
    // object 1 of a new document.
    EXPECT_EQ(text(cos::Object::dictionary(page)),
              fixture::canon("<</Type/Page/Parent 1 0 R/MediaBox[0 0 200 300.5]/Resources<<>>>>"));
  }
  EXPECT_EQ(doc->trailer.get("Info"), nullptr);
}

TEST(DocumentFromPages, ChecksTheCountBeforeTheSizes) {
  EXPECT_EQ(document_from_pages({}).error().fmt(), "invalid page count");
  // The 10001 specs also have a width of 1, under the smallest side blank_document takes, so the
  // count message shows which check comes first.
  EXPECT_EQ(document_from_pages(std::vector<PageSpec>(10001, PageSpec{.width = 1})).error().fmt(),
            "invalid page count");
  EXPECT_EQ(document_from_pages({PageSpec{}, PageSpec{.height = 14401}}).error().fmt(), "invalid page size");
}

TEST(DocumentFromPages, CompressesContentAndOmitsEmptyContent) {
  cos::Dictionary resources;
  resources.set("ProcSet", cos::Object::array({cos::Object::name("PDF")}));
  const std::string drawing = "0 0 m 10 10 l S\n";
  std::vector<PageSpec> specs(2);
  specs[0].resources = resources;
  specs[0].content = cos::Bytes(drawing.begin(), drawing.end());
  specs[1].width = 100;
  const auto doc = document_from_pages(specs);
  ASSERT_TRUE(doc.has_value());

  const auto pages = fixture::pages(*doc);
  ASSERT_EQ(pages.size(), 2u);
  std::vector<std::string> keys;
  for (const auto& entry : pages[0].entries()) keys.push_back(entry.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"Type", "Parent", "MediaBox", "Resources", "Contents"}));
  const cos::Array& box = *pages[0].get("MediaBox")->as_array();
  // specs[0] leaves its sides at their defaults. The corner at 0 0 is stored as integers, the
  // default sides as reals.
  EXPECT_EQ(box[0].kind(), cos::Kind::Integer);
  EXPECT_EQ(box[1].kind(), cos::Kind::Integer);
  EXPECT_EQ(box[2].kind(), cos::Kind::Real);
  EXPECT_EQ(box[3].kind(), cos::Kind::Real);
  EXPECT_EQ(text(*pages[0].get("Resources")), fixture::canon("<</ProcSet[/PDF]>>"));

  const auto contents = *pages[0].get_reference("Contents");
  const auto stream = fixture::object(*doc, contents);
  ASSERT_NE(stream->as_stream(), nullptr);
  EXPECT_EQ(stream->as_stream()->dict.get_name("Filter"), "FlateDecode");
  EXPECT_EQ(fixture::content(*doc, pages[0]), drawing);
  // The content stream is stored before its page.
  const auto first_page = *fixture::page_tree(*doc).get("Kids")->as_array()->at(0).as_reference();
  EXPECT_LT(contents.number, first_page.number);

  EXPECT_FALSE(pages[1].contains("Contents"));
}

TEST(PageTree, AppendsAfterTheKidsAlreadyThereAndCounts) {
  cos::Document doc = cos::Document::create();
  auto tree = open_page_tree(doc);
  ASSERT_TRUE(tree.has_value());
  add_page(*tree, doc, {}, std::nullopt, 100, 100);
  ASSERT_TRUE(close_page_tree(doc, *tree).has_value());

  // Opening again reads the tree from the document, so finding one kid shows that close_page_tree
  // stored the first page.
  auto reopened = open_page_tree(doc);
  ASSERT_TRUE(reopened.has_value());
  ASSERT_EQ(reopened->kids.size(), 1u);
  add_page(*reopened, doc, {}, std::nullopt, 200, 200);
  ASSERT_TRUE(close_page_tree(doc, *reopened).has_value());

  const auto pages = fixture::pages(doc);
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(text(*pages[0].get("MediaBox")), fixture::canon("[0 0 100 100]"));
  EXPECT_EQ(text(*pages[1].get("MediaBox")), fixture::canon("[0 0 200 200]"));
  const cos::Dictionary node = fixture::page_tree(doc);
  EXPECT_EQ(node.get_integer("Count"), 2);
  // Keys already present keep their place.
  EXPECT_EQ(node.entries()[0].key, "Type");
  EXPECT_EQ(node.entries()[1].key, "Kids");
}

TEST(PageTree, RefusesDamagedSkeletons) {
  cos::Document no_root = cos::Document::create();
  no_root.trailer.remove("Root");
  EXPECT_EQ(open_page_tree(no_root).error().fmt(), "the new document has no page tree");

  cos::Document direct_pages = cos::Document::create();
  const auto root = *direct_pages.root_id();
  cos::Dictionary catalog;
  // Pages holds a direct dictionary here instead of a reference, so there is no object number
  // under which a changed tree could be stored.
  catalog.set("Pages", cos::Object::dictionary({}));
  direct_pages.set_object(root.number, root.generation, cos::Object::dictionary(catalog));
  EXPECT_EQ(open_page_tree(direct_pages).error().fmt(), "the new document has no page tree");

  cos::Document doc = cos::Document::create();
  auto tree = open_page_tree(doc);
  ASSERT_TRUE(tree.has_value());
  // The node is replaced between opening and closing: close_page_tree has to look at the object
  // again, not rely on what open_page_tree found.
  doc.set_object(tree->node.number, tree->node.generation, cos::Object::integer(1));
  EXPECT_EQ(close_page_tree(doc, *tree).error().fmt(), "object 1 0 R is not a dictionary");
  tree->node = {999, 0};
  EXPECT_EQ(close_page_tree(doc, *tree).error().fmt(), "object 999 is missing");
}

TEST(WriteInfo, WritesTheTitleAsATextString) {
  struct Case {
    const char* title;
    std::string written;
  };
  // ASCII is stored byte for byte. The é, C3 A9 in UTF-8, turns the whole title into big-endian
  // UTF-16 after the mark FE FF: 2 bytes and 4 characters of 2 bytes make 10. The length is passed
  // because the literal holds zero bytes, at which a plain C string would end.
  const Case cases[] = {{"Report", "Report"}, {"caf\xC3\xA9", std::string("\xFE\xFF\0c\0a\0f\0\xE9", 10)}};
  for (const Case& c : cases) {
    cos::Document doc = cos::Document::create();
    write_info(doc, c.title);
    const auto info = fixture::object(doc, *doc.trailer.get_reference("Info"));
    const cos::Dictionary& dict = *info->as_dictionary();
    ASSERT_EQ(dict.entries().size(), 2u);
    EXPECT_EQ(dict.entries()[0].key, "Title");
    EXPECT_EQ(dict.get("Title")->as_string()->bytes, c.written);
    EXPECT_EQ(dict.get("Producer")->as_string()->bytes, "VEXA");
  }
}

}  // namespace
}  // namespace vexa::create
