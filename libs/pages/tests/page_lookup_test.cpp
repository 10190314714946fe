// Finding one page by the /Count of the nodes on its path: where it answers
// it gives the count and the pages the full walk lists; where the path it
// reads is not sound it leaves the answer to the walk.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cos/writer.hpp"
#include "pages/page_lookup.hpp"
#include "pages/tests/page_fixture.hpp"

namespace vexa::pages {
namespace {

using fixture::Obj;

constexpr const char* kPage = "<< /Type /Page >>";

std::string written(const cos::Dictionary& dict) {
  cos::Bytes out;
  cos::writer::write_dictionary(dict, out);
  return std::string(cos::as_chars(out));
}

TEST(PageLookup, AnswersForASoundPathAndLeavesTheRestToTheWalk) {
  struct Case {
    std::string name;
    std::vector<Obj> objects;  // besides the catalog 1 0 R; the root is 2 0 R
    // Whether the lookup answers for every page (else for none).
    bool answers;
  };
  const std::vector<Case> cases = {
      {"a flat tree",
       {{2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 /MediaBox [0 0 10 10] >>"},
        {3, kPage},
        {4, "<< /Type /Page /MediaBox [0 0 20 20] >>"},
        {5, kPage}},
       true},
      {"a tree of nodes, the nearest ancestor's values inherited",
       {{2, "<< /Type /Pages /Kids [3 0 R 4 0 R 7 0 R] /Count 4 /Rotate 90 /Resources << >> >>"},
        {3, kPage},
        {4, "<< /Type /Pages /Parent 2 0 R /Kids [5 0 R 6 0 R] /Count 2 /Rotate 180 >>"},
        {5, kPage},
        {6, "<< /Type /Page /Rotate 0 >>"},
        {7, kPage}},
       true},
      {"an empty node among the kids",
       {{2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 2 >>"},
        {3, kPage},
        {4, "<< /Type /Pages /Kids [] /Count 0 >>"},
        {5, kPage}},
       false},
      {"an empty tree", {{2, "<< /Type /Pages /Kids [] /Count 0 >>"}}, true},
      {"a root /Count above the pages",
       {{2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 3 >>"}, {3, kPage}, {4, kPage}},
       false},
      {"a root /Count below the pages (a page past the count)",
       {{2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 2 >>"}, {3, kPage}, {4, kPage}, {5, kPage}},
       false},
      {"a node's /Count that is not its pages'",
       {{2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 3 >>"},
        {3, kPage},
        {4, "<< /Type /Pages /Kids [5 0 R 6 0 R 7 0 R] /Count 2 >>"},
        {5, kPage},
        {6, kPage},
        {7, kPage}},
       false},
      {"no /Count at the root", {{2, "<< /Type /Pages /Kids [3 0 R] >>"}, {3, kPage}}, false},
      {"a /Count that is no integer", {{2, "<< /Type /Pages /Kids [3 0 R] /Count 1.5 >>"}, {3, kPage}}, false},
      {"a node without /Count",
       {{2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 3 >>"},
        {3, kPage},
        {4, "<< /Type /Pages /Kids [5 0 R 6 0 R] >>"},
        {5, kPage},
        {6, kPage}},
       false},
      {"a cycle back to the root",
       {{2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 3 >>"},
        {3, kPage},
        {4, "<< /Type /Pages /Kids [2 0 R] /Count 2 >>"}},
       false},
      {"a node that names itself",
       {{2, "<< /Type /Pages /Kids [4 0 R] /Count 2 >>"}, {4, "<< /Type /Pages /Kids [4 0 R 3 0 R] /Count 2 >>"},
        {3, kPage}},
       false},
      {"a page repeated in a node of fewer kids than pages",
       {{2, "<< /Type /Pages /Kids [3 0 R 4 0 R 3 0 R] /Count 4 >>"},
        {3, kPage},
        {4, "<< /Type /Pages /Kids [5 0 R 6 0 R] /Count 2 >>"},
        {5, kPage},
        {6, kPage}},
       false},
      {"a page under two parents",
       {{2, "<< /Type /Pages /Kids [4 0 R 5 0 R] /Count 3 >>"},
        {4, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
        {5, "<< /Type /Pages /Kids [3 0 R 6 0 R] /Count 2 >>"},
        {3, kPage},
        {6, kPage}},
       false},
      {"a tree of sound nodes with a kid of the wrong generation",
       {{2, "<< /Type /Pages /Kids [3 0 R 4 1 R] /Count 2 >>"}, {3, kPage}, {4, kPage}},
       false},
      {"a direct page", {{2, "<< /Type /Pages /Kids [<< /Type /Page >>] /Count 1 >>"}}, false},
      {"a missing kid", {{2, "<< /Type /Pages /Kids [3 0 R 9 0 R] /Count 2 >>"}, {3, kPage}}, false},
      {"a missing kid after a sound node",
       {{2, "<< /Type /Pages /Kids [4 0 R 9 0 R] /Count 3 >>"},
        {4, "<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 >>"},
        {3, kPage},
        {5, kPage}},
       false},
      {"a node without /Type",
       {{2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 3 >>"},
        {3, kPage},
        {4, "<< /Kids [5 0 R 6 0 R] /Count 2 >>"},
        {5, kPage},
        {6, kPage}},
       false},
      {"/Kids as a reference", {{2, "<< /Type /Pages /Kids 3 0 R /Count 1 >>"}, {3, "[4 0 R]"}, {4, kPage}},
       false},
      {"a root with a /Parent",
       {{2, "<< /Type /Pages /Kids [3 0 R] /Count 1 /Parent 5 0 R >>"},
        {3, kPage},
        {5, "<< /Type /Pages /Kids [2 0 R 4 0 R] /Count 2 >>"},
        {4, kPage}},
       false},
      {"the catalog naming a page", {{2, kPage}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Obj> objects = c.objects;
    objects.insert(objects.begin(), Obj{1, "<< /Type /Catalog /Pages 2 0 R >>"});
    const cos::Document doc = fixture::document(objects);
    const PageList all = walk(doc);
    const std::optional<std::size_t> expected =
        c.answers ? std::optional<std::size_t>(all.pages.size()) : std::nullopt;
    // Reading the pages with the check: the same count, kept, and where it
    // answers the pages of the walk in order, read for the keys asked too.
    {
      const cos::Document fresh = fixture::document(objects);
      EXPECT_EQ(kept_counted_pages(fresh), std::nullopt);
      std::vector<cos::ObjectId> visited;
      const std::vector<std::string_view> keys = {"MediaBox"};
      const CountedReading reading =
          counted_pages_reading(fresh, keys, [&](cos::ObjectId id, cos::Object&& page) {
            visited.push_back(id);
            const cos::Dictionary* dict = page.as_dictionary();
            ASSERT_NE(dict, nullptr);
            EXPECT_EQ(dict->contains("MediaBox"),
                      fresh.get_object(id.number, id.generation)->as_dictionary()->contains("MediaBox"));
          });
      EXPECT_EQ(reading.count, expected);
      EXPECT_EQ(kept_counted_pages(fresh), expected);
      EXPECT_EQ(counted_pages(fresh), expected);
      if (expected) {
        std::vector<cos::ObjectId> listed;
        for (const PageEntry& page : all.pages) listed.push_back(page.id);
        EXPECT_EQ(visited, listed);
      }
    }
    EXPECT_EQ(counted_pages(doc), expected);
    // One page past the end too: it answers with the count alone.
    for (std::size_t index = 0; index <= all.pages.size(); ++index) {
      SCOPED_TRACE(index);
      const std::optional<CountedPage> found = counted_page(doc, index);
      ASSERT_EQ(found.has_value(), c.answers);
      if (!found) continue;
      EXPECT_FALSE(all.faults.any());
      EXPECT_EQ(found->count, all.pages.size());
      ASSERT_EQ(found->page.has_value(), index < all.pages.size());
      if (!found->page) continue;
      EXPECT_EQ(found->page->id, all.pages[index].id);
      EXPECT_EQ(written(found->page->dictionary), written(all.pages[index].dictionary));
    }
    // Down a tree whose count is kept, the same page with what it inherits,
    // and none where the tree is not sound or past its end.
    for (std::size_t index = 0; index <= all.pages.size(); ++index) {
      SCOPED_TRACE(index);
      const std::optional<PageEntry> page = sound_tree_page(doc, index);
      ASSERT_EQ(page.has_value(), expected.has_value() && index < all.pages.size());
      if (!page) continue;
      EXPECT_EQ(page->id, all.pages[index].id);
      EXPECT_EQ(written(page->dictionary), written(all.pages[index].dictionary));
    }
  }
}

// A node with as many kids as pages is taken to hold pages, as readers that
// go by /Count take it: its other kids are not read, so a kid that is none
// is found only when it is the page sought.
TEST(PageLookup, TakesANodeWithAsManyKidsAsPagesToHoldPages) {
  const cos::Document doc = fixture::document({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                                               {2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>"},
                                               {3, kPage},
                                               {4, "<< /Type /Pages /Kids [] /Count 0 >>"},
                                               {5, kPage}});
  const std::optional<CountedPage> first = counted_page(doc, 0);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->count, 3u);
  ASSERT_TRUE(first->page.has_value());
  EXPECT_EQ(first->page->id, (cos::ObjectId{3, 0}));
  EXPECT_FALSE(counted_page(doc, 1).has_value());
}

// The count alone reads the kind of every kid of such a node: where one
// is no page, the walk, which would list other pages, decides.
TEST(PageLookup, CountsPagesOnlyWhereEveryKidIsAPage) {
  struct Case {
    const char* name;
    std::vector<Obj> objects;  // besides the catalog 1 0 R; the root is 2 0 R
    std::optional<std::size_t> count;
  };
  const std::vector<Case> cases = {
      {"pages only", {{2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>"}, {3, kPage}, {4, kPage}}, 2},
      {"an empty node in a page's place",
       {{2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>"},
        {3, kPage},
        {4, "<< /Type /Pages /Kids [] /Count 0 >>"},
        {5, kPage}},
       std::nullopt},
      {"one page under two nodes in the pages' places",
       {{2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>"},
        {3, "<< /Type /Pages /Parent 2 0 R /Kids [5 0 R] /Count 1 >>"},
        {4, "<< /Type /Pages /Parent 2 0 R /Kids [5 0 R] /Count 1 >>"},
        {5, kPage}},
       std::nullopt},
      {"a number in a page's place", {{2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>"}, {3, kPage}, {4, "7"}},
       std::nullopt},
  };
  // A kid's kind, by its /Type and /Kids, in a node of two kids.
  const std::vector<std::pair<const char*, std::optional<std::size_t>>> kinds = {
      {"<< /MediaBox [0 0 1 1] >>", 2},
      {"<< /Type /Page /Kids [] >>", 2},
      {"<< /Kids [] /Type /Page >>", 2},
      {"<< /Type /Other >>", 2},
      {"<< /Kids [] /Count 0 >>", std::nullopt},
      {"<< /Type /Other /Kids [] /Count 0 >>", std::nullopt},
      {"<< /Count 0 /Kids [] /Type /Pages >>", std::nullopt},
  };
  for (const auto& [kid, count] : kinds) {
    SCOPED_TRACE(kid);
    EXPECT_EQ(counted_pages(fixture::document({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                                               {2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>"},
                                               {3, kPage},
                                               {4, kid}})),
              count);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Obj> objects = c.objects;
    objects.insert(objects.begin(), Obj{1, "<< /Type /Catalog /Pages 2 0 R >>"});
    EXPECT_EQ(counted_pages(fixture::document(objects)), c.count);
  }
}

}  // namespace
}  // namespace vexa::pages
