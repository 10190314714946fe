/*
 * Builds small PDF documents out of strings and checks what the pattern walk says about them,
 * first for one page's resources and then for pages, annotations and listed objects. The table and
 * budget tests go through page_verdict, which starts a new WalkState on each call, so bytes and
 * visits used by one case never count against the next. The later tests call inspect_page_patterns
 * or inspect_object_patterns, whose errors also carry a number and a message. An object's number
 * is its position in the list given to build, so a reference such as "6 0 R" holds only while that
 * order stays as it is.
 */
#include "redact/content/pattern_walk.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "redact/tests/redact_test_docs.hpp"

namespace vexa::redact {
namespace {

using testdocs::build;
using testdocs::stream;

// A verdict is empty when the walk finds nothing to object to, so a passing case compares equal to
// nullopt and the others to one of the problems below.
constexpr auto kClean = std::nullopt;
constexpr PatternProblem kContent = PatternProblem::CarriesContent;
constexpr PatternProblem kUnreadable = PatternProblem::NotReadable;
constexpr PatternProblem kBudget = PatternProblem::OverBudget;

// A tiling pattern with the given content and extra entries.
std::string tiling(const std::string& content, const std::string& entries = "/Resources << >>") {
  // The default `entries` supply an empty Resources dictionary because a tiling pattern without
  // one is unreadable. A case that passes its own entries replaces that default and has to repeat
  // /Resources, or it gets kUnreadable for the wrong reason.
  return stream(content,
                "/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 1 1] /XStep 1 /YStep 1 " + entries);
}

// Walks the resources of the page of a document whose objects 4 on are
// `objects` (the page's resources name pattern 4 as /P1 unless `resources`
// says otherwise).
PatternVerdict page_verdict(const std::vector<std::string>& objects,
                            const std::string& resources = "<< /Pattern << /P1 4 0 R >> >>") {
  // Three fixed bodies come first, so objects[0] becomes object 4, objects[1] object 5 and so on.
  // Adding a body here would shift the references in the cases below.
  std::vector<std::string> bodies = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Resources " + resources + " >>",
  };
  // Appended after the page, which must stay object 3 for the lookup below.
  bodies.insert(bodies.end(), objects.begin(), objects.end());
  const cos::Document doc = build(bodies);
  const auto page = doc.get_object(3, 0);
  WalkState state;
  return walk_resources(state, doc, *page->as_dictionary()->get("Resources"), false, 0);
}

// Hex data decoding to `bytes` spaces.
std::string hex_of(std::size_t bytes) {
  // Two hex digits for each byte and the closing ">" that ends ASCIIHex data: hex_of(3) gives
  // "202020>", 7 characters, which is the 2 * 3 + 1 reserved. Spaces only separate tokens in a
  // content stream, so the decoded cell holds no operator and its size alone decides the verdict.
  std::string out;
  out.reserve(bytes * 2 + 1);
  for (std::size_t i = 0; i < bytes; ++i) out += "20";
  return out + ">";
}

// Runs one document per row and compares the whole verdict, so a row fails both when a problem is
// missed and when the wrong kind of problem is reported.
TEST(RedactPatternWalk, PatternCellsTable) {
  struct Case {
    std::string name;
    std::vector<std::string> objects;
    PatternVerdict verdict;
    // Repeats the default of page_verdict because the loop below always passes this member. Rows
    // that start from a font, a form or a graphics state replace it so that object 4 is reached by
    // that route.
    std::string resources = "<< /Pattern << /P1 4 0 R >> >>";
  };
  // Rows with an empty object list test the resources dictionary alone. A null Font entry is
  // unreadable while a null Pattern entry is clean, and a name that points to the absent object 9
  // is clean too. The hex row with one filter decodes to "0 0 1 1 re f", so it is clean only if
  // the filter really runs. The row over 1 MiB decodes to 1'048'577 bytes, one more than
  // 1'048'576. The pattern that lists itself as /Self has harmless content, so its verdict comes
  // from the cycle alone.
  const std::vector<Case> cases = {
      {"clean cell", {tiling("0 0 1 1 re f")}, kClean},
      {"text in a cell", {tiling("BT /F 1 Tf (x) Tj ET")}, kContent},
      {"TJ in a cell", {tiling("BT [(x)] TJ ET")}, kContent},
      {"inline image", {tiling("BI /W 1 /H 1 /BPC 8 /CS /G ID x EI")}, kContent},
      {"image XObject",
       {tiling("/Im Do", "/Resources << /XObject << /Im 5 0 R >> >>"),
        stream("x", "/Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceGray")},
       kContent},
      {"inline property list with ActualText", {tiling("/Span << /ActualText (x) >> BDC EMC")}, kContent},
      {"named property list with Alt",
       {tiling("/Span /P0 BDC EMC", "/Resources << /Properties << /P0 << /Alt (x) >> >> >>")},
       kContent},
      {"tiling pattern without Resources", {tiling("0 0 1 1 re f", "")}, kUnreadable},
      {"tiling pattern with PatternType 2", {stream("", "/PatternType 2 /Resources << >>")}, kUnreadable},
      {"shading pattern with PatternType 1", {"<< /PatternType 1 /Shading << >> >>"}, kUnreadable},
      {"shading pattern", {"<< /PatternType 2 /Shading << /ShadingType 2 >> >>"}, kClean},
      {"PatternType 1.0", {stream("0 0 1 1 re f", "/PatternType 1.0 /Resources << >>")}, kClean},
      {"unknown operator", {tiling("0 0 1 1 re fx")}, kUnreadable},
      {"dangling operand", {tiling("0 0 1 1 re f 5")}, kUnreadable},
      {"one filter with a DecodeParms dictionary",
       {tiling("30 20 30 20 31 20 31 20 72 65 20 66>",
               "/Resources << >> /Filter /ASCIIHexDecode /DecodeParms << >>")},
       kClean},
      {"two filters with a DecodeParms dictionary",
       {tiling("", "/Resources << >> /Filter [/AHx /AHx] /DecodeParms << >>")},
       kUnreadable},
      {"Predictor 5",
       {tiling("", "/Resources << >> /Filter /FlateDecode /DecodeParms << /Predictor 5 >>")},
       kUnreadable},
      {"Colors 0",
       {tiling("", "/Resources << >> /Filter /FlateDecode /DecodeParms << /Colors 0 >>")},
       kUnreadable},
      {"BitsPerComponent 3",
       {tiling("", "/Resources << >> /Filter /FlateDecode /DecodeParms << /BitsPerComponent 3 >>")},
       kUnreadable},
      {"DCTDecode content", {tiling("x", "/Resources << >> /Filter /DCTDecode")}, kUnreadable},
      {"17 filters",
       {tiling("",
               "/Resources << >> /Filter [/AHx /AHx /AHx /AHx /AHx /AHx /AHx /AHx /AHx /AHx /AHx /AHx "
               "/AHx /AHx /AHx /AHx /AHx]")},
       kUnreadable},
      {"an external file key", {tiling("0 0 1 1 re f", "/Resources << >> /F (file)")}, kUnreadable},
      {"content over 1 MiB", {tiling(hex_of(1'048'577), "/Resources << >> /Filter /AHx")}, kBudget},
      {"Font entry Null", {}, kUnreadable, "<< /Font null >>"},
      {"Pattern entry Null", {}, kClean, "<< /Pattern null >>"},
      {"missing pattern object paints nothing", {}, kClean, "<< /Pattern << /P1 9 0 R >> >>"},
      {"pattern whose resources lead back to it",
       {tiling("0 0 1 1 re f", "/Resources << /Pattern << /Self 4 0 R >> >>")},
       kUnreadable},
      {"soft mask group with Subtype2",
       {"<< /SMask << /G 5 0 R >> >>", stream("", "/Subtype /Form /Subtype2 /PS /BBox [0 0 1 1]")},
       kUnreadable,
       "<< /ExtGState << /G1 4 0 R >> >>"},
      {"soft mask None", {"<< /SMask /None >>"}, kClean, "<< /ExtGState << /G1 4 0 R >> >>"},
      {"soft mask group drawing a pattern with text",
       {"<< /SMask << /G 5 0 R >> >>",
        stream("/Pattern cs /P1 scn 0 0 1 1 re f",
               "/Subtype /Form /BBox [0 0 1 1] /Resources << /Pattern << /P1 6 0 R >> >>"),
        tiling("(x) Tj")},
       kContent,
       "<< /ExtGState << /G1 4 0 R >> >>"},
      {"pattern inside a form drawn by the page",
       {stream("", "/Subtype /Form /BBox [0 0 1 1] /Resources << /Pattern << /P1 5 0 R >> >>"),
        tiling("(x) Tj")},
       kContent,
       "<< /XObject << /Fm 4 0 R >> >>"},
      {"pattern inside a Type 3 font's resources",
       {"<< /Subtype /Type3 /Resources << /Pattern << /P1 5 0 R >> >> >>", tiling("(x) Tj")},
       kContent,
       "<< /Font << /T3 4 0 R >> >>"},
      {"a form in a cell with Ref",
       {tiling("/Fm Do", "/Resources << /XObject << /Fm 5 0 R >> >>"),
        stream("", "/Subtype /Form /BBox [0 0 1 1] /Ref << >>")},
       kUnreadable},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(page_verdict(c.objects, c.resources), c.verdict) << c.name;
  }
}

// The limit tested here is the sum over all cells of one walk, not the size of a single cell.
// Eight cells decode to 8 * 1'048'576 = 8'388'608 bytes and pass; the ninth brings the sum to
// 9'437'184.
TEST(RedactPatternWalk, DecodedBytesAreSharedByOneCheck) {
  // Eight cells of 1 MiB each use the 8 MiB of one check; a ninth that is
  // not empty is over budget.
  const auto verdict = [](int patterns) {
    std::vector<std::string> objects;
    std::string names;
    for (int i = 0; i < patterns; ++i) {
      // Each cell is an object of its own and exactly 1 MiB long. One byte more would already be
      // refused for the single cell, as the table above shows, and the sum would not be what is
      // tested.
      objects.push_back(tiling(hex_of(1'048'576), "/Resources << >> /Filter /AHx"));
      // The first cell is object 4, so /P0 refers to 4 and /P8 to 12, matching the numbering of
      // page_verdict.
      names += fmt::format("/P{} {} 0 R ", i, 4 + i);
    }
    return page_verdict(objects, "<< /Pattern << " + names + ">> >>");
  };
  EXPECT_EQ(verdict(8), kClean);
  EXPECT_EQ(verdict(9), kBudget);
}

TEST(RedactPatternWalk, BudgetsOfVisitsAndDepth) {
  // More patterns than one check may visit.
  std::string names;
  // The names /P0 to /P16999 all map to null, so nothing is decoded and the byte budget can't be
  // what stops the walk. Entries that paint nothing still count as visits.
  for (int i = 0; i < 17000; ++i) names += fmt::format("/P{} null ", i);
  EXPECT_EQ(page_verdict({}, "<< /Pattern << " + names + ">> >>"), kBudget);
  // A shared pattern costs one visit the second time.
  EXPECT_EQ(page_verdict({tiling("0 0 1 1 re f")}, "<< /Pattern << /A 4 0 R /B 4 0 R >> >>"), kClean);
}

// check_decode_parms returns a reduced copy of the parameters or refuses them. Entries it doesn't
// know are dropped and whole numbers written as reals become integers: /Other 1 disappears and
// /Colors 3.0 comes back as 3.
TEST(RedactPatternWalk, ChecksDecodeParms) {
  // The parameters hold no references, so a document with nothing but a catalog is enough.
  const cos::Document doc = build({"<< /Type /Catalog >>"});
  struct Case {
    std::string parms;
    // Empty when the parameters must be refused. This differs from the text "null", which is
    // accepted and stays null.
    std::optional<std::string> normal;
  };
  const std::vector<Case> cases = {
      {"null", "null"},
      {"<< /Predictor 12 /Columns 4 /Other 1 /Colors 3.0 >>", "<< /Predictor 12 /Colors 3 /Columns 4 >>"},
      {"<< /EarlyChange 2 >>", std::nullopt},
      {"<< /Predictor 2.5 >>", std::nullopt},
      {"<< /Columns 0 >>", std::nullopt},
      {"[1]", std::nullopt},
  };
  for (const Case& c : cases) {
    auto normal = check_decode_parms(doc, testing::objects::parse(c.parms));
    if (!c.normal) {
      EXPECT_FALSE(normal) << c.parms;
      // A refused row has no value to compare, and reading one below would be an error.
      continue;
    }
    // ASSERT rather than EXPECT, because the next statement dereferences the result. A failure
    // here ends the test and leaves the later rows unchecked.
    ASSERT_TRUE(normal) << c.parms;
    // Both sides go through the same parser or writer, so the spacing used in the table doesn't
    // matter.
    EXPECT_EQ(testing::objects::written(*normal),
              testing::objects::written(testing::objects::parse(*c.normal)))
        << c.parms;
  }
}

// A two-page document: page 1 paints pattern 6 and carries annotation 8,
// page 2 is plain; the Pages node's own resources are `tree_resources`.
cos::Document pages_doc(const std::string& pattern, const std::string& annotation,
                        const std::string& tree_resources = "<< >>", const std::string& ninth = "null") {
  // The objects are 1 catalog, 2 Pages node, 3 and 4 the pages, 5 a filler that nothing refers to,
  // 6 `pattern`, 7 a cell with text, 8 `annotation` and 9 `ninth`. With the default arguments
  // nothing refers to 7 unless `pattern` or `annotation` does. Tests add a single path to it, so a
  // content problem shows that this path was followed.
  return build({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /Resources " + tree_resources + " >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Resources << /Pattern << /P1 6 0 R >> >> "
      "/Annots [8 0 R] >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Resources << >> >>",
      "<< /Type /Catalog >>",
      pattern,
      tiling("(x) Tj"),
      annotation,
      ninth,
  });
}

// Only the listed pages decide the result. The same document is refused for page 1, which paints
// the cell with text, and accepted for page 2, which doesn't.
TEST(RedactPatternPages, RefusesThePageThatPaintsAnUnsafePattern) {
  const cos::Document doc = pages_doc(tiling("0 0 1 1 re f"), "<< /Subtype /Square /Rect [0 0 1 1] >>");
  // Page indices start at 0 and may come in any order. Messages count from 1, which is why index 2
  // below is reported as page 3.
  const std::size_t both[] = {1, 0};
  EXPECT_TRUE(inspect_page_patterns(doc, both, false));
  // The document has two pages, so index 2 is one past the last. It gives an error instead of
  // being skipped.
  const std::size_t beyond[] = {2};
  auto out_of_range = inspect_page_patterns(doc, beyond, false);
  ASSERT_FALSE(out_of_range);
  EXPECT_EQ(out_of_range.error().fmt(),
            "page 3 has content that can't be read, so it can't be redacted safely");

  const cos::Document unsafe = pages_doc(tiling("(x) Tj"), "<< /Subtype /Square /Rect [0 0 1 1] >>");
  const std::size_t first[] = {0};
  auto refused = inspect_page_patterns(unsafe, first, false);
  ASSERT_FALSE(refused);
  EXPECT_EQ(
      refused.error().fmt(),
      "page 1 cannot be redacted safely: a tiling pattern carries text or images that cannot be removed "
      "safely; nothing was changed");
  const std::size_t second[] = {1};
  EXPECT_TRUE(inspect_page_patterns(unsafe, second, false));
}

// Page 1 paints a clean cell in both documents, so each refusal must come from the longer path. In
// the first it runs from annotation 8 to its normal appearance 9 and from there to pattern 7. The
// content of the appearance is empty: being named in its resources is enough for a pattern to be
// inspected.
TEST(RedactPatternPages, WalksAnnotationAppearancesAndTheTree) {
  // An appearance that paints the pattern with text.
  const cos::Document appearance =
      pages_doc(tiling("0 0 1 1 re f"), "<< /Subtype /Square /Rect [0 0 1 1] /AP << /N 9 0 R >> >>", "<< >>",
                stream("", "/Subtype /Form /BBox [0 0 1 1] /Resources << /Pattern << /P 7 0 R >> >>"));
  const std::size_t first[] = {0};
  auto refused = inspect_page_patterns(appearance, first, false);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().problem(), kContent);

  // Resources of the Pages node are walked only for the whole tree.
  const cos::Document tree = pages_doc(tiling("0 0 1 1 re f"), "<< /Subtype /Square /Rect [0 0 1 1] >>",
                                       "<< /Pattern << /T 7 0 R >> >>");
  // Page 2 has an empty Resources dictionary of its own, so the walk of that page alone never
  // meets the pattern that the Pages node names.
  const std::size_t second[] = {1};
  EXPECT_TRUE(inspect_page_patterns(tree, second, false));
  refused = inspect_page_patterns(tree, second, true);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().number(), 2u);
  EXPECT_EQ(refused.error().problem(), kContent);
}

// After an apply the page walk leaves the patterns of page and form content
// to the check of the patterns marks met; those of annotation appearances,
// soft masks and Type 3 glyphs with resources of their own it still walks.
TEST(RedactPatternPages, TheUnfollowedScopeWalksOnlyWhatTheRewriteCannotFollow) {
  const std::size_t first[] = {0};
  // The same document is refused with the default scope and accepted with Unfollowed, so only the
  // scope can account for the difference.
  const cos::Document page = pages_doc(tiling("(x) Tj"), "<< /Subtype /Square /Rect [0 0 1 1] >>");
  EXPECT_FALSE(inspect_page_patterns(page, first, false));
  EXPECT_TRUE(inspect_page_patterns(page, first, false, PatternScope::Unfollowed));
  // The tree walk is switched on here, yet under Unfollowed the text pattern of the Pages node
  // isn't reported either.
  const cos::Document tree = pages_doc(tiling("0 0 1 1 re f"), "<< /Subtype /Square /Rect [0 0 1 1] >>",
                                       "<< /Pattern << /T 7 0 R >> >>");
  EXPECT_TRUE(inspect_page_patterns(tree, first, true, PatternScope::Unfollowed));

  // Object 5 paints the text pattern 6 from its own resources.
  const std::string form = "/Subtype /Form /BBox [0 0 1 1] /Resources << /Pattern << /P 6 0 R >> >>";
  struct Case {
    std::string name, resources, annotation;
  };
  // Each row gives the walk one route to pattern 6. The appearance and the soft mask pass through
  // the form in object 5. The Type 3 font names pattern 6 in its own resources and leaves object 5
  // unused.
  const std::vector<Case> cases = {
      {"an appearance", "<< >>", "<< /Subtype /Square /Rect [0 0 1 1] /AP << /N 5 0 R >> >>"},
      {"a soft mask", "<< /ExtGState << /G << /SMask << /S /Luminosity /G 5 0 R >> >> >> >>",
       "<< /Subtype /Square /Rect [0 0 1 1] >>"},
      {"a Type 3 font", "<< /Font << /T << /Subtype /Type3 /Resources << /Pattern << /P 6 0 R >> >> >> >> >>",
       "<< /Subtype /Square /Rect [0 0 1 1] >>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The annotation is object 4, the form 5 and the text pattern 6. The page names no pattern
    // itself, so a refusal can't come from its own resources.
    const cos::Document doc = build({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Resources " + c.resources +
            " /Annots [4 0 R] >>",
        c.annotation,
        stream("", form),
        tiling("(x) Tj"),
    });
    auto refused = inspect_page_patterns(doc, first, false, PatternScope::Unfollowed);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().problem(), kContent);
  }
}

// The last argument of inspect_object_patterns comes back as the number of the error, so the
// caller decides what a problem is reported against.
TEST(RedactPatternPages, InspectsListedObjectsReachableOnce) {
  const cos::Document doc = pages_doc(tiling("0 0 1 1 re f"), "<< /Subtype /Square /Rect [0 0 1 1] >>");
  // Nothing reachable refers to object 7 (text in its cell), so it is not
  // inspected.
  const cos::ObjectId unreachable[] = {{7, 0}};
  EXPECT_TRUE(inspect_object_patterns(doc, unreachable, 4));
  const cos::Document reach = pages_doc(tiling("/P scn", "/Resources << /Pattern << /P 7 0 R >> >>"),
                                        "<< /Subtype /Square /Rect [0 0 1 1] >>");
  // Object 6 is reachable as /P1 of page 1 and holds no text itself; the problem lies in pattern
  // 7, which its resources name. It is listed twice to show that a repeated id still gives the
  // ordinary content problem.
  const cos::ObjectId listed[] = {{6, 0}, {6, 0}};
  auto refused = inspect_object_patterns(reach, listed, 4);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().number(), 4u);
  EXPECT_EQ(refused.error().problem(), kContent);
}

TEST(RedactPatternPages, AKidsCycleEnds) {
  // The Pages node lists itself as its second kid. The call below walks the whole tree, so it
  // returns only if a node already met isn't entered again.
  const cos::Document doc = build({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 2 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] >>",
  });
  const std::size_t first[] = {0};
  EXPECT_TRUE(inspect_page_patterns(doc, first, true));
}

}  // namespace
}  // namespace vexa::redact
