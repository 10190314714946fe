/*
 * Checks how bookmark trees are written into a document, by import_bookmarks from nested
 * BookmarkNode values and by generate_bookmarks from a flat list of headings. The tests build a
 * small document in memory, change it and read the outcome back as short text: shape() for titles,
 * nesting and counts, link_faults() for the pointers between items, key_text() for single entries.
 * Refusals are compared by their exact message, and the two refusal tests also hold the document
 * against a snapshot taken beforehand. One test goes full circle: a tree that was read, imported
 * and read again must come back equal.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "organize/outline/outline.hpp"
#include "outline_fixture.hpp"

namespace vexa::organize::outline {
namespace {

using fixture::key_text;
using fixture::link_faults;
using fixture::Obj;
using fixture::shape;

// A node made from a title alone points at the first page; std::nullopt gives one without a
// target. Nodes are open by default, so their children count in the totals that shape() prints
// further up.
BookmarkNode node(std::string title, std::optional<std::uint64_t> page = 0,
                  std::vector<BookmarkNode> children = {}, bool open = true) {
  BookmarkNode n;
  n.title = std::move(title);
  n.page = page;
  n.children = std::move(children);
  n.open = open;
  return n;
}

// A, B and C are objects 11 to 13 under root 10, with consistent links and counts, so anything
// link_faults() reports after an import comes from that import. The fixture's five pages are
// objects 3 to 7, clear of these numbers.
cos::Document three_top_level() {
  return fixture::outline_document({
      {10, "<< /Type /Outlines /First 11 0 R /Last 13 0 R /Count 3 >>"},
      {11, "<< /Title (A) /Parent 10 0 R /Next 12 0 R >>"},
      {12, "<< /Title (B) /Parent 10 0 R /Prev 11 0 R /Next 13 0 R >>"},
      {13, "<< /Title (C) /Parent 10 0 R /Prev 12 0 R >>"},
  });
}

// A chain of `levels` nodes, each the only child of the one before.
std::vector<BookmarkNode> chain(std::size_t levels) {
  // One node exists before the loop, which wraps it levels - 1 times, from the bottom up; a levels
  // of 0 therefore still gives one node.
  BookmarkNode bottom = node("L");
  for (std::size_t i = 1; i < levels; ++i) bottom = node("L", 0, {std::move(bottom)});
  return {std::move(bottom)};
}

TEST(OutlineImport, PlacesTheNodes) {
  struct Case {
    BookmarkPath parent;
    std::size_t index;
    bool replace;
    std::string expected;
  };
  // The expected text is the returned path, that of the first added node, then the shape. An index
  // past the end appends: 10 with three items gives [3]. Replacing drops A, B and C and starts at
  // [0] whatever the index. Under B the two nodes give B {2} and raise the root from 3 to 5.
  const std::vector<Case> cases = {
      {{}, 1, false, "[1] {5}:A X Y B C"},
      {{}, 10, false, "[3] {5}:A B C X Y"},
      {{}, 1, true, "[0] {2}:X Y"},
      {{1}, 0, false, "[1, 0] {5}:A B{2}(X Y) C"},
      {{1}, 0, true, "replace applies to the whole outline: leave the parent out"},
  };
  for (const Case& c : cases) {
    cos::Document doc = three_top_level();
    auto path = import_bookmarks(doc, c.parent, c.index, {node("X"), node("Y")}, c.replace);
    EXPECT_EQ(path ? format_path(*path) + " " + shape(doc) : path.error().fmt(), c.expected);
    EXPECT_EQ(link_faults(doc), "");
    // A full save is asked for by a replace that succeeds; the refused replace has no path and
    // must leave the flag unset.
    EXPECT_EQ(doc.needs_full_save, c.replace && path.has_value());
  }
}

TEST(OutlineImport, RefusesBadListsBeforeWritingAnything) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const auto with_view = [](std::string view, std::vector<std::optional<double>> values) {
    BookmarkNode n = node("V");
    n.view = std::move(view);
    n.values = std::move(values);
    return n;
  };
  BookmarkNode bad_colour = node("C");
  // NaN compares false with every number, so a check that merely looks for parts below 0 or above
  // 1 would let it through.
  bad_colour.colour = std::array{0.5F, nan, 0.0F};
  BookmarkNode over = node("C");
  over.colour = std::array{0.5F, 1.5F, 0.0F};

  // One node over the limit, with a bad colour at index 5: the message about the number is
  // expected, so the count has to be checked before the nodes' contents.
  std::vector<BookmarkNode> too_many(100'001, node("n"));
  too_many[5].colour = over.colour;

  struct Case {
    std::string name;
    BookmarkPath parent;
    std::vector<BookmarkNode> nodes;
    std::string expected;
  };
  // Paths in these messages are positions in the given list, not in the document: V as the second
  // child of P is [0, 1]. chain(33) is legal directly under the root, but below bookmark [0] its
  // deepest node would be on level 34.
  const std::vector<Case> cases = {
      {"empty", {}, {}, "there are no bookmarks to add"},
      {"too many", {}, too_many, "at most 100000 bookmarks can be added at once"},
      {"nan colour", {}, {node("ok"), bad_colour}, "a bookmark's colour must be three numbers from 0 to 1"},
      {"FitH with two values",
       {},
       {node("P", 0, {node("a"), with_view("FitH", {1.0, 2.0})})},
       "the bookmark at [0, 1] has a view that is not a known destination type with its values"},
      {"FitR with a null",
       {},
       {with_view("FitR", {1.0, std::nullopt, 3.0, 4.0})},
       "the bookmark at [0] has a view that is not a known destination type with its values"},
      {"infinite XYZ",
       {},
       {node("a"), node("b", 0, {node("c", 0, {with_view("XYZ", {inf, 1.0, 1.0})})})},
       "the bookmark at [1, 0, 0] has a view that is not a known destination type with its values"},
      {"unknown view",
       {},
       {with_view("Zoom", {})},
       "the bookmark at [0] has a view that is not a known destination type with its values"},
      // The first failing node in pre-order decides.
      {"first failure",
       {},
       {node("a", 0, {over}), with_view("Fit", {1.0})},
       "a bookmark's colour must be three numbers from 0 to 1"},
      {"33 levels under a bookmark", {0}, chain(33), "bookmarks may nest at most 33 levels deep"},
      {"bad parent", {7}, {node("a")}, "there is no bookmark at [7]"},
  };
  for (const Case& c : cases) {
    cos::Document doc = three_top_level();
    // Taken after the fixture's own writes, so a match at the end shows that the refused call left
    // the document as it was.
    const cos::Snapshot before = doc.snapshot();
    auto path = import_bookmarks(doc, c.parent, 0, c.nodes, false);
    ASSERT_FALSE(path) << c.name;
    EXPECT_EQ(path.error().fmt(), c.expected) << c.name;
    EXPECT_TRUE(doc.matches_snapshot(before)) << c.name;
  }
}

TEST(OutlineImport, ThirtyThreeLevelsFitUnderTheRoot) {
  cos::Document doc = organize::fixture::flat_document(1);
  // The outline root takes up no level, so all 33 nodes fit. Reading must not truncate them
  // either, or a tree could be imported and not read back whole.
  ASSERT_TRUE(import_bookmarks(doc, {}, 0, chain(33), false));
  auto tree = read_bookmarks(doc, {});
  ASSERT_TRUE(tree);
  EXPECT_FALSE(tree->truncated);
}

TEST(OutlineImport, WritesItemsAsGiven) {
  // Three pages, objects 3 to 5: page 2 below becomes 5 0 R, and page 9 of bookmark b does not
  // exist.
  cos::Document doc = organize::fixture::flat_document(3);
  BookmarkNode styled = node("styled", 2);
  styled.view = "FitR";
  styled.values = {1.0, 2.0, 3.0, 4.0};
  styled.colour = std::array{0.0F, 0.5F, 0.0F};
  styled.bold = true;
  styled.italic = true;
  BookmarkNode black = node("", 1);
  black.colour = std::array{0.0F, 0.0F, 0.0F};
  const std::vector<BookmarkNode> nodes = {
      node("closed", 0, {node("a"), node("b", 9)}, false),
      node("open", std::nullopt, {styled, black}),
  };
  auto path = import_bookmarks(doc, {}, 0, nodes, false);
  ASSERT_TRUE(path) << path.error().fmt();
  // The root's 4 is the two top-level items plus the two under the open one; the closed item
  // stores -2 and adds nothing for its children. The blank before the last parenthesis separates
  // the second child, whose title is empty.
  EXPECT_EQ(shape(doc), "{4}:closed{-2}(a b) open{2}(styled )");
  const auto at = [&](BookmarkPath p) { return find_bookmark(doc, p)->item; };
  EXPECT_EQ(key_text(doc, at({0}), "Dest"), "[3 0 R /XYZ null null null]");
  // An out-of-range page does not stop the import: b is added without a /Dest, just like a node
  // that has no page.
  EXPECT_EQ(key_text(doc, at({0, 1}), "Dest"), "none");
  EXPECT_EQ(key_text(doc, at({1}), "Dest"), "none");
  EXPECT_EQ(key_text(doc, at({1, 0}), "Dest"), "[5 0 R /FitR 1 2 3 4]");
  EXPECT_EQ(key_text(doc, at({1, 0}), "C"), "[0 0.5 0]");
  // Italic is 1 and bold is 2, so both together give 3.
  EXPECT_EQ(key_text(doc, at({1, 0}), "F"), "3");
  // Black is left out rather than stored as [0 0 0].
  EXPECT_EQ(key_text(doc, at({1, 1}), "C"), "none");
  EXPECT_EQ(key_text(doc, at({1, 1}), "Title"), "()");
  EXPECT_EQ(link_faults(doc), "");
  // Gives the paths of nodes whose page lies beyond the page count: with 3 pages that is b (page
  // 9), with 2 also styled (page 2). A node without a page is not listed.
  EXPECT_EQ(measure_bookmark_tree(nodes, 3), (std::vector<BookmarkPath>{{0, 1}}));
  EXPECT_EQ(measure_bookmark_tree(nodes, 2), (std::vector<BookmarkPath>{{0, 1}, {1, 0}}));
}

TEST(OutlineImport, OpensTheParent) {
  // A claims -5 without having children. The import sets its count to 1, which is positive and so
  // open, and the root goes from 1 to 2 because x is now visible.
  cos::Document doc = fixture::outline_document({
      {10, "<< /Type /Outlines /First 11 0 R /Last 11 0 R /Count 1 >>"},
      {11, "<< /Title (A) /Parent 10 0 R /Count -5 >>"},
  });
  ASSERT_TRUE(import_bookmarks(doc, {0}, 0, {node("x")}, false));
  EXPECT_EQ(shape(doc), "{2}:A{1}(x)");
}

TEST(OutlineImport, ReadingAndImportingGiveTheSameTree) {
  // The fixture stores these objects last, so object 1 replaces the catalog of flat_document() and
  // has to repeat /Pages and /Outlines.
  cos::Document doc = fixture::outline_document({
      {1,
       "<< /Type /Catalog /Pages 2 0 R /Outlines 10 0 R /Names << /Dests << /Names [(n) [5 0 R /FitH 7]] >> "
       ">> >>"},
      {10, "<< /Type /Outlines /First 11 0 R /Last 13 0 R /Count 4 >>"},
      {11,
       "<< /Title (Part \\(one\\)) /Parent 10 0 R /Next 13 0 R /First 12 0 R /Last 12 0 R /Count -1 "
       "/Dest [4 0 R /XYZ 10 20.5 0] /C [1 0 0] /F 2 >>"},
      {12, "<< /Title <FEFF00E9> /Parent 11 0 R /Dest (n) /First 14 0 R /Last 14 0 R /Count 1 >>"},
      {14, "<< /Title (deep) /Parent 12 0 R /A << /S /GoTo /D [3 0 R /FitR 1 2 3 4] >> /F 1 >>"},
      {13, "<< /Title (no target) /Parent 10 0 R /Prev 11 0 R /First 15 0 R /Last 16 0 R /Count 2 >>"},
      {15, "<< /Title (fit) /Parent 13 0 R /Next 16 0 R /Dest [6 0 R /Fit] /C [0.25 0.5 0.75] >>"},
      {16, "<< /Title (int page) /Parent 13 0 R /Prev 15 0 R /Dest [2 /FitBV 3] >>"},
  });
  auto before = read_bookmarks(doc, {});
  ASSERT_TRUE(before);
  ASSERT_EQ(before->roots.size(), 2U);

  cos::Document copy = doc;
  // Removing the catalog's link is enough to leave the copy without an outline, so the import has
  // to create a new root; the old items stay behind as unlinked objects.
  auto catalog = organize::fixture::dict(copy, 1);
  catalog.remove("Outlines");
  copy.set_object(1, 0, cos::Object::dictionary(std::move(catalog)));
  ASSERT_FALSE(read_bookmarks(copy, {})->roots.size());
  auto path = import_bookmarks(copy, {}, 0, before->roots, false);
  ASSERT_TRUE(path) << path.error().fmt();
  auto after = read_bookmarks(copy, {});
  ASSERT_TRUE(after);
  EXPECT_EQ(after->roots, before->roots);
  EXPECT_EQ(link_faults(copy), "");
  // The parentheses in "Part (one)" belong to the title. Part's count becomes -2 instead of the -1
  // given above: opening it would show its child and, as that child is open, the deep item too.
  EXPECT_EQ(shape(copy), "{4}:Part (one){-2}(\u00E9{1}(deep)) no target{2}(fit int page)");
}

TEST(OutlineGenerate, NestsHeadingsByLevel) {
  cos::Document doc = organize::fixture::flat_document(3);
  // The first field becomes the middle value of /XYZ and the last is the level. E follows D with a
  // jump from level 1 to 3 and hangs directly under it, with no item made for level 2.
  const std::vector<Heading> headings = {
      {std::nullopt, "A", 0, cos::ObjectId{40, 0}, 1}, {500.0, "B", 1, std::nullopt, 2},
      {std::nullopt, "C", 1, std::nullopt, 2},         {std::nullopt, "D", 2, std::nullopt, 1},
      {std::nullopt, "E", 2, std::nullopt, 3},
  };
  auto path = generate_bookmarks(doc, "Untitled", headings);
  ASSERT_TRUE(path) << path.error().fmt();
  EXPECT_EQ(*path, (BookmarkPath{0}));
  EXPECT_EQ(shape(doc), "{6}:Untitled{5}(A{2}(B C) D{1}(E))");
  // The element's id is written as given; this document has no object 40.
  EXPECT_EQ(key_text(doc, find_bookmark(doc, {0, 0})->item, "SE"), "40 0 R");
  EXPECT_EQ(key_text(doc, find_bookmark(doc, {0, 0, 0})->item, "Dest"), "[4 0 R /XYZ null 500 null]");
  EXPECT_EQ(link_faults(doc), "");

  // A second run goes first and moves the others down.
  ASSERT_TRUE(generate_bookmarks(doc, "Again", {{std::nullopt, "X", 0, std::nullopt, 1}}));
  EXPECT_EQ(shape(doc), "{8}:Again{1}(X) Untitled{5}(A{2}(B C) D{1}(E))");
}

TEST(OutlineGenerate, Refusals) {
  cos::Document doc = organize::fixture::flat_document(2);
  const cos::Snapshot before = doc.snapshot();
  EXPECT_EQ(generate_bookmarks(doc, "Untitled", {}).error().fmt(),
            "this document has no tagged headings to make bookmarks from");
  // Pages are 0-based in the headings and 1-based in the message, so 4 is reported as page 5. Page
  // 9 is out of range too, but the first such heading decides.
  EXPECT_EQ(generate_bookmarks(doc, "Untitled",
                               {{std::nullopt, "ok", 1, std::nullopt, 1},
                                {std::nullopt, "far", 4, std::nullopt, 1},
                                {std::nullopt, "farther", 9, std::nullopt, 1}})
                .error()
                .fmt(),
            "page 5 does not exist");
  EXPECT_TRUE(doc.matches_snapshot(before));
}

}  // namespace
}  // namespace vexa::organize::outline
