// The content rewrite's walk: paths and clips, inline images, shadings,
// operators split over streams, comments at stream edges, the clean-up of
// marked-content replacement texts and the optional-content pre-pass.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>

#include "content/content.hpp"
#include "interp_support.hpp"
#include "redact_fixture.hpp"
#include "redact/tests/redact_test_support.hpp"

namespace vexa::redact {
namespace {

using testing_support::Scene;
using testing_support::text_of;

// Writes operations from up to but not including to; a to past the end stops at the last
// operation. The text comes out in the writer's form, one operator a line, so "0 0 5 5 re f" reads
// "0 0 5 5 re\nf\n".
std::string ops_text(const std::vector<content::Operation>& ops, std::size_t from, std::size_t to) {
  cos::Bytes bytes;
  for (std::size_t i = from; i < to && i < ops.size(); ++i) ops[i].write(bytes);
  return text_of(bytes);
}

// A painting the rewrite kept under a clip that leaves the marks out: the
// clip's rectangles in page space (the outer border first), what is
// painted under it and what follows it.
struct ClippedPainting {
  // In page space, so they compare directly with the marks. Entry 0 is the border, the others are
  // the holes cut out of it.
  std::vector<Rect> rects;
  std::string painted;
  std::string after;
};

// Parses the rewritten content and looks for q, a path of m and l corners, W* n, a painting and Q.
// Gives nullopt when a part of that frame is missing. It reads the first W* in the text, and the
// painting may hold no Q of its own, since the first Q after the clip ends it.
std::optional<ClippedPainting> clipped_painting(const std::string& text, const Matrix& ctm) {
  const cos::Bytes bytes(text.begin(), text.end());
  const auto ops = content::parse(bytes).operations;
  std::size_t clip = 0;
  while (clip < ops.size() && ops[clip].op != "W*") ++clip;
  // Also catches a text without W*, where clip has run to ops.size(). The n matters: another
  // operator there would paint the clip path itself.
  if (clip + 1 >= ops.size() || ops[clip + 1].op != "n") return std::nullopt;
  // Steps back to the operation just after the nearest q. Reaching 0 means no q opens the clip, so
  // it would go on limiting what follows the painting.
  std::size_t begin = clip;
  while (begin > 0 && ops[begin - 1].op != "q") --begin;
  if (begin == 0) return std::nullopt;
  ClippedPainting found;
  for (std::size_t i = begin; i < clip; ++i) {
    // Each m starts a rectangle turned inside out, so that the first corner's min and max replace
    // all four values.
    if (ops[i].op == "m") found.rects.push_back({1e300, 1e300, -1e300, -1e300});
    if (ops[i].op != "m" && ops[i].op != "l") continue;
    const double x = *ops[i].operands[0].as_number(), y = *ops[i].operands[1].as_number();
    // PDF's matrix order: x' = a·x + c·y + e and y' = b·x + d·y + f. With {0, 2, -2, 0, 350, 0}
    // the user point (50, 75) maps to (-150 + 350, 100) = (200, 100), a corner of kMark.
    const double px = ctm[0] * x + ctm[2] * y + ctm[4], py = ctm[1] * x + ctm[3] * y + ctm[5];
    Rect& r = found.rects.back();
    // Keeps the bounding box of the mapped corners, so a clip drawn as a turned quadrilateral in
    // user space still gives an upright page rectangle.
    r = {std::min(r[0], px), std::min(r[1], py), std::max(r[2], px), std::max(r[3], py)};
  }
  // Skips W* and n, so the painting starts at the next operation.
  std::size_t end = clip + 2;
  while (end < ops.size() && ops[end].op != "Q") ++end;
  if (end == ops.size()) return std::nullopt;
  found.painted = ops_text(ops, clip + 2, end);
  found.after = ops_text(ops, end + 1, ops.size());
  return found;
}

// Edges count as inside: a rectangle contains itself.
bool contains(const Rect& outer, const Rect& inner) {
  return outer[0] <= inner[0] && outer[1] <= inner[1] && outer[2] >= inner[2] && outer[3] >= inner[3];
}

// The largest distance between matching edges, 0 for equal rectangles. One bound on it therefore
// holds for all four edges.
double gap(const Rect& a, const Rect& b) {
  double most = 0;
  for (std::size_t i = 0; i < 4; ++i) most = std::max(most, std::fabs(a[i] - b[i]));
  return most;
}

TEST(RewriteTest, PathsUnderMarks) {
  struct Case {
    const char* name;
    std::string content;
    // The new stream, "(unchanged)", or with `clipped` what the painting
    // under the clip draws and what follows the clip.
    std::string expected;
    // Counts whole paths, not subpaths: two subpaths that both lie inside the mark and are painted
    // by one f give 1.
    std::uint64_t removed;
    bool clipped = false;
    std::string after = "";
  };
  // kMark spans 100..200 both ways. A stroke reaches half its width to each side: at y 204 a width
  // of 10 covers 199..209 and enters the mark, while 0.5 covers 203.75..204.25 and stays clear. In
  // the last case the subpath at y 197 reaches 202, past the mark's edge, so it is not dropped
  // although its points lie inside. The cm case moves 10..30 to 110..130, wholly inside.
  const Case cases[] = {
      {"filled rectangle inside", "110 110 50 50 re f", "", 1},
      {"clip and fill inside", "110 110 50 50 re W f", "110 110 50 50 re\nW\nn\n", 1},
      // The clip still limits what follows, with the whole path.
      {"clip and fill half under", "150 150 100 100 re W f", "150 150 100 100 re\nf\n", 0, true,
       "150 150 100 100 re\nW\nn\n"},
      {"clip only", "110 110 50 50 re W n", "(unchanged)", 0},
      {"touching along an edge", "200 100 50 50 re f", "(unchanged)", 0},
      {"away from the mark", "300 300 50 50 re f", "(unchanged)", 0},
      {"page background", "0 0 612 792 re f", "0 0 612 792 re\nf\n", 0, true},
      {"frame around the mark", "50 50 200 200 re S", "50 50 200 200 re\nS\n", 0, true},
      {"stroked path partly under", "50 150 m 150 170 l S", "50 150 m\n150 170 l\nS\n", 0, true},
      {"horizontal line across the mark", "50 150 m 250 150 l S", "50 150 m\n250 150 l\nS\n", 0, true},
      // Half the line's width paints inside the mark.
      {"horizontal line along the mark's edge", "50 200 m 250 200 l S", "50 200 m\n250 200 l\nS\n", 0, true},
      {"thick line beside the mark", "1 j 10 w 50 204 m 250 204 l S", "50 204 m\n250 204 l\nS\n", 0, true},
      {"thin line beside the mark", "1 j 0.5 w 50 204 m 250 204 l S", "(unchanged)", 0},
      {"line width from a graphics state", "/Thick gs 50 204 m 250 204 l S", "50 204 m\n250 204 l\nS\n", 0,
       true},
      {"width restored by Q", "q 10 w Q 1 j 50 204 m 250 204 l S", "(unchanged)", 0},
      {"a fill does not reach past its path", "50 201 200 10 re f", "(unchanged)", 0},
      {"path moved under by cm", "q 1 0 0 1 100 100 cm 10 10 20 20 re f Q", "q\n1 0 0 1 100 100 cm\nQ\n", 1},
      {"re with a non-number adds no point", "10 10 /x 20 re f", "(unchanged)", 0},
      // A subpath painting only inside the mark goes; the rest is clipped.
      {"word outline inside a frame", "120 120 m 130 140 l 140 120 l h 0 0 300 300 re f*",
       "0 0 300 300 re\nf*\n", 0, true},
      {"every subpath inside the mark", "110 110 10 10 re 150 150 m 160 160 l 170 150 l h f", "", 1},
      {"stroked subpath near the mark's edge stays", "1 j 10 w 150 197 m 160 197 l 0 0 m 300 300 l S",
       "150 197 m\n160 197 l\n0 0 m\n300 300 l\nS\n", 0, true},
  };
  for (const auto& c : cases) {
    // A new scene for each case, so that the counters below start from zero and show this case
    // alone.
    Scene scene;
    cos::Dictionary thick;
    // The same stroke state as "1 j 10 w", but reached through the gs operator: the walk has to
    // read LW and LJ from the ExtGState resource to see that the line at y 204 enters the mark.
    thick.set("LW", cos::Object::integer(10));
    thick.set("LJ", cos::Object::integer(1));
    cos::Dictionary states;
    states.set("Thick", cos::Object::dictionary(thick));
    scene.resources.set("ExtGState", cos::Object::dictionary(states));
    const std::string text = scene.rewrite(c.content, {kMark});
    EXPECT_EQ(scene.stats.paths_removed, c.removed) << c.name;
    EXPECT_EQ(scene.stats.paths_clipped, c.clipped ? 1u : 0u) << c.name;
    if (!c.clipped) {
      EXPECT_EQ(text, c.expected) << c.name;
      continue;
    }
    // The identity is enough here, because none of the clipped cases changes the CTM.
    const auto found = clipped_painting(text, {1, 0, 0, 1, 0, 0});
    ASSERT_TRUE(found) << c.name << ": " << text;
    EXPECT_EQ(found->painted, c.expected) << c.name;
    EXPECT_EQ(found->after, c.after) << c.name;
    // One border and one hole. Under the even-odd rule a point inside both is crossed twice and so
    // left unpainted.
    ASSERT_EQ(found->rects.size(), 2u) << c.name << ": " << text;
    // The border has to enclose the mark. A part of the hole sticking out of it would be crossed
    // once, and even-odd would paint it.
    EXPECT_TRUE(contains(found->rects[0], kMark)) << c.name;
    EXPECT_LT(gap(found->rects[1], kMark), 1e-9) << c.name;
  }
}

// The clip is written in the painting's user space: mapped through the
// CTM, its hole is the mark, to a ten-thousandth of a point, however the
// CTM turns and scales.
TEST(RewriteTest, ClipFollowsTheCtm) {
  struct Case {
    const char* name;
    Matrix ctm;
    std::string path;
  };
  // Each path overlaps the mark in page space without lying inside it, so it is clipped and not
  // removed. The first covers x 150..350, y 0..200; the last two both cover 0..300, once from
  // 300000 × 0.001 and once from 0.1 × 3000.
  const Case cases[] = {
      {"turned a quarter and doubled", {0, 2, -2, 0, 350, 0}, "0 0 100 100 re f"},
      {"turned by a third of a right angle", {0.866, 0.5, -0.5, 0.866, 150, 0}, "0 0 200 200 re S"},
      {"user units of a thousandth", {0.001, 0, 0, 0.001, 0, 0}, "0 0 300000 300000 re f"},
      {"user units of 3000 points", {3000, 0, 0, 3000, 0, 0}, "0 0 0.1 0.1 re f"},
  };
  for (const auto& c : cases) {
    Scene scene;
    const Matrix& m = c.ctm;
    // fmt writes the shortest digits that read back as the same double, so the content's matrix
    // equals c.ctm. None of these values is small enough to be written with an exponent, which PDF
    // numbers do not have.
    const std::string content =
        fmt::format("q {} {} {} {} {} {} cm {} Q", m[0], m[1], m[2], m[3], m[4], m[5], c.path);
    const std::string text = scene.rewrite(content, {kMark});
    const auto found = clipped_painting(text, c.ctm);
    ASSERT_TRUE(found) << c.name << ": " << text;
    ASSERT_EQ(found->rects.size(), 2u) << c.name;
    EXPECT_TRUE(contains(found->rects[0], kMark)) << c.name;
    // The bound is tightest for the 3000-point units: an error there is multiplied by 3000, so a
    // written coordinate may be off by about 3e-8 at most. Rounding to a few decimals would move
    // the hole's edge off the mark.
    EXPECT_LT(gap(found->rects[1], kMark), 1e-4) << c.name << ": " << text;
  }
}

// Marks that overlap are left out as pieces that do not: an even-odd clip
// of overlapping rectangles would paint their common part again.
TEST(RewriteTest, OverlappingMarksAreLeftOutAsDisjointPieces) {
  Scene scene;
  // The second mark shares the square 150..200 with the first, and the third crosses the first
  // from y 90 to 300 but does not meet the second.
  const std::vector<Rect> marks{kMark, {150, 150, 250, 250}, {120, 90, 130, 300}};
  const std::string text = scene.rewrite("0 0 400 400 re f", marks);
  const auto found = clipped_painting(text, {1, 0, 0, 1, 0, 0});
  ASSERT_TRUE(found) << text;
  // How the marks are cut up is left open: the checks below hold for any division into separate
  // rectangles.
  ASSERT_GE(found->rects.size(), 2u);
  // Three checks together prove the cover exact: the pieces lie in the marks, do not overlap, and
  // add up to the marks' joint area of 18600. A missing piece would show as too small a sum.
  double area = 0;
  // Starts at 1, since rects[0] is the border.
  for (std::size_t i = 1; i < found->rects.size(); ++i) {
    const Rect& a = found->rects[i];
    area += (a[2] - a[0]) * (a[3] - a[1]);
    // Every point of a piece lies in some mark.
    for (int u = 0; u <= 10; ++u)
      for (int v = 0; v <= 10; ++v) {
        // Samples an 11 by 11 grid that includes the piece's edges and corners.
        const double x = a[0] + (a[2] - a[0]) * u / 10, y = a[1] + (a[3] - a[1]) * v / 10;
        EXPECT_TRUE(std::any_of(marks.begin(), marks.end(), [&](const Rect& m) {
          return m[0] <= x && x <= m[2] && m[1] <= y && y <= m[3];
        })) << i << " at " << x << ", " << y;
      }
    for (std::size_t j = i + 1; j < found->rects.size(); ++j) {
      const Rect& b = found->rects[j];
      // Strict comparisons, so pieces that share an edge or a corner do not count as overlapping.
      EXPECT_FALSE(std::max(a[0], b[0]) < std::min(a[2], b[2]) && std::max(a[1], b[1]) < std::min(a[3], b[3]))
          << i << " and " << j;
    }
  }
  // 100² + 100² − 50², and the third mark's 10 × 210 less the 10 × 100 it
  // shares with the first.
  EXPECT_DOUBLE_EQ(area, 10000 + 10000 - 2500 + 2100 - 1000);
  EXPECT_EQ(found->painted, "0 0 400 400 re\nf\n");
}

TEST(RewriteTest, PageWithoutStreamsOrMarksStaysAsItIs) {
  Scene scene;
  auto context = scene.context({kMark});
  EXPECT_TRUE(scene.run(context, {}).new_contents.empty());
  auto untouched = scene.run(context, {"0 0 10 10 re f", "BT /F1 10 Tf 300 300 Td (A) Tj ET"});
  // There is one entry for each input stream, and an empty entry means that the stream is kept as
  // it is.
  ASSERT_EQ(untouched.new_contents.size(), 2u);
  EXPECT_FALSE(untouched.new_contents[0]);
  EXPECT_FALSE(untouched.new_contents[1]);
}

TEST(RewriteTest, InlineImageUnderAMarkGoesWhole) {
  Scene scene;
  // The matrix places the image at 160..210, so it is partly outside the mark, yet it goes whole.
  // The space after \x80 is needed: E is a hex digit and would otherwise be read as part of the
  // escape.
  const std::string image = "q 50 0 0 50 160 160 cm BI /W 1 /H 1 /CS /G /BPC 8 ID \x80 EI Q";
  EXPECT_EQ(scene.rewrite(image, {kMark}), "q\n50 0 0 50 160 160 cm\nQ\n");
  EXPECT_EQ(scene.stats.images_removed, 1u);
  EXPECT_EQ(scene.rewrite("q 50 0 0 50 300 300 cm BI /W 1 /H 1 /CS /G /BPC 8 ID \x80 EI Q", {kMark}),
            "(unchanged)");

  auto context = scene.context({kMark});
  // Inspection counts what lies under the marks in found and gives no new stream.
  context.inspect_only = true;
  auto inspected = scene.run(context, {image});
  EXPECT_EQ(inspected.found, 1u);
  EXPECT_FALSE(inspected.new_contents[0]);
}

TEST(RewriteTest, ShadingIsWrappedOnlyOutsideInspection) {
  Scene scene;
  const auto text = scene.rewrite("/Sh1 sh", {kMark});
  // sh fills the whole current clip and has no path to test or drop, so the shading is kept and
  // drawn inside a clip that omits the mark, closed by its own Q.
  EXPECT_EQ(text.substr(0, 2), "q\n");
  EXPECT_NE(text.find("W*\nn\n/Sh1 sh\nQ\n"), std::string::npos) << text;

  auto context = scene.context({kMark});
  context.inspect_only = true;
  EXPECT_FALSE(scene.run(context, {"/Sh1 sh"}).new_contents[0]);
}

TEST(RewriteTest, OperatorSplitOverTwoStreamsRewritesBoth) {
  Scene scene;
  auto context = scene.context({kMark});
  // Joined, the first operator is "0 0 10 10 re". It is written whole into the stream where it
  // ends, so the first stream has to give up its "0 0 10"; otherwise those operands would appear
  // twice.
  auto outcome = scene.run(context, {"0 0 10", "10 re f 110 110 10 10 re f"});
  ASSERT_EQ(outcome.new_contents.size(), 2u);
  EXPECT_TRUE(outcome.new_contents[0]);
  ASSERT_TRUE(outcome.new_contents[1]);
  EXPECT_EQ(text_of(*outcome.new_contents[1]), "0 0 10 10 re\nf\n");
}

TEST(RewriteTest, CommentRunningAcrossStreamsIsKeptOpen) {
  Scene scene;
  // The first stream ends inside a comment that the second continues.
  auto context = scene.context({kMark});
  auto first = scene.run(context, {"110 110 10 10 re f % note", "more of the note\n0 0 1 1 re f"});
  ASSERT_TRUE(first.new_contents[0]);
  // Rewriting drops the words of the comment, but the second stream stays as it is and begins with
  // the rest of the note. The % left at the end keeps "more of the note" from being read as
  // operators.
  EXPECT_EQ(text_of(*first.new_contents[0]).back(), '%');
  EXPECT_FALSE(first.new_contents[1]);

  auto second = scene.run(context, {"0 0 1 1 re f % note", "more of the note\n110 110 10 10 re f"});
  EXPECT_FALSE(second.new_contents[0]);
  ASSERT_TRUE(second.new_contents[1]);
  // The other way round: the kept first stream still ends inside its comment, so the new second
  // stream starts with a line break to close it. Without that, what follows would be swallowed by
  // the comment.
  EXPECT_EQ(text_of(*second.new_contents[1]).front(), '\n');
}

// A path built in one stream and painted in a later one: a painting that
// changes takes its construction back from the earlier streams.
TEST(RewriteTest, PathBuiltInEarlierStreamsIsTakenBackByItsPainting) {
  Scene scene;
  auto context = scene.context({kMark});
  auto removed = scene.run(context, {"110 110 10 10 re", "f"});
  ASSERT_TRUE(removed.new_contents[0]);
  ASSERT_TRUE(removed.new_contents[1]);
  EXPECT_EQ(text_of(*removed.new_contents[0]), "");
  EXPECT_EQ(text_of(*removed.new_contents[1]), "");

  // The line runs at y 150 from 50 to 250, across the mark. Its m and l move into the third stream
  // because the clip's q, W* and n must come before the path they limit, and PDF allows no q
  // between a path's construction and its painting.
  auto clipped = scene.run(context, {"0 0 1 1 re f 50 150 m", "250 150 l", "S 5 5 1 1 re f"});
  ASSERT_EQ(clipped.new_contents.size(), 3u);
  ASSERT_TRUE(clipped.new_contents[0] && clipped.new_contents[1] && clipped.new_contents[2]);
  // Just the unfinished path is taken out; the finished fill before it stays in its stream.
  EXPECT_EQ(text_of(*clipped.new_contents[0]), "0 0 1 1 re\nf\n");
  EXPECT_EQ(text_of(*clipped.new_contents[1]), "");
  const auto found = clipped_painting(text_of(*clipped.new_contents[2]), {1, 0, 0, 1, 0, 0});
  ASSERT_TRUE(found);
  EXPECT_EQ(found->painted, "50 150 m\n250 150 l\nS\n");
  EXPECT_EQ(found->after, "5 5 1 1 re\nf\n");

  // A painting that stays leaves the construction where it was.
  auto kept = scene.run(context, {"300 300 m", "350 350 l S"});
  // The line from 300 to 350 misses the mark, so its m may stay in one stream and its l and S in
  // the other.
  EXPECT_FALSE(kept.new_contents[0]);
  EXPECT_FALSE(kept.new_contents[1]);
}

TEST(RewriteTest, ReplacementTextsOfChangedSequencesAreStripped) {
  Scene scene;
  cos::Dictionary span;
  span.set("ActualText", cos::Object::string("SECRET"));
  span.set("MCID", cos::Object::integer(3));
  cos::Dictionary properties;
  // The list is an indirect object reached by name, so other content could use it too. That is why
  // the rewrite may not edit it in place.
  properties.set("P0", cos::Object::reference(scene.document.add_dictionary(span)));
  scene.resources.set("Properties", cos::Object::dictionary(properties));

  const std::string changed =
      "/Span << /ActualText (SECRET) /Alt (x) /MCID 0 >> BDC BT /F1 10 Tf 120 150 Td (AB) Tj ET EMC";
  auto text = scene.rewrite(changed, {kMark});
  EXPECT_EQ(text.find("SECRET"), std::string::npos) << text;
  // MCID has to survive, because the structure tree refers to the sequence by that number.
  EXPECT_NE(text.find("/MCID 0"), std::string::npos) << text;
  EXPECT_EQ(scene.stats.property_lists_cleaned, 1u);

  // A named list becomes an inline one without the text; the shared resource stays.
  text = scene.rewrite("/Span /P0 BDC BT /F1 10 Tf 120 150 Td (A) Tj ET EMC", {kMark});
  EXPECT_NE(text.find("/Span <<"), std::string::npos) << text;
  EXPECT_EQ(text.find("SECRET"), std::string::npos) << text;

  // An untouched sequence keeps its list, also under a mark.
  text = scene.rewrite(
      "/Span << /ActualText (KEEP) >> BDC 0 0 1 1 re f EMC /Span << /ActualText (GONE) >> BDC 120 120 5 5 re "
      "f EMC",
      {kMark});
  EXPECT_NE(text.find("KEEP"), std::string::npos) << text;
  EXPECT_EQ(text.find("GONE"), std::string::npos) << text;
}

TEST(RewriteTest, PatternNamesOfRemovedPaintingsAreReported) {
  Scene scene;
  auto context = scene.context({kMark});
  // B fills and strokes, so the removed square used both the scn and the SCN pattern. The later
  // fill is set to black by 0 g and uses neither.
  auto outcome = scene.run(context, {"/Pattern cs /P1 scn /P2 SCN 110 110 10 10 re B 0 g 0 0 5 5 re f"});
  EXPECT_EQ(outcome.scn_patterns, (std::vector<std::string>{"P1", "P2"}));
  EXPECT_EQ(outcome.removed_pattern_names, (std::vector<std::string>{"P1", "P2"}));
}

TEST(RewriteTest, HiddenOptionalContentIsRemovedWhole) {
  Scene scene;
  cos::Dictionary group;
  group.set("Type", cos::Object::name("OCG"));
  group.set("Name", cos::Object::string("Layer"));
  const auto group_id = scene.document.add_dictionary(group);
  cos::Dictionary properties;
  properties.set("OC1", cos::Object::reference(group_id));
  scene.resources.set("Properties", cos::Object::dictionary(properties));

  // No marks here: what goes is removed for its layer alone.
  auto context = scene.context({});
  context.remove_hidden_layers = true;
  context.optional_content.off.insert(group_id);
  // The BMC inside the layer needs its own EMC, so the walk has to count nesting. The first EMC
  // closes /Span, the second the layer, and the third matches nothing.
  auto outcome =
      scene.run(context, {"0 0 1 1 re f /OC /OC1 BDC /Span BMC 5 5 1 1 re f EMC EMC EMC 2 2 1 1 re f"});
  ASSERT_TRUE(outcome.new_contents[0]);
  // The stray EMC after the section stays.
  EXPECT_EQ(text_of(*outcome.new_contents[0]), "0 0 1 1 re\nf\nEMC\n2 2 1 1 re\nf\n");
  // Counts the hidden section once, not the operations or nested sequences in it.
  EXPECT_EQ(context.hidden_found, 1u);
}

TEST(RewriteTest, InspectionLeavesEveryStreamAsItIs) {
  Scene scene;
  auto context = scene.context({kMark});
  context.inspect_only = true;
  auto outcome = scene.run(context, {"110 110 10 10 re f BT /F1 10 Tf 120 150 Td (AB) Tj ET"});
  EXPECT_FALSE(outcome.new_contents[0]);
  EXPECT_EQ(outcome.found, 2u);  // glyphs; paths are not counted
}

}  // namespace
}  // namespace vexa::redact

namespace vexa::redact {
namespace {

// Gives empty text for an object that is not a stream or does not decode. The object itself must
// exist.
std::string decoded_text(const cos::Document& document, cos::ObjectId id) {
  auto object = document.get_object(id.number, id.generation);
  const auto* stream = object->as_stream();
  if (stream == nullptr) return {};
  auto bytes = stream->decode_strict();
  return bytes ? text_of(*bytes) : std::string();
}

// The shared fixture's first page with a mark over each thing it draws but
// the hidden layer: page text, Type 3 text, an image, a path and the text
// of a form are gone from the new content; the layer's text stays.
TEST(RewriteTest, FixturePageLosesEverythingUnderItsMarks) {
  auto opened = fixture::open();
  ASSERT_TRUE(opened) << opened.error().fmt();
  cos::Document& document = *opened;
  const auto page = document.get_object(fixture::kPage1, 0);
  const cos::Dictionary resources = *page->as_dictionary()->get("Resources")->as_dictionary();
  const auto content = document.get_object(fixture::kContent1, 0);
  auto bytes = content->as_stream()->decode_strict();
  ASSERT_TRUE(bytes);

  interp::RedactionStats stats;
  interp::RewriteContext context;
  // The context holds just a pointer, so stats must live as long as the rewrite uses it.
  context.stats = &stats;
  // The 1-bit image and the layer text get no mark, which lets the test see that they survive. The
  // path's and the image's areas equal what is drawn there, so matching edges count as inside and
  // both are removed whole.
  context.mark_rects = {fixture::kPageTextArea, fixture::kType3Area, fixture::kImage8Area, fixture::kPathArea,
                        fixture::kFormTextArea};
  auto outcome = interp::rewrite_page(document, context, std::vector<cos::Bytes>{*bytes}, resources);
  ASSERT_FALSE(outcome.error) << outcome.error->fmt();
  ASSERT_TRUE(outcome.new_contents[0]);
  const auto text = text_of(*outcome.new_contents[0]);
  for (std::string_view gone : {fixture::kPageToken, fixture::kActualTextToken, std::string_view("(a)"),
                                std::string_view("/Im8 Do"), std::string_view("/Fm1 Do")})
    EXPECT_EQ(text.find(gone), std::string::npos) << gone << " in " << text;
  EXPECT_NE(text.find(fixture::kLayerToken), std::string::npos);
  // Im1 starts at x 200, clear of the 8-bit image's mark, which ends at 172.
  EXPECT_NE(text.find("/Im1 Do"), std::string::npos);
  EXPECT_EQ(stats.images_removed, 1u);
  EXPECT_EQ(stats.paths_removed, 1u);
  EXPECT_EQ(stats.forms_replaced, 1u);
  EXPECT_EQ(stats.property_lists_cleaned, 1u);

  ASSERT_EQ(outcome.replaced_forms.size(), 1u);
  // The rewritten form is a new object, and old_form names the one it stands in for, so the
  // original object is not overwritten.
  EXPECT_EQ(outcome.replaced_forms[0].old_form, (cos::ObjectId{fixture::kForm, 0}));
  EXPECT_EQ(decoded_text(document, outcome.replaced_forms[0].new_form).find(fixture::kFormToken),
            std::string::npos);

  // The check that follows finds nothing left under the marks.
  interp::RewriteContext check;
  check.mark_rects = context.mark_rects;
  check.inspect_only = true;
  // Works on copies. The new content draws the replacement form by a name from added_xobjects, so
  // that name has to be in the resources or the check could not look into the form. The changed
  // XObject dictionary must then be set back into new_resources.
  cos::Dictionary new_resources = resources;
  cos::Dictionary xobjects = *new_resources.get("XObject")->as_dictionary();
  for (const auto& [name, id] : outcome.added_xobjects) xobjects.set(name, cos::Object::reference(id));
  new_resources.set("XObject", cos::Object::dictionary(xobjects));
  auto checked =
      interp::rewrite_page(document, check, std::vector<cos::Bytes>{*outcome.new_contents[0]}, new_resources);
  EXPECT_EQ(checked.found, 0u);
  EXPECT_FALSE(checked.error);
}

}  // namespace
}  // namespace vexa::redact
