#include "export/layout/layout.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "export/tests/run_fixture.hpp"

namespace vexa::exporting::layout {
namespace {

TextRun run_at(std::string text, double x, double baseline, double width, double size = 10.0) {
  return testing::baseline_run(std::move(text), x, baseline, width, size);
}

TextRun bold(TextRun run) {
  run.bold = true;
  return run;
}

PageContent page_of(std::vector<TextRun> runs) {
  PageContent page;
  page.runs = std::move(runs);
  page.width = 612;
  page.height = 792;
  return page;
}

// The texts of a paragraph's pieces joined.
std::string text_of(const Paragraph& paragraph) {
  std::string text;
  for (const LinePiece& piece : paragraph.line.pieces) text += piece.text;
  return text;
}

// A compact view of a layout: one entry per block ("P1:text", "T3x3", "I", "|").
std::vector<std::string> outline(const PageLayout& layout) {
  std::vector<std::string> out;
  for (const Block& block : layout.blocks) {
    if (const auto* p = std::get_if<Paragraph>(&block))
      out.push_back("P" + std::to_string(p->level) + ":" + text_of(*p));
    else if (const auto* t = std::get_if<Table>(&block))
      out.push_back("T" + std::to_string(t->columns.size()) + "x" + std::to_string(t->rows.size()));
    else if (std::holds_alternative<PictureBlock>(block))
      out.push_back("I");
    else
      out.push_back("|");
  }
  return out;
}

// Rows of one-word runs whose left edges sit at the given positions, 20 pt
// apart from the top at 700.
std::vector<TextRun> grid(const std::vector<double>& lefts, int rows, double width = 30.0, double size = 10.0) {
  std::vector<TextRun> runs;
  for (int r = 0; r < rows; ++r)
    for (std::size_t c = 0; c < lefts.size(); ++c)
      runs.push_back(run_at("r" + std::to_string(r) + "c" + std::to_string(c), lefts[c], 700 - 20.0 * r, width, size));
  return runs;
}

TEST(BodyFontSize, TakesTheSizeWithTheMostTextToHalfPoints) {
  struct Case {
    const char* what;
    std::vector<TextRun> runs;
    double expected;
  };
  const std::string hundred(100, 'x');
  const Case cases[] = {
      {"no runs", {}, 11.0},
      {"equal weights: the size seen later wins",
       {run_at(hundred, 0, 0, 10, 10.0), run_at(hundred, 0, 20, 10, 12.0)}, 12.0},
      {"the heavier size wins whatever the order",
       {run_at(hundred + "x", 0, 0, 10, 10.0), run_at(hundred, 0, 20, 10, 12.0)}, 10.0},
      {"sizes round to half points", {run_at("text", 0, 0, 10, 10.3)}, 10.5},
      {"weights add up per size",
       {run_at("aaaa", 0, 0, 10, 9.0), run_at("aaaaa", 0, 20, 10, 12.0), run_at("aaaa", 0, 40, 10, 9.1)}, 9.0},
  };
  for (const Case& c : cases) {
    std::vector<PageContent> pages{page_of(c.runs)};
    EXPECT_EQ(body_font_size(pages), c.expected) << c.what;
  }
  // The weights of all pages count together.
  std::vector<PageContent> pages{page_of({run_at("aaaa", 0, 0, 10, 9.0)}),
                                 page_of({run_at("aaa", 0, 0, 10, 14.0), run_at("aaa", 0, 20, 10, 14.0)})};
  EXPECT_EQ(body_font_size(pages), 14.0);
}

TEST(GroupLines, JoinsRunsOfOneBaselineWithTheSpacesTheTextNeeds) {
  struct Case {
    const char* what;
    TextRun left;
    TextRun right;
    std::string first_piece;
  };
  TextRun hello = run_at("Hello", 100, 700, 25);
  TextRun flagged = hello;
  flagged.space_after = true;
  TextRun world_flagged = run_at("world", 126, 700, 25);
  world_flagged.space_before = true;
  const Case cases[] = {
      {"a wide gap", hello, run_at("world", 128, 700, 25), "Hello "},
      {"a narrow gap", hello, run_at("world", 126, 700, 25), "Hello"},
      {"the source ended with a space", flagged, run_at("world", 126, 700, 25), "Hello "},
      {"the next source began with a space", hello, world_flagged, "Hello "},
      {"the text already ends in a space", run_at("Hello ", 100, 700, 25), run_at("world", 130, 700, 25), "Hello "},
      {"the next text begins with a space", hello, run_at(" world", 130, 700, 25), "Hello"},
  };
  for (const Case& c : cases) {
    // Content order right-to-left: lines follow positions, not the order runs come in.
    std::vector<TextRun> runs{c.right, c.left};
    std::vector<Line> lines = group_lines(runs, {});
    ASSERT_EQ(lines.size(), 1u) << c.what;
    ASSERT_EQ(lines[0].pieces.size(), 2u) << c.what;
    EXPECT_EQ(lines[0].pieces[0].text, c.first_piece) << c.what;
    EXPECT_EQ(lines[0].pieces[0].run, &runs[1]) << c.what;
    EXPECT_EQ(lines[0].pieces[1].text, c.right.text) << c.what;
  }
}

TEST(GroupLines, KeepsRunsApartAcrossLinesGuttersAndAngles) {
  TextRun turned = run_at("turned", 531, 600, 29);
  turned.angle = 0.5;
  std::vector<TextRun> runs{
      run_at("left column", 72, 700, 200),    // 0
      run_at("right column", 300, 700, 200),  // 1: a gutter wider than half the size
      run_at("next line", 72, 686, 200),      // 2
      run_at("upright", 500, 600, 30),        // 3
      turned,                                 // 4: ends the line of 3 but is turned
  };
  std::vector<Line> lines = group_lines(runs, {});
  ASSERT_EQ(lines.size(), 5u);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    ASSERT_EQ(lines[i].pieces.size(), 1u);
    EXPECT_EQ(lines[i].pieces[0].run, &runs[i]);  // in the order of each line's first run
  }
  // Used runs take no part: a flag list shorter than the runs leaves the rest free.
  std::vector<Line> without_first = group_lines(runs, {true});
  EXPECT_EQ(without_first.size(), 4u);
  EXPECT_EQ(without_first[0].pieces[0].run, &runs[1]);
}

TEST(GroupLines, KeepsAnExponentOnTheLineOfItsBase) {
  // Boxes as a typeset "X = R^n mit der" gives them: the base letter has no
  // descender, the raised exponent shares about a third of its own height.
  auto box = [](std::string text, double x0, double y0, double x1, double y1, double size) {
    TextRun run = run_at(std::move(text), x0, y0, x1 - x0, size);
    run.y1 = y1;
    return run;
  };
  std::vector<TextRun> runs{box("X = R", 137.26, 347.13, 169.57, 354.92, 10.9),
                            box("n", 169.57, 352.27, 174.71, 359.35, 8.0),
                            box("mit der", 178.83, 347.74, 238.48, 357.38, 10.9)};
  std::vector<Line> lines = group_lines(runs, {});
  ASSERT_EQ(lines.size(), 1u);
  ASSERT_EQ(lines[0].pieces.size(), 3u);
  EXPECT_EQ(lines[0].pieces[0].text + lines[0].pieces[1].text + lines[0].pieces[2].text, "X = Rn mit der");

  // The same overlap between runs of one size is the next line, and a small
  // run that barely touches the line stays apart too.
  struct Case {
    const char* what;
    TextRun next;
  } apart[] = {
      {"same size, a third shared", box("below", 169.57, 341.5, 200, 349.3, 10.9)},
      {"smaller, a tenth shared", box("note", 169.57, 354.2, 180, 361.2, 8.0)},
  };
  for (const Case& c : apart) {
    std::vector<TextRun> pair{runs[0], c.next};
    EXPECT_EQ(group_lines(pair, {}).size(), 2u) << c.what;
  }
}

TEST(GroupLines, PutsTheFractionsAndIndexesOfAFormulaOnItsLine) {
  // Boxes as a typeset "Sei x_i = D_p F(e_i) = dF/du_i (p)" gives them: the
  // fraction is set at 8 pt, its numerator raised above the line and its
  // denominator, with a 6 pt index, lowered; the text around is 10.9 pt.
  auto box = [](std::string text, double x0, double y0, double x1, double y1, double size) {
    TextRun run = run_at(std::move(text), x0, y0, x1 - x0, size);
    run.y1 = y1;
    return run;
  };
  std::vector<TextRun> runs{box("Sei", 137.26, 637.20, 151.12, 646.83, 10.9),
                            box("x", 154.74, 636.59, 160.97, 647.49, 10.9),
                            box("i", 160.97, 636.13, 163.85, 643.21, 8.0),
                            box("= DpF (ei) =", 167.38, 636.59, 229.68, 647.49, 10.9),
                            box("\u2202F", 234.67, 642.06, 244.96, 649.14, 8.0),
                            box("\u2202u", 233.91, 634.00, 243.74, 641.08, 8.0),
                            box("i", 243.74, 633.18, 246.41, 638.48, 6.0),
                            box("(p)", 248.10, 636.59, 262.07, 647.49, 10.9)};
  std::vector<Line> lines = group_lines(runs, {});
  std::vector<std::string> texts;
  for (const Line& line : lines) {
    std::string text;
    for (const LinePiece& piece : line.pieces) text += piece.text;
    texts.push_back(text);
  }
  // The denominator, 4.2 pt after the text (more than half its own size,
  // less than half the text's), continues the line, and a visible gap after
  // an index is a space; the numerator stacked over it is a line of its own.
  EXPECT_EQ(texts, (std::vector<std::string>{"Sei xi = DpF (ei) = \u2202ui (p)", "\u2202F"}));

  // Runs of one size keep the narrower reach of a word space: 5 pt is more
  // than 0.6 of 8.
  std::vector<TextRun> small{box("a", 100, 700, 120, 708, 8.0), box("b", 125.0, 700, 130, 708, 8.0)};
  EXPECT_EQ(group_lines(small, {}).size(), 2u);
}

TEST(GroupLines, KeepsTheTextAfterAFractionOnTheFractionsOwnRow) {
  // Two rows of a symbol list as typeset, "Z = N ∪ { 0, −1 }" above
  // "Q = Z ∪ { 1/2, 1/3 }": the tall brace of the upper row reaches down
  // into the lower one, so the numerator "1" of the lower row's fraction
  // has it for a left neighbour and stands as a line stacked on the upper
  // row. The comma after the fraction follows the numerator but belongs to
  // the lower row, not at the end of the upper one.
  auto box = [](std::string text, double x0, double y0, double x1, double y1, double size) {
    TextRun run = run_at(std::move(text), x0, y0, x1 - x0, size);
    run.y1 = y1;
    return run;
  };
  std::vector<TextRun> runs{box("Z = N", 90.14, 727.40, 119.84, 738.31, 10.91),
                            box("\u222A {", 122.26, 723.59, 137.41, 738.59, 10.91),
                            box("0", 139.84, 727.40, 145.29, 738.31, 10.91),
                            box(",", 145.29, 727.40, 148.32, 738.31, 10.91),
                            box("\u22121", 150.14, 727.40, 164.08, 738.31, 10.91),
                            box("Q = Z \u222A", 90.14, 710.04, 130.14, 725.04, 10.91),
                            box("1", 142.55, 718.89, 146.78, 726.86, 7.97),
                            box("2", 142.55, 710.83, 146.78, 718.80, 7.97),
                            box(",", 147.98, 713.85, 151.01, 724.76, 10.91),
                            box("1", 154.02, 718.89, 158.26, 726.86, 7.97),
                            box("3", 154.02, 710.83, 158.26, 718.80, 7.97)};
  std::vector<std::string> texts;
  for (const Line& line : group_lines(runs, {})) {
    std::string text;
    for (const LinePiece& piece : line.pieces) text += piece.text;
    texts.push_back(text);
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"Z = N \u222A { 0, \u22121", "Q = Z \u222A", "1 , 1", "2", "3"}));
}

TEST(GroupLines, SetsAKernedGlyphBesideItsNeighbourAndStackedRunsApart) {
  // Boxes as typeset text gives them: a solidus kerned back over a raised
  // numeral ("der Länge 1/n sodass"), a letter moved into the parenthesis
  // before it for its accent ("p(x̃0)"), two captions of subfigures set
  // edge to edge, the layers of a symbol drawn one over the other, and a
  // label set over an arrow ("Satz 3.2" over "⇒").
  auto box = [](std::string text, double x0, double y0, double x1, double y1, double size) {
    TextRun run = run_at(std::move(text), x0, y0, x1 - x0, size);
    run.y1 = y1;
    return run;
  };
  struct Case {
    const char* what;
    std::vector<TextRun> runs;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases{
      {"a solidus after a raised numeral",
       {box("der Länge", 109.98, 725.27, 157.14, 734.90, 10.91),
        box("1", 160.76, 727.40, 164.99, 735.37, 7.97), box("/", 163.78, 724.66, 169.23, 735.56, 10.91),
        box("n", 168.63, 725.84, 173.77, 732.91, 7.97), box("sodass", 177.38, 725.27, 207.39, 734.90, 10.91)},
       {"der Länge 1/n sodass"}},
      {"a letter moved back into a parenthesis",
       {box("p", 333.87, 445.53, 339.36, 456.44, 10.91), box("(", 339.36, 445.53, 346.36, 456.44, 10.91),
        box("x\u0303", 343.60, 445.53, 349.83, 456.44, 10.91), box("0", 349.83, 444.63, 354.07, 452.60, 7.97),
        box(")", 354.57, 445.53, 358.81, 456.44, 10.91)},
       {"p(x\u03030 )"}},
      {"two captions edge to edge",
       {box("(a) Die beiden Dreiecke", 104.21, 530.90, 314.65, 538.81, 8.97),
        box("(b) Die beiden Dreiecke", 313.57, 530.90, 524.00, 538.81, 8.97)},
       {"(a) Die beiden Dreiecke", "(b) Die beiden Dreiecke"}},
      {"the layers of a radio button drawn in one box",
       {box("n", 100.56, 729.20, 108.72, 738.89, 8.16), box("m", 100.56, 729.20, 108.72, 738.89, 8.16),
        box("j", 100.56, 729.20, 108.72, 738.89, 8.16),
        box("Highly satisfied", 111.84, 731.76, 156.36, 737.81, 6.24)},
       {"nmj Highly satisfied"}},
      {"a label over an arrow",
       {box("====", 322.10, 530.59, 348.76, 541.50, 10.91), box("Satz", 324.45, 537.95, 340.44, 544.99, 7.97),
        box("3", 344.06, 537.51, 348.29, 545.48, 7.97), box("\u21D2", 346.32, 526.77, 357.23, 541.77, 10.91),
        box("\u03B3", 360.52, 530.59, 366.17, 541.50, 10.91)},
       {"====\u21D2 \u03B3", "Satz 3"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> texts;
    for (const Line& line : group_lines(c.runs, {})) {
      std::string text;
      for (const LinePiece& piece : line.pieces) text += piece.text;
      texts.push_back(text);
    }
    EXPECT_EQ(texts, c.lines) << c.what;
  }
}

TEST(GroupLines, SpacesAnIndexFromTheTextBesideItByAnyVisibleGap) {
  struct Case {
    const char* what;
    double left_size;
    double right_size;
    double gap;
    std::string first_piece;
  };
  const Case cases[] = {
      {"text after an index, half a point apart", 8.0, 10.9, 0.5, "a "},
      {"an index after text, half a point apart", 10.9, 8.0, 0.5, "a "},
      {"an index touching its base", 10.9, 8.0, 0.0, "a"},
      {"one size, half a point apart", 10.9, 10.9, 0.5, "a"},
      {"nearly one size, half a point apart", 10.9, 10.0, 0.5, "a"},
  };
  for (const Case& c : cases) {
    std::vector<TextRun> runs{run_at("a", 100, 700, 6, c.left_size), run_at("b", 106 + c.gap, 700, 6, c.right_size)};
    std::vector<Line> lines = group_lines(runs, {});
    ASSERT_EQ(lines.size(), 1u) << c.what;
    ASSERT_EQ(lines[0].pieces.size(), 2u) << c.what;
    EXPECT_EQ(lines[0].pieces[0].text, c.first_piece) << c.what;
  }
}

TEST(LeftNeighbours, PicksTheNearestOverlappingRunEndingJustBefore) {
  std::vector<TextRun> runs{
      run_at("far", 10, 700, 30),      // 0: ends at 40, too far left of 3
      run_at("near", 50, 700, 46),     // 1: ends at 96
      run_at("lower", 60, 690, 36),    // 2: ends at 96 but overlaps 3 by less than half
      run_at("word", 98, 700, 20),     // 3
      run_at("overlaps", 90, 701, 20), // 4: ends past 98 + 1
  };
  std::vector<std::optional<std::size_t>> neighbours = left_neighbours(runs);
  EXPECT_EQ(neighbours[3], std::optional<std::size_t>(1));
  EXPECT_EQ(neighbours[0], std::nullopt);
  EXPECT_EQ(neighbours[1], std::nullopt);
}

TEST(HeadingLevel, ComparesSizeBoldnessAndLengthWithTheBodySize) {
  struct Case {
    const char* what;
    TextRun run;
    int level;
  };
  const Case cases[] = {
      {"16 pt", run_at("Title", 0, 0, 10, 16.0), 1},
      {"12.5 pt", run_at("Section", 0, 0, 10, 12.5), 2},
      {"12.4 pt", run_at("Plain", 0, 0, 10, 12.4), 0},
      {"bold body size, one word", bold(run_at("Word", 0, 0, 10, 10.0)), 2},
      {"bold sentence ending in a full stop", bold(run_at("This is a sentence.", 0, 0, 10, 10.0)), 0},
      {"bold but smaller than the body", bold(run_at("Word", 0, 0, 10, 9.9)), 0},
      {"bold, 80 bytes", bold(run_at(std::string(80, 'a'), 0, 0, 10, 10.0)), 0},
      {"large, 200 bytes", run_at(std::string(200, 'a'), 0, 0, 10, 20.0), 0},
      {"large, 199 bytes", run_at(std::string(199, 'a'), 0, 0, 10, 20.0), 1},
      {"plain body text", run_at("body", 0, 0, 10, 10.0), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(heading_level(c.run, 10.0), c.level) << c.what;
}

TEST(ParagraphBlock, OneBodyTextPieceMakesTheLineBodyText) {
  struct Case {
    const char* what;
    TextRun second;
    int level;
  };
  const Case cases[] = {
      {"a plain word of four letters", run_at("word", 154, 700, 30, 10.0), 0},
      {"a small footnote marker", run_at("1", 154, 700, 4, 6.0), 1},
      {"a second large word", run_at("Big", 154, 700, 30, 20.0), 1},
      // Two runs as long as a paragraph together (a bullet item set
      // larger than the body, its text in two styles).
      {"a paragraph's length in two runs", run_at(std::string(195, 'a'), 154, 700, 300, 20.0), 0},
  };
  for (const Case& c : cases) {
    std::vector<TextRun> runs{run_at("Heading", 72, 700, 80, 20.0), c.second};
    std::vector<Line> lines = group_lines(runs, {});
    ASSERT_EQ(lines.size(), 1u) << c.what;
    KeyedBlock keyed = paragraph_block(lines[0], 10.0);
    EXPECT_EQ(std::get<Paragraph>(keyed.block).level, c.level) << c.what;
    EXPECT_EQ(keyed.top, 720.0) << c.what;
    EXPECT_EQ(keyed.left, 72.0) << c.what;
  }
}

TEST(LayoutPage, FindsATableOfRunsAlignedInColumnsAndRows) {
  std::vector<TextRun> runs = grid({72, 200, 330}, 3);
  runs.push_back(run_at("A note under it", 72, 600, 100));  // too narrow to span columns
  PageTables found = layout_page(runs);
  ASSERT_EQ(found.tables.size(), 1u);
  const Table& table = found.tables[0];
  EXPECT_EQ(table.columns, (std::vector<double>{72, 200, 330}));
  ASSERT_EQ(table.rows.size(), 3u);
  for (std::size_t r = 0; r < 3; ++r) {
    ASSERT_EQ(table.rows[r].size(), 3u);
    for (std::size_t c = 0; c < 3; ++c) {
      EXPECT_EQ(table.rows[r][c].text, "r" + std::to_string(r) + "c" + std::to_string(c));
      EXPECT_EQ(table.rows[r][c].span, 1u);
    }
  }
  EXPECT_EQ(table.x0, 72.0);
  EXPECT_EQ(table.x1, 364.0);  // the rightmost run's edge plus the slack
  EXPECT_EQ(table.y0, 660.0);
  EXPECT_EQ(table.y1, 710.0);
  // The table's runs appear in no paragraph; the text under it does.
  std::vector<PageContent> pages{page_of(runs)};
  EXPECT_EQ(outline(layout_document(pages)), (std::vector<std::string>{"T3x3", "P0:A note under it"}));
}

TEST(LayoutPage, NeedsEnoughColumnsAndRowsForATable) {
  struct Case {
    const char* what;
    std::vector<TextRun> runs;
    std::size_t tables;
  };
  std::vector<double> sixty_three;
  for (int c = 0; c < 63; ++c) sixty_three.push_back(10.0 + 9.0 * c);
  std::vector<double> sixty_four = sixty_three;
  sixty_four.push_back(10.0 + 9.0 * 63);
  const Case cases[] = {
      {"two columns, two rows", grid({72, 200}, 2), 0},
      {"two columns, three rows", grid({72, 200}, 3), 1},
      {"three columns, two rows", grid({72, 200, 330}, 2), 1},
      {"one column", grid({72}, 5), 0},
      {"63 columns", grid(sixty_three, 3, 4.0, 6.0), 1},
      {"64 columns", grid(sixty_four, 3, 4.0, 6.0), 0},
  };
  for (const Case& c : cases) {
    PageTables found = layout_page(c.runs);
    EXPECT_EQ(found.tables.size(), c.tables) << c.what;
    std::size_t used = static_cast<std::size_t>(std::count(found.used.begin(), found.used.end(), true));
    EXPECT_EQ(used, c.tables == 0 ? 0 : c.runs.size()) << c.what;
  }
}

TEST(LayoutPage, ColumnsMostlyStartedWithinLinesMakeNoTable) {
  // Three lines of the same shape, one under the other: a first piece, the
  // pieces at `continued` that follow on the line within a word space, and,
  // after a wide gap, a last piece. Every left edge lines up with the lines
  // above, so the runs sit on columns, but where most columns hold only
  // pieces that continue a line (aligned equations) there is no table.
  struct Case {
    const char* what;
    std::vector<double> continued;
    bool table;
  };
  const Case cases[] = {
      {"aligned equations: 2 of 5 columns start a piece", {150, 160, 170}, false},
      {"a table whose first cell has two pieces: 2 of 3", {150}, true},
  };
  for (const Case& c : cases) {
    std::vector<TextRun> runs;
    for (int line = 0; line < 3; ++line) {
      const double y = 700 - 20.0 * line;
      runs.push_back(run_at("a" + std::to_string(line), 137, y, 11));
      for (double x : c.continued) runs.push_back(run_at("+", x, y, 8));
      runs.push_back(run_at("i = 1", 271, y, 20));
    }
    PageTables found = layout_page(runs);
    EXPECT_EQ(found.tables.size(), c.table ? 1u : 0u) << c.what;
    if (!c.table) {
      EXPECT_EQ(std::count(found.used.begin(), found.used.end(), true), 0) << c.what;
    }
  }
}

TEST(LayoutPage, ALeftEdgeJoinsAColumnWithinFourPoints) {
  for (double shift : {3.9, 4.1}) {
    std::vector<TextRun> runs = grid({72, 200, 330}, 3);
    runs[7].x0 += shift;  // third row, middle column
    runs[7].x1 += shift;
    PageTables found = layout_page(runs);
    ASSERT_EQ(found.tables.size(), 1u) << shift;
    const Table& table = found.tables[0];
    ASSERT_EQ(table.columns.size(), 3u) << shift;
    if (shift < 4.0) {
      EXPECT_EQ(table.rows[2][1].text, "r2c1");
      EXPECT_TRUE(found.used[7]);
    } else {
      // Too far from the column to sit on it, it opens no column of its
      // own; standing in the table's row, it goes into the cell it lies in.
      EXPECT_EQ(table.rows[2][1].text, "r2c1");
      EXPECT_TRUE(found.used[7]);
      EXPECT_TRUE(group_lines(runs, found.used).empty());
    }
  }
}

TEST(LayoutPage, ATitleRowAboveATableSpansItsColumns) {
  std::vector<TextRun> runs = grid({72, 200, 330}, 3);
  runs.push_back(bold(run_at("Results by region", 72, 720, 188)));  // reaches past 200 + 4
  runs.push_back(run_at("Notes", 72, 640, 188));                    // below, spans too
  PageTables found = layout_page(runs);
  ASSERT_EQ(found.tables.size(), 1u);
  const Table& table = found.tables[0];
  ASSERT_EQ(table.rows.size(), 5u);
  ASSERT_EQ(table.rows[0].size(), 1u);  // no trailing empty cells
  EXPECT_EQ(table.rows[0][0].text, "Results by region");
  EXPECT_EQ(table.rows[0][0].span, 2u);
  EXPECT_TRUE(table.rows[0][0].bold);
  EXPECT_EQ(table.rows[4][0].text, "Notes");
  EXPECT_EQ(table.y1, 730.0);
  EXPECT_EQ(table.y0, 640.0);
  EXPECT_TRUE(found.used[9]);
  EXPECT_TRUE(found.used[10]);
}

TEST(LayoutPage, AHeadingOverOneSpacedLineIsNoTable) {
  // A heading (reaching past the second column, so it spans) or labels set
  // over the columns, above rows of words at 72, 200 and 330 from 700 down
  // 20 pt apart, and below them, within a line, a closing line that spans
  // too. Lines far down the page start at 200 and 330, so every column has
  // two left edges even over a single row.
  const TextRun heading = bold(run_at("Results by region", 72, 720, 188));
  const std::vector<TextRun> labels{bold(run_at("Name", 78, 718, 20)), bold(run_at("Count", 203, 718, 25)),
                                    bold(run_at("Share", 336, 718, 20))};
  struct Case {
    const char* what;
    std::vector<TextRun> over;
    int rows;
    bool closing;
    std::size_t table_rows;  // 0: no table
    const char* top;         // the first cell of a table's first row
  };
  const Case cases[] = {
      {"a heading over one line", {heading}, 1, false, 0, ""},
      {"a heading over one line and a closing line", {heading}, 1, true, 0, ""},
      {"labels over one line and a closing line", labels, 1, true, 0, ""},
      {"a heading over two rows", {heading}, 2, false, 3, "Results by region"},
      {"a heading over three rows", {heading}, 3, false, 4, "Results by region"},
      {"labels over two rows", labels, 2, false, 3, "Name"},
  };
  for (const Case& c : cases) {
    std::vector<TextRun> runs = c.over;
    for (const TextRun& run : grid({72, 200, 330}, c.rows)) runs.push_back(run);
    if (c.closing) runs.push_back(run_at("Notes on the figures", 72, 700 - 20.0 * c.rows, 188));
    runs.push_back(run_at("an indented line", 200, 400, 100));
    runs.push_back(run_at("12", 330, 380, 10));
    PageTables found = layout_page(runs);
    if (c.table_rows == 0) {
      EXPECT_TRUE(found.tables.empty()) << c.what;
      EXPECT_EQ(std::count(found.used.begin(), found.used.end(), true), 0) << c.what;
      continue;
    }
    ASSERT_EQ(found.tables.size(), 1u) << c.what;
    const Table& table = found.tables[0];
    EXPECT_EQ(table.columns.size(), 3u) << c.what;
    ASSERT_EQ(table.rows.size(), c.table_rows) << c.what;
    EXPECT_EQ(table.rows[0][0].text, c.top) << c.what;
    EXPECT_TRUE(table.rows[0][0].bold) << c.what;
    EXPECT_EQ(table.rows[1][0].text, "r0c0") << c.what;
    EXPECT_EQ(table.rows.back()[2].text, "r" + std::to_string(c.rows - 1) + "c2") << c.what;
  }
}

TEST(LayoutPage, LabelsSetOverTheColumnsMakeTheHeaderRow) {
  // Labels centred over the columns of a 3 by 3 grid (top row 700..710).
  std::vector<TextRun> labels{bold(run_at("Name", 78, 718, 20)), bold(run_at("Count", 203, 718, 25)),
                              bold(run_at("Share", 336, 718, 20))};
  std::vector<TextRun> runs = grid({72, 200, 330}, 3);
  runs.insert(runs.end(), labels.begin(), labels.end());
  PageTables found = layout_page(runs);
  ASSERT_EQ(found.tables.size(), 1u);
  const Table& table = found.tables[0];
  ASSERT_EQ(table.rows.size(), 4u);
  ASSERT_EQ(table.rows[0].size(), 3u);
  EXPECT_EQ(table.rows[0][0].text, "Name");
  EXPECT_EQ(table.rows[0][2].text, "Share");
  EXPECT_TRUE(table.rows[0][1].bold);
  EXPECT_EQ(table.rows[1][0].text, "r0c0");
  EXPECT_EQ(table.y1, 728.0);
  EXPECT_EQ(std::count(found.used.begin(), found.used.end(), true), 12);

  struct Case {
    const char* what;
    std::vector<TextRun> line;
  };
  const Case cases[] = {
      {"a caption reaching over two columns", {run_at("A caption over two", 78, 718, 150), labels[2]}},
      {"labels over one column only", {run_at("Name", 78, 718, 20), run_at("and more", 100, 718, 20)}},
      {"a line more than a line above", {run_at("Name", 78, 735, 20), run_at("Count", 203, 735, 25)}},
  };
  for (const Case& c : cases) {
    std::vector<TextRun> others = grid({72, 200, 330}, 3);
    others.insert(others.end(), c.line.begin(), c.line.end());
    PageTables plain = layout_page(others);
    ASSERT_EQ(plain.tables.size(), 1u) << c.what;
    EXPECT_EQ(plain.tables[0].rows.size(), 3u) << c.what;
    EXPECT_FALSE(plain.used[9]) << c.what;
  }
}

TEST(LayoutPage, RunsOfOneColumnSlotShareACell) {
  std::vector<TextRun> runs = grid({72, 200, 330}, 3);
  // A footnote mark and the word after it both start at the first column:
  // the word follows its left neighbour, so the row stays a table row.
  runs[0] = run_at("1", 72, 700, 2);
  runs.push_back(run_at("more", 74.5, 700, 25));
  PageTables found = layout_page(runs);
  ASSERT_EQ(found.tables.size(), 1u);
  EXPECT_EQ(found.tables[0].rows[0][0].text, "1 more");
}

TEST(ReadingOrder, OrdersByTopThenLeftReadingEachLineFromTheLeft) {
  PageContent page = page_of({
      run_at("right column", 320, 700, 200),  // same top as the left column
      run_at("left column", 72, 700, 200),
      run_at("lower right", 320, 650, 200),
      run_at("a hair lower", 72, 649.99, 200),
  });
  Picture picture;
  picture.x0 = 72;
  picture.y0 = 600;
  picture.x1 = 200;
  picture.y1 = 660;  // the same key as the paragraph below
  page.pictures.push_back(picture);
  page.runs.push_back(run_at("caption", 72, 650, 100));  // top 660, left 72
  std::vector<PageContent> pages{page};
  // Tops a hair apart on one line are one line, read from the left.
  EXPECT_EQ(outline(layout_document(pages)),
            (std::vector<std::string>{"P0:left column", "P0:right column", "P0:a hair lower", "P0:caption", "I",
                                      "P0:lower right"}));
}

TEST(ReadingOrder, ReadsThePartsOfOneRowLeftToRight) {
  // A formula line broken at its wide gaps: a label whose top is a point
  // lower than the symbols after it, a raised numerator, and a note a quad
  // after the formula whose top stands higher than the formula's start.
  auto box = [](std::string text, double x0, double y0, double x1, double y1, double size) {
    TextRun run = run_at(std::move(text), x0, y0, x1 - x0, size);
    run.y1 = y1;
    return run;
  };
  PageContent page = page_of({box("Sei x = F(e) =", 137.26, 636.59, 262.07, 646.83, 10.9),
                              box("dF", 234.67, 642.06, 244.96, 649.14, 8.0),
                              box("i = 1, 2", 271.16, 636.59, 305.22, 647.49, 10.9),
                              box("Bew.:", 137.26, 568.2, 162.0, 577.8, 10.9),
                              box("0 =", 183.0, 567.6, 200.0, 578.5, 10.9),
                              box("(p + t)", 210.0, 567.6, 260.0, 578.5, 10.9)});
  std::vector<PageContent> pages{page};
  EXPECT_EQ(outline(layout_document(pages)), (std::vector<std::string>{"P0:Sei x = F(e) =", "P0:dF", "P0:i = 1, 2",
                                                                       "P0:Bew.:", "P0:0 =", "P0:(p + t)"}));
}

// Lines of one column: `count` runs named prefix1.. from the top at `top`,
// 12 pt apart, `width` wide.
void add_column(std::vector<TextRun>& runs, const std::string& prefix, double x, double top, int count,
                double width = 230.0) {
  for (int k = 0; k < count; ++k)
    runs.push_back(run_at(prefix + std::to_string(k + 1), x, top - 12.0 * k, width));
}

TEST(ReadingOrder, ReadsColumnsOneAfterTheOtherAndKeepsOtherPagesTopDown) {
  struct Case {
    const char* name;
    std::vector<TextRun> runs;
    std::vector<std::string> expected;
  };
  std::vector<Case> cases;
  {
    // A title across the page, then a left column headed "Abstract" and a
    // right column whose first line is a little higher than the heading.
    std::vector<TextRun> runs{run_at("Title", 72, 740, 468, 16)};
    runs.push_back(run_at("Abstract", 72, 700, 60));
    add_column(runs, "L", 72, 688, 4);
    add_column(runs, "R", 320, 706, 5);
    cases.push_back({"two columns under a title", runs,
                     {"P1:Title", "P0:Abstract", "P0:L1", "P0:L2", "P0:L3", "P0:L4", "P0:R1", "P0:R2", "P0:R3",
                      "P0:R4", "P0:R5"}});
  }
  {
    // A footnote across both columns comes after them.
    std::vector<TextRun> runs;
    add_column(runs, "L", 72, 700, 3);
    add_column(runs, "R", 320, 694, 3);
    runs.push_back(run_at("Footnote", 72, 600, 468));
    cases.push_back({"two columns over a footnote", runs,
                     {"P0:L1", "P0:L2", "P0:L3", "P0:R1", "P0:R2", "P0:R3", "P0:Footnote"}});
  }
  {
    // Stacks of two lines side by side are not columns: top to bottom.
    std::vector<TextRun> runs;
    add_column(runs, "L", 72, 700, 2);
    add_column(runs, "R", 320, 706, 2);
    add_column(runs, "B", 72, 670, 4, 468);
    cases.push_back({"short stacks side by side", runs,
                     {"P0:R1", "P0:L1", "P0:R2", "P0:L2", "P0:B1", "P0:B2", "P0:B3", "P0:B4"}});
  }
  {
    // Paragraphs that come as one run several lines high, side by side.
    TextRun left = run_at("left paragraph", 72, 600, 230);
    left.y1 = 700;
    TextRun right = run_at("right paragraph", 320, 560, 230);
    right.y1 = 704;
    cases.push_back({"paragraph runs in columns", {run_at("Heading", 72, 720, 100, 14), right, left,
                                                    run_at("more left", 72, 580, 230)},
                     {"P2:Heading", "P0:left paragraph", "P0:more left", "P0:right paragraph"}});
  }
  {
    // Paragraph runs in two columns where the right column's second
    // paragraph starts beside the middle of the left column's last, long
    // one (a float left a gap above it): the left column is read to its end
    // first.
    auto paragraph = [](const char* text, double x, double top, double bottom) {
      TextRun run = run_at(text, x, bottom, 230);
      run.y1 = top;
      return run;
    };
    cases.push_back({"a column's last paragraph beside a lower paragraph",
                     {paragraph("L1", 72, 700, 660), paragraph("L2", 72, 658, 500),
                      paragraph("R1", 320, 700, 640), paragraph("R2", 320, 560, 500)},
                     {"P0:L1", "P0:L2", "P0:R1", "P0:R2"}});
  }
  {
    // The pieces of a displayed formula, stacked around its signs side by
    // side, under a line of text: only one line of each stack is as wide
    // as a few words, so they are no columns and are read by their tops.
    std::vector<TextRun> runs{run_at("Assume that the following holds here", 72, 730, 400)};
    for (double x : {290.0, 360.0}) {
      const std::string side = x < 300 ? "L" : "R";
      runs.push_back(run_at(side + "sign", x, 690, 12));
      runs.push_back(run_at(side + "dot", x + 6, 681, 5, 8));
      runs.push_back(run_at(side + "label", x - 8, 672, 50, 8));
    }
    runs.push_back(run_at("and the text goes on below it", 72, 640, 400));
    cases.push_back({"pieces of a formula", runs,
                     {"P0:Assume that the following holds here", "P0:Lsign", "P0:Rsign", "P0:Ldot", "P0:Rdot",
                      "P0:Llabel", "P0:Rlabel", "P0:and the text goes on below it"}});
  }
  {
    // One column with a ragged right edge and an indented line.
    std::vector<TextRun> runs;
    add_column(runs, "A", 72, 700, 3, 400);
    runs.push_back(run_at("indented", 100, 664, 200));
    add_column(runs, "C", 72, 640, 3, 300);
    cases.push_back({"one column", runs, {"P0:A1", "P0:A2", "P0:A3", "P0:indented", "P0:C1", "P0:C2", "P0:C3"}});
  }
  {
    // Letters down the left margin beside a column of text.
    std::vector<TextRun> runs;
    add_column(runs, "m", 40, 706, 3, 6);
    add_column(runs, "T", 72, 700, 3, 400);
    cases.push_back({"letters in the margin", runs, {"P0:m1", "P0:T1", "P0:m2", "P0:T2", "P0:m3", "P0:T3"}});
  }
  for (const Case& c : cases) {
    std::vector<PageContent> pages{page_of(c.runs)};
    EXPECT_EQ(outline(layout_document(pages)), c.expected) << c.name;
  }
}

TEST(ReadingOrder, ReadsTurnedTextAlongItsOwnLinesWhereItsFirstBlockStands) {
  // A run turned by `angle` degrees over the box (x0, y0)-(x1, y1).
  auto turned = [](std::string text, double angle, double x0, double y0, double x1, double y1) {
    TextRun run = testing::box_run(std::move(text), x0, y0, x1, y1);
    run.angle = angle;
    return run;
  };
  auto negative = [&](std::string text, double x, double baseline) {
    TextRun run = turned(std::move(text), 180, x, baseline, x + 60, baseline + 10);
    run.size = -10;
    return run;
  };
  struct Case {
    const char* name;
    std::vector<TextRun> runs;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases{
      // A drawing's side column read upwards, cut into three pieces, beside
      // a title block: the column is read from its foot up, in one go where
      // its first piece stands, and the upright text after it by its tops.
      {"a side column read upwards",
       {turned("foot", 90, 26, 19, 39, 410), turned("middle", 90, 26, 549, 39, 598),
        turned("head", 90, 26, 711, 39, 780), run_at("mark", 425, 600, 26, 24), run_at("Sheet", 443, 57, 31),
        run_at("Date", 214, 100, 26)},
       {"P0:foot", "P0:middle", "P0:head", "P1:mark", "P0:Date", "P0:Sheet"}},
      // A page turned a quarter left: its lines stand side by side, the
      // first at the left, each read from the foot up.
      {"a page turned a quarter left",
       {turned("l1b", 90, 100, 400, 110, 600), turned("l2a", 90, 114, 100, 124, 300),
        turned("l1a", 90, 100, 100, 110, 300), turned("l2b", 90, 114, 400, 124, 600)},
       {"P0:l1a", "P0:l1b", "P0:l2a", "P0:l2b"}},
      // Turned a quarter right: the first line at the right, read downwards.
      {"a page turned a quarter right",
       {turned("r2a", 270, 100, 400, 110, 600), turned("r1b", 270, 114, 100, 124, 300),
        turned("r1a", 270, 114, 400, 124, 600), turned("r2b", 270, 100, 100, 110, 300)},
       {"P0:r1a", "P0:r1b", "P0:r2a", "P0:r2b"}},
      // Upside down: the first line at the foot, read right to left.
      {"a page turned upside down",
       {turned("u1b", 180, 100, 100, 200, 110), turned("u2a", 180, 300, 120, 400, 130),
        turned("u1a", 180, 300, 100, 400, 110), turned("u2b", 180, 100, 120, 200, 130)},
       {"P0:u1a", "P0:u1b", "P0:u2a", "P0:u2b"}},
      // The words of turned lines drawn one by one: each line one
      // paragraph, a space where a gap stands between two words and none
      // within a word drawn in two pieces.
      {"the words of turned lines",
       {turned("Lorem", 90, 100, 100, 110, 125), turned("ipsum", 90, 100, 128, 110, 150),
        turned("do", 90, 114, 100, 124, 110), turned("lor", 90, 114, 110, 124, 122)},
       {"P0:Lorem ipsum", "P0:dolor"}},
      // Drawn at a negative size with a baseline that runs leftwards, which
      // the page shows upright: read as the page stands.
      {"a negative size shown upright",
       {negative("first", 100, 700), negative("second", 100, 680), run_at("body text", 100, 660, 60),
        run_at("more body text", 100, 640, 80)},
       {"P0:first", "P0:second", "P0:body text", "P0:more body text"}},
  };
  for (const Case& c : cases) {
    std::vector<PageContent> pages{page_of(c.runs)};
    EXPECT_EQ(outline(layout_document(pages)), c.expected) << c.name;
  }
}

TEST(LayoutDocument, PutsOneBreakBetweenPagesEvenAroundEmptyOnes) {
  PageContent words = page_of({run_at("words", 72, 700, 40)});
  PageContent empty = page_of({});
  PageContent pictured = page_of({});
  Picture picture;
  picture.x0 = 10;
  picture.y1 = 100;
  pictured.pictures.push_back(picture);

  std::vector<PageContent> one{words};
  EXPECT_EQ(outline(layout_document(one)), (std::vector<std::string>{"P0:words"}));
  std::vector<PageContent> three{words, empty, pictured};
  PageLayout layout = layout_document(three);
  EXPECT_EQ(outline(layout), (std::vector<std::string>{"P0:words", "|", "|", "I"}));
  EXPECT_EQ(std::get<PictureBlock>(layout.blocks.back()).picture, &three[2].pictures[0]);
  EXPECT_TRUE(layout_document(std::span<const PageContent>{}).blocks.empty());
}

TEST(LayoutDocument, UsesOneBodySizeForAllPages) {
  // On its own the second page's 14-pt line would be body text; beside a
  // page full of 10-pt text it is a heading.
  std::vector<PageContent> pages{page_of({run_at(std::string(150, 'b'), 72, 700, 400)}),
                                 page_of({run_at("Chapter two", 72, 700, 100, 14.0)})};
  EXPECT_EQ(outline(layout_document(pages)).back(), "P2:Chapter two");
  std::vector<PageContent> alone{pages[1]};
  EXPECT_EQ(outline(layout_document(alone)).back(), "P0:Chapter two");
}

TEST(NeedsFixedLayout, SeesTurnedTextAndTextUnderPicturesOrLargeText) {
  struct Case {
    const char* what;
    PageContent page;
    bool fixed;
  };
  auto with_picture = [](double x0, double y0, double x1, double y1) {
    PageContent page = page_of({run_at("body text here", 100, 100, 100)});  // 100..200 × 100..110
    Picture picture;
    picture.x0 = x0;
    picture.y0 = y0;
    picture.x1 = x1;
    picture.y1 = y1;
    page.pictures.push_back(picture);
    return page;
  };
  TextRun turned = run_at("turned", 72, 700, 40);
  turned.angle = 0.2;
  TextRun barely = turned;
  barely.angle = -0.1;
  std::vector<TextRun> body;
  for (int i = 0; i < 5; ++i) body.push_back(run_at("body text line", 72, 600 - 12.0 * i, 200));
  std::vector<TextRun> title_over_body = body;
  title_over_body.push_back(run_at("TITLE", 80, 570, 100, 30.0));
  std::vector<TextRun> title_apart = body;
  title_apart.push_back(run_at("TITLE", 80, 700, 100, 30.0));
  const Case cases[] = {
      {"text turned by 0.2 degrees", page_of({turned}), true},
      {"text turned by 0.1 degrees", page_of({barely}), false},
      {"a picture overlapping by 0.4 pt in height", with_picture(50, 0, 300, 100.4), false},
      {"a picture overlapping by 1 pt both ways", with_picture(199, 109, 300, 300), true},
      {"a picture beside the text", with_picture(300, 0, 400, 300), false},
      {"a 30-pt title over body text", page_of(title_over_body), true},
      {"a 30-pt title apart from the text", page_of(title_apart), false},
      {"body text alone", page_of(body), false},
      {"no runs", page_of({}), false},
  };
  for (const Case& c : cases) EXPECT_EQ(needs_fixed_layout(c.page), c.fixed) << c.what;
}

TEST(NeedsFixedLayout, GivesUpAfterAMillionComparisons) {
  // 1,001 pictures before the one that covers a run, each compared with
  // 1,000 runs: the covering picture is never reached.
  PageContent page;
  for (int i = 0; i < 1000; ++i) page.runs.push_back(run_at("w", 10.0 * i, 0, 5));
  Picture far;
  far.x0 = far.x1 = -100;
  far.y0 = far.y1 = -100;
  page.pictures.assign(1000, far);
  Picture cover;
  cover.x0 = 0;
  cover.x1 = 20;
  cover.y0 = 0;
  cover.y1 = 20;
  page.pictures.push_back(cover);
  EXPECT_FALSE(needs_fixed_layout(page));
  page.pictures.erase(page.pictures.begin());  // now the last picture falls inside the budget
  EXPECT_TRUE(needs_fixed_layout(page));
}

TEST(LayoutDocument, PutsEveryRunInExactlyOneCellOrLine) {
  // Pages of runs near a few left edges and baselines, some wide enough to
  // span columns, some overlapping: whatever tables form, no run is lost
  // and none is written twice.
  std::mt19937 random(20261228);
  const double lefts[] = {72, 150, 152, 230, 300, 390, 470};
  int with_tables = 0;
  for (int trial = 0; trial < 400; ++trial) {
    std::vector<TextRun> runs;
    const int count = 5 + static_cast<int>(random() % 60);
    for (int i = 0; i < count; ++i) {
      double x = lefts[random() % 7] + static_cast<double>(random() % 9) - 4.0;
      double width = 10.0 + static_cast<double>(random() % 160);
      double baseline = 700.0 - 14.0 * static_cast<double>(random() % 12) + (random() % 4 == 0 ? 3.0 : 0.0);
      runs.push_back(run_at("w" + std::to_string(i), x, baseline, width, random() % 5 == 0 ? 14.0 : 10.0));
    }
    PageTables found = layout_page(runs);
    std::vector<Line> lines = group_lines(runs, found.used);
    std::multiset<const TextRun*> in_lines;
    for (const Line& line : lines) {
      ASSERT_FALSE(line.pieces.empty());
      for (const LinePiece& piece : line.pieces) in_lines.insert(piece.run);
    }
    std::size_t used = 0;
    for (std::size_t i = 0; i < runs.size(); ++i) {
      const std::size_t seen = in_lines.count(&runs[i]);
      EXPECT_EQ(seen, found.used[i] ? 0u : 1u) << "trial " << trial << " run " << i;
      used += found.used[i] ? 1 : 0;
    }
    // Each used run's text stands in exactly one cell.
    std::size_t words_in_cells = 0;
    for (const Table& table : found.tables) {
      EXPECT_GE(table.rows.size(), 2u);
      EXPECT_GE(table.columns.size(), 2u);
      for (const auto& row : table.rows) {
        unsigned covered = 0;
        for (const Cell& cell : row) {
          covered += cell.span;
          if (!cell.text.empty()) words_in_cells += 1 + std::count(cell.text.begin(), cell.text.end(), ' ');
        }
        EXPECT_LE(covered, table.columns.size()) << "trial " << trial;
      }
    }
    EXPECT_EQ(words_in_cells, used) << "trial " << trial;
    with_tables += found.tables.empty() ? 0 : 1;
  }
  EXPECT_GT(with_tables, 50);  // the pages do make tables
}

TEST(ListMarker, FindsBulletsAndNumbersFollowedBySpaceAndText) {
  struct Case {
    std::string_view text;
    ListKind kind;
    std::uint32_t number;
    std::size_t length;
  };
  const Case cases[] = {
      {"\u2022 First point", ListKind::Bullet, 0, 4},
      {"  - dash item", ListKind::Bullet, 0, 4},
      {"\uF0B7\tsymbol bullet", ListKind::Bullet, 0, 4},
      {"1. Step one", ListKind::Numbered, 1, 3},
      {"12)  Twelfth", ListKind::Numbered, 12, 5},
      {"123456789. Long", ListKind::Numbered, 123456789, 11},
      {"1234567890. Too long", ListKind::None, 0, 0},
      {"1.5 litres of water", ListKind::None, 0, 0},  // no space after the sign
      {"-5 degrees", ListKind::None, 0, 0},
      {"\u2022", ListKind::None, 0, 0},  // a sign without text
      {"\u2022   ", ListKind::None, 0, 0},
      {"- *", ListKind::None, 0, 0},  // nothing but a symbol after the sign
      {"- \u00E9t\u00E9", ListKind::Bullet, 0, 2},
      {"2019 was a year", ListKind::None, 0, 0},
      {"Plain text", ListKind::None, 0, 0},
  };
  for (const Case& c : cases) {
    std::optional<ListMarker> marker = list_marker(c.text);
    ASSERT_EQ(marker.has_value(), c.kind != ListKind::None) << c.text;
    if (!marker) continue;
    EXPECT_EQ(marker->kind, c.kind) << c.text;
    EXPECT_EQ(marker->number, c.number) << c.text;
    EXPECT_EQ(marker->length, c.length) << c.text;
  }
  EXPECT_TRUE(list_sign("\u2022"));
  EXPECT_TRUE(list_sign("3."));
  EXPECT_FALSE(list_sign("3.x"));
  EXPECT_FALSE(list_sign("Word"));
}

// The list items of a layout as "B:text" or "N7:text", the sign left out.
std::vector<std::string> items_of(const PageLayout& layout) {
  std::vector<std::string> out;
  for (const Block& block : layout.blocks) {
    const auto* p = std::get_if<Paragraph>(&block);
    if (p == nullptr || p->list == ListKind::None) continue;
    std::string text;
    for (const LinePiece& piece : item_pieces(*p)) text += piece.text;
    out.push_back((p->list == ListKind::Bullet ? std::string("B") : "N" + std::to_string(p->number)) + ":" + text);
  }
  return out;
}

TEST(LayoutDocument, SignsSetApartFromTheirItemsMakeAListNotATable) {
  for (std::string_view sign : {"\u2022", "-"}) {
    std::vector<TextRun> runs;
    for (int row = 0; row < 3; ++row) {
      double baseline = 700 - 14.0 * row;
      runs.push_back(run_at(std::string(sign), 72, baseline, 4));
      runs.push_back(run_at("item " + std::to_string(row), 86, baseline, 40));
    }
    std::vector<PageContent> pages{page_of(runs)};
    PageLayout layout = layout_document(pages);
    EXPECT_EQ(outline(layout).size(), 3u) << sign;
    EXPECT_EQ(items_of(layout), (std::vector<std::string>{"B:item 0", "B:item 1", "B:item 2"})) << sign;
    // The sign stays in the line's text for writers without lists.
    EXPECT_EQ(text_of(std::get<Paragraph>(layout.blocks.front())), std::string(sign) + " item 0") << sign;
  }
  // Numbers in their own runs, and numbers inside the item's run.
  std::vector<TextRun> runs{run_at("1.", 72, 700, 8), run_at("Mix", 86, 700, 20), run_at("2.", 72, 686, 8),
                            run_at("Bake", 86, 686, 20), run_at("3. Serve hot", 72, 672, 60)};
  std::vector<PageContent> pages{page_of(runs)};
  EXPECT_EQ(items_of(layout_document(pages)), (std::vector<std::string>{"N1:Mix", "N2:Bake", "N3:Serve hot"}));
}

TEST(LayoutDocument, ANumberIsAListItemOnlyBesideItsNeighbourInTheCount) {
  struct Case {
    const char* what;
    std::vector<std::vector<std::string>> pages;  // one line per text, 14 pt apart
    std::vector<std::string> items;
  };
  const Case cases[] = {
      {"an edition and a date", {{"0. Auflage, 31. Dezember 2016", "Some text follows."}}, {}},
      {"a count", {{"1. Mix", "2. Bake"}}, {"N1:Mix", "N2:Bake"}},
      {"text between the items", {{"1. Mix well", "until smooth", "2. Bake"}}, {"N1:Mix well", "N2:Bake"}},
      {"a count over a page break", {{"Steps:", "1. Mix"}, {"2. Bake"}}, {"N1:Mix", "N2:Bake"}},
      {"different signs", {{"1) Mix", "2. Bake"}}, {}},
      {"a gap in the count", {{"1. Mix", "3. Bake"}}, {}},
      {"a lone number among bullets", {{"- one", "7. seven", "- two"}}, {"B:one", "B:two"}},
      {"a count two pages on", {{"0. Auflage"}, {"Text"}, {"1. Kapitel"}}, {}},
  };
  for (const Case& c : cases) {
    std::vector<PageContent> pages;
    for (const auto& lines : c.pages) {
      std::vector<TextRun> runs;
      for (std::size_t k = 0; k < lines.size(); ++k) runs.push_back(run_at(lines[k], 72, 700 - 14.0 * k, 150));
      pages.push_back(page_of(runs));
    }
    EXPECT_EQ(items_of(layout_document(pages)), c.items) << c.what;
  }
  // Numbers at another left edge belong to another list.
  std::vector<PageContent> indented{
      page_of({run_at("0. Auflage", 72, 700, 150), run_at("1. Kapitel", 120, 686, 150), run_at("2. Teil", 120, 672, 80)})};
  EXPECT_EQ(items_of(layout_document(indented)), (std::vector<std::string>{"N1:Kapitel", "N2:Teil"}));
}

TEST(LayoutDocument, HeadingsAndTablesAreNoListItems) {
  // A numbered heading stays a heading.
  std::vector<PageContent> heading{page_of({run_at("2. Results", 72, 700, 80, 18), run_at("Body text here.", 72, 660, 90)})};
  EXPECT_EQ(items_of(layout_document(heading)), std::vector<std::string>{});
  // A grid whose first column holds words is still a table.
  std::vector<TextRun> grid;
  for (int row = 0; row < 3; ++row)
    for (int col = 0; col < 3; ++col)
      grid.push_back(run_at("w" + std::to_string(row) + std::to_string(col), 72 + 100.0 * col, 700 - 14.0 * row, 30));
  std::vector<PageContent> pages{page_of(grid)};
  EXPECT_EQ(outline(layout_document(pages)), std::vector<std::string>{"T3x3"});
}

TEST(LayoutDocument, PiecesUnderALinkCarryIt) {
  PageContent page = page_of({run_at("Read", 72, 700, 20), run_at("the guide", 95, 700, 40),
                              run_at("half", 72, 680, 20), run_at("nothing", 72, 660, 30)});
  page.links.push_back(Link{94, 698, 140, 712, "https://example.org/guide"});  // over "the guide"
  page.links.push_back(Link{72, 680, 80, 690, "https://example.org/half"});    // 40% of "half"
  std::vector<PageContent> pages{page};
  PageLayout layout = layout_document(pages);
  ASSERT_EQ(layout.blocks.size(), 3u);
  const auto& first = std::get<Paragraph>(layout.blocks[0]).line.pieces;
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first[0].link, nullptr);
  ASSERT_NE(first[1].link, nullptr);
  EXPECT_EQ(first[1].link->target, "https://example.org/guide");
  EXPECT_EQ(std::get<Paragraph>(layout.blocks[1]).line.pieces[0].link, nullptr);
  EXPECT_EQ(std::get<Paragraph>(layout.blocks[2]).line.pieces[0].link, nullptr);
}

}  // namespace
}  // namespace vexa::exporting::layout
