/*
 * Builds small PDF outlines from object texts, edits them through the bookmark functions and
 * checks the stored result. Most checks compare single keys or the one-line text from shape, where
 * braces hold a Count and parentheses hold children: "{6}:A{2}(A1 A2) N B C" is a root counting
 * six items, with A open over two. A path lists zero-based positions from the root down, so {0, 1}
 * is A2, and the empty path stands for the root as a parent. Pages are passed zero-based as well,
 * while error messages number them from 1. The later tests feed in looped, cut or missing
 * structures to fix where the walks must stop.
 */
#include "organize/outline/outline.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "outline_fixture.hpp"

namespace vexa::organize::outline {
namespace {

using fixture::key_text;
using fixture::link_faults;
using fixture::Obj;
using fixture::shape;

// Three top-level bookmarks A (open, with A1 and A2), B and C.
std::vector<Obj> three_top_level() {
  // The order of this list matters as well as the object numbers: tests replace entry 0 (the root)
  // and entry 1 (A) by position to get other Counts. The root's Count of 5 is A, B and C plus the
  // two children that show because A is open.
  return {
      {10, "<< /Type /Outlines /First 11 0 R /Last 13 0 R /Count 5 >>"},
      {11,
       "<< /Title (A) /Parent 10 0 R /Next 12 0 R /First 14 0 R /Last 15 0 R /Count 2 /Dest [3 0 R /Fit] >>"},
      {12, "<< /Title (B) /Parent 10 0 R /Prev 11 0 R /Next 13 0 R >>"},
      {13, "<< /Title (C) /Parent 10 0 R /Prev 12 0 R >>"},
      {14, "<< /Title (A1) /Parent 11 0 R /Next 15 0 R >>"},
      {15, "<< /Title (A2) /Parent 11 0 R /Prev 14 0 R >>"},
  };
}

cos::Document sample() { return fixture::outline_document(three_top_level()); }

// The index 5 is past the end of an empty list, so the bookmark lands at position 0. Only the
// vertical position is given here, which leaves the horizontal one and the zoom as null in the
// destination.
TEST(OutlineEdits, AddingToADocumentWithoutOutlineCreatesTheRoot) {
  cos::Document doc = organize::fixture::flat_document(3);
  auto path = add_bookmark(doc, {}, 5, "  Intro", 1, std::nullopt, 700.0);
  ASSERT_TRUE(path) << path.error().fmt();
  EXPECT_EQ(*path, (BookmarkPath{0}));
  const auto root = outline_root(doc);
  ASSERT_TRUE(root);
  EXPECT_EQ(key_text(doc, *root, "Type"), "/Outlines");
  const auto item = find_bookmark(doc, {0});
  ASSERT_TRUE(item);
  // The title keeps its leading spaces; the destination leads to page 2.
  EXPECT_EQ(key_text(doc, item->item, "Title"), "(  Intro)");
  EXPECT_EQ(key_text(doc, item->item, "Dest"), "[4 0 R /XYZ null 700 null]");
  EXPECT_EQ(shape(doc), "{1}:  Intro");
  EXPECT_EQ(link_faults(doc), "");
}

// An index past the last child means append: 99 under the root gives path {3}, and 7 under the
// childless B gives {1, 0}. The root count goes from 5 to 6 in each case because the new item is
// visible wherever it goes.
TEST(OutlineEdits, AddPlacesAndOpens) {
  struct Case {
    BookmarkPath parent;
    std::size_t index;
    BookmarkPath expected_path;
    std::string expected_shape;
  };
  const std::vector<Case> cases = {
      {{}, 1, {1}, "{6}:A{2}(A1 A2) N B C"},
      {{}, 99, {3}, "{6}:A{2}(A1 A2) B C N"},
      {{0}, 0, {0, 0}, "{6}:A{3}(N A1 A2) B C"},
      // B had no children: it is opened.
      {{1}, 7, {1, 0}, "{6}:A{2}(A1 A2) B{1}(N) C"},
  };
  for (const Case& c : cases) {
    // A fresh document for each case keeps the expected paths independent of the additions before.
    cos::Document doc = sample();
    auto path = add_bookmark(doc, c.parent, c.index, "N", 0, std::nullopt, std::nullopt);
    ASSERT_TRUE(path) << path.error().fmt();
    EXPECT_EQ(*path, c.expected_path);
    EXPECT_EQ(shape(doc), c.expected_shape);
    EXPECT_EQ(link_faults(doc), "");
  }
}

// A starts closed, with Count -2, so the root counts only A, B and C. The addition turns A's Count
// into 3, and its three children now show, which takes the root from 3 to 6.
TEST(OutlineEdits, AddingUnderAClosedBookmarkOpensIt) {
  std::vector<Obj> objects = three_top_level();
  objects[1].text = "<< /Title (A) /Parent 10 0 R /Next 12 0 R /First 14 0 R /Last 15 0 R /Count -2 >>";
  objects[0].text = "<< /Type /Outlines /First 11 0 R /Last 13 0 R /Count 3 >>";
  cos::Document doc = fixture::outline_document(objects);
  ASSERT_TRUE(add_bookmark(doc, {0}, 9, "N", 0, std::nullopt, std::nullopt));
  EXPECT_EQ(shape(doc), "{6}:A{3}(A1 A2 N) B C");
}

// Each case breaks the rule it names and, in the first four, later ones too, which pins the order
// of the checks: title, position, page, then parent path. The third case, for example, has an
// infinite position, a missing page and a missing parent, and must report the position.
TEST(OutlineEdits, RefusesBadArgumentsInOrder) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    std::string title;
    std::uint64_t page;
    std::optional<double> left;
    BookmarkPath parent;
    std::string expected;
  };
  // A title of only white space counts as empty, and this includes the ideographic space U+3000.
  // The path {0, 2} fails because A has two children, at positions 0 and 1.
  const std::vector<Case> cases = {
      {" \t\u3000", 99, inf, {9}, "the title must not be empty"},
      {"", 0, std::nullopt, {}, "the title must not be empty"},
      {"T", 99, inf, {9}, "a bookmark's position must be a finite number"},
      {"T", 5, std::nullopt, {9}, "page 6 does not exist"},
      {"T", 0, std::nullopt, {0, 2}, "there is no bookmark at [0, 2]"},
      {"T", 0, std::nullopt, {3}, "there is no bookmark at [3]"},
  };
  for (const Case& c : cases) {
    cos::Document doc = sample();
    // A refused call must leave the document as it was, so the arguments have to be checked before
    // anything is written, including a new root.
    const cos::Snapshot before = doc.snapshot();
    auto path = add_bookmark(doc, c.parent, 0, c.title, c.page, c.left, std::nullopt);
    ASSERT_FALSE(path);
    EXPECT_EQ(path.error().fmt(), c.expected);
    EXPECT_TRUE(doc.matches_snapshot(before)) << c.expected;
  }
}

// White space decides only whether a title is refused; a title with other characters is stored
// with its outer spaces. The non-ASCII letters check that the stored form reads back as the same
// text.
TEST(OutlineEdits, RenameKeepsTheTitleAsGiven) {
  cos::Document doc = sample();
  EXPECT_EQ(rename_bookmark(doc, {0, 1}, "   ").error().fmt(), "the title must not be empty");
  ASSERT_TRUE(rename_bookmark(doc, {0, 1}, " Größe "));
  EXPECT_EQ(fixture::stored_title(doc, {15, 0}), " Größe ");
  // The same title again writes nothing.
  const cos::Snapshot before = doc.snapshot();
  ASSERT_TRUE(rename_bookmark(doc, {0, 1}, " Größe "));
  EXPECT_TRUE(doc.matches_snapshot(before));
}

// The same path is deleted twice on purpose: once A1 is gone, A2 moves up to {0, 0}. The root
// count falls from 5 to 4 and then to 3, as each deleted item was visible.
TEST(OutlineEdits, DeleteUnlinksRecountsAndAsksForAFullSave) {
  cos::Document doc = sample();
  ASSERT_TRUE(delete_bookmark(doc, {0, 0}));
  EXPECT_EQ(shape(doc), "{4}:A{1}(A2) B C");
  EXPECT_TRUE(doc.needs_full_save);
  ASSERT_TRUE(delete_bookmark(doc, {0, 0}));
  // A without children loses its Count.
  EXPECT_EQ(shape(doc), "{3}:A B C");
  EXPECT_EQ(key_text(doc, {11, 0}, "First"), "none");
  EXPECT_EQ(link_faults(doc), "");

  cos::Document one = fixture::outline_document({
      {10, "<< /Type /Outlines /First 11 0 R /Last 11 0 R /Count 1 >>"},
      {11, "<< /Title (Only) /Parent 10 0 R >>"},
  });
  // With its last bookmark gone the root stays as an object but loses First, Last and Count. The
  // empty path names the root itself, which cannot be deleted.
  ASSERT_TRUE(delete_bookmark(one, {0}));
  EXPECT_EQ(organize::fixture::text(one, fixture::kOutlineRoot), "<</Type /Outlines>>");
  EXPECT_EQ(delete_bookmark(one, {}).error().fmt(), "there is no bookmark at []");
}

// Both paths are given as they stand before the move, while the returned path holds afterwards.
// Moving {0} under {2} takes A out first, so C slides from 2 to 1 and the result is [1, 0].
TEST(OutlineEdits, Move) {
  struct Case {
    BookmarkPath path;
    BookmarkPath parent;
    std::size_t index;
    std::string expected;  // the new path and the shape, or the error
  };
  // The refusal to move into itself covers the same path, a path below it and the empty path,
  // since the root is above everything. In the last case the parent {4} is reported as [3],
  // because taking out item 1 shifts later positions down by one.
  const std::vector<Case> cases = {
      // Under the third top-level bookmark, named before the removal.
      {{0}, {2}, 0, "[1, 0] {5}:B C{3}(A{2}(A1 A2))"},
      {{2}, {}, 0, "[0] {5}:C A{2}(A1 A2) B"},
      {{0, 1}, {0}, 0, "[0, 0] {5}:A{2}(A2 A1) B C"},
      {{0, 1}, {}, 99, "[3] {5}:A{1}(A1) B C A2"},
      {{1}, {0}, 1, "[0, 1] {5}:A{3}(A1 B A2) C"},
      {{0}, {0}, 0, "a bookmark cannot be moved inside itself"},
      {{0}, {0, 1}, 0, "a bookmark cannot be moved inside itself"},
      {{}, {1}, 0, "a bookmark cannot be moved inside itself"},
      {{5}, {}, 0, "there is no bookmark at [5]"},
      {{1}, {4}, 0, "there is no bookmark at [3]"},
  };
  for (const Case& c : cases) {
    cos::Document doc = sample();
    auto moved = move_bookmark(doc, c.path, c.parent, c.index);
    const std::string got = moved ? format_path(*moved) + " " + shape(doc) : moved.error().fmt();
    EXPECT_EQ(got, c.expected);
    // This is checked after refused moves too: an error must not leave an item half unlinked.
    EXPECT_EQ(link_faults(doc), "");
  }
}

// Unlike an addition or a move from elsewhere, reordering children of one parent keeps its closed
// state: Count stays -2 and the root still counts 3.
TEST(OutlineEdits, MovingWithinTheParentDoesNotReopenIt) {
  std::vector<Obj> objects = three_top_level();
  objects[1].text = "<< /Title (A) /Parent 10 0 R /Next 12 0 R /First 14 0 R /Last 15 0 R /Count -2 >>";
  objects[0].text = "<< /Type /Outlines /First 11 0 R /Last 13 0 R /Count 3 >>";
  cos::Document doc = fixture::outline_document(objects);
  ASSERT_TRUE(move_bookmark(doc, {0, 1}, {0}, 0));
  EXPECT_EQ(shape(doc), "{3}:A{-2}(A2 A1) B C");
}

// The item starts with a go-to action instead of a Dest. Setting a destination must take the
// action away, so that the item does not carry two targets. Page index 2 is object 5 0 R, and a
// view without a position is written with three nulls.
TEST(OutlineEdits, SetDestinationColourAndStyle) {
  cos::Document doc = fixture::outline_document({
      {10, "<< /Type /Outlines /First 11 0 R /Last 11 0 R /Count 1 >>"},
      {11, "<< /Title (X) /Parent 10 0 R /A << /S /GoTo /D [4 0 R /Fit] >> /F 4 >>"},
  });
  const cos::ObjectId x{11, 0};
  EXPECT_EQ(set_bookmark_destination(doc, {0}, 5).error().fmt(), "page 6 does not exist");
  ASSERT_TRUE(set_bookmark_destination(doc, {0}, 2));
  EXPECT_EQ(key_text(doc, x, "Dest"), "[5 0 R /XYZ null null null]");
  EXPECT_EQ(key_text(doc, x, "A"), "none");

  struct Colour {
    std::optional<std::array<double, 3>> colour;
    std::string expected;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The cases share one document and their order matters: black and nullopt each follow a case
  // that stored a colour, so "none" shows that C was removed. Black is the default colour in PDF
  // and needs no entry. NaN must be refused along with values above 1.
  for (const Colour& c : std::vector<Colour>{
           {std::array{1.0, 0.0, 0.0}, "[1 0 0]"},
           {std::array{0.0, 0.0, 0.0}, "none"},
           {std::array{0.0, 0.5, 1.0}, "[0 0.5 1]"},
           {std::nullopt, "none"},
           {std::array{1.5, 0.0, 0.0}, "a bookmark's colour must be three numbers from 0 to 1"},
           {std::array{nan, 0.0, 0.0}, "a bookmark's colour must be three numbers from 0 to 1"},
       }) {
    auto set = set_bookmark_colour(doc, {0}, c.colour);
    EXPECT_EQ(set ? key_text(doc, x, "C") : set.error().fmt(), c.expected);
  }
  // The colour is checked before the path.
  EXPECT_EQ(set_bookmark_colour(doc, {7}, std::array{2.0, 0.0, 0.0}).error().kind(), Error::Kind::BadColour);

  struct Style {
    std::string start;
    std::optional<bool> bold;
    std::optional<bool> italic;
    std::string expected;
  };
  // In F, 1 is italic and 2 is bold. Other bits survive, so 4 with bold gives 6, while 3 with both
  // switched off gives 0 and the key goes. A nullopt leaves its bit alone, 2.0 is read as 2, and a
  // value that is not a number counts as 0.
  for (const Style& s : std::vector<Style>{
           {"4", true, std::nullopt, "6"},
           {"3", false, false, "none"},
           {"1", std::nullopt, std::nullopt, "1"},
           {"2.0", std::nullopt, true, "3"},
           {"(x)", true, true, "3"},
       }) {
    // Writing the whole object anew resets F, so no style carries over from the case before.
    doc.set_object(11, 0, fixture::parse(fmt::format("<< /Title (X) /Parent 10 0 R /F {} >>", s.start)));
    ASSERT_TRUE(set_bookmark_style(doc, {0}, s.bold, s.italic));
    EXPECT_EQ(key_text(doc, x, "F"), s.expected) << s.start;
  }
}

// The sign of the existing Count decides open or closed, and the size is worked out anew. An open
// A adds its two children to the root's total of 3; a closed one is written as -2 and leaves the
// root at 1. A Count of 0 is treated as closed.
TEST(OutlineStructure, CountsReadIntegralValuesOnly) {
  // A Count of 2.0 is open, 2.5 is closed; the recount writes integers.
  for (const auto& [count, expected] : std::vector<std::pair<std::string, std::string>>{
           {"2.0", "{3}:A{2}(A1 A2)"}, {"2.5", "{1}:A{-2}(A1 A2)"}, {"0", "{1}:A{-2}(A1 A2)"}}) {
    cos::Document doc = fixture::outline_document({
        {10, "<< /Type /Outlines /First 11 0 R /Last 11 0 R >>"},
        {11, fmt::format("<< /Title (A) /Parent 10 0 R /First 14 0 R /Last 15 0 R /Count {} >>", count)},
        {14, "<< /Title (A1) /Parent 11 0 R /Next 15 0 R >>"},
        {15, "<< /Title (A2) /Parent 11 0 R /Prev 14 0 R >>"},
    });
    ASSERT_TRUE(recount_outline(doc));
    EXPECT_EQ(shape(doc), expected) << count;
  }
}

TEST(OutlineStructure, LoopsAndSharedItemsAreWalkedOnce) {
  // C's /Next leads back to A, and A1's /First to the root: each item counts
  // once, and the walks end.
  cos::Document doc = fixture::outline_document({
      {10, "<< /Type /Outlines /First 11 0 R /Last 13 0 R >>"},
      {11, "<< /Title (A) /Parent 10 0 R /Next 12 0 R /First 14 0 R /Count 1 >>"},
      {12, "<< /Title (B) /Parent 10 0 R /Next 13 0 R /First 14 0 R /Count 1 >>"},
      {13, "<< /Title (C) /Parent 10 0 R /Next 11 0 R >>"},
      {14, "<< /Title (A1) /Parent 11 0 R /First 10 0 R /Next 14 0 R >>"},
  });
  // The walk must remember the items it has met, as A1 also names itself as its Next. The root's 4
  // is A, A1, B and C.
  ASSERT_TRUE(recount_outline(doc));
  EXPECT_EQ(key_text(doc, {10, 0}, "Count"), "4");
  // B shares A's child; the first place the walk reaches keeps it.
  EXPECT_EQ(key_text(doc, {12, 0}, "Count"), "none");
  EXPECT_EQ(children_of(doc, {10, 0}).size(), 3U);
  // Deleting through the loop leaves a clean chain.
  ASSERT_TRUE(delete_bookmark(doc, {1}));
  EXPECT_EQ(key_text(doc, {13, 0}, "Next"), "none");
  EXPECT_EQ(key_text(doc, {10, 0}, "Count"), "3");
}

// A Next that leads to something other than a dictionary ends the list, so only A exists and {1}
// is not found. The addition goes after A, the last item reached, although the root's Last names
// object 12.
TEST(OutlineStructure, BrokenChainsEndAtTheBreak) {
  cos::Document doc = fixture::outline_document({
      {10, "<< /Type /Outlines /First 11 0 R /Last 12 0 R >>"},
      {11, "<< /Title (A) /Parent 10 0 R /Next 12 0 R >>"},
      {12, "(not a dictionary)"},
  });
  EXPECT_EQ(children_of(doc, {10, 0}).size(), 1U);
  EXPECT_EQ(rename_bookmark(doc, {1}, "B").error().fmt(), "there is no bookmark at [1]");
  ASSERT_TRUE(add_bookmark(doc, {}, 9, "B", 0, std::nullopt, std::nullopt));
  EXPECT_EQ(shape(doc), "{2}:A B");
}

// Only an indirect root counts, as items need an object to name as their Parent. A missing catalog
// and a catalog that is not a dictionary give different errors: the first speaks of the page tree,
// the second passes on the object layer's error.
TEST(OutlineStructure, RootsThatDoNotCount) {
  // A direct /Outlines dictionary is no outline: adding makes a root in its place.
  cos::Document doc = organize::fixture::flat_document(2, "/Outlines << /Type /Outlines >>");
  EXPECT_FALSE(outline_root(doc));
  ASSERT_TRUE(add_bookmark(doc, {}, 0, "A", 0, std::nullopt, std::nullopt));
  EXPECT_TRUE(outline_root(doc));

  cos::Document rootless = organize::fixture::flat_document(2);
  rootless.trailer.remove("Root");
  EXPECT_EQ(resolve_parent(rootless, {}).error().fmt(), "the document has no page tree");

  cos::Document bad_catalog = organize::fixture::flat_document(2);
  bad_catalog.set_object(1, 0, cos::Object::integer(3));
  EXPECT_EQ(resolve_parent(bad_catalog, {}).error().kind(), Error::Kind::Cos);
}

// Here to_string gives an organize::Error with a kind, not plain text; fmt is what gives the
// message. Errors that wrap an organize or cos error keep its meaning, and an outline error of its
// own becomes an "other" error with the same wording.
TEST(OutlineStructure, ErrorsConvertToPageOrganisationErrors) {
  EXPECT_EQ(Error::organize(organize::Error::page_does_not_exist(2)).to_string(),
            organize::Error::page_does_not_exist(2));
  EXPECT_EQ(Error::cos(cos::Error::missing(4)).to_string().kind(), organize::Error::Kind::Cos);
  EXPECT_EQ(Error::too_many().to_string(),
            organize::Error::other("at most 100000 bookmarks can be added at once"));
  EXPECT_EQ(Error::too_deep().fmt(), "bookmarks may nest at most 33 levels deep");
  EXPECT_EQ(Error::unknown_view({0, 1}).fmt(),
            "the bookmark at [0, 1] has a view that is not a known destination type with its values");
}

// The sample's Counts are already right, so a recount must write nothing at all. Rewriting equal
// values would mark objects as changed.
TEST(OutlineStructure, RecountRewritesOnlyChangedCounts) {
  cos::Document doc = sample();
  const cos::Snapshot before = doc.snapshot();
  ASSERT_TRUE(recount_outline(doc));
  EXPECT_TRUE(doc.matches_snapshot(before));
}

}  // namespace
}  // namespace vexa::organize::outline
