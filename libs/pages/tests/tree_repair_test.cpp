// Unsound page trees: what the walk lists and counts as faults, and the
// repair that leaves one sound level listing the same pages with the same
// attributes, each page an object of its own.
#include "pages/tree_repair.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "pages/page_tree.hpp"
#include "pages/tests/page_fixture.hpp"

namespace vexa::pages {
namespace {

using fixture::Obj;

// Builds unsound page trees, checks which faults the walk counts, repairs the tree and walks it
// again to see that it is sound and that its pages look the same. shown takes the box and rotation
// of the pages before and after, so the comparison does not depend on object numbers, which a
// repair may change. The remaining tests cover the forced rewrite of a sound tree and the trees
// that repair_tree must not touch, using the overlay and snapshots to tell whether anything was
// stored.
constexpr const char* kCatalog = "<< /Type /Catalog /Pages 2 0 R >>";

// What a reader sees of each page: its box and its rotation, as the page
// holds or inherits them.
std::vector<std::string> shown(const cos::Document& doc) {
  // The list has one line for each listed place, in order, so a lost, added or moved page shows up
  // as well as a changed attribute. Ids are left out because a page named twice has to become two
  // objects.
  std::vector<std::string> out;
  for (const PageEntry& page : list(doc)) {
    out.push_back(fmt::format("{} {}", fixture::written(page.dictionary.get("MediaBox")),
                              fixture::written(page.dictionary.get("Rotate"))));
  }
  return out;
}

// A tree of `levels` nodes, one below the other, with one page at the bottom.
std::vector<Obj> deep_tree(std::uint32_t levels, bool loop_at_bottom) {
  std::vector<Obj> objects = {{1, kCatalog}};
  for (std::uint32_t i = 0; i < levels; ++i) {
    // Nodes take the numbers from 2 to levels + 1 and the page takes levels + 2, so 5000 levels
    // end in page 5002 0 R.
    const std::uint32_t number = 2 + i;
    // In a looped tree the last node names itself instead of a page: with 120 levels node 121 has
    // /Kids [121 0 R].
    const std::uint32_t kid = loop_at_bottom && i + 1 == levels ? number : number + 1;
    // The /Count of 1 is right when the page is there. In a looped tree it claims a page that the
    // walk cannot find.
    objects.push_back({number, fmt::format("<< /Type /Pages /Kids [{} 0 R] /Count 1 >>", kid)});
  }
  if (!loop_at_bottom) objects.push_back({2 + levels, "<< /Type /Page /MediaBox [0 0 10 20] >>"});
  return objects;
}

// Each case goes through the same steps: walk and check the faults, note how the pages look,
// repair, then walk again. The first case shows why a repair may need new objects. Page 5 has box
// [0 0 100 100] and rotation 90 under node 3, but box [0 0 50 50] and no rotation under node 4,
// and one object cannot hold both.
TEST(TreeRepair, FaultsAreCountedAndRepairedWithoutLosingAPage) {
  struct Case {
    std::string name;
    std::vector<Obj> objects;
    // The pages as read before the repair, by id, and a fault the walk must
    // have counted.
    std::vector<std::string> ids;
    // Tests only the faults the case is about, so a tree may have others as well without failing
    // here.
    std::function<bool(const TreeFaults&)> fault;
  };
  // Counts are checked against the pages found. In the undercounting case the root has no /Count
  // and node 3 says 1 but holds two pages, so two nodes are wrong and root_count stays empty.
  const std::vector<Case> cases = {
      {"a page named twice under parents that give it other attributes",
       {{1, kCatalog},
        {2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 100 100] >>"},
        {3, "<< /Type /Pages /Kids [5 0 R] /Count 1 /Rotate 90 >>"},
        {4, "<< /Type /Pages /Kids [5 0 R] /Count 1 /MediaBox [0 0 50 50] >>"},
        {5, "<< /Type /Page >>"}},
       {"5 0 R", "5 0 R"},
       [](const TreeFaults& f) { return f.repeated_pages == 1 && f.first_repeat->second == 2; }},
      {"a page named twice in one /Kids among three",
       {{1, kCatalog},
        {2, "<< /Type /Pages /Kids [3 0 R 4 0 R 3 0 R] /Count 3 /MediaBox [0 0 612 792] >>"},
        {3, "<< /Type /Page /Parent 2 0 R >>"},
        {4, "<< /Type /Page /Parent 2 0 R /Rotate 180 >>"}},
       {"3 0 R", "4 0 R", "3 0 R"},
       [](const TreeFaults& f) { return f.repeated_pages == 1; }},
      {"pages written directly inside /Kids",
       {{1, kCatalog},
        {2,
         "<< /Type /Pages /Count 2 /Kids [<< /Type /Page /MediaBox [0 0 1 2] /Parent 2 0 R >> "
         "<< /Type /Page /MediaBox [0 0 3 4] /Parent 2 0 R >>] >>"}},
       {"0 0 R", "0 0 R"},
       [](const TreeFaults& f) { return f.direct_pages == 2 && f.first_direct == 1; }},
      {"a node written directly inside /Kids, giving its page a box",
       {{1, kCatalog},
        {2,
         "<< /Type /Pages /Count 2 /Kids [<< /Type /Pages /Count 1 /MediaBox [0 0 7 7] /Kids [3 0 R] >> 4 0 "
         "R] >>"},
        {3, "<< /Type /Page >>"},
        {4, "<< /Type /Page /MediaBox [0 0 8 8] >>"}},
       {"3 0 R", "4 0 R"},
       [](const TreeFaults& f) { return f.direct_nodes == 1; }},
      {"the catalog names the page, whose /Parent is the root",
       {{1, "<< /Type /Catalog /Pages 3 0 R >>"},
        {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
        {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>"}},
       {"3 0 R"},
       [](const TreeFaults& f) {
         // Object 3 is a page, but its /Parent leads to node 2. The fault is that the catalog
         // names the wrong object, not that the tree lacks a root node.
         return f.named_node == cos::ObjectId{3, 0} && !f.root_is_page;
       }},
      {"the catalog names a page that no node holds",
       {{1, "<< /Type /Catalog /Pages 3 0 R >>"}, {3, "<< /Type /Page /MediaBox [0 0 612 792] >>"}},
       {"3 0 R"},
       [](const TreeFaults& f) { return f.root_is_page; }},
      {"a /Count past 32 bits",
       {{1, kCatalog},
        {2, "<< /Type /Pages /Kids [3 0 R] /Count 9999999999 >>"},
        {3, "<< /Type /Page /MediaBox [0 0 612 792] >>"}},
       {"3 0 R"},
       [](const TreeFaults& f) { return f.root_count_wrong && f.root_count == 9999999999; }},
      {"a missing /Count and a node that undercounts",
       {{1, kCatalog},
        {2, "<< /Type /Pages /Kids [3 0 R 4 0 R] >>"},
        {3, "<< /Type /Pages /Kids [4 0 R 5 0 R] /Count 1 >>"},
        {4, "<< /Type /Page /MediaBox [0 0 1 1] >>"},
        {5, "<< /Type /Page /MediaBox [0 0 2 2] >>"}},
       {"4 0 R", "5 0 R", "4 0 R"},
       [](const TreeFaults& f) { return f.wrong_counts == 2 && f.root_count_wrong && !f.root_count; }},
      {"a tree deeper than other readers go",
       deep_tree(kMaxSoundDepth + 20, false),
       {fmt::format("{} 0 R", kMaxSoundDepth + 22)},
       [](const TreeFaults& f) { return f.depth == kMaxSoundDepth + 20; }},
      {"a deep tree that ends in a loop lists no page",
       deep_tree(120, true),
       {},
       [](const TreeFaults& f) {
         // The 120 nodes are numbered 2 to 121, and the last one names itself, so it is the node
         // met a second time.
         return f.repeated_nodes == 1 && f.first_repeated_node == cos::ObjectId{121, 0};
       }},
      {"a tree thousands of levels deep keeps its page",
       deep_tree(5000, false),
       {"5002 0 R"},
       [](const TreeFaults& f) { return f.depth == 5000 && f.adopted_pages == 0; }},
      {"a deep tree that loops back before reaching its page: the page no node holds is read",
       [] {
         // The nodes end at 3001, which names itself, so 3002 is free for a page that no /Kids
         // mentions.
         std::vector<Obj> objects = deep_tree(3000, true);
         // The tree counts one page and the walk finds none, so this loose page object is taken in
         // and counted as adopted.
         objects.push_back({3002, "<< /Type /Page /MediaBox [0 0 10 20] >>"});
         objects.push_back({3003, "<< /Type /Pages /Kids [] /Count 0 >>"});  // no page, so not adopted
         return objects;
       }(),
       {"3002 0 R"},
       [](const TreeFaults& f) { return f.adopted_pages == 1 && f.repeated_nodes == 1; }},
      {"kids that are no dictionary and a node without /Type",
       {{1, kCatalog},
        {2, "<< /Type /Pages /Kids [9 0 R 42 3 0 R] /Count 1 >>"},
        {3, "<< /Kids [4 0 R] /Count 1 /MediaBox [0 0 5 5] >>"},
        {4, "<< /Type /Page >>"}},
       {"4 0 R"},
       [](const TreeFaults& f) { return f.skipped_kids == 2 && f.untyped_nodes == 1; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cos::Document doc = fixture::document(c.objects);
    const PageList before = walk(doc);
    std::vector<std::string> ids;
    for (const PageEntry& page : before.pages) ids.push_back(fmt::format("{}", page.id));
    EXPECT_EQ(ids, c.ids);
    ASSERT_TRUE(before.faults.any());
    EXPECT_TRUE(c.fault(before.faults));
    // A counted fault must also be put into words, or a caller that shows only the warnings would
    // miss it.
    EXPECT_FALSE(fault_warnings(before.faults, before.pages.size()).empty());
    EXPECT_EQ(walk_keeping(doc, {}).faults.any(), true) << "the kept walk counts the same faults";
    // Has to be taken before the repair, which changes this same document.
    const std::vector<std::string> looks = shown(doc);

    const std::vector<std::string> repaired = repair_tree(doc);
    // The list must not be empty when back() is called on it below.
    ASSERT_FALSE(repaired.empty());
    // The notice about the rewrite comes last, after whatever else the repair has to report.
    EXPECT_NE(repaired.back().find("the page tree was rewritten as one level"), std::string::npos);
    const PageList after = walk(doc);
    EXPECT_FALSE(after.faults.any()) << fmt::format("{}", fmt::join(fault_warnings(after.faults, 0), "; "));
    EXPECT_EQ(shown(doc), looks) << "every page shows as it did";
    const cos::ObjectPtr catalog = doc.get_object(1, 0);
    // The root is read from the repaired catalog, not assumed to be object 2: where the catalog
    // named a lone page, there was no node 2 at all.
    const std::string root = fixture::written(catalog->as_dictionary()->get("Pages"));
    std::set<std::string> distinct;
    for (const PageEntry& page : after.pages) {
      // Number 0 marks a page written directly inside /Kids, which the repair must have turned
      // into an object.
      EXPECT_NE(page.id.number, 0u);
      distinct.insert(fmt::format("{}", page.id));
      // If each page's /Parent is the root itself, no node is left between them.
      EXPECT_EQ(fixture::written(page.dictionary.get("Parent")), root);
    }
    // A page listed twice would make the set smaller than the list. The looped tree has no pages,
    // so here it compares 0 with 0.
    EXPECT_EQ(distinct.size(), after.pages.size()) << "each page is an object of its own";
    // A second repair must find nothing to do, which shows that the first one left no fault of its
    // own making.
    EXPECT_TRUE(repair_tree(doc).empty()) << "a sound tree is left alone";
  }
}

// The rewrite for another reader stores the catalog, the root and every
// page again, also where the tree is sound, and changes none of the pages.
TEST(TreeRepair, RewriteStoresEveryObjectOfASoundTreeAgain) {
  auto opened =
      cos::Document::open(fixture::file({{1, kCatalog},
                                         {2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /Rotate 90 >>"},
                                         {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 1 1] >>"},
                                         {4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 2 2] >>"},
                                         {5, "<< /Unrelated true >>"}},
                                        "/Root 1 0 R"));
  ASSERT_TRUE(opened) << opened.error().fmt();
  cos::Document& doc = *opened;
  // The file is opened from bytes, so nothing is stored over it yet, and whatever is in the
  // overlay later was put there by the rewrite.
  ASSERT_TRUE(doc.overlay().empty());
  const std::vector<std::string> looks = shown(doc);
  const std::vector<std::string> done = rewrite_tree(doc);
  // A sound tree has no faults to report, so the notice of the rewrite is the only line.
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(done.front(), "the page tree was rewritten as one level of 2 page(s) under object 2 0");
  for (std::uint32_t number : {1u, 2u, 3u, 4u}) EXPECT_TRUE(doc.is_in_overlay(number)) << number;
  // Object 5 belongs to no page, and the rewrite must not store it.
  EXPECT_FALSE(doc.is_in_overlay(5));
  EXPECT_EQ(shown(doc), looks);
  EXPECT_FALSE(walk(doc).faults.any());
}

TEST(TreeRepair, ASoundTreeIsLeftAlone) {
  cos::Document doc = fixture::document({{1, kCatalog},
                                         {2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>"},
                                         {3, "<< /Type /Page /Parent 2 0 R >>"},
                                         {4, "<< /Type /Page /Parent 2 0 R >>"}});
  // Makes sure the tree really is sound; otherwise a repair would be due and the checks below
  // would prove nothing.
  EXPECT_FALSE(walk(doc).faults.any());
  const cos::Snapshot at = doc.snapshot();
  EXPECT_TRUE(repair_tree(doc).empty());
  // An empty report alone is not enough: the snapshot also catches a repair that stores something
  // without saying so.
  EXPECT_TRUE(doc.matches_snapshot(at));
}

// A catalog whose /Pages names nothing readable has no tree to repair: none
// is made up, so that the file is refused rather than shown as empty.
TEST(TreeRepair, NoTreeIsMadeWhereNoneIsFound) {
  // The three catalogs have no /Pages at all, a /Pages naming an object that does not exist, and
  // one naming an object whose value is null.
  for (const char* catalog :
       {"<< /Type /Catalog >>", "<< /Type /Catalog /Pages 9 0 R >>", "<< /Type /Catalog /Pages 2 0 R >>"}) {
    SCOPED_TRACE(catalog);
    cos::Document doc = fixture::document({{1, catalog}, {2, "null"}});
    const cos::Snapshot at = doc.snapshot();
    EXPECT_TRUE(repair_tree(doc).empty());
    // The catalog too must stay as it was, with no empty root put under it.
    EXPECT_TRUE(doc.matches_snapshot(at));
  }
}

}  // namespace
}  // namespace vexa::pages
