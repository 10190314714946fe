/*
 * Checks how an outline is read: flatten_outline gives a paged list with paths, read_bookmarks a
 * nested tree, and LinkWalker goes item by item up to a limit. The outlines are written as PDF
 * value text and set straight into a document, often with /Parent, /Prev, /Last or /Count left
 * out, so the order has to come from /First and /Next. Documents stay unchanged once built, which
 * lets a test read the same one several times. Many results are joined into one string, so that a
 * single comparison covers titles, order and targets.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "organize/outline/outline.hpp"
#include "outline_fixture.hpp"

namespace vexa::organize::outline {
namespace {

using fixture::Obj;

// As a limit this means no paging. Less one, it also serves as an offset so large that adding a
// limit to it wraps around.
constexpr std::size_t kAll = std::numeric_limits<std::size_t>::max();

// `count` top-level bookmarks T0, T1, ... as objects 11, 12, ...
cos::Document top_level(std::size_t count) {
  // The final item is object 10 + count, so count must be at least 1 for /First and /Last to name
  // real items.
  std::vector<Obj> objects{{10, fmt::format("<< /Type /Outlines /First 11 0 R /Last {} 0 R >>", 10 + count)}};
  for (std::size_t i = 0; i < count; ++i) {
    const auto n = static_cast<std::uint32_t>(11 + i);
    objects.push_back({n, fmt::format("<< /Title (T{}) /Parent 10 0 R {} >>", i,
                                      i + 1 < count ? fmt::format("/Next {} 0 R", n + 1) : std::string())});
  }
  return fixture::outline_document(objects);
}

// A chain of `levels` bookmarks, each the only child of the one before.
cos::Document chain(std::size_t levels) {
  std::vector<Obj> objects{{10, "<< /Type /Outlines /First 11 0 R /Last 11 0 R >>"}};
  for (std::size_t i = 0; i < levels; ++i) {
    const auto n = static_cast<std::uint32_t>(11 + i);
    // The deepest item gets no links down, which ends the chain. Items are objects 11 to 10 +
    // levels, clear of the fixture's pages 3 to 7.
    const std::string child =
        i + 1 < levels ? fmt::format("/First {0} 0 R /Last {0} 0 R /Count 1", n + 1) : "";
    objects.push_back(
        {n, fmt::format("<< /Title (L{}) /Parent {} 0 R {} >>", i, i == 0 ? 10 : n - 1, child)});
  }
  return fixture::outline_document(objects);
}

std::string titles(const FlatOutline& flat) {
  std::string out;
  for (const FlatBookmark& b : flat.bookmarks) out += (out.empty() ? "" : " ") + b.title;
  return out;
}

TEST(OutlineRead, NoOutline) {
  const cos::Document doc = organize::fixture::flat_document(2);
  const FlatOutline flat = flatten_outline(doc, 32, 0, kAll);
  EXPECT_TRUE(flat.bookmarks.empty());
  EXPECT_FALSE(flat.next);
  auto tree = read_bookmarks(doc, {});
  ASSERT_TRUE(tree);
  EXPECT_TRUE(tree->roots.empty());
  // The empty path stands for the whole outline and succeeds with no roots, while a path that
  // names an item fails.
  EXPECT_EQ(read_bookmarks(doc, {0}).error().fmt(), "there is no bookmark at [0]");
}

TEST(OutlineRead, DepthLimitsAndPaths) {
  const cos::Document doc = fixture::outline_document({
      {10, "<< /Type /Outlines /First 11 0 R >>"},
      {11, "<< /Title (A) /First 12 0 R /Next 14 0 R >>"},
      {12, "<< /Title (A1) /First 13 0 R >>"},
      {13, "<< /Title (A1a) >>"},
      {14, "<< /Title (B) >>"},
  });
  struct Case {
    std::size_t depth;
    std::string expected;
  };
  // Depth counts the levels below the top one: 0 keeps the top level, 1 adds its children. Leaving
  // items out does not renumber the others, so B is [1] in each row.
  for (const Case& c : std::vector<Case>{
           {0, "A[0] B[1]"}, {1, "A[0] A1[0, 0] B[1]"}, {32, "A[0] A1[0, 0] A1a[0, 0, 0] B[1]"}}) {
    std::string got;
    for (const FlatBookmark& b : flatten_outline(doc, c.depth, 0, kAll).bookmarks) {
      got += (got.empty() ? "" : " ") + b.title + format_path(b.path);
    }
    EXPECT_EQ(got, c.expected);
  }
}

TEST(OutlineRead, Paging) {
  const cos::Document doc = top_level(25);
  struct Case {
    std::size_t offset;
    std::size_t limit;
    std::size_t count;
    std::optional<std::size_t> next;
  };
  // next is the offset of the following page and is empty when nothing follows: 0 + 10 gives 10,
  // but 15 + 10 reaches the end at 25 exactly. In the last row offset plus limit wraps around to
  // 8, so an end found by plain addition would be wrong.
  for (const Case& c : std::vector<Case>{{0, 10, 10, 10},
                                         {20, 10, 5, std::nullopt},
                                         {15, 10, 10, std::nullopt},
                                         {30, 10, 0, std::nullopt},
                                         {kAll - 1, 10, 0, std::nullopt}}) {
    const FlatOutline flat = flatten_outline(doc, 32, c.offset, c.limit);
    EXPECT_EQ(flat.bookmarks.size(), c.count) << c.offset;
    EXPECT_EQ(flat.next, c.next) << c.offset;
  }
  EXPECT_EQ(flatten_outline(doc, 32, 20, 2).bookmarks.front().title, "T20");
}

TEST(OutlineRead, Destinations) {
  // Pages 0 to 4 are objects 3 to 7. Named destinations live in two places, the tree under /Names
  // and the /Dests dictionary; "shadowed" is in both, and the tree's 7 0 R (page 4) must win over
  // 3 0 R. "self" leads back to itself and must end without a target instead of being followed
  // forever.
  const cos::Document doc = fixture::outline_document({
      {1,
       "<< /Type /Catalog /Pages 2 0 R /Outlines 10 0 R /Names << /Dests 30 0 R >> "
       "/Dests << /old [6 0 R /Fit] /shadowed [3 0 R /Fit] >> >>"},
      {30, "<< /Kids [31 0 R 31 0 R] >>"},
      {31, "<< /Names [(chap) 32 0 R (shadowed) [7 0 R /Fit] (self) /self] >>"},
      {32, "<< /D [5 0 R /FitH 100] >>"},
      {10, "<< /Type /Outlines /First 11 0 R >>"},
      {11, "<< /Title (named) /Dest (chap) /Next 12 0 R >>"},
      {12, "<< /Title (action) /A << /S /GoTo /D [4 0 R /XYZ 1 2] >> /Next 13 0 R >>"},
      {13, "<< /Title (index) /Dest [3 /Fit] /Next 14 0 R >>"},
      {14, "<< /Title (past) /Dest [5 /Fit] /Next 15 0 R >>"},
      {15, "<< /Title (dict-name) /Dest /old /Next 16 0 R >>"},
      {16, "<< /Title (tree wins) /Dest /shadowed /Next 17 0 R >>"},
      {17, "<< /Title (loop) /Dest /self /Next 18 0 R >>"},
      {18, "<< /Title (fitr) /Dest [3 0 R /FitR 1 null 3 4] /Next 19 0 R >>"},
      {19, "<< /Title (odd) /Dest [3 0 R /Zoom 1 2] /Next 20 0 R >>"},
      {20, "<< /Title (dead) /Dest [99 0 R /Fit] /A << /D [6 0 R /Fit] >> >>"},
  });
  std::string got;
  for (const FlatBookmark& b : flatten_outline(doc, 32, 0, kAll).bookmarks) {
    std::string values;
    // A null in the destination keeps its place in the list and prints as "-", so the later values
    // do not move up.
    for (const auto& v : b.values) values += v ? fmt::format(" {}", *v) : " -";
    got += fmt::format("{}:{}:{}{}\n", b.title, b.page ? fmt::format("{}", *b.page) : "none",
                       b.view.value_or("none"), values);
  }
  // Index 5 is one past the last page, so "past" gets neither page nor view. "dead" names object
  // 99, which does not exist, and falls back to its action: 6 0 R, page 3. The unknown Zoom is
  // still listed with its values here.
  EXPECT_EQ(got,
            "named:2:FitH 100\n"
            "action:1:XYZ 1 2\n"
            "index:3:Fit\n"
            "past:none:none\n"
            "dict-name:3:Fit\n"
            "tree wins:4:Fit\n"
            "loop:none:none\n"
            "fitr:0:FitR 1 - 3 4\n"
            "odd:0:Zoom 1 2\n"
            "dead:3:Fit\n");

  // In a tree read, views are normalised to their arity; FitR with a value
  // missing and unknown views lose their view.
  auto tree = read_bookmarks(doc, {});
  ASSERT_TRUE(tree);
  ASSERT_EQ(tree->roots.size(), 10U);
  // "action" stores two values, but XYZ takes three, so an empty third one is added.
  EXPECT_EQ(tree->roots[1].values.size(), 3U);
  EXPECT_FALSE(tree->roots[1].values[2]);
  EXPECT_FALSE(tree->roots[7].view);
  EXPECT_TRUE(tree->roots[7].values.empty());
  EXPECT_FALSE(tree->roots[8].view);
}

TEST(OutlineRead, TitlesColoursAndStyles) {
  // In the name /Na#6de, #6d is an escaped m. The doubled backslashes leave \000 for the PDF
  // parser, which turns it into a zero byte. The third title is UTF-16 with a byte order mark:
  // U+00C4 and two spaces.
  const cos::Document doc = fixture::outline_document({
      {10, "<< /Type /Outlines /First 11 0 R >>"},
      {11, "<< /Title /Na#6de /C [2 -1 0.5] /F 3 /Next 12 0 R >>"},
      {12, "<< /Title (  spaced\\000\\000 ) /C [0 0 0] /F 2.0 /Next 13 0 R >>"},
      {13, "<< /Title <FEFF00C400200020> /C [1 0] /F (x) /Count 2 /Next 14 0 R >>"},
      {14, "<< /Title 5 /C [1 (x) 0] /Count 1.5 >>"},
  });
  std::string got;
  for (const FlatBookmark& b : flatten_outline(doc, 32, 0, kAll).bookmarks) {
    const std::string colour =
        b.colour ? fmt::format("{} {} {}", (*b.colour)[0], (*b.colour)[1], (*b.colour)[2]) : "none";
    got += fmt::format("[{}] {} i{} b{} o{}\n", b.title, colour, b.italic, b.bold, b.open);
  }
  // Colour parts are clamped, 2 to 1 and -1 to 0; black, too few parts or a part that is no number
  // give no colour. Spaces and zero bytes around a title are dropped. /F may be a real: 2.0 is
  // bold. A /Count of 2 makes the third item open although it has no children, while 1.5 or a
  // missing /Count leaves an item closed.
  EXPECT_EQ(got,
            "[Name] 1 0 0.5 itrue btrue ofalse\n"
            "[spaced] none ifalse btrue ofalse\n"
            "[\u00C4] none ifalse bfalse otrue\n"
            "[] none ifalse bfalse ofalse\n");
}

TEST(OutlineRead, DeepOutlinesAreCutAt33Levels) {
  const cos::Document doc = chain(40);
  auto tree = read_bookmarks(doc, {});
  ASSERT_TRUE(tree);
  EXPECT_TRUE(tree->truncated);
  std::size_t depth = 0;
  // Follows the first child down. The break ends the loop before the step runs, so at(0) is not
  // called on an empty child list.
  for (const BookmarkNode* node = &tree->roots.at(0);; node = &node->children.at(0)) {
    ++depth;
    if (node->children.empty()) break;
  }
  EXPECT_EQ(depth, 33U);

  // A chain that ends exactly at the limit loses nothing, so truncated must mean that items were
  // left out, not that the last level was reached.
  auto exact = read_bookmarks(chain(33), {});
  ASSERT_TRUE(exact);
  EXPECT_FALSE(exact->truncated);
}

TEST(OutlineRead, Subtrees) {
  const cos::Document doc = fixture::outline_document({
      {10, "<< /Type /Outlines /First 11 0 R >>"},
      {11, "<< /Title (A) /First 12 0 R /Next 14 0 R >>"},
      {12, "<< /Title (A1) /First 13 0 R /Next 15 0 R >>"},
      {13, "<< /Title (A1a) >>"},
      {14, "<< /Title (B) >>"},
      {15, "<< /Title (A2) >>"},
  });
  // The item named by the path becomes the one root and keeps its children; its sibling A2 is not
  // part of the result.
  auto sub = read_bookmarks(doc, {0, 0});
  ASSERT_TRUE(sub);
  ASSERT_EQ(sub->roots.size(), 1U);
  EXPECT_EQ(sub->roots[0].title, "A1");
  ASSERT_EQ(sub->roots[0].children.size(), 1U);
  EXPECT_EQ(sub->roots[0].children[0].title, "A1a");
  auto whole = read_bookmarks(doc, {});
  ASSERT_TRUE(whole);
  ASSERT_EQ(whole->roots.size(), 2U);
  EXPECT_EQ(whole->roots[0].children.size(), 2U);
  // A has the children [0, 0] and [0, 1], so 2 is the first index that fails.
  EXPECT_EQ(read_bookmarks(doc, {0, 2}).error().fmt(), "there is no bookmark at [0, 2]");
}

TEST(OutlineRead, LoopsAndSharedItemsAreListedOnce) {
  // B's /First is A (an ancestor's sibling), A1 is linked under A and B,
  // and C's /Next loops back to A.
  const cos::Document doc = fixture::outline_document({
      {10, "<< /Type /Outlines /First 11 0 R >>"},
      {11, "<< /Title (A) /First 14 0 R /Next 12 0 R >>"},
      {12, "<< /Title (B) /First 14 0 R /Next 13 0 R >>"},
      {13, "<< /Title (C) /First 11 0 R /Next 11 0 R >>"},
      {14, "<< /Title (A1) /First 10 0 R /Next 14 0 R >>"},
  });
  // A leads to A1, whose links go to the outline root and to itself and add nothing. B's /First is
  // A1 again and both links of C are A, all listed already, so the walk ends after four items.
  EXPECT_EQ(titles(flatten_outline(doc, 32, 0, kAll)), "A A1 B C");
}

TEST(OutlineRead, TheWalkStopsAtItsItemLimitAndSaysSo) {
  const cos::Document doc = top_level(5);
  // The last two arguments are the depth and the item limit. With five items and a limit of 3 the
  // walk ends early, and cut() tells this apart from a normal end.
  LinkWalker walker(doc, {fixture::kOutlineRoot, 0}, 32, 3);
  std::size_t seen = 0;
  while (walker.next()) ++seen;
  EXPECT_EQ(seen, 3U);
  EXPECT_TRUE(walker.cut());

  // A limit equal to the number of items is not a cut: all five are returned and nothing is left.
  LinkWalker whole(doc, {fixture::kOutlineRoot, 0}, 32, 5);
  while (whole.next()) {
  }
  EXPECT_FALSE(whole.cut());
}

TEST(OutlineRead, ViewArity) {
  EXPECT_EQ(view_arity("XYZ"), 3U);
  EXPECT_EQ(view_arity("FitR"), 4U);
  EXPECT_EQ(view_arity("FitB"), 0U);
  EXPECT_EQ(view_arity("FitBV"), 1U);
  // Names are case-sensitive. An unknown view gives an empty result, which differs from the 0 of
  // FitB, a known view that takes no values.
  EXPECT_FALSE(view_arity("fit"));
}

}  // namespace
}  // namespace vexa::organize::outline
