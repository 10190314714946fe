/*
 * Checks how drawing operators in page content are reduced to boxes and horizontal lines, the
 * blanks that planning starts from. Path operators fill a draft, push_nonempty decides whether a
 * finished draft is worth keeping, and a painting operator turns the kept ones into results. The
 * tests cover that path from a single draft up to a page whose content is split over several
 * streams, with the matrix stack tested on its own. Results are compared in order, so the order in
 * which boxes and lines are reported counts too.
 */
#include "forms/detect/vector_scan.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/object_fixture.hpp"
#include "testing/pdf_builder.hpp"

namespace vexa::forms::detect {
namespace {

Blanks scan(const std::string& content) { return scan_content(cos::as_bytes(content)); }

std::string repeated(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

TEST(PushNonempty, KeepsOutlinesAndPathsWithHorizontalSegments) {
  struct Case {
    const char* what;
    std::size_t points;
    bool curved;
    bool segment;
    bool kept;
  };
  // Either reason is enough to keep a draft: four points without a curve could be a box outline,
  // and a horizontal segment could be a rule even when the rest of the path is curved.
  const Case cases[] = {
      {"three points", 3, false, false, false},
      {"four points", 4, false, false, true},
      {"four points, curved", 4, true, false, false},
      {"curved with a horizontal segment", 1, true, true, true},
      {"no points, one segment", 0, false, true, true},
      {"empty", 0, false, false, false},
  };
  for (const Case& c : cases) {
    PathDraft draft;
    // The points 0 0, 1 1, 2 4 and 3 9 form no rectangle, yet four of them are kept: push_nonempty
    // goes by their number and leaves the shape to a later step.
    for (std::size_t i = 0; i < c.points; ++i) draft.points.push_back({double(i), double(i * i)});
    if (c.segment) draft.segments.push_back({0, 5, 10, 5});
    draft.curved = c.curved;
    draft.closed = true;
    const PathDraft before = draft;
    std::vector<PathDraft> paths(1);  // one collected before
    push_nonempty(draft, paths);
    // The draft is emptied even when it is not kept; otherwise its points would leak into the next
    // subpath.
    EXPECT_EQ(draft, PathDraft{}) << c.what;
    ASSERT_EQ(paths.size(), c.kept ? 2u : 1u) << c.what;
    if (c.kept) {
      EXPECT_EQ(paths.back(), before) << c.what;
    }
  }
}

TEST(ScanContent, PathsThatAreBoxesAndRules) {
  struct Case {
    const char* what;
    std::string content;
    std::vector<Rect> boxes;
    std::vector<Rect> lines;
  };
  // A rise of 0.3 still counts as flat and the line is levelled to y 10. A filled bar 0.8 high
  // becomes a line at its middle, 100.4, unless it is also too narrow for a rule. An outline that
  // is no box still gives its horizontal edges, so the open square yields its bottom and top. A
  // move lacking an operand also voids the current point, or the following 100 0 l would draw a
  // rule from 0 0. In the last case the bar made by re comes before the rule drawn earlier with m
  // and l.
  const Case cases[] = {
      {"stroked rectangle", "0 0 100 20 re S", {{0, 0, 100, 20}}, {}},
      {"rectangle with a negative size", "100 20 -100 -20 re f", {{0, 0, 100, 20}}, {}},
      {"nearly flat line", "10 10 m 200 10.3 l S", {}, {{10, 10, 200, 10}}},
      {"line rising half a point", "10 10 m 200 11 l S", {}, {}},
      {"line running one point", "10 10 m 11 10 l S", {}, {}},
      {"line drawn leftwards", "200 10 m 10 10.2 l S", {}, {{10, 10, 200, 10}}},
      {"flat filled rectangle", "0 100 150 0.8 re f", {}, {{0, 100.4, 150, 100.4}}},
      {"flat and narrow rectangle", "0 100 1 0.8 re f", {{0, 100, 1, 100.8}}, {}},
      {"closed filled square", "0 0 m 10 0 l 10 10 l 0 10 l h f", {{0, 0, 10, 10}}, {}},
      {"open stroked square", "0 0 m 10 0 l 10 10 l 0 10 l S", {}, {{0, 0, 10, 0}, {0, 10, 10, 10}}},
      {"square back to its start", "0 0 m 10 0 l 10 10 l 0 10 l 0 0 l S", {{0, 0, 10, 10}}, {}},
      {"closed by s", "0 0 m 10 0 l 10 10 l 0 10 l s", {{0, 0, 10, 10}}, {}},
      {"filled without h", "0 0 m 10 0 l 10 10 l 0 10 l f", {{0, 0, 10, 10}}, {}},
      {"outline with points along its edges",
       "0 0 m 50 0 l 100 0 l 100 10 l 100 20 l 50 20 l 0 20 l 0 10 l h S",
       {{0, 0, 100, 20}},
       {}},
      {"slanted quadrilateral", "0 0 m 10 0 l 12 10 l 2 10 l h f", {}, {{0, 0, 10, 0}, {2, 10, 12, 10}}},
      {"curve", "0 0 m 100 0 l 100 50 50 60 0 20 c h f", {}, {{0, 0, 100, 0}}},
      {"v and y curves", "0 0 m 100 0 l 100 9 50 9 v 0 9 50 9 y h f", {}, {{0, 0, 100, 0}}},
      {"dropped by n", "0 0 100 20 re n S", {}, {}},
      {"text and images add nothing",
       "BT /F1 12 Tf 10 10 Td (____) Tj ET q 10 0 0 10 0 0 cm /Im1 Do Q",
       {},
       {}},
      {"paint with no path", "S f", {}, {}},
      {"line without a current point", "10 l 100 10 l S", {}, {}},
      {"move with a missing operand", "0 0 m 10 m 100 0 l S", {}, {}},
      {"operands that are no numbers", "(a) 0 m 100 0 l S 0 0 /x 20 re S", {}, {}},
      {"rectangles and a rule in one path",
       "0 0 10 10 re 0 50 m 80 50 l 20 0 10 10 re S",
       {{0, 0, 10, 10}, {20, 0, 30, 10}},
       {{0, 50, 80, 50}}},
      {"boxes first, then the rules of other subpaths",
       "0 50 m 80 50 l 0 0 m 10 0 l 10 10 l 0 10 l h 0 30 100 1 re f",
       {{0, 0, 10, 10}},
       {{0, 30.5, 100, 30.5}, {0, 50, 80, 50}}},
  };
  for (const Case& c : cases) {
    const Blanks found = scan(c.content);
    EXPECT_EQ(found.boxes, c.boxes) << c.what;
    EXPECT_EQ(found.lines, c.lines) << c.what;
  }
}

TEST(ScanContent, OutlinesOfMoreThanSeventeenPointsAreNoBoxes) {
  // A rectangle traced through 18 points, the extra ones along its edges:
  // the draft keeps only 17, so only its flat segments count.
  std::string long_outline = "0 0 m";
  // The start and eight steps make 9 points, 80 20 is the tenth, and eight steps back make 18.
  for (int x = 10; x <= 80; x += 10) long_outline += " " + std::to_string(x) + " 0 l";
  long_outline += " 80 20 l";
  for (int x = 70; x >= 0; x -= 10) long_outline += " " + std::to_string(x) + " 20 l";
  long_outline += " h f";
  const Blanks found = scan(long_outline);
  EXPECT_TRUE(found.boxes.empty());
  // Eight steps along the bottom and eight along the top; the two upright sides do not count.
  EXPECT_EQ(found.lines.size(), 16u);

  // Seventeen points, as many as a draft keeps, reduce to the four corners.
  const std::string short_outline =
      "0 0 m 10 0 l 20 0 l 30 0 l 40 0 l 50 0 l 60 0 l 70 0 l 80 0 l "
      "80 20 l 70 20 l 50 20 l 40 20 l 30 20 l 20 20 l 10 20 l 0 20 l h f";
  // The top edge skips x 60, which leaves 9 points below and 8 above.
  EXPECT_EQ(scan(short_outline).boxes, (std::vector<Rect>{{0, 0, 80, 20}}));
}

TEST(ScanContent, MatricesScaleBoxesUntilRestored) {
  // Inside q the box is doubled and moved by 10, so x runs from 10 to 30 and y from 0 to 20; after
  // Q the same operands give 10 by 10. In the cm test below, 20 0 lands at 20 5, so the second
  // segment climbs 5 points and is no rule.
  const Blanks found = scan("q 2 0 0 2 10 0 cm 0 0 10 10 re S Q 0 0 10 10 re S");
  EXPECT_EQ(found.boxes, (std::vector<Rect>{{10, 0, 30, 20}, {0, 0, 10, 10}}));
  // Points are placed when recorded: a cm between segments applies to the
  // later ones only.
  EXPECT_EQ(scan("0 0 m 10 0 l 1 0 0 1 0 5 cm 20 0 l S").lines, (std::vector<Rect>{{0, 0, 10, 0}}));
  // A Q with nothing saved changes nothing.
  EXPECT_EQ(scan("Q 2 0 0 2 0 0 cm Q 0 0 5 5 re S").boxes, (std::vector<Rect>{{0, 0, 10, 10}}));
}

TEST(ScanContent, DeepNestingIgnoresPathsWhoseMatrixIsUnknown) {
  const std::string box = " 0 0 10 10 re S";
  // 300 nested q: after a Q inside the overflow the matrix that applies is
  // not known, until the nesting returns to where the overflow began.
  const Blanks unknown = scan(repeated(" q", 300) + box + " Q" + box + repeated(" Q", 43) + box + " Q" + box);
  // 256 levels are saved and 44 overflow. Four boxes are painted and three expected: the one after
  // the first Q, still 43 levels into the overflow, is left out. The next 43 Q end the overflow.
  EXPECT_EQ(unknown.boxes, (std::vector<Rect>(3, Rect{0, 0, 10, 10})));

  // A cm made at overflow level 1 still holds after a Q back to level 1,
  // and is undone when the overflow ends.
  const Blanks scaled =
      scan(repeated(" q", 256) + " q 2 0 0 2 0 0 cm q Q" + box + " Q" + box + repeated(" Q", 256) + box);
  EXPECT_EQ(scaled.boxes, (std::vector<Rect>{{0, 0, 20, 20}, {0, 0, 10, 10}, {0, 0, 10, 10}}));

  // 256 saved matrices are restored exactly.
  const Blanks saved = scan(repeated(" q", 256) + " 3 0 0 3 0 0 cm" + repeated(" Q", 256) + box);
  // A lost or extra level would leave the factor 3 in force and give a box 30 points wide.
  EXPECT_EQ(saved.boxes, (std::vector<Rect>{{0, 0, 10, 10}}));
}

TEST(ScanPage, ReadsTheJoinedContentStreamsOfAPage) {
  // The rectangle is built in one stream and painted in the next.
  const cos::Document doc = vexa::testing::objects::open(vexa::testing::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 6 0 R] /Count 2 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents [4 0 R 7 0 R 5 0 R] >>",
      vexa::testing::stream("10 20 100 20 re"),
      vexa::testing::stream("S 0 0 m 50 0 l S"),
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>",
      "null",
  }));
  const Blanks first = scan_page(doc, 0);
  EXPECT_EQ(first.boxes, (std::vector<Rect>{{10, 20, 110, 40}}));
  EXPECT_EQ(first.lines, (std::vector<Rect>{{0, 0, 50, 0}}));
  EXPECT_EQ(scan_page(doc, 1), Blanks{});  // no content
  EXPECT_EQ(scan_page(doc, 2), Blanks{});  // past the last page
}

}  // namespace
}  // namespace vexa::forms::detect
