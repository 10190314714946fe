// The page list: finding the root, walk order, inherited attributes, the
// refusal to rewrite an incomplete list, the flat rebuild and the repair of a
// tree that lists no pages.
#include "organize/page_list.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "organize/page_ops.hpp"
#include "organize/tests/organize_fixture.hpp"

namespace vexa::organize {
namespace {

using fixture::Obj;

// Goes with a tree root stored as 2 0 R, which each test defines for itself.
constexpr const char* kCatalog = "<< /Type /Catalog /Pages 2 0 R >>";
// Has no /Parent and no box: the walk goes down through /Kids and needs neither to list a page.
constexpr const char* kBarePage = "<< /Type /Page >>";

// The list is taken by value, so the caller's own stays as it is. It must not hold an object 1
// already, since the catalog is put in under that number.
std::vector<Obj> with_catalog(std::vector<Obj> objects) {
  objects.insert(objects.begin(), Obj{1, kCatalog});
  return objects;
}

TEST(PageList, FindsTheRootOrFailsWithNoPageTree) {
  struct Case {
    std::string name;
    std::vector<Obj> objects;
    std::string trailer;
    std::vector<std::uint32_t> pages;  // empty with ok: an empty list
    // False expects the one "no page tree" error, whatever the reason the root could not be found;
    // `pages` is then not looked at.
    bool ok;
  };
  // The root has to be reached through a reference, so a /Pages dictionary written into the
  // catalog is refused. What the reference leads to is judged loosely: object 3 with nothing but a
  // /MediaBox is a page and makes a list of one, while a /Type /Pages node without /Kids is a
  // valid tree with no pages.
  const std::vector<Case> cases = {
      {"ordinary",
       with_catalog({{2, "<< /Type /Pages /Kids [3 0 R] >>"}, {3, kBarePage}}),
       "<< /Root 1 0 R >>",
       {3},
       true},
      {"no /Root", with_catalog({{2, "<< /Type /Pages /Kids [3 0 R] >>"}}), "<< >>", {}, false},
      {"catalog not a dictionary", {{1, "[2 0 R]"}}, "<< /Root 1 0 R >>", {}, false},
      {"/Pages written directly",
       {{1, "<< /Pages << /Type /Pages /Kids [3 0 R] >> >>"}, {3, kBarePage}},
       "<< /Root 1 0 R >>",
       {},
       false},
      {"/Pages names a page",
       {{1, "<< /Pages 3 0 R >>"}, {3, "<< /MediaBox [0 0 1 1] >>"}},
       "<< /Root 1 0 R >>",
       {3},
       true},
      {"root without /Kids", with_catalog({{2, "<< /Type /Pages >>"}}), "<< /Root 1 0 R >>", {}, true},
      {"a catalog stream counts",
       {{1, "<< /Pages 3 0 R /Length 0 >>"}, {3, kBarePage}},
       "<< /Root 1 0 R >>",
       {3},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const cos::Document doc = fixture::document(c.objects, c.trailer);
    const auto count = page_count(doc);
    if (!c.ok) {
      ASSERT_FALSE(count.has_value());
      EXPECT_EQ(count.error().fmt(), "the document has no page tree");
      continue;
    }
    ASSERT_TRUE(count.has_value());
    EXPECT_EQ(fixture::page_numbers(doc), c.pages);
  }
}

// Tree nodes are entered once, which ends cycles, but pages are listed at each place that names
// them. In the cyclic case the root gives 3, then node 4 skips the root and gives 5 and 3, then
// the root's last entry gives 3 again: 3, 5, 3, 3.
TEST(PageList, WalksInDocumentOrderEachNodeOnce) {
  struct Case {
    std::string name;
    std::vector<Obj> objects;  // besides the catalog; the root is 2 0 R
    std::vector<std::uint32_t> pages;
  };
  // /Type decides before /Kids does: object 3 with /Type /Page is a page and its kid 5 is not
  // listed, while object 4 without a /Type is entered because it has /Kids. In the last case the
  // missing object 9 is passed over without an error.
  const std::vector<Case> cases = {
      {"depth first",
       {{2, "<< /Type /Pages /Kids [3 0 R 4 0 R 7 0 R] >>"},
        {4, "<< /Type /Pages /Kids [5 0 R 6 0 R] >>"},
        {3, kBarePage},
        {5, kBarePage},
        {6, kBarePage},
        {7, kBarePage}},
       {3, 5, 6, 7}},
      {"a page at each place it is named, and a cycle back to the root walked once",
       {{2, "<< /Type /Pages /Kids [3 0 R 4 0 R 3 0 R] >>"},
        {4, "<< /Type /Pages /Kids [2 0 R 5 0 R 3 0 R] >>"},
        {3, kBarePage},
        {5, kBarePage}},
       {3, 5, 3, 3}},
      {"/Kids and /Type /Page is a page; /Kids without /Type is a node",
       {{2, "<< /Type /Pages /Kids [3 0 R 4 0 R] >>"},
        {3, "<< /Type /Page /Kids [5 0 R] >>"},
        {4, "<< /Kids [6 0 R] >>"},
        {5, kBarePage},
        {6, kBarePage}},
       {3, 6}},
      {"a direct page (no object: 0), missing objects and /Kids through a reference",
       {{2, "<< /Type /Pages /Kids 8 0 R >>"}, {8, "[<< /Type /Page >> 9 0 R 3 0 R]"}, {3, kBarePage}},
       {0, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const cos::Document doc = fixture::document(with_catalog(c.objects));
    EXPECT_EQ(fixture::page_numbers(doc), c.pages);
  }
}

// Despite its name, `inherited` holds the values in force for the page, its own included: the
// second page's /Rotate 0 and /Resources take the place of those above it. A nearer /Resources
// replaces the farther one whole; the two are not merged.
TEST(PageList, KeepsTheNearestInheritedAttributesInTheirOrder) {
  const cos::Document doc = fixture::document(with_catalog({
      {2, "<< /Type /Pages /Kids [4 0 R] /Rotate 90 /MediaBox 9 0 R /Resources << /R 1 >> >>"},
      {4, "<< /Type /Pages /Kids [5 0 R 6 0 R] /CropBox [0 0 5 5] >>"},
      {5, "<< /Type /Page /Contents 7 0 R >>"},
      {6, "<< /Type /Page /Rotate 0 /Resources << /R 2 >> >>"},
      {9, "[0 0 10 10]"},
  }));
  const auto list = pages(doc);
  ASSERT_TRUE(list.has_value());
  ASSERT_EQ(list->size(), 2u);
  // The four keys come in a fixed order, not that of the nodes they were found on. /MediaBox stays
  // the reference 9 0 R, so a shared box is not expanded, and /Contents is not inheritable and
  // stays out.
  EXPECT_EQ(fixture::text(cos::Object::dictionary((*list)[0].inherited)),
            "<</Resources <</R 1>>/MediaBox 9 0 R/CropBox [0 0 5 5]/Rotate 90>>");
  EXPECT_EQ(fixture::text(cos::Object::dictionary((*list)[1].inherited)),
            "<</Resources <</R 2>>/MediaBox 9 0 R/CropBox [0 0 5 5]/Rotate 0>>");
}

TEST(PageList, RefusesToRewriteAListThatStoppedAtTheNodeLimit) {
  const cos::Document doc = fixture::flat_document(5);
  // The root counts against the limit as well, so 3 visits leave room for two of the five pages.
  const pages::WalkLimits small{.max_visited = 3};
  // Listing alone tolerates a cut-off walk and flags it. Rewriting from such a list would drop the
  // pages after the cut, so pages_to_rewrite turns the flag into an error.
  const auto listing = list_pages(doc, small);
  ASSERT_TRUE(listing.has_value());
  EXPECT_TRUE(listing->truncated);
  EXPECT_EQ(listing->pages.size(), 2u);  // the root and two pages

  const auto rewrite = pages_to_rewrite(doc, small);
  ASSERT_FALSE(rewrite.has_value());
  EXPECT_EQ(rewrite.error().kind(), Error::Kind::Other);
  EXPECT_EQ(
      rewrite.error().fmt(),
      "the page tree could not be rewritten without losing pages (page list truncated after 2 pages: the "
      "page tree reaches the limit of 3 objects); the pages were not changed");
  // The same document passes with the default limits, so it was the limit that caused the refusal.
  EXPECT_TRUE(pages_to_rewrite(doc).has_value());
}

// An edit that rewrites the tree acts on page objects: where one object is
// several pages, or a page is no object, it refuses and says why rather
// than change or drop pages it did not mean.
TEST(PageList, RefusesToRewriteAnUnsoundTree) {
  struct Case {
    std::string name;
    std::string root;
    std::string reason;
  };
  // The page numbers in the reasons count places in the list from 1: object 3 comes back as the
  // third page, and the direct page is the second.
  const std::vector<Case> cases = {
      {"a page named twice", "<< /Type /Pages /Kids [3 0 R 4 0 R 3 0 R] /Count 3 >>",
       "the page tree names 1 page object(s) more than once (object 3 0 again as page 3); each place counts "
       "as "
       "a page of its own"},
      {"a page written inside /Kids", "<< /Type /Pages /Kids [3 0 R << /Type /Page >> 4 0 R] /Count 3 >>",
       "the page tree holds 1 page(s) written directly inside /Kids, not as objects of their own (the first "
       "is "
       "page 2)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cos::Document doc = fixture::document(with_catalog({{2, c.root}, {3, kBarePage}, {4, kBarePage}}));
    const auto rewrite = pages_to_rewrite(doc);
    ASSERT_FALSE(rewrite.has_value());
    EXPECT_EQ(rewrite.error().fmt(), "the pages were not changed, as the page tree is unsound: " + c.reason);
    // An operation that goes through the same check must hand on its error unchanged.
    const auto deleted = delete_pages(doc, {1});
    ASSERT_FALSE(deleted.has_value());
    EXPECT_EQ(deleted.error(), rewrite.error());
    // Counting still works on such a tree, with each place counted: two pages and a repeat, or two
    // and a direct one.
    EXPECT_EQ(page_count(doc).value_or(0), 3u);
  }
}

// The list runs 5, 6, 3 through the nested node 4 and is reversed before the rebuild, so the new
// /Kids can have its order from the list alone.
TEST(PageList, RebuildsAFlatTreeThatCarriesTheInheritedAttributes) {
  cos::Document doc = fixture::document(with_catalog({
      {2,
       "<< /Type /Pages /Kids [4 0 R 3 0 R] /Count 3 /Resources << /R 1 >> /MediaBox [0 0 9 9] /Parent 1 0 R "
       ">>"},
      {4, "<< /Type /Pages /Parent 2 0 R /Kids [5 0 R 6 0 R] /Rotate 90 >>"},
      {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 1 1] >>"},
      {5, "<< /Type /Page /Parent 4 0 R >>"},
      {6, "<< /Type /Page /Parent 4 0 R /Rotate 0 >>"},
  }));
  auto list = pages(doc);
  ASSERT_TRUE(list.has_value());
  std::reverse(list->begin(), list->end());
  ASSERT_TRUE(rebuild_page_tree(doc, *list).has_value());

  // The root gives up /Resources and /MediaBox, which the pages now carry, and its stray /Parent.
  EXPECT_EQ(fixture::text(doc, 2), "<</Type /Pages/Kids [3 0 R 6 0 R 5 0 R]/Count 3>>");
  // Inherited values are added after the page's own entries and just where the page has none, so
  // its small /MediaBox survives.
  EXPECT_EQ(fixture::text(doc, 3), "<</Type /Page/Parent 2 0 R/MediaBox [0 0 1 1]/Resources <</R 1>>>>");
  EXPECT_EQ(fixture::text(doc, 5),
            "<</Type /Page/Parent 2 0 R/Resources <</R 1>>/MediaBox [0 0 9 9]/Rotate 90>>");
  // Page 6 keeps its /Rotate 0 against the 90 of its old parent. Were the 0 overwritten, the page
  // would be shown turned.
  EXPECT_EQ(fixture::text(doc, 6),
            "<</Type /Page/Parent 2 0 R/Rotate 0/Resources <</R 1>>/MediaBox [0 0 9 9]>>");
  EXPECT_EQ(fixture::page_numbers(doc), (std::vector<std::uint32_t>{3, 6, 5}));
}

TEST(PageList, RebuildFailsForAPageThatIsNoDictionary) {
  cos::Document doc = fixture::flat_document(2);
  // The list is made while object 4 is still a page, so the rebuild meets an entry that has
  // changed since.
  std::vector<PageRef> list = *pages(doc);
  doc.set_object(4, 0, cos::Object::integer(7));
  const auto rebuilt = rebuild_page_tree(doc, list);
  ASSERT_FALSE(rebuilt.has_value());
  EXPECT_EQ(rebuilt.error().fmt(), "object 4 0 R is not a dictionary");
}

TEST(PageList, RepairLeavesATreeWithPagesAlone) {
  cos::Document doc = fixture::flat_document(2);
  doc.set_object(9, 0, fixture::parse("<< /Type /Page >>"));  // an orphan page
  const auto repaired = repair_page_tree(doc);
  ASSERT_TRUE(repaired.has_value());
  // Zero means nothing was repaired: a page outside the tree is left out as long as the tree lists
  // at least one.
  EXPECT_EQ(*repaired, 0u);
  EXPECT_EQ(fixture::page_numbers(doc), (std::vector<std::uint32_t>{3, 4}));
}

// A file whose tree lists nothing, with pages stored directly (3, 6) and in
// an object stream (5 then 4), placed by where they are in the file.
TEST(PageList, RepairPlacesPagesInFileOrder) {
  std::string text = "%PDF-1.7\n";
  cos::XrefMap entries;
  // The offset is noted before the body is appended, so the cross-reference entry points at the
  // object's first byte.
  auto add = [&](std::uint32_t number, const std::string& body) {
    entries[number] = cos::XrefEntry::in_file(text.size(), 0);
    text += fmt::format("{} 0 obj\n{}\nendobj\n", number, body);
  };
  add(1, "<< /Type /Catalog /Pages 2 0 R >>");
  add(2, "<< /Type /Pages /Kids [] /Count 0 >>");
  add(3, "<< /Type /Page /MediaBox [0 0 3 3] >>");
  // The first dictionary is 22 bytes long and a space follows it, so the second starts at offset
  // 23.
  const std::string objects = "<< /Type /Page /N 5 >> << /Type /Page /N 4 >>";
  // Pairs of object number and offset: 5 at 0, then 4 at 23. Offsets count from /First, which is
  // this header's length of 9 bytes; change either text and the offsets must follow.
  const std::string header = "5 0 4 23 ";
  add(10, fmt::format("<< /Type /ObjStm /N 2 /First {} /Length {} >>\nstream\n{}{}\nendstream", header.size(),
                      header.size() + objects.size(), header, objects));
  // Stored after the object stream, so page 6 has to come after 5 and 4. Sorting by object number
  // would give 3, 4, 5, 6 instead.
  add(6, "<< /Type /Page >>");
  add(7, "<< /Type /Font >>");
  // The second argument is the index inside object stream 10, matching the header's order.
  entries[5] = cos::XrefEntry::in_stream(10, 0);
  entries[4] = cos::XrefEntry::in_stream(10, 1);
  cos::Document::Parts parts;
  parts.source = cos::ByteBuffer::make(text.begin(), text.end());
  parts.xref = cos::Xref::from_map(entries);
  parts.trailer = fixture::parse_dict("<< /Root 1 0 R >>");
  // One past the highest number in use, which is why the new root becomes object 11.
  parts.next_number = 11;
  cos::Document doc = cos::Document::assemble(std::move(parts));
  // Makes sure the handmade object stream can be read before the repair relies on it.
  ASSERT_EQ(fixture::text(doc, 4), "<</Type /Page/N 4>>");

  const auto repaired = repair_page_tree(doc);
  ASSERT_TRUE(repaired.has_value()) << repaired.error().fmt();
  EXPECT_EQ(*repaired, 4u);
  EXPECT_EQ(fixture::page_numbers(doc), (std::vector<std::uint32_t>{3, 5, 4, 6}));
  // The catalog names a new root; the old one is left as it was.
  EXPECT_EQ(fixture::text(doc, 1), "<</Type /Catalog/Pages 11 0 R>>");
  EXPECT_EQ(fixture::text(doc, 2), "<</Type /Pages/Kids []/Count 0>>");
  EXPECT_EQ(fixture::text(doc, 11), "<</Type /Pages/Kids [3 0 R 5 0 R 4 0 R 6 0 R]/Count 4>>");
}

// Without a usable catalog there is nowhere to name a new root, so the repair fails even though a
// page object exists. A catalog that names a missing root is different: with no page objects to
// collect, the result is a plain 0.
TEST(PageList, RepairFailures) {
  {
    cos::Document doc = fixture::document({{3, kBarePage}}, "<< >>");
    EXPECT_EQ(repair_page_tree(doc).error().fmt(), "the document has no page tree");
  }
  {
    cos::Document doc = fixture::document({{1, "[1]"}, {3, kBarePage}});
    EXPECT_EQ(repair_page_tree(doc).error().fmt(), "object 1 0 R is not a dictionary");
  }
  {
    cos::Document doc = fixture::document({{1, kCatalog}, {3, "<< /Type /Pages >>"}});
    EXPECT_EQ(repair_page_tree(doc), 0u);
  }
}

}  // namespace
}  // namespace vexa::organize
