// The page index kept with a document: kept while only pages change, walked
// again when the tree changes, and always listing what a direct walk lists.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "cos/writer.hpp"
#include "pages/page_tree.hpp"
#include "pages/tests/page_fixture.hpp"

namespace vexa::pages {
namespace {

using fixture::Obj;

// Serialises a dictionary so that two of them can be compared as text, and a mismatch is readable
// in the test output.
std::string written(const cos::Dictionary& dict) {
  cos::Bytes out;
  cos::writer::write_dictionary(dict, out);
  return std::string(cos::as_chars(out));
}

// The pages as a walk that does not use the index lists them.
std::vector<std::string> direct(const cos::Document& doc) {
  WalkLimits limits;
  limits.copy_budget -= 1;  // other limits than the defaults walk the tree itself
  std::vector<std::string> out;
  for (const PageEntry& page : walk(doc, limits).pages)
    out.push_back(fmt::format("{} {}", page.id, written(page.dictionary)));
  return out;
}

// Formats entries exactly as direct() does, with id and written dictionary, so that the two lists
// can be compared whole.
std::vector<std::string> indexed(const cos::Document& doc) {
  std::vector<std::string> out;
  for (const PageEntry& page : list(doc))
    out.push_back(fmt::format("{} {}", page.id, written(page.dictionary)));
  return out;
}

TEST(PageIndex, KeptWhilePagesChangeAndWalkedAgainWhenTheTreeDoes) {
  struct Case {
    std::string name;
    std::function<void(cos::Document&)> change;
    // Whether the index from before the change must still be the one in use afterwards.
    bool kept;
    std::size_t pages;
  };
  // Changes that leave the shape of the tree alone keep the index, even when a page's dictionary
  // or the catalog's other entries differ. Changes to kids, to a page's kind or existence, or to
  // the tree the catalog names force a new walk. Deleting object 5 leaves its reference in the
  // /Kids of 3, yet the page must drop out.
  const std::vector<Case> cases = {
      {"a page's own dictionary changes",
       [](cos::Document& d) {
         d.set_object(4, 0, fixture::parse("<< /Type /Page /Parent 3 0 R /Rotate 90 >>"));
       },
       true, 3},
      {"an object outside the tree changes", [](cos::Document& d) { d.add_object(fixture::parse("(note)")); },
       true, 3},
      {"a page loses the key it held, and inherits it",
       [](cos::Document& d) { d.set_object(6, 0, fixture::parse("<< /Type /Page /Parent 2 0 R >>")); }, true,
       3},
      {"a node gains a kid",
       [](cos::Document& d) {
         // The new page is added before the node that names it; the index is not asked for until
         // both edits are in place.
         d.set_object(7, 0, fixture::parse("<< /Type /Page /Parent 2 0 R >>"));
         d.set_object(2, 0,
                      fixture::parse("<< /Type /Pages /Kids [3 0 R 6 0 R 7 0 R] /MediaBox [0 0 9 9] >>"));
       },
       false, 4},
      {"a page becomes a node",
       [](cos::Document& d) {
         // The number of pages stays at three, as 8 takes the place of 6, so an unchanged count
         // must not be taken as proof of an unchanged tree.
         d.set_object(8, 0, fixture::parse("<< /Type /Page /Parent 6 0 R >>"));
         d.set_object(6, 0, fixture::parse("<< /Type /Pages /Kids [8 0 R] >>"));
       },
       false, 3},
      {"a page object is deleted", [](cos::Document& d) { d.delete_object(5, 0); }, false, 2},
      {"the catalog gains other entries, naming the same tree",
       [](cos::Document& d) {
         d.set_object(1, 0,
                      fixture::parse("<< /Type /Catalog /Pages 2 0 R /AcroForm 9 0 R /PageMode /UseNone >>"));
       },
       true, 3},
      {"the catalog becomes a node, naming the same tree",
       [](cos::Document& d) {
         // The /Pages entry is the same as before and just the catalog's own /Type and /Kids
         // differ, yet the index may not be kept.
         d.set_object(1, 0, fixture::parse("<< /Type /Pages /Pages 2 0 R /Kids [] >>"));
       },
       false, 3},
      {"the catalog names another tree",
       [](cos::Document& d) {
         // The new root lists page 4 alone, so the other two pages are no longer reached.
         d.set_object(9, 0, fixture::parse("<< /Type /Pages /Kids [4 0 R] >>"));
         d.set_object(1, 0, fixture::parse("<< /Type /Catalog /Pages 9 0 R >>"));
       },
       false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The pages in order are 4, 5 and 6. Pages 4 and 5 inherit /Rotate 180 from 3 and the media
    // box from 2, while 6 has a media box of its own that hides the inherited one.
    cos::Document doc =
        fixture::document({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                           {2, "<< /Type /Pages /Kids [3 0 R 6 0 R] /MediaBox [0 0 9 9] >>"},
                           {3, "<< /Type /Pages /Parent 2 0 R /Rotate 180 /Kids [4 0 R 5 0 R] >>"},
                           {4, "<< /Type /Page /Parent 3 0 R >>"},
                           {5, "<< /Type /Page /Parent 3 0 R >>"},
                           {6, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 1 1] >>"}});
    // Asking for the index before cloning means there is one that the clone could go on using.
    const auto before = page_index(doc);
    EXPECT_EQ(page_index(doc), before);  // kept while nothing changed
    // The change is made on a clone, as edits make theirs.
    cos::Document edited = doc;
    c.change(edited);
    const auto after = page_index(edited);
    // Compares the two results of page_index themselves, since comparing page counts would miss a
    // rebuilt index that lists equally many pages.
    EXPECT_EQ(after == before, c.kept);
    EXPECT_EQ(after->pages.size(), c.pages);
    EXPECT_EQ(page_count(edited), c.pages);
    // Must hold for a kept index too: after page 6 loses its /MediaBox, the list has to show the
    // inherited [0 0 9 9], and after page 4 is replaced, its /Rotate 90. An index that is kept
    // must therefore not bring back old dictionaries.
    EXPECT_EQ(indexed(edited), direct(edited));
    for (std::size_t i = 0; i < c.pages; ++i) {
      // Fetching one page by position has to give the same dictionary, inherited values included,
      // as the full list does.
      const auto alone = entry_at(edited, i);
      ASSERT_TRUE(alone);
      EXPECT_EQ(written(alone->dictionary), written(list(edited)[i].dictionary));
    }
    // The document the clone was made from still lists its own pages.
    EXPECT_EQ(indexed(doc), direct(doc));
    // The edits to the clone must not reach the original, which keeps its three pages in all of
    // these cases.
    EXPECT_EQ(page_count(doc), 3u);
  }
}

}  // namespace
}  // namespace vexa::pages
