/*
 * Checks resizing of comments and erasing of ink strokes, the latter both as plain geometry
 * through erase_strokes and on a document through erase_ink. The geometry first cuts strokes into
 * closely spaced points, then removes those within the eraser's radius and keeps the runs that
 * remain. On a document the result is written back to /InkList and /Rect, or the drawing is
 * deleted with its replies when nothing is left. Refused calls and erasures that touch nothing are
 * compared with a snapshot taken beforehand, since they must not change the document.
 */
#include "annot/editing/resize_erase.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "annot/pages.hpp"
#include "edit_fixture.hpp"
#include "annot/tests/annot_test_support.hpp"

namespace vexa::annot {
namespace {

using namespace edit_fixture;

// A failed size check leaves just this helper, not the calling test, and keeps the loop from
// reading past the end of `got`.
void expect_numbers(const std::vector<double>& got, const std::vector<double>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-6) << "at " << i;
}

TEST(ResizeComment, GivesEachKindItsNewRectangle) {
  struct Case {
    std::string name;
    std::string annotation;
    Rect rect;
    std::vector<double> after;  // /Rect
    std::vector<double> ink;    // the first stroke, when checked
    // Cases that leave out the last two members get no stroke check and expect a new appearance.
    bool redrawn = true;
  };
  // In the drawing case the points span 10 to 110 by 10 to 60 inside a rectangle 3 larger on each
  // side. The new rectangle, 206 by 106, leaves 200 by 100 between the margins, so the strokes
  // double in size and run from 3 to 203 and 3 to 103. The flat stroke has margins of 1: x is
  // scaled from 100 to 98 wide, so 60 becomes 50, and y becomes 50, the middle of the new height.
  // Without a /Rect there are no margins to keep, and the strokes fill the whole rectangle.
  const std::vector<Case> cases = {
      // a stamp's face is scaled by the viewer, so any rectangle with room
      // will do, and it is not drawn again
      {"stamp half a point wide",
       "<< /Type /Annot /Subtype /Stamp /Name /Approved /Rect [0 0 100 30] >>",
       {10, 40, 10.5, 10},
       {10, 10, 10.5, 40},
       {},
       false},
      {"rectangle, corners in any order",
       "<< /Type /Annot /Subtype /Square /Rect [0 0 5 5] /RD [1 1 1 1] >>",
       {110, 70, 10, 20},
       {10, 20, 110, 70}},
      {"oval", "<< /Type /Annot /Subtype /Circle /Rect [0 0 5 5] >>", {0, 0, 40, 20}, {0, 0, 40, 20}},
      // the strokes keep the 3-point margins the drawing had
      {"drawing",
       "<< /Type /Annot /Subtype /Ink /C [1 0 0] /Rect [7 7 113 63] /InkList [[10 10 110 60]] >>",
       {0, 0, 206, 106},
       {0, 0, 206, 106},
       {3, 3, 203, 103}},
      // a flat stroke stays on the vertical centre
      {"horizontal stroke",
       "<< /Type /Annot /Subtype /Ink /C [1 0 0] /Rect [9 49 111 51] /InkList [[10 50 60 50 110 50]] >>",
       {0, 0, 100, 100},
       {0, 0, 100, 100},
       {1, 50, 50, 50, 99, 50}},
      {"drawing without a rectangle",
       "<< /Type /Annot /Subtype /Ink /C [1 0 0] /InkList [[0 0 10 10]] >>",
       {0, 0, 20, 40},
       {0, 0, 20, 40},
       {0, 0, 20, 40}},
      {"rectangular text box",
       "<< /Type /Annot /Subtype /FreeText /Rect [0 0 50 50] /Contents (x) /DA (0 g /Helv 12 Tf) >>",
       {10, 10, 210, 110},
       {10, 10, 210, 110}},
      // the larger half axis becomes half the smaller side: a 100 x 100
      // text area centred in the rectangle, and the circle around it
      {"circle text box",
       "<< /Type /Annot /Subtype /FreeText /Rect [100 100 200 200] /Contents (x) /DA (0 g /Helv 12 Tf) "
       "/SVBorderShape /Circle >>",
       {0, 0, 200, 100},
       {50, 0, 150, 100}},
      // the text area inside the requested oval; the oval laid around it is
      // the requested rectangle again
      {"oval text box",
       "<< /Type /Annot /Subtype /FreeText /Rect [0 0 100 100] /Contents (x) /DA (0 g /Helv 12 Tf) "
       "/SVBorderShape /Oval >>",
       {0, 0, 200, 100},
       {0, 0, 200, 100}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cos::Document document = one_comment(c.annotation);
    const auto result = resize_comment(document, 0, 0, c.rect, kStamp);
    ASSERT_TRUE(result.has_value()) << result.error().fmt();
    const cos::Dictionary dict = object_dict(document, 4);
    expect_numbers(numbers(dict, "Rect"), c.after);
    // The date is set in every case, even for the stamp that is not drawn again.
    EXPECT_EQ(written(dict.get("M")), "(D:20250101000000Z)");
    // None of the annotations starts with an /AP, so finding one means that the resize drew it.
    EXPECT_EQ(dict.contains("AP"), c.redrawn);
    // /RD holds the distances from /Rect to the drawn shape and must go when the rectangle is
    // replaced. The test goes by the start of the name; "rectangular text box" does not match it.
    if (c.name.starts_with("rectangle")) {
      EXPECT_EQ(dict.get("RD"), nullptr);
    }
    if (!c.ink.empty()) {
      const cos::Array* strokes = dict.get("InkList")->as_array();
      ASSERT_TRUE(strokes && strokes->size() == 1);
      std::vector<double> points;
      // An entry that is not a number becomes NAN, which fails every comparison with a tolerance.
      for (const cos::Object& n : *(*strokes)[0].as_array()) points.push_back(n.as_number().value_or(NAN));
      expect_numbers(points, c.ink);
    }
  }
}

TEST(ResizeComment, RefusalsLeaveTheDocumentAsItWas) {
  struct Case {
    std::string name;
    std::string annotation;
    Rect rect;
    std::string error;
  };
  const std::string drawing =
      "<< /Type /Annot /Subtype /Ink /C [1 0 0] /Rect [7 7 113 63] /InkList [[10 10 110 60]] >>";
  // The smallest size depends on the kind: a width of 0.5 is refused for a rectangle, though a
  // stamp may have it. The message begins with the kind, so an annotation without /Subtype gives
  // one that starts with a space. The drawing without points has an empty stroke and an entry that
  // is not an array, and neither counts as a stroke.
  const std::vector<Case> cases = {
      {"rectangle half a point wide",
       "<< /Type /Annot /Subtype /Square /Rect [0 0 5 5] >>",
       {0, 0, 0.5, 10},
       "invalid rectangle (too small)"},
      {"stamp without width",
       "<< /Type /Annot /Subtype /Stamp /Rect [0 0 5 5] >>",
       {3, 0, 3, 10},
       "invalid rectangle (too small)"},
      {"stamp past the limit",
       "<< /Type /Annot /Subtype /Stamp /Rect [0 0 5 5] >>",
       {0, 0, 1e7, 10},
       "invalid rectangle (too small)"},
      {"stamp not a number",
       "<< /Type /Annot /Subtype /Stamp /Rect [0 0 5 5] >>",
       {0, 0, NAN, 10},
       "invalid rectangle (too small)"},
      // 5 points leave no room for margins of 3 on each side
      {"drawing narrower than its margins", drawing, {0, 0, 5, 100}, "invalid rectangle (too small)"},
      {"drawing not finite", drawing, {0, 0, INFINITY, 100}, "invalid rectangle (too small)"},
      {"drawing without points",
       "<< /Type /Annot /Subtype /Ink /C [1 0 0] /Rect [0 0 5 5] /InkList [[] 7] >>",
       {0, 0, 50, 50},
       "the drawing has no strokes"},
      {"oval text box not finite",
       "<< /Type /Annot /Subtype /FreeText /Rect [0 0 100 100] /Contents (x) /SVBorderShape /Oval >>",
       {0, 0, NAN, 100},
       "invalid rectangle (too small)"},
      {"sticky note",
       "<< /Type /Annot /Subtype /Text /Rect [0 0 20 20] >>",
       {0, 0, 50, 50},
       "Text comments can't be resized"},
      {"line",
       "<< /Type /Annot /Subtype /Line /Rect [0 0 20 20] /L [0 0 20 20] >>",
       {0, 0, 50, 50},
       "Line comments can't be resized"},
      {"no kind", "<< /Type /Annot /Rect [0 0 20 20] >>", {0, 0, 50, 50}, " comments can't be resized"},
      {"locked",
       "<< /Type /Annot /Subtype /Stamp /Rect [0 0 5 5] /F 128 >>",
       {0, 0, 50, 50},
       "the comment is locked"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cos::Document document = one_comment(c.annotation);
    // Covers the whole document, so a changed date or a new appearance after a refusal would fail
    // as well.
    const Before before(document);
    const auto result = resize_comment(document, 0, 0, c.rect, kStamp);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().fmt(), c.error);
    before.expect_same(document);
  }
}

// Points are at most half a radius apart, at equal distances along a segment, and a point exactly
// one radius away is erased too.
TEST(EraseStrokes, CutsSplitsAndDrops) {
  struct Case {
    std::string name;
    std::vector<std::vector<Point>> strokes;
    std::vector<Point> path;
    double radius;
    bool erased;
    // per stroke left: first and last point and the number of points
    std::vector<std::pair<Point, Point>> ends;
    // Runs parallel to `ends`: entry i of both describes the same remaining stroke.
    std::vector<std::size_t> sizes;
  };
  // Half of 5.1 is 2.55, so 100 is cut into 40 pieces of 2.5; 0 to 42.5 is then 18 points. In the
  // second case both ends of the path are 10 from the stroke, and only the line between them
  // touches it: 15 to 25 goes, leaving 6 points up to 12.5 and 30 from 27.5. With radius 2 at 7
  // the spacing is 1 and 5 to 9 goes, so the point at 10 is alone and dropped.
  const std::vector<Case> cases = {
      // dense points every 2.5; 45..55 are within 5.1 of the eraser
      {"a point splits a stroke",
       {{{0, 0}, {100, 0}}},
       {{50, 0}},
       5.1,
       true,
       {{{0, 0}, {42.5, 0}}, {{57.5, 0}, {100, 0}}},
       {18, 18}},
      {"a path across the stroke",
       {{{0, 0}, {100, 0}}},
       {{20, -10}, {20, 10}},
       5,
       true,
       {{{0, 0}, {12.5, 0}}, {{27.5, 0}, {100, 0}}},
       {6, 30}},
      // Nothing erased: the strokes come back made dense.
      {"out of reach", {{{0, 0}, {10, 0}}}, {{0, 50}}, 5, false, {{{0, 0}, {10, 0}}}, {5}},
      // A single point and a piece of one point disappear once anything
      // is erased.
      {"short pieces go", {{{500, 500}}, {{0, 0}, {10, 0}}}, {{7, 0}}, 2, true, {{{0, 0}, {4, 0}}}, {5}},
      // seven pieces of 10 / 7: the last three points are within reach
      {"the end of a stroke", {{{0, 0}, {10, 0}}}, {{10, 0}}, 3, true, {{{0, 0}, {40.0 / 7, 0}}}, {5}},
      {"everything", {{{0, 0}, {10, 0}}, {}}, {{5, 0}}, 50, true, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An empty optional means too many points and not that nothing was hit; that is what `erased`
    // tells.
    const std::optional<EraseResult> result = erase_strokes(c.strokes, c.path, c.radius);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->erased, c.erased);
    // Ends the test on a mismatch, as the loop below reads result->strokes by the index of `ends`.
    ASSERT_EQ(result->strokes.size(), c.ends.size());
    for (std::size_t i = 0; i < c.ends.size(); ++i) {
      const std::vector<Point>& s = result->strokes[i];
      EXPECT_EQ(s.size(), c.sizes[i]);
      // Comparing x is enough, because the strokes expected to remain all lie on y = 0.
      EXPECT_NEAR(s.front().x, c.ends[i].first.x, 1e-9);
      EXPECT_NEAR(s.back().x, c.ends[i].second.x, 1e-9);
    }
  }
}

TEST(EraseStrokes, LongSegmentsAndLargeDrawingsAreBounded) {
  // A segment 10,000 radii long is cut into 2000 pieces, 5 apart: further
  // apart than half the radius.
  const std::vector<std::vector<Point>> long_stroke{{{0, 0}, {10'000, 0}}};
  const std::vector<Point> far{{0, 100}};
  // Half the radius would need 20,000 pieces. The cap of 2000 gives 2001 points, and the second
  // one lies at 10,000 / 2000 = 5.
  const std::optional<EraseResult> result = erase_strokes(long_stroke, far, 1);
  ASSERT_TRUE(result.has_value());
  ASSERT_EQ(result->strokes.size(), 1u);
  ASSERT_EQ(result->strokes[0].size(), 2001u);
  EXPECT_NEAR(result->strokes[0][1].x, 5, 1e-9);

  // 10,001 points cut into 2000 pieces each: past the limit of dense points
  std::vector<std::vector<Point>> large(1);
  // 10,000 segments of 2000 pieces make 20 million points. The eraser is 100 away from the stroke,
  // so the refusal depends on the size of the drawing and not on a hit.
  for (int i = 0; i <= 10'000; ++i) large[0].push_back({i * 100.0, 0});
  EXPECT_FALSE(erase_strokes(large, far, 0.01).has_value());
}

TEST(EraseInk, RemovesWhatTheEraserTouches) {
  cos::Document document =
      page_with({"<< /Type /Annot /Subtype /Ink /C [1 0 0] /Rect [0 0 110 20] /InkList [[10 10 110 "
                 "10]] /BS << /W 4 >> /M (old) >>"},
                "[4 0 R]");
  const std::vector<Point> path{{60, 10}};
  // With radius 5 the points are 2.5 apart, and 55 to 65 is within reach of 60. The stroke
  // therefore breaks off at 52.5 and starts again at 67.5.
  const auto result = erase_ink(document, 0, 0, path, 5, kStamp);
  ASSERT_TRUE(result.has_value()) << result.error().fmt();
  // The value tells whether anything was erased; a miss is a success with false.
  EXPECT_TRUE(*result);
  const cos::Dictionary dict = object_dict(document, 4);
  // The closely spaced points are what gets stored, so an erased drawing has more points than
  // before even where it was not touched.
  EXPECT_EQ(written(dict.get("InkList")),
            "[[10 10 12.5 10 15 10 17.5 10 20 10 22.5 10 25 10 27.5 10 30 10 32.5 10 "
            "35 10 37.5 10 40 10 42.5 10 45 10 47.5 10 50 10 52.5 10] [67.5 10 70 10 "
            "72.5 10 75 10 77.5 10 80 10 82.5 10 85 10 87.5 10 90 10 92.5 10 95 10 "
            "97.5 10 100 10 102.5 10 105 10 107.5 10 110 10]]");
  // grown by half the border width plus 1
  expect_numbers(numbers(dict, "Rect"), {7, 7, 113, 13});
  EXPECT_EQ(written(dict.get("M")), "(D:20250101000000Z)");
  EXPECT_TRUE(dict.contains("AP"));
}

// The stroke is 2 long and both its ends are within 5 of the eraser, so no points remain. The
// drawing, 4, then goes with its reply, 6, as in delete_comment, and the square stays.
TEST(EraseInk, ErasingEverythingDeletesTheDrawingWithItsReplies) {
  cos::Document document = page_with(
      {"<< /Type /Annot /Subtype /Ink /C [1 0 0] /Rect [0 0 20 20] /InkList [[10 10 12 10]] >>",
       "<< /Type /Annot /Subtype /Square /Rect [0 0 5 5] >>", "<< /Type /Annot /Subtype /Text /IRT 4 0 R >>"},
      "[4 0 R 5 0 R 6 0 R]");
  const std::vector<Point> path{{11, 10}};
  const auto result = erase_ink(document, 0, 0, path, 5, kStamp);
  ASSERT_TRUE(result.has_value()) << result.error().fmt();
  EXPECT_TRUE(*result);
  EXPECT_EQ(annots_of(document), "[5 0 R]");
}

// A miss must leave even /M alone: the drawing's date (a) would be replaced if the document were
// written to.
TEST(EraseInk, RefusalsAndMissesLeaveTheDocumentAsItWas) {
  struct Case {
    std::string name;
    std::vector<std::string> objects;
    std::vector<Point> path;
    double radius;
    std::string error;  // empty: succeeds with nothing erased
  };
  const std::string drawing =
      "<< /Type /Annot /Subtype /Ink /C [1 0 0] /Rect [0 0 20 20] /InkList [[10 10 12 10]] /M (a) >>";
  const std::vector<Point> here{{11, 10}};
  // The eraser at `here` would remove the whole drawing and with it the replies, so a locked reply
  // refuses the call. /Subtype has to be a name: the string (Ink) is not taken for a drawing. The
  // radius must be above 0, and the path needs at least one point, with finite coordinates inside
  // the limit.
  const std::vector<Case> cases = {
      {"out of reach", {drawing}, {{100, 100}}, 5, ""},
      {"no strokes", {"<< /Type /Annot /Subtype /Ink /C [1 0 0] /Rect [0 0 20 20] >>"}, here, 5, ""},
      {"a locked reply",
       {drawing, "<< /Type /Annot /Subtype /Text /IRT 4 0 R /F 128 >>"},
       here,
       5,
       "a reply to it is locked"},
      {"locked",
       {"<< /Type /Annot /Subtype /Ink /C [1 0 0] /InkList [[0 0 1 1]] /F 128 >>"},
       here,
       5,
       "the comment is locked"},
      {"a rectangle",
       {"<< /Type /Annot /Subtype /Square /Rect [0 0 5 5] >>"},
       here,
       5,
       "only drawings can be erased"},
      {"a kind that is a string",
       {"<< /Type /Annot /Subtype (Ink) /InkList [[0 0 1 1]] >>"},
       here,
       5,
       "only drawings can be erased"},
      {"radius 0", {drawing}, here, 0, "invalid eraser path"},
      {"negative radius", {drawing}, here, -1, "invalid eraser path"},
      {"radius not a number", {drawing}, here, NAN, "invalid eraser path"},
      {"empty path", {drawing}, {}, 5, "invalid eraser path"},
      {"path past the limit", {drawing}, {{0, 0}, {1e7, 0}}, 5, "invalid eraser path"},
      {"path not finite", {drawing}, {{0, INFINITY}}, 5, "invalid eraser path"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string annots = "[";
    // Lists every object on the page, numbered from 4; two objects give "[4 0 R 5 0 R ]".
    for (std::size_t i = 0; i < c.objects.size(); ++i) annots += std::to_string(4 + i) + " 0 R ";
    cos::Document document = page_with(c.objects, annots + "]");
    const Before before(document);
    const auto result = erase_ink(document, 0, 0, c.path, c.radius, kStamp);
    if (c.error.empty()) {
      ASSERT_TRUE(result.has_value()) << result.error().fmt();
      EXPECT_FALSE(*result);
    } else {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error().fmt(), c.error);
    }
    // Applies to both branches, to refusals as well as to misses.
    before.expect_same(document);
  }
}

TEST(EraseInk, ADrawingTooLargeToEraseIsRefused) {
  // Opens the array of the one stroke; of the two brackets added below, the first closes it and
  // the second closes /InkList.
  std::string stroke = "[";
  for (int i = 0; i <= 10'000; ++i) stroke += std::to_string(i * 100) + " 0 ";
  cos::Document document =
      one_comment("<< /Type /Annot /Subtype /Ink /C [1 0 0] /Rect [0 0 20 20] /InkList [" + stroke + "]] >>");
  const Before before(document);
  const std::vector<Point> path{{0, 0}};
  // The eraser sits on the first point of the stroke, yet the call fails as a whole: with 10,000
  // segments cut into 2000 pieces each, the limit on points is passed, and erase_ink reports the
  // empty result of erase_strokes as an error.
  const auto result = erase_ink(document, 0, 0, path, 0.01, kStamp);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().fmt(), "the drawing is too large to erase");
  before.expect_same(document);
}

}  // namespace
}  // namespace vexa::annot
