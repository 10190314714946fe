// Grouping of text runs into lines and paragraphs.
#include "edit/text/text_grouping.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace vexa::edit::text_regions::grouping {
namespace {

// An upright run whose baseline starts at (x, y), `width` points long.
LayoutRun layout_run(std::string text, double x, double y, double width, double size = 10) {
  // The fields describe one run in several ways and have to agree: start and end lie along the
  // baseline, which for an upright run is the x axis, and the box reaches 0.2 of the size below
  // the baseline and 0.8 above it. At size 10 and y 700 the box runs from 698 to 708.
  LayoutRun r;
  r.text = std::move(text);
  r.font_size = size;
  r.origin = {x, y};
  r.start = x;
  r.end = x + width;
  r.bbox = {x, y - 0.2 * size, x + width, y + 0.8 * size};
  r.text_matrix = {size, 0, 0, size, x, y};
  r.font_resource = "F1";
  r.base_font = "Helvetica";
  return r;
}

// A run turned a quarter left: its baseline runs up the page from (x, y) and
// the following lines lie to its right.
LayoutRun turned_run(std::string text, double x, double y, double width, double size = 10) {
  // Start and end are measured along the baseline, so here they are y values. The ascent points
  // left: at size 10 and x 100 the box spans x 92 to 102. The matrix is the upright one turned by
  // 90 degrees; the origin set by layout_run stays valid.
  LayoutRun r = layout_run(std::move(text), x, y, width, size);
  r.start = y;
  r.end = y + width;
  r.bbox = {x - 0.8 * size, y, x + 0.2 * size, y + width};
  r.text_matrix = {0, size, -size, 0, x, y};
  return r;
}

// Lines of one paragraph, each one run, `pitch` apart, starting at y.
std::vector<LayoutRun> lines_at(const std::vector<std::string>& texts, double x, double y, double pitch,
                                double width = 200, double size = 10) {
  // Page y grows upwards, so each later line gets a smaller y: from 700 with a pitch of 14 the
  // baselines are 700, 686 and 672.
  std::vector<LayoutRun> runs;
  for (std::size_t i = 0; i < texts.size(); ++i)
    runs.push_back(layout_run(texts[i], x, y - pitch * static_cast<double>(i), width, size));
  return runs;
}

std::size_t line_count(const std::vector<TextRegion>& regions) {
  // Counting over all regions tells whether two runs share a line even when their two lines end up
  // in one paragraph, where the number of regions alone would say 1 in both cases.
  std::size_t n = 0;
  for (const auto& r : regions) n += r.lines.size();
  return n;
}

std::vector<std::string> texts_of(const std::vector<TextRegion>& regions) {
  std::vector<std::string> out;
  for (const auto& r : regions) out.push_back(r.text);
  return out;
}

TEST(TextGrouping, EmptyAndSingleRun) {
  // group_runs takes spans of layout runs and of page runs, so an empty argument has to name its
  // element type to pick one.
  EXPECT_TRUE(group_runs(std::span<const LayoutRun>{}, true).empty());
  auto one = layout_run("  Hello world ", 72, 700, 60);
  // The repeated "P" checks that the region lists each name once, in the order of first
  // appearance.
  one.context_names = {"P", "Span", "P"};
  one.style_flags = {1, 0};
  one.color = {0.5, 0, 0};
  const std::vector<LayoutRun> runs = {one};
  const auto regions = group_runs(runs, true);
  ASSERT_EQ(regions.size(), 1u);
  const auto& r = regions[0];
  // Only text is trimmed; line_text and reflowed_text keep the run's own blanks.
  EXPECT_EQ(r.text, "Hello world");
  EXPECT_EQ(r.line_text, "  Hello world ");
  EXPECT_EQ(r.reflowed_text, "  Hello world ");
  EXPECT_EQ(r.runs, std::vector<std::size_t>{0});
  // A span is begin, end and run index, with offsets into line_text. The untrimmed text has 2 + 5
  // + 1 + 5 + 1 = 14 characters, so the end is 14 and not the 11 of the trimmed text.
  EXPECT_EQ(r.spans, (std::vector<TextSpan>{{0, 14, 0}}));
  EXPECT_EQ(r.context_names, (std::vector<std::string>{"P", "Span"}));
  EXPECT_EQ(r.font_name, "Helvetica");
  EXPECT_EQ(r.style_flags, (std::array<std::uint8_t, 2>{1, 0}));
  EXPECT_EQ(r.color, (std::array<double, 3>{0.5, 0, 0}));
  EXPECT_DOUBLE_EQ(r.angle, 0);
  EXPECT_FALSE(r.invisible);
  EXPECT_EQ(r.bbox, one.bbox);
}

// Two runs after each other: whether they share a line, and the line's text.
TEST(TextGrouping, RunsIntoLines) {
  struct Case {
    const char* name;
    // Changes both runs in place before grouping. For the second run only start needs to be set
    // when it moves, since the loop below derives its end and the sides of its box from it.
    std::function<void(LayoutRun& first, LayoutRun& second)> change;
    bool mixed_styles;
    std::size_t lines;
    std::string line_text;  // when one line
  };
  // "Hello" ends at 130; "World" starts where the case puts it.
  const std::vector<Case> cases = {
      {"gap of 0.12 size: no space", [](LayoutRun&, LayoutRun& b) { b.start = 131.2; }, true, 1,
       "HelloWorld"},
      {"larger gap: one space", [](LayoutRun&, LayoutRun& b) { b.start = 131.3; }, true, 1, "Hello World"},
      {"space already there",
       [](LayoutRun& a, LayoutRun& b) {
         // The first run brings its own blank, so the gap of 5 points, half the size, must not add
         // a second one.
         a.text = "Hello ";
         b.start = 135;
       },
       true, 1, "Hello World"},
      {"touching, other text object", [](LayoutRun&, LayoutRun& b) { b.op_index = 7; }, true, 1, "HelloWorld"},
      {"touching, other text object, one style", [](LayoutRun&, LayoutRun& b) { b.op_index = 7; }, false, 2, ""},
      {"touching, other text object, space at junction",
       [](LayoutRun& a, LayoutRun& b) {
         // With a blank at the junction, a change of text object between touching runs leaves the
         // line whole, and the text gets no further blank.
         a.text = "Hello ";
         b.op_index = 7;
       },
       true, 1, "Hello World"},
      {"touching, other text object, other style",
       [](LayoutRun&, LayoutRun& b) {
         // A new text object in another style is a change of style within a word, so with mixed
         // styles allowed the runs join without a blank.
         b.op_index = 7;
         b.style_flags = {1, 0};
       },
       true, 1, "HelloWorld"},
      {"touching, same text object", [](LayoutRun&, LayoutRun&) {}, true, 1, "HelloWorld"},
      {"superscript joins", [](LayoutRun&, LayoutRun& b) { b = layout_run("2", 130.5, 703, 4, 6); }, true, 1,
       "Hello2"},
      {"subscript joins", [](LayoutRun&, LayoutRun& b) { b = layout_run("2", 130.5, 697, 4, 6); }, true, 1,
       "Hello2"},
      // A logo's lowered or raised letter, or a sentence drawn with a rise.
      {"equal size raised by 0.2 size", [](LayoutRun&, LayoutRun& b) { b.origin.y = 702; }, true, 1,
       "HelloWorld"},
      {"equal size raised by half the size", [](LayoutRun&, LayoutRun& b) { b.origin.y = 705; }, true, 2, ""},
      {"superscript kerned back over the run before it",
       [](LayoutRun&, LayoutRun& b) { b = layout_run("A", 127, 703, 4, 7); }, true, 1, "HelloA"},
      {"superscript drawn back beyond half the size",
       [](LayoutRun&, LayoutRun& b) { b = layout_run("A", 124.5, 703, 4, 7); }, true, 2, ""},
      {"equal size raised a little", [](LayoutRun&, LayoutRun& b) { b.origin.y = 701.5; }, true, 1,
       "HelloWorld"},
      {"subscript at 0.4 of the size",
       [](LayoutRun&, LayoutRun& b) { b = layout_run("2", 130.3, 698, 4, 4); }, true, 1, "Hello2"},
      {"brace three times the size set off the baseline",
       [](LayoutRun&, LayoutRun& b) { b = layout_run("}", 131, 696, 6, 30); }, true, 2, ""},
      {"overlap of 0.2 size", [](LayoutRun&, LayoutRun& b) { b.start = 128; }, true, 1, "HelloWorld"},
      {"overlap beyond 0.2 size", [](LayoutRun&, LayoutRun& b) { b.start = 127.9; }, true, 2, ""},
      {"gap below 1.5 size", [](LayoutRun&, LayoutRun& b) { b.start = 144.9; }, true, 1, "Hello World"},
      {"figures twice the size a word space after the text",
       [](LayoutRun&, LayoutRun& b) { b = layout_run("2010", 133, 700, 20, 20); }, true, 1, "Hello 2010"},
      {"figures twice the size set further apart",
       [](LayoutRun&, LayoutRun& b) { b = layout_run("2010", 137, 700, 20, 20); }, true, 2, ""},
      {"gap of 1.5 size", [](LayoutRun&, LayoutRun& b) { b.start = 145; }, true, 2, ""},
      // A contents row: the leader reaches the page number set off at the
      // row's end, and nothing else that far away.
      {"page number 2.5 sizes after a leader",
       [](LayoutRun& a, LayoutRun& b) {
         // The gap is 155 - 130 = 25 points, 2.5 sizes. Ordinary runs already part at 1.5 sizes,
         // as the cases at 144.9 and 145 show, so only the row of dots before the number can carry
         // the line this far.
         a.text = "Hello . . .";
         b.text = "17";
         b.start = 155;
       },
       false, 1, "Hello . . . 17"},
      {"roman page number after a leader",
       [](LayoutRun& a, LayoutRun& b) {
         // Roman numerals count as page numbers too, and the first dot may touch the word before
         // it.
         a.text = "Hello. . . .";
         b.text = "xii";
         b.start = 155;
       },
       true, 1, "Hello. . . . xii"},
      {"page number after a leader of ellipses",
       [](LayoutRun& a, LayoutRun& b) {
         // Ellipsis characters make a leader just as single dots do, and a number with a hyphen,
         // such as a chapter and its page, still counts as a page number.
         a.text = "Hello \u2026\u2026";
         b.text = "5-1";
         b.start = 155;
       },
       true, 1, "Hello \u2026\u2026 5-1"},
      {"word 2.5 sizes after a leader",
       [](LayoutRun& a, LayoutRun& b) {
         // Same leader and same gap as with the page number, but "World" is not a number, so the
         // ordinary limit of 1.5 sizes holds.
         a.text = "Hello . . .";
         b.start = 155;
       },
       true, 2, ""},
      {"page number 2.5 sizes after a word",
       [](LayoutRun&, LayoutRun& b) {
         // The number alone is not enough either: without a leader before it the gap of 2.5 sizes
         // splits the line.
         b.text = "17";
         b.start = 155;
       },
       true, 2, ""},
      {"page number 3 sizes after a leader",
       [](LayoutRun& a, LayoutRun& b) {
         a.text = "Hello . . .";
         b.text = "17";
         // The gap is now 30 points, 3 sizes, which is out of reach even for a leader followed by
         // its number.
         b.start = 160;
       },
       true, 2, ""},
      {"invisible after visible", [](LayoutRun&, LayoutRun& b) { b.render_mode = 3; }, true, 2, ""},
      {"invisible runs close together",
       [](LayoutRun& a, LayoutRun& b) {
         // Invisible runs have a tighter limit than visible ones: 5.9 points, 0.59 of the size,
         // still joins, while the next case with exactly 0.6 splits. Visible runs would join in
         // both.
         a.render_mode = b.render_mode = 3;
         b.start = 135.9;
       },
       true, 1, "Hello World"},
      {"invisible runs 0.6 size apart",
       [](LayoutRun& a, LayoutRun& b) {
         a.render_mode = b.render_mode = 3;
         b.start = 136;
       },
       true, 2, ""},
      {"other font, mixed styles", [](LayoutRun&, LayoutRun& b) { b.base_font = "Times-Roman"; }, true, 1,
       "HelloWorld"},
      {"other font, one style", [](LayoutRun&, LayoutRun& b) { b.base_font = "Times-Roman"; }, false, 2, ""},
      {"bold after plain, one style", [](LayoutRun&, LayoutRun& b) { b.style_flags = {1, 0}; }, false, 2, ""},
      // A run-in label and its value: the line goes on in another font.
      {"plain after a bold label, one style",
       [](LayoutRun& a, LayoutRun& b) {
         // With one style per region a change of font normally ends the line. The exception is one
         // way only: plain text may follow a bold label, while bold after plain splits in the case
         // above.
         a.style_flags = {1, 0};
         b.base_font = "Times-Italic";
         b.style_flags = {0, 1};
       },
       false, 1, "HelloWorld"},
      {"plain after a label in a Medium face, one style",
       [](LayoutRun& a, LayoutRun& b) {
         // Neither run has a style flag set, so the label's heavier weight can be told only from
         // the "Medi" in its font name.
         a.base_font = "ABCDEF+NimbusRomNo9L-Medi";
         b.base_font = "GHIJKL+NimbusRomNo9L-Regu";
       },
       false, 1, "HelloWorld"},
      {"plain in another size after a bold label, one style",
       [](LayoutRun& a, LayoutRun& b) {
         // The label exception covers a change of face, not of size: 8 points after 10 splits the
         // line although the runs touch on one baseline.
         a.style_flags = {1, 0};
         b = layout_run("World", 130, 700, 30, 8);
       },
       false, 2, ""},
      {"plain raised after a bold label, one style",
       [](LayoutRun& a, LayoutRun& b) {
         // The exception also needs a common baseline; a rise of 3 points, 0.3 of the size, is
         // enough to lose it.
         a.style_flags = {1, 0};
         b.origin.y = 703;
       },
       false, 2, ""},
      {"other colour, one style",
       [](LayoutRun&, LayoutRun& b) {
         b.color = {1, 0, 0};
       },
       false, 2, ""},
      {"subset tags differ, one style",
       [](LayoutRun& a, LayoutRun& b) {
         // The six capitals and the plus sign mark a font subset. Two subsets of one font count as
         // the same font, so one style is kept.
         a.base_font = "ABCDEF+Helvetica";
         b.base_font = "GHIJKL+Helvetica";
       },
       false, 1, "HelloWorld"},
      {"other marked content", [](LayoutRun&, LayoutRun& b) { b.context_names = {"Artifact"}; }, true, 2, ""},
      {"other container",
       [](LayoutRun& a, LayoutRun& b) {
         // Different containers part the runs at a gap of 6 points, far below the usual 1.5 sizes.
         // The next case has the same containers with the runs touching, and there they join.
         a.container = 11;
         b.container = 12;
         b.start = 136;
       },
       true, 2, ""},
      // A link marked as a block of its own, drawn right against the word
      // before it (or a word space after it).
      {"other container drawn against it",
       [](LayoutRun& a, LayoutRun& b) {
         a.container = 11;
         b.container = 12;
       },
       true, 1, "HelloWorld"},
      // A sentence marked as a span of its own once its paragraph's mark
      // has closed.
      {"outside every container after one", [](LayoutRun& a, LayoutRun&) { a.container = 11; }, true, 1,
       "HelloWorld"},
      {"other alpha", [](LayoutRun&, LayoutRun& b) { b.fill_alpha = 0.5; }, true, 2, ""},
      {"NaN alpha never equal",
       [](LayoutRun& a, LayoutRun& b) { a.fill_alpha = b.fill_alpha = std::nan(""); }, true, 2, ""},
      {"other soft mask", [](LayoutRun&, LayoutRun& b) { b.soft_mask = cos::Object::name("M"); }, true, 2,
       ""},
      {"turned run beside an upright one",
       [](LayoutRun&, LayoutRun& b) {
         // turned_run puts the page y, 700, into start. Setting it back to 130 lets the runs meet
         // as in the default case, so that only their directions can keep them apart.
         b = turned_run("World", 130, 700, 30);
         b.start = 130;
       },
       true, 2, ""},
      {"degenerate matrix", [](LayoutRun&, LayoutRun& b) { b.text_matrix = {0, 0, 0, 0, 0, 0}; }, true, 2,
       ""},
  };
  for (const auto& c : cases) {
    // By default the runs touch at 130, have the same size and style, and sit on one baseline, so
    // each case tests just what its change adds.
    auto a = layout_run("Hello", 100, 700, 30);
    auto b = layout_run("World", 130, 700, 30);
    c.change(a, b);
    // Runs after the change, and so overrides the width a case gave a replacement run: the raised
    // "2" made 4 points wide ends up 30 wide. A case that depends on the second run's width cannot
    // be written in this table.
    b.end = b.start + 30;
    b.bbox[0] = b.start;
    b.bbox[2] = b.end;
    const std::vector<LayoutRun> runs = {a, b};
    const auto regions = group_runs(runs, c.mixed_styles);
    EXPECT_EQ(line_count(regions), c.lines) << c.name;
    // The text is compared only for a single line; where two are expected, line_text in the table
    // is empty and means nothing.
    if (c.lines == 1 && regions.size() == 1) {
      EXPECT_EQ(regions[0].line_text, c.line_text) << c.name;
      EXPECT_EQ(regions[0].lines, (std::vector<std::vector<std::size_t>>{{0, 1}})) << c.name;
    }
  }
}

// A row that phase 1 cuts at a wide gap goes on past it where the row
// under it spans the gap (the block is that wide); the cells of a table's
// row, whose next row splits as well, and a line far above the block stay
// apart.
TEST(TextGrouping, RowsGoOnPastAWideGap) {
  struct Case {
    const char* name;
    std::vector<LayoutRun> runs;
    std::vector<std::string> texts;
  };
  // A run inside the page's marked block `block`.
  auto in_block = [](LayoutRun r, std::uint64_t block) {
    r.container = block;
    return r;
  };
  // Size and face both differ from the body's, so the heading stays out of the paragraph below it
  // while its row still takes in the note at its right.
  LayoutRun heading = layout_run("Guidance", 72, 700, 50, 12);
  heading.style_flags = {1, 0};
  heading.base_font = "Helvetica-Bold";
  // In the grid, "d e" ends at 192 and "f" starts at 250, a gap of 5.8 sizes, yet the rows above
  // and below run from 72 to 272 without a break, so the row goes on. In the justified row the gap
  // is just 11 points and the cut comes from the change of block. The table's second row has a gap
  // at the same place as its first, so nothing spans it, and the running head lies 40 points above
  // the body.
  const std::vector<Case> cases = {
      {"a grid row with an empty cell",
       {layout_run("a b c", 72, 700, 200), layout_run("d e", 72, 686, 120), layout_run("f", 250, 686, 22),
        layout_run("g h i", 72, 672, 200)},
       {"a b c d e f g h i"}},
      {"a narrow glyph further from its label",
       {layout_run("x label", 72, 700, 60), layout_run("|", 72, 686, 2), layout_run("label", 90, 686, 42),
        layout_run("y label", 72, 672, 60)},
       {"x label | label y label"}},
      {"a note at the right of a heading",
       {heading, layout_run("(note)", 170, 700, 40), layout_run("Body one", 72, 684, 240),
        layout_run("body two", 72, 674, 240)},
       {"Guidance (note)", "Body one body two"}},
      {"a justified row whose link the page marks as a block of its own",
       {in_block(layout_run("The first row", 72, 714, 200), 1), in_block(layout_run("support or ", 72, 700, 67), 1),
        in_block(layout_run("XFA", 150, 700, 24), 2), in_block(layout_run(", but not all", 174, 700, 98), 1),
        in_block(layout_run("implemented yet", 72, 686, 200), 1)},
       {"The first row support or XFA, but not all implemented yet"}},
      {"the same after a reference mark",
       {in_block(layout_run("The first row", 72, 714, 200), 1), in_block(layout_run("using Dropbox,", 72, 700, 67), 1),
        in_block(layout_run("[19]", 139, 703, 12, 8), 2), in_block(layout_run("Slack", 160, 700, 24), 3),
        in_block(layout_run(", but not all", 184, 700, 88), 1),
        in_block(layout_run("implemented yet", 72, 686, 200), 1)},
       {"The first row using Dropbox,[19] Slack, but not all implemented yet"}},
      {"a table's rows",
       {layout_run("Name", 72, 700, 40), layout_run("Value", 250, 700, 40), layout_run("Alpha", 72, 686, 40),
        layout_run("12", 250, 686, 20)},
       {"Name", "Value", "Alpha", "12"}},
      {"a running head far above the text",
       {layout_run("Chapter", 72, 740, 40), layout_run("23", 290, 740, 10), layout_run("Body one", 72, 700, 240),
        layout_run("body two", 72, 686, 240)},
       {"Chapter", "23", "Body one body two"}},
  };
  // Comparing the whole list also fixes the order of the regions, not just their texts.
  for (const auto& c : cases) EXPECT_EQ(texts_of(group_runs(c.runs, true)), c.texts) << c.name;
}

TEST(TextGrouping, OnlyTheLastLineGrows) {
  // The third run would fit the first line, but the second line came between.
  const std::vector<LayoutRun> runs = {layout_run("one", 72, 700, 20), layout_run("two", 72, 686, 20),
                                       layout_run("three", 95, 700, 20)};
  // "three" starts 3 points after "one" ends, on the same baseline, so position alone would join
  // them. Three lines are expected because grouping follows content order and does not go back to
  // an earlier line.
  const auto regions = group_runs(runs, true);
  EXPECT_EQ(line_count(regions), 3u);
}

TEST(TextGrouping, SpansSkipInsertedSpaces) {
  // "ab" ends at 110 and "cd" starts at 120, a gap of one size, which puts a blank between them
  // that belongs to neither run.
  const std::vector<LayoutRun> runs = {layout_run("ab", 100, 700, 10), layout_run("cd", 120, 700, 10),
                                       layout_run("ef", 72, 686, 50)};
  const auto regions = group_runs(runs, true);
  ASSERT_EQ(regions.size(), 1u);
  EXPECT_EQ(regions[0].line_text, "ab cd\nef");
  // In "ab cd\nef" the inserted blank is at offset 2 and the line feed at 5. No span covers them,
  // so the spans are 0 to 2, 3 to 5 and 6 to 8; a caller that maps text back to runs has to allow
  // for such holes.
  EXPECT_EQ(regions[0].spans, (std::vector<TextSpan>{{0, 2, 0}, {3, 5, 1}, {6, 8, 2}}));
  EXPECT_EQ(regions[0].text, "ab cd ef");
}

TEST(TextGrouping, LinesIntoRegions) {
  struct Case {
    const char* name;
    std::function<std::vector<LayoutRun>()> runs;
    bool mixed_styles;
    std::vector<std::string> texts;
  };
  // Unless a case says otherwise, lines start at 72, are 200 wide and 10 high, and lie 14 apart,
  // which joins them. Each case departs from that in the point its name gives. Runs are listed in
  // content order, which the expected regions follow.
  const std::vector<Case> cases = {
      {"one paragraph",
       [] {
         return lines_at({"first", "second", "third"}, 72, 700, 14);
       },
       true,
       {"first second third"}},
      {"a form's line ended by a leader and its number, the next one set further out",
       [] {
         // The leader ends at 445.8 and "14 " starts at 467.1, a gap of 21.3 points or about 2.7
         // sizes of 8, so the number joins only by the leader rule. A line closed this way ends
         // its region: "15 a" 12 points below starts a new one.
         return std::vector<LayoutRun>{
             layout_run("Other gains. Attach Form 4797 . . . . . . . . . .", 136.8, 700, 309, 8),
             layout_run("14 ", 467.1, 700, 11.2, 8), layout_run("15 a", 113.5, 688, 13.5, 8),
             layout_run("IRA distributions .", 136.8, 688, 69.4, 8)};
       },
       true,
       {"Other gains. Attach Form 4797 . . . . . . . . . . 14", "15 a IRA distributions ."}},
      {"contents rows each drawn as one run end at their numbers",
       [] {
         // The right edges agree within 0.2 points (539.4 and 539.6) and the pitch is an even 14,
         // so geometry would make one paragraph. The number after the leader, here inside the same
         // run, is what ends each row.
         return std::vector<LayoutRun>{
             layout_run("1 Introduction . . . . . . . . . . . . . . . . . 11", 113.4, 700, 426, 12),
             layout_run("1.1 Research question . . . . . . . . . . . . . 12", 127.6, 686, 412, 12),
             layout_run("1.2 Limitations . . . . . . . . . . . . . . . . . 13", 127.6, 672, 412, 12)};
       },
       true,
       {"1 Introduction . . . . . . . . . . . . . . . . . 11", "1.1 Research question . . . . . . . . . . . . . 12",
        "1.2 Limitations . . . . . . . . . . . . . . . . . 13"}},
      {"two columns stay two paragraphs",
       [] {
         // The columns come one after the other, as pages often draw them. "right one" is back at
         // y 700, above "left three" at 672, and starts at 320 where the left column ends at 272.
         auto runs = lines_at({"left one", "left two", "left three"}, 72, 700, 14);
         for (auto& r : lines_at({"right one", "right two", "right three"}, 320, 700, 14)) runs.push_back(r);
         return runs;
       },
       true,
       {"left one left two left three", "right one right two right three"}},
      {"a wider gap splits",
       [] {
         // "c" is at 672, so "d" at 650 lies 22 points below it, against the pitch of 14 that the
         // paragraph has set.
         auto runs = lines_at({"a", "b", "c"}, 72, 700, 14);
         runs.push_back(layout_run("d", 72, 650, 200));
         return runs;
       },
       true,
       {"a b c", "d"}},
      {"a line above starts anew",
       [] {
         // "c" is one 20-point step above "a", but comes after it in the content. A paragraph
         // grows downwards only.
         auto runs = lines_at({"a", "b"}, 72, 700, 14);
         runs.push_back(layout_run("c", 72, 720, 200));
         return runs;
       },
       true,
       {"a b", "c"}},
      {"lines too close overlap",
       [] {
         // The pitch of 7.9 is just under 0.8 of the size, too tight for two lines of one
         // paragraph.
         return lines_at({"a", "b"}, 72, 700, 7.9);
       },
       true,
       {"a", "b"}},
      {"far lines without leading",
       [] {
         return lines_at({"a", "b"}, 72, 700, 25);
       },
       true,
       {"a", "b"}},
      {"far lines with the leading that spaces them",
       [] {
         auto runs = lines_at({"a", "b"}, 72, 700, 25);
         for (auto& r : runs) {
           // The leading is in text space and has to be scaled: 12.5 times 2 is 25, exactly the
           // distance between the baselines, so the wide spacing is intended.
           r.leading = 12.5;
           r.text_scale = 2;
         }
         return runs;
       },
       true,
       {"a b"}},
      {"evenly spaced far lines",
       [] {
         // The same distance of 25 as in the case that splits, but here it occurs twice, and the
         // even spacing stands in for the leading.
         return lines_at({"a", "b", "c"}, 72, 700, 25);
       },
       true,
       {"a b c"}},
      {"unevenly spaced far lines",
       [] {
         auto runs = lines_at({"a", "b"}, 72, 700, 25);
         // The distances are 25 and then 35, so there is no even spacing, and even the first two
         // lines stay apart.
         runs.push_back(layout_run("c", 72, 640, 200));
         return runs;
       },
       true,
       {"a", "b", "c"}},
      {"lines of different leading split",
       [] {
         auto runs = lines_at({"a", "b", "c"}, 72, 700, 12);
         // Baselines are 700, 688, 676 and then 657, 638. The step from "c" to "d" is 19, which
         // fits the second block's pitch and not the first's 12, so the cut falls before "d".
         for (auto& r : lines_at({"d", "e"}, 72, 657, 19)) runs.push_back(r);
         return runs;
       },
       true,
       {"a b c", "d e"}},
      {"a much bigger heading",
       [] {
         auto runs = lines_at({"Body one", "body two"}, 72, 700, 14);
         // The heading goes in at the front because content order counts: placed last, it would be
         // a line above the text before it and would split for that reason alone.
         runs.insert(runs.begin(), layout_run("Heading", 72, 735, 200, 28));
         return runs;
       },
       true,
       {"Heading", "Body one body two"}},
      {"a bold heading, mixed styles",
       [] {
         auto runs = lines_at({"Body one", "body two"}, 72, 700, 14);
         // Only 16 points above the body and 2 points larger, so the bold flag matters here. Mixed
         // styles let bold words into a line, but a bold heading line still stays out of the plain
         // paragraph.
         auto heading = layout_run("Heading", 72, 716, 200, 12);
         heading.style_flags = {1, 0};
         runs.insert(runs.begin(), heading);
         return runs;
       },
       true,
       {"Heading", "Body one body two"}},
      {"a heading in a face named bold, mixed styles",
       [] {
         auto runs = lines_at({"Body one", "body two"}, 72, 700, 14);
         auto heading = layout_run("HEADING", 72, 714, 200);
         // Size, pitch and style flags are all those of the body; the word "Bold" in the font name
         // is the only thing that marks the heading.
         heading.base_font = "AAAAAD+Verdana-Bold";
         runs.insert(runs.begin(), heading);
         return runs;
       },
       true,
       {"HEADING", "Body one body two"}},
      {"a larger heading, mixed styles",
       [] {
         auto runs = lines_at({"Body one", "body two"}, 72, 700, 14);
         // The counterpart without any bold: size 14 over 10 alone separates the heading, at a
         // distance of 18 points.
         runs.insert(runs.begin(), layout_run("Heading", 72, 718, 200, 14));
         return runs;
       },
       true,
       {"Heading", "Body one body two"}},
      {"a bold run-in label on the first line of its body",
       [] {
         auto runs = lines_at({"value", "body two"}, 72, 700, 14);
         // Index 0 is still the first body line because the label goes in only afterwards. Its
         // start and box move together to 110, 3 points after the label's end at 107. Since bold
         // covers only part of the line, the line below still joins.
         runs[0].start = runs[0].bbox[0] = 110;
         auto label = layout_run("Label", 72, 700, 35);
         label.style_flags = {1, 0};
         runs.insert(runs.begin(), label);
         return runs;
       },
       true,
       {"Label value body two"}},
      {"a line one and a half pitches below a paragraph",
       [] {
         auto runs = lines_at({"one", "two", "three"}, 72, 700, 14);
         // The third baseline is 700 - 28 = 672, so this line lies 20.5 points below it, nearly
         // one and a half times the pitch of 14. That would be allowed for a first pair of lines
         // of this size only if the spacing were not already known.
         runs.push_back(layout_run("next", 72, 700 - 28 - 20.5, 200));
         return runs;
       },
       true,
       {"one two three", "next"}},
      {"a bold heading, one style",
       [] {
         auto runs = lines_at({"Body one", "body two"}, 72, 700, 14);
         auto heading = layout_run("Heading", 72, 716, 200, 12);
         heading.style_flags = {1, 0};
         runs.insert(runs.begin(), heading);
         return runs;
       },
       false,
       {"Heading", "Body one body two"}},
      {"other horizontal scaling",
       [] {
         auto runs = lines_at({"a", "b"}, 72, 700, 14);
         // The glyphs' squeeze differs while font and size are equal, and this ends the paragraph
         // even when mixed styles are allowed.
         runs[1].horizontal_scaling = 0.9;
         return runs;
       },
       true,
       {"a", "b"}},
      {"centred lines",
       [] {
         auto runs = lines_at({"a wide centred line", "short"}, 100, 700, 14);
         // The centres agree, 100 + 100 and 180 + 20 both being 200, although neither the left nor
         // the right edges do.
         runs[1] = layout_run("short", 180, 686, 40);
         return runs;
       },
       true,
       {"a wide centred line short"}},
      // A report's centred heading over the full first line of its text
      // (7-pt lines 14 apart), and a heading whose second line is twice as
      // wide as its first.
      {"a full line under a centred heading",
       [] {
         // All four lines have centres near 300 to 306, so centring alone would join them. The
         // second line, 150 wide, is about twice the first and stays with it; the third, 492 wide,
         // is more than three times the second and starts the text.
         return std::vector<LayoutRun>{layout_run("RIVER BASIN", 270, 700, 71, 7),
                                       layout_run("02148000 RIVER NEAR CAMDEN", 231, 686, 150, 7),
                                       layout_run("LOCATION.--Lat 34, long 80, Kershaw County", 54, 672, 492, 7),
                                       layout_run("bridge on U.S. Highway 1", 54, 658, 500, 7)};
       },
       true,
       {"RIVER BASIN 02148000 RIVER NEAR CAMDEN",
        "LOCATION.--Lat 34, long 80, Kershaw County bridge on U.S. Highway 1"}},
      {"lines not aligned",
       [] {
         auto runs = lines_at({"a", "b"}, 100, 700, 14);
         // This line runs from 150 to 400 under one from 100 to 300: left edges, right edges and
         // centres (275 against 200) all differ.
         runs[1] = layout_run("b", 150, 686, 250);
         return runs;
       },
       true,
       {"a", "b"}},
      {"numbered item starts a region",
       [] {
         // The spacing and the left edges would make one paragraph, so each split here comes from
         // the marker at the start of the line.
         return lines_at({"Intro text", "1. First", "2) Second"}, 72, 700, 14);
       },
       true,
       {"Intro text", "1. First", "2) Second"}},
      {"indented continuation of an item",
       [] {
         auto runs = lines_at({"Intro", " \u2022 First item"}, 72, 700, 14, 150);
         // The continuation is set in by 15 points, 1.5 sizes, which lines it up with the item's
         // text after the bullet. The blank before the bullet does not hide the marker.
         runs.push_back(layout_run("continues here", 87, 672, 60));
         return runs;
       },
       true,
       {"Intro", "\u2022 First item continues here"}},
      {"the same indent without a list item",
       [] {
         auto runs = lines_at({"First item"}, 72, 700, 14, 150);
         // The same 15 points of indent as above, without a marker, break the alignment and so the
         // paragraph.
         runs.push_back(layout_run("continues here", 87, 686, 60));
         return runs;
       },
       true,
       {"First item", "continues here"}},
      {"right-aligned Hebrew lines, in reading order",
       [] {
         // Left edges are 80 points apart but both lines end at 540 (400 + 140 and 480 + 60), so
         // the common right edge holds them together.
         return std::vector<LayoutRun>{
             layout_run("\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD", 400, 700, 140),
             layout_run("\u05D8\u05D5\u05D1", 480, 686, 60)};
       },
       true,
       {"\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD \u05D8\u05D5\u05D1"}},
      {"Arabic and digits on one line",
       [] {
         // The gaps are 5 points each, half the size, and give one blank each. The runs are joined
         // in content order; the right-to-left text causes no reordering.
         return std::vector<LayoutRun>{layout_run("\u0627\u0644\u0645\u062C\u0645\u0648\u0639", 300, 700, 50),
                                       layout_run("123", 355, 700, 15), layout_run("Total", 375, 700, 25)};
       },
       true,
       {"\u0627\u0644\u0645\u062C\u0645\u0648\u0639 123 Total"}},
      {"Thai shown in pieces of one text object",
       [] {
         // The first piece ends at 102 where the second begins. No gap and one text object mean no
         // blank, which would be wrong in a script that writes words without spaces between them.
         return std::vector<LayoutRun>{layout_run("\u0E20\u0E32\u0E29\u0E32", 72, 700, 30),
                                       layout_run("\u0E44\u0E17\u0E22", 102, 700, 20)};
       },
       true,
       {"\u0E20\u0E32\u0E29\u0E32\u0E44\u0E17\u0E22"}},
      {"turned paragraph",
       [] {
         // The x steps of 14 are the line pitch here, since the next line of a run turned left
         // lies to the right of it.
         return std::vector<LayoutRun>{turned_run("up one", 100, 100, 200),
                                       turned_run("up two", 114, 100, 200),
                                       turned_run("up three", 128, 100, 200)};
       },
       true,
       {"up one up two up three"}},
      {"an overprinted copy stays apart, in content order",
       [] {
         // The second run starts 40 points back, so it cannot continue the line, and it is no line
         // below either. Both copies are kept: grouping does not remove duplicates.
         return std::vector<LayoutRun>{layout_run("same", 72, 700, 40), layout_run("same", 72, 700, 40)};
       },
       true,
       {"same", "same"}},
      {"an invisible line is its own region",
       [] {
         auto runs = lines_at({"seen", "hidden", "seen again"}, 72, 700, 14);
         // The hidden line sits exactly where the paragraph's second line would be. It also cuts
         // the visible lines from each other, so "seen again" does not rejoin "seen".
         runs[1].render_mode = 3;
         return runs;
       },
       true,
       {"seen", "hidden", "seen again"}},
  };
  for (const auto& c : cases) {
    const auto runs = c.runs();
    const auto first = group_runs(runs, c.mixed_styles);
    EXPECT_EQ(texts_of(first), c.texts) << c.name;
    // The same runs give the same regions every time.
    const auto again = group_runs(runs, c.mixed_styles);
    // Sizes are asserted before the loop, which indexes both lists with one counter.
    ASSERT_EQ(again.size(), first.size()) << c.name;
    for (std::size_t i = 0; i < first.size(); ++i) {
      EXPECT_EQ(again[i].lines, first[i].lines) << c.name;
      EXPECT_EQ(again[i].line_text, first[i].line_text) << c.name;
    }
  }
}

TEST(TextGrouping, RegionFields) {
  auto runs = lines_at({"seen", "hidden"}, 72, 700, 14);
  runs[1].render_mode = 3;
  runs.push_back(turned_run("up", 300, 100, 100));
  const auto regions = group_runs(runs, true);
  ASSERT_EQ(regions.size(), 3u);
  EXPECT_FALSE(regions[0].invisible);
  EXPECT_TRUE(regions[1].invisible);
  // The angle is in degrees, counter-clockwise from upright.
  EXPECT_DOUBLE_EQ(regions[2].angle, 90);
  EXPECT_EQ(regions[2].runs, std::vector<std::size_t>{2});

  const auto paragraph = group_runs(lines_at({"a", "b"}, 72, 700, 14, 100), true);
  ASSERT_EQ(paragraph.size(), 1u);
  // The region's box is the union of its lines' boxes: the second line at 686 gives the bottom,
  // 686 - 2 = 684, and the first gives the top, 700 + 8 = 708.
  EXPECT_EQ(paragraph[0].bbox, (content::Rect{72, 684, 172, 708}));
}

TEST(TextGrouping, HyphensAndLineBreaks) {
  struct Case {
    const char* name;
    std::function<void(LayoutRun& first, LayoutRun& second)> change;
    // text joins the lines of a paragraph with blanks, whatever kind of break lies between them,
    // while reflowed keeps the breaks that are not mere wraps as line feeds. Each case gives both,
    // since many differ in the second only.
    std::string text;
    std::string reflowed;
  };
  // Two full-width lines by default: the break between them is a wrap.
  const std::vector<Case> cases = {
      {"wrapped line", [](LayoutRun&, LayoutRun&) {}, "the first line the second",
       "the first line the second"},
      {"wrapped after a hyphen",
       [](LayoutRun& a, LayoutRun& b) {
         // The hyphen goes and the halves close up, because a small letter follows it at a wrap.
         // The digit and the capital in the cases below keep theirs.
         a.text = "the first exam-";
         b.text = "ple second";
       },
       "the first example second", "the first example second"},
      // A soft hyphen is a break and nothing more, whatever the word.
      {"wrapped after a soft hyphen",
       [](LayoutRun& a, LayoutRun& b) {
         // The soft hyphen, U+00AD, must vanish from both texts; left in, it would remain as an
         // unseen character within "including".
         a.text = "a LaTeX document, in\u00ad";
         b.text = "cluding titles";
       },
       "a LaTeX document, including titles", "a LaTeX document, including titles"},
      // A hyphen that breaks no word stays, the rows joined without a blank.
      {"a number broken after a hyphen",
       [](LayoutRun& a, LayoutRun& b) {
         a.text = "Section 38-3-";
         b.text = "110 of it";
       },
       "Section 38-3-110 of it", "Section 38-3-110 of it"},
      {"a hyphen before a capital",
       [](LayoutRun& a, LayoutRun& b) {
         a.text = "the North-";
         b.text = "East wind";
       },
       "the North-East wind", "the North-East wind"},
      {"hard break after a hyphen",
       [](LayoutRun& a, LayoutRun& b) {
         a.text = "the first exam-";
         b.text = "ple second";
         // The mark sits on the second run and speaks of the break before it. It outweighs the
         // full width of the first line, so reflowed keeps hyphen and line feed, while text still
         // mends the word.
         b.hard_break = true;
       },
       "the first example second", "the first exam-\nple second"},
      {"soft mark after a hyphen",
       [](LayoutRun& a, LayoutRun& b) {
         a.text = "the first exam-";
         b.text = "ple second";
         // Ending at 120 makes the first line short, which alone would read as a hard break. The
         // soft mark overrides that, and its one space is dropped because the hyphen shows that a
         // word goes on.
         a.bbox[2] = a.end = 120;
         b.soft_break = true;
         b.soft_break_spaces = 1;
       },
       "the first example second", "the first example second"},
      {"short first line", [](LayoutRun& a, LayoutRun&) { a.bbox[2] = a.end = 120; },
       "the first line the second", "the first line\nthe second"},
      {"first line too narrow to wrap",
       [](LayoutRun& a, LayoutRun& b) {
         // Both boxes now end at 140, so the first line fills its paragraph, but 68 points are too
         // few at size 10 to take the break for a wrap. Only the boxes change, not the runs' ends.
         a.bbox[2] = 140;
         b.bbox[2] = 140;
       },
       "the first line the second", "the first line\nthe second"},
      {"soft mark with two spaces",
       [](LayoutRun& a, LayoutRun& b) {
         // The line is as short as in the hard-break case, but the mark makes the break soft. Its
         // count of two spaces shows up in reflowed only; text has its usual single blank.
         a.bbox[2] = a.end = 120;
         b.soft_break = true;
         b.soft_break_spaces = 2;
       },
       "the first line the second", "the first line  the second"},
      {"soft mark with no space", [](LayoutRun&, LayoutRun& b) { b.soft_break = true; },
       "the first line the second", "the first linethe second"},
      {"soft mark after white space",
       [](LayoutRun& a, LayoutRun& b) {
         // The line already ends in a blank, so the three spaces the mark asks for are not added
         // to it.
         a.text = "the first line ";
         b.soft_break = true;
         b.soft_break_spaces = 3;
       },
       "the first line the second", "the first line the second"},
      {"line feed inside a run", [](LayoutRun& a, LayoutRun&) { a.text = "the first\nline"; },
       "the first\nline the second", "the first\nline\nthe second"},
  };
  for (const auto& c : cases) {
    auto a = layout_run("the first line", 72, 700, 300);
    auto b = layout_run("the second", 72, 686, 120);
    // The first line is 300 wide and the second 120, which is harmless: the width of the line
    // before a break decides whether it was a wrap.
    c.change(a, b);
    const std::vector<LayoutRun> runs = {a, b};
    const auto regions = group_runs(runs, true);
    ASSERT_EQ(regions.size(), 1u) << c.name;
    EXPECT_EQ(regions[0].text, c.text) << c.name;
    EXPECT_EQ(regions[0].reflowed_text, c.reflowed) << c.name;
  }
}

// Runs set off the baseline in the middle of a line (a superscript, the
// raised and lowered letters of a logo, kerned into their neighbours) and
// the runs that come back to the baseline after them stay on the line, in
// the line's paragraph.
TEST(TextGrouping, RunsOffTheBaselineStayOnTheirLine) {
  struct Case {
    const char* name;
    std::vector<LayoutRun> line;
    std::string text;
  };
  // Adds nothing to layout_run but a name, so that the tables show which runs leave the baseline.
  auto raised = [](std::string text, double x, double y, double width, double size) {
    return layout_run(std::move(text), x, y, width, size);
  };
  // A run inside the page's marked block `block`.
  auto in_block = [](LayoutRun r, std::uint64_t block) {
    r.container = block;
    return r;
  };
  // One glyph of a symbol font, at the text's size.
  auto symbol = [](std::string text, double x, double y, double width) {
    // Equal size and baseline with another font: without a smaller size or a rise, such a run
    // cannot pass as a superscript, and its overlap with the letter before it has to be allowed
    // for on other grounds.
    LayoutRun r = layout_run(std::move(text), x, y, width);
    r.font_resource = "F2";
    r.base_font = "CMSY7";
    return r;
  };
  // In the logo, "L" ends at 211 and the raised "A" starts at 207.3, 3.7 points back; the next run
  // starts at 211.7, before the "A" ends at 213.2. The circle starts 5.5 points back, over half
  // the size, more than the 0.2 that ordinary text may overlap. Each run after such a mark returns
  // to y 700 and must find the line still open there.
  const std::vector<Case> cases = {
      {"an ordinal's raised letters",
       {layout_run("between the 240", 72, 700, 78), raised("th", 150, 704, 5, 6),
        layout_run(" and 260", 154.95, 700, 40), raised("th", 194.95, 704, 5, 6),
        layout_run(" character", 199.9, 700, 60)},
       "between the 240th and 260th character body two"},
      {"a logo's raised letter kerned into its neighbours",
       {layout_run("found in a L", 72, 700, 139), raised("A", 207.3, 701.6, 5.9, 7),
        layout_run("TEX document", 211.7, 700, 80)},
       "found in a LATEX document body two"},
      {"a power's exponent",
       {layout_run("GF (p", 72, 700, 22.6), raised("m", 94.5, 701.5, 6.5, 6), layout_run(") can be", 101.4, 700, 40)},
       "GF (pm) can be body two"},
      {"a reference mark marked as a block of its own",
       {in_block(layout_run("support or XFA", 72, 700, 99.4, 12), 1),
        in_block(raised("[23]", 171.4, 703, 17.9, 9.6), 2),
        in_block(layout_run("), but some", 189.3, 700, 60, 12), 1)},
       "support or XFA[23]), but some body two"},
      {"a circle drawn back over the letter before it",
       {layout_run("Copyright c", 72, 700, 35.5), symbol("\xE2\x97\xAF", 102, 700, 7.9),
        layout_run("2009 ACM", 111.7, 700, 31)},
       "Copyright c \xE2\x97\xAF 2009 ACM body two"},
      {"a label whose trailing blank reaches over the next run's leading one",
       {layout_run("Theorem 1 ", 72, 700, 58.9), layout_run(" (Fermat's Last Theorem)", 127.1, 700, 115.9)},
       // Each run keeps its own blank.
       "Theorem 1  (Fermat's Last Theorem) body two"},
      {"an accent drawn back over its letter, wider than it",
       {layout_run("na\xC4\xB1", 72, 700, 13), symbol("\xC2\xA8", 82.5, 700, 4), layout_run("ve", 86.5, 700, 10)},
       "na\xC4\xB1\xC2\xA8" "ve body two"},
  };
  for (const auto& c : cases) {
    std::vector<LayoutRun> runs = c.line;
    runs.push_back(layout_run("body two", 72, 686, 200));
    const auto regions = group_runs(runs, true);
    EXPECT_EQ(texts_of(regions), std::vector<std::string>{c.text}) << c.name;
    // The texts have been checked by now; with more or fewer regions the checks on region 0 would
    // say nothing useful or index an empty list.
    if (regions.size() != 1) continue;
    ASSERT_EQ(regions[0].lines.size(), 2u) << c.name;
    EXPECT_EQ(regions[0].lines[0].size(), c.line.size()) << c.name;
  }
  // A row of words in small print raised beside a large figure is no
  // superscript: it keeps a line of its own, and the title set on the
  // figure's baseline after it does not fall into the figure's paragraph.
  const std::vector<LayoutRun> form = {layout_run("1040", 50.4, 740, 56, 24),
                                       layout_run("Department of the Treasury", 108.8, 748, 148, 7),
                                       layout_run("U.S. Individual Income Tax Return", 108.8, 740, 186, 14)};
  const auto regions = group_runs(form, true);
  EXPECT_EQ(texts_of(regions), (std::vector<std::string>{"1040", "Department of the Treasury",
                                                         "U.S. Individual Income Tax Return"}));
}

// A form's brace drawn at three times the size spans two rows and points
// at a label on a baseline of its own: the rows' paragraph, the brace and
// the label stay apart, so that no paragraph's box takes in another's.
TEST(TextGrouping, ABraceOverTwoRowsJoinsNeitherRow) {
  // The brace has size 24, three times the rows' 8, and its baseline at 692 lies between theirs at
  // 700 and 688. It starts 5 points after they end at 470, near enough to join either row by the
  // gap alone.
  const std::vector<LayoutRun> runs = {
      layout_run("Yourself . . . . .", 151, 700, 319, 8),
      layout_run("Spouse . . . . . .", 151, 688, 319, 8),
      layout_run("}", 475, 692, 6, 24),
      layout_run("Boxes checked", 489.6, 702, 53, 7),
      layout_run("on 6a and 6b", 489.6, 695, 43, 7),
  };
  const auto regions = group_runs(runs, true);
  EXPECT_EQ(texts_of(regions), (std::vector<std::string>{"Yourself . . . . . Spouse . . . . . .", "}",
                                                         "Boxes checked on 6a and 6b"}));
  ASSERT_EQ(regions.size(), 3u);
  // The rows' box has to end before the brace starts, here 470 against 475; a box that took in the
  // brace would overlap the brace's own region.
  EXPECT_LT(regions[0].bbox[2], runs[2].start);
}

// Page runs as the page reader gives them, grouped through their layout.
TEST(TextGrouping, PageRuns) {
  // Builds upright 10-point runs at x 72 with the same proportions as layout_run. The bold flag
  // comes back from grouping as style_flags {1, 0}, and the block plays the part of the layout
  // run's container.
  auto page_run = [](std::string text, double y, double width) {
    PageTextRun r;
    r.text = std::move(text);
    r.size = 10;
    r.origin = {72, y};
    r.local_box = {72, y - 2, 72 + width, y + 8};
    r.bbox = r.local_box;
    r.text_matrix = {10, 0, 0, 10, 72, y};
    r.font_resource = "F1";
    r.base_font = "ABCDEF+Garamond";
    r.bold = true;
    r.block = 4;
    return r;
  };
  struct Case {
    const char* name;
    std::function<void(PageTextRun& second)> change;
    std::vector<std::string> reflowed;
  };
  const std::vector<Case> cases = {
      {"one paragraph", [](PageTextRun&) {}, {"first line\nsecond"}},
      {"soft break mark with its spaces",
       [](PageTextRun& b) {
         b.soft_break = true;
         b.soft_break_count = 2;
       },
       {"first line  second"}},
      {"other enclosing block", [](PageTextRun& b) { b.block = 5; }, {"first line", "second"}},
      {"outside every block", [](PageTextRun& b) { b.block.reset(); }, {"first line\nsecond"}},
      {"other optional content",
       [](PageTextRun& b) { b.optional_content = {"OC1"}; },
       {"first line", "second"}},
      {"invisible", [](PageTextRun& b) { b.state.render_mode = 3; }, {"first line", "second"}},
      {"far line without leading",
       [](PageTextRun& b) { b.origin.y = b.text_matrix[5] = 675; },
       {"first line", "second"}},
  };
  for (const auto& c : cases) {
    std::vector<PageTextRun> runs = {page_run("first line", 700, 60), page_run("second", 686, 40)};
    c.change(runs[1]);
    std::vector<std::string> reflowed;
    for (const auto& region : group_runs(std::span<const PageTextRun>(runs), true)) {
      reflowed.push_back(region.reflowed_text);
      EXPECT_EQ(region.style_flags, (std::array<std::uint8_t, 2>{1, 0})) << c.name;
    }
    EXPECT_EQ(reflowed, c.reflowed) << c.name;
  }
  // A heading centred by typing blanks before it starts where its glyphs
  // start, not at the margin where its blanks start (its first glyph's box
  // at 170): the lines above and under it line up with it no more. A line
  // indented by three blanks still starts at the margin.
  {
    std::vector<PageTextRun> lines = {page_run("first line", 700, 400),
                                      page_run(std::string(40, ' ') + "HEADING", 686, 150),
                                      page_run("a full line of the text that follows the heading", 672, 400),
                                      page_run("   and its indented second line", 658, 300)};
    // The glyphs begin at 170 and end at 222, where the run's box also ends (72 + 150), so only
    // the left side moves. In the fourth line the first glyph is at 80.3, less than one size from
    // the margin, and the line keeps its margin start.
    lines[1].word_boxes = {{170, 684, 222, 694}};
    lines[3].word_boxes = {{80.3, 656, 372, 666}};
    std::vector<std::string> texts;
    for (const auto& region : group_runs(std::span<const PageTextRun>(lines), true))
      texts.push_back(region.text);
    EXPECT_EQ(texts, (std::vector<std::string>{
                         "first line", "HEADING",
                         "a full line of the text that follows the heading and its indented second line"}));
  }
  // The leading, in text space, is scaled by the text matrix's y axis.
  std::vector<PageTextRun> runs = {page_run("first line", 700, 60), page_run("second", 675, 40)};
  for (auto& r : runs) {
    // 2.5 times the scale of 10 gives 25, the distance from 700 to 675. The same two lines without
    // a leading are two regions in the table above.
    r.state.leading = 2.5;
    r.y_scale = 10;
  }
  EXPECT_EQ(group_runs(std::span<const PageTextRun>(runs), true).size(), 1u);
}

TEST(TextGrouping, SameStyle) {
  struct Case {
    const char* name;
    std::function<void(LayoutRun& a, LayoutRun& b)> change;
    bool same;
  };
  const std::vector<Case> cases = {
      {"identical", [](LayoutRun&, LayoutRun&) {}, true},
      {"subset tag dropped", [](LayoutRun& a, LayoutRun&) { a.base_font = "ABCDEF+Helvetica"; }, true},
      {"lower-case tag kept", [](LayoutRun& a, LayoutRun&) { a.base_font = "abcdef+Helvetica"; }, false},
      {"blank names, same resource",
       [](LayoutRun& a, LayoutRun& b) {
         // Dropping the tag from "ABCDEF+" leaves nothing, so both names are blank and the equal
         // resource name F1 has to decide.
         a.base_font = "";
         b.base_font = "ABCDEF+";
       },
       true},
      {"blank names, other resource, same key",
       [](LayoutRun& a, LayoutRun& b) {
         a.base_font = b.base_font = "";
         b.font_resource = "F2";
         // When names are blank and resource names differ, an equal font key still proves one
         // font. Without keys, as in the next case, blank keys prove nothing and the styles
         // differ.
         a.font_key = b.font_key = "7 0";
       },
       true},
      {"blank names, other resource, no key",
       [](LayoutRun& a, LayoutRun& b) {
         a.base_font = b.base_font = "";
         b.font_resource = "F2";
       },
       false},
      {"one blank name", [](LayoutRun& a, LayoutRun&) { a.base_font = ""; }, false},
      {"italic",
       [](LayoutRun&, LayoutRun& b) {
         b.style_flags = {0, 1};
       },
       false},
      {"size within 0.01", [](LayoutRun&, LayoutRun& b) { b.font_size = 10.009; }, true},
      {"size off by 0.01", [](LayoutRun&, LayoutRun& b) { b.font_size = 10.02; }, false},
      {"NaN colour", [](LayoutRun& a, LayoutRun& b) { a.color[1] = b.color[1] = std::nan(""); }, false},
      {"turned", [](LayoutRun&, LayoutRun& b) { b.text_matrix = {0, 10, -10, 0, 0, 0}; }, false},
  };
  for (const auto& c : cases) {
    // Texts and positions differ from the start, and "identical" still expects true, so neither
    // may enter into the comparison.
    auto a = layout_run("a", 0, 0, 10);
    auto b = layout_run("b", 10, 0, 10);
    c.change(a, b);
    EXPECT_EQ(same_style(a, b), c.same) << c.name;
  }
}

TEST(TextGrouping, ListItems) {
  struct Case {
    std::string text;
    bool item;
  };
  // A number or a single letter needs a dot or a bracket and then white space or the end of the
  // text: "B)" is an item, "1.5 apples" and "a)b" are not. A bullet needs no blank after it. A
  // no-break space counts as white space, but an Arabic-Indic digit does not count as a number,
  // and neither "(a)" nor two letters make a marker.
  const std::vector<Case> cases = {
      {"", false},           {"* star", true},   {"-", true},           {"\u2022bullet", true},
      {"\u2013 dash", true}, {"1. one", true},   {"12) twelve", true},  {"a. letter", true},
      {"B)", true},          {"ab. two", false}, {"1.5 apples", false}, {"a)b", false},
      {"1 one", false},      {"(a) one", false}, {"1.\u00A0one", true}, {"\u0661. one", false},
  };
  for (const auto& c : cases) EXPECT_EQ(starts_list_item(c.text), c.item) << c.text;
}

}  // namespace
}  // namespace vexa::edit::text_regions::grouping
