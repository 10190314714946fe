#include "export/layout/continued_lines.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "export/layout/block_parts.hpp"
#include "export/tests/run_fixture.hpp"

namespace vexa::exporting::layout {
namespace {

TextRun run_at(std::string text, double x0, double y0, double x1, double y1, double size = 10.0) {
  return testing::box_run(std::move(text), x0, y0, x1, y1, size);
}

// A paragraph run of several lines, 12 pt apart from the top at `top`,
// between x 72 and 540, whose text starts at `start` on its first line
// and ends at `end` on its last.
TextRun paragraph(std::string text, double top, int lines, double start, double end) {
  TextRun run = run_at(std::move(text), 72, top - 12.0 * (lines - 1) - 10, 540, top);
  run.first_line = LineBox{start, top - 10, 540, top};
  run.last_line = LineBox{72, run.y0, end, run.y0 + 10};
  return run;
}

// A row of italic words 10 pt high under `top`, from x0 to x1.
TextRun italic_row(const char* text, double x0, double x1, double top) {
  TextRun run = run_at(text, x0, top - 10, x1, top);
  run.italic = true;
  return run;
}

std::vector<std::string> texts(const PageLayout& layout) {
  std::vector<std::string> out;
  for (const Block& block : layout.blocks) {
    const auto* p = std::get_if<Paragraph>(&block);
    if (p == nullptr) continue;
    std::string text;
    for (const LinePiece& piece : p->line.pieces) text += piece.text;
    out.push_back(text);
  }
  return out;
}

std::vector<std::string> laid_out(std::vector<TextRun> runs) {
  PageContent page;
  page.runs = std::move(runs);
  std::vector<PageContent> pages{page};
  return texts(layout_document(pages));
}

TEST(ContinuedLines, JoinsTheRunsOfAParagraphThatChangesStyleWithinALine) {
  struct Case {
    const char* what;
    std::vector<TextRun> runs;
    std::vector<std::string> expected;
  };
  TextRun italic = run_at("(italic words)", 302, 672, 344, 682);
  italic.italic = true;
  // A sign of a vertical font, set turned over the end of the run before.
  const auto turned = [](const char* text, double x0, double x1, double top) {
    TextRun run = run_at(text, x0, top - 10, x1, top);
    run.angle = 90;
    return run;
  };
  TextRun bold = run_at("Note:", 72, 690, 100, 700);
  bold.bold = true;
  std::vector<Case> cases{
      // Before, the rest of the paragraph (boxed from the margin, level
      // with the italic words) came first.
      {"italic words on the second line",
       {paragraph("first part", 696, 2, 72, 299), italic, paragraph("rest of it", 682, 3, 347, 200)},
       {"first part (italic words) rest of it"}},
      {"a bold word opening the paragraph",
       {paragraph("and the rest.", 700, 3, 103, 300), bold},
       {"Note: and the rest."}},
      {"text set right after the end without a space",
       {paragraph("word", 696, 2, 72, 299), run_at("s", 299.2, 672, 305, 682)},
       {"words"}},
      // Too far from where the paragraph ends: a column beside it.
      {"a run across a gutter",
       {paragraph("left column", 696, 2, 72, 250), run_at("right column", 270, 672, 400, 682)},
       {"left column", "right column"}},
      // Lines of one row each are joined by their boxes, not here.
      {"two runs of one row",
       {run_at("one", 72, 690, 100, 700), run_at("two", 104, 690, 130, 700)},
       {"one two"}},
      {"a run below the last line",
       {paragraph("paragraph", 696, 2, 72, 299), run_at("below", 302, 650, 340, 660)},
       {"paragraph", "below"}},
      // After the italic word a word space wider than half the size, as
      // justified text sets it.
      {"text after a word in italics that ends the paragraph's row",
       {paragraph("first part", 696, 2, 72, 150), italic_row("its", 153, 158, 682),
        run_at("strategy is being developed.", 163.5, 672, 340, 682)},
       {"first part its strategy is being developed."}},
      {"a run standing between the word in italics and the text after it",
       {paragraph("first part", 696, 2, 72, 150), italic_row("its", 153, 158, 682),
        turned("5", 156, 161, 682), run_at("strategy is being developed.", 163.5, 672, 340, 682)},
       {"first part its", "5", "strategy is being developed."}},
  };
  for (Case& c : cases) EXPECT_EQ(laid_out(std::move(c.runs)), c.expected) << c.what;
}

TEST(ContinuedLines, SetsTheRowAfterAStyledOrIndentedFirstRowOfAParagraph) {
  // The page's text comes as runs of one style each: a first row that
  // changes style, or one indented over the rows under it, is a block of
  // its own, and the rest of its paragraph a run of several rows under it.
  struct Case {
    const char* what;
    std::vector<TextRun> runs;
    std::vector<std::string> expected;
  };
  const auto styled = [](const char* text, double x0, double x1, double top) {
    TextRun run = run_at(text, x0, top - 10, x1, top);
    run.bold = true;
    return run;
  };
  // The rest of a paragraph under a row whose top stands at 710.
  const auto rest = [](double x0, double top) {
    return run_at("and its next rows.", x0, top - 34, 540, top);
  };
  std::vector<Case> cases{
      {"a bold lead-in",
       {styled("Descriptors:", 72, 130, 710),
        run_at("animal welfare, aquarium fishes, nitrogen", 133, 700, 528, 710), rest(72, 698)},
       {"Descriptors: animal welfare, aquarium fishes, nitrogen and its next rows."}},
      {"a first row's indent",
       {run_at("In the first row, set in", 108, 700, 535, 710), rest(72, 698)},
       {"In the first row, set in and its next rows."}},
      {"a row broken at a hyphen",
       {styled("Lead:", 72, 100, 710), run_at("the measure would have eco-", 103, 700, 535, 710),
        run_at("nomic impacts.", 72, 688, 150, 698)},
       {"Lead: the measure would have economic impacts."}},
      {"a row ending in a number's hyphen",
       {styled("Lead:", 72, 100, 710), run_at("in accordance with Section 38-3-", 103, 700, 535, 710),
        run_at("110 of the code.", 72, 688, 150, 698)},
       {"Lead: in accordance with Section 38-3-110 of the code."}},
      // Left: the row above ends short of its column's right edge.
      {"a short last row",
       {styled("Lead:", 72, 100, 710), run_at("of a paragraph.", 103, 700, 300, 710), rest(72, 698)},
       {"Lead: of a paragraph.", "and its next rows."}},
      {"rows of a derivation in a column of text",
       {run_at("A paragraph of the column, as wide as it is.", 72, 724, 540, 734), styled("=>", 72, 82, 710),
        run_at("x > 0, so that B(x) is in U", 85, 700, 300, 710),
        run_at("=> f(B(x)) is in U", 72, 688, 200, 698)},
       {"A paragraph of the column, as wide as it is.", "=> x > 0, so that B(x) is in U",
        "=> f(B(x)) is in U"}},
      {"entries of a table of contents",
       {styled("4.2.1", 108, 130, 710), run_at("Area ........................ 74", 133, 700, 540, 710),
        run_at("4.3 Hyperbolic geometry ............ 75", 72, 688, 540, 698)},
       {"4.2.1 Area ........................ 74", "4.3 Hyperbolic geometry ............ 75"}},
      {"an item of a list under the row",
       {styled("Note:", 72, 100, 710), run_at("the list that follows has", 103, 700, 535, 710),
        run_at("\u2022 an item", 72, 688, 150, 698)},
       {"Note: the list that follows has", "\u2022 an item"}},
      {"a paragraph's own spacing",
       {run_at("In the first row, set in", 108, 700, 535, 710), rest(72, 692)},
       {"In the first row, set in", "and its next rows."}},
      {"a row indented under the row",
       {styled("Lead", 72, 100, 710), run_at("the measure would have", 103, 700, 535, 710), rest(90, 698)},
       {"Lead the measure would have", "and its next rows."}},
      // A label's further rows stand right of it, up to where its text
      // starts ("Proof:" and the rows of the proof under its text).
      {"a row right of a label",
       {styled("Proof:", 72, 100, 710), run_at("the measure would have", 103, 700, 535, 710), rest(90, 698)},
       {"Proof: the measure would have and its next rows."}},
      {"a row right of where a label's text starts",
       {styled("Proof:", 72, 100, 710), run_at("the measure would have", 103, 700, 535, 710), rest(112, 698)},
       {"Proof: the measure would have", "and its next rows."}},
      // The last row of a paragraph of several rows goes on after a word
      // of another style, and the paragraph's next row is a run of its own.
      {"the last row of a paragraph of several rows",
       {paragraph("The first rows of it", 734, 3, 72, 200), styled("Strasse 89,", 203, 330, 710),
        run_at("D-6300", 333, 700, 535, 710), run_at("Giessen, Germany.", 72, 688, 170, 698)},
       {"The first rows of it Strasse 89, D-6300 Giessen, Germany."}},
      // A row that opens with a word of another style goes on from a row
      // that leaves its sentence open, not from one that closes it.
      {"a row opening with a word in italics",
       {run_at("the development and monitoring of", 72, 700, 535, 710), italic_row("your", 72, 92, 698),
        run_at("organisation's planning process.", 95, 688, 300, 698)},
       {"the development and monitoring of your organisation's planning process."}},
      // A plain row that leaves its sentence open goes on under it; one
      // that ends in a capital (a line of an address), a heading all bold
      // over plain text or a row whose next row has a sign before it does
      // not.
      {"a plain row that leaves its sentence open",
       {run_at("Two diagrams belong to equivalent knots exactly when they", 72, 700, 535, 710),
        run_at("are joined by finitely many moves.", 72, 688, 300, 698)},
       {"Two diagrams belong to equivalent knots exactly when they are joined by finitely many moves."}},
      {"a row ending in a capital",
       {run_at("Andrea Cupp - Center for Biology, State University, Pullman, WA", 72, 700, 535, 710),
        run_at("Elena Levine - Center for Biology, State University, Pullman, WA", 72, 688, 535, 698)},
       {"Andrea Cupp - Center for Biology, State University, Pullman, WA",
        "Elena Levine - Center for Biology, State University, Pullman, WA"}},
      {"a heading all bold over plain text",
       {styled("Center for Reproductive Biology and its", 72, 535, 710),
        run_at("work here.", 72, 688, 300, 698)},
       {"Center for Reproductive Biology and its", "work here."}},
      {"a row whose next row opens with a sign set apart",
       {run_at("\u2022", 60, 700, 64, 710),
        run_at("Lang entry is not present in the catalog", 72, 700, 535, 710),
        run_at("\u2022", 60, 688, 64, 698), run_at("xml:lang is present for the title", 72, 688, 300, 698)},
       {"\u2022 Lang entry is not present in the catalog", "\u2022 xml:lang is present for the title"}},
      // The entries of an index end in their pages: an entry under a
      // styled one is an entry of its own.
      {"the longest entry of an index, with a word in italics",
       {run_at("Kleeblattknoten, 20", 90, 700, 180, 710), styled("Klumpentopologie, siehe", 90, 210, 698),
        run_at("triviale Topologie", 213, 688, 294, 698), run_at("Knoten, 20, 17-21", 90, 676, 176, 686),
        run_at("Knotendiagramm, 20", 90, 664, 190, 674)},
       {"Kleeblattknoten, 20", "Klumpentopologie, siehe triviale Topologie", "Knoten, 20, 17-21",
        "Knotendiagramm, 20"}},
      {"a row opening with a word in italics after a closed sentence",
       {run_at("the development is monitored.", 72, 700, 535, 710), italic_row("Your", 72, 92, 698),
        run_at("organisation's planning process.", 95, 688, 300, 698)},
       {"the development is monitored.", "Your organisation's planning process."}},
      // An item's next row stands under its text, right of its sign.
      {"an item's row under its text",
       {styled("a) B", 72, 92, 710),
        run_at("is a basis of the topology when every element", 95, 700, 535, 710),
        run_at("is a union of elements of it.", 87, 688, 300, 698)},
       {"a) B is a basis of the topology when every element is a union of elements of it."}},
      {"a row right of a paragraph that is no item",
       {styled("In B", 72, 92, 710),
        run_at("is a basis of the topology when every element", 95, 700, 535, 710),
        run_at("is a union of elements of it.", 87, 688, 300, 698)},
       {"In B is a basis of the topology when every element", "is a union of elements of it."}},
      // A footnote under another opens with its raised number.
      {"a footnote under a footnote",
       {styled("3", 72, 76, 712),
        run_at("This holds not for every n, since a point of it", 78, 700, 535, 710),
        run_at("4", 72, 690, 76, 698, 6), run_at("Even for infinitely many.", 78, 688, 200, 698)},
       {"3 This holds not for every n, since a point of it", "4 Even for infinitely many."}},
  };
  for (Case& c : cases) EXPECT_EQ(laid_out(std::move(c.runs)), c.expected) << c.what;
}

TEST(ContinuedLines, JoinsAParagraphCutShortByItsColumnsEndToTheNextColumnsFirst) {
  // Blocks in reading order: the left column's last paragraph (rows from
  // 300 down to 260), then what opens the right column at 700.
  struct Case {
    const char* what;
    const char* end;   // of the left column's paragraph
    const char* next;  // the right column's first paragraph
    double next_top;
    double next_size;
    std::size_t blocks;
  };
  const Case cases[] = {
      {"a sentence cut short", "and its words go on in the", "next column.", 700, 10, 1},
      {"after a comma", "one, two,", "three.", 700, 10, 1},
      {"a closed sentence", "the end.", "next one.", 700, 10, 2},
      {"a capital letter", "and the", "Next column.", 700, 10, 2},
      {"another size", "and the", "heading of a box", 700, 14, 2},
      {"beside the paragraph, not over it", "and the", "next one", 298, 10, 2},
  };
  for (const Case& c : cases) {
    std::vector<TextRun> runs{run_at(c.end, 72, 260, 290, 300),
                              run_at(c.next, 320, c.next_top - 30, 540, c.next_top, c.next_size)};
    std::vector<KeyedBlock> blocks;
    for (TextRun& run : runs)
      blocks.push_back(
          KeyedBlock{run.y1, run.x0, Paragraph{Line{{LinePiece{run.text, &run}}}}, run.y0, run.x1});
    join_across_columns(blocks);
    ASSERT_EQ(blocks.size(), c.blocks) << c.what;
    if (c.blocks == 1) {
      std::string text;
      for (const LinePiece& piece : std::get<Paragraph>(blocks[0].block).line.pieces) text += piece.text;
      EXPECT_EQ(text, std::string(c.end) + " " + c.next) << c.what;
    }
  }
}

TEST(ContinuedLines, JoinsAParagraphCutShortByItsPagesEndToTheNextPagesFirst) {
  // Page 1 ends with a paragraph of four rows (and, in some cases, a
  // footnote and its page number); page 2 opens with its running head and
  // page number, or a heading, over the text.
  struct Case {
    const char* what;
    const char* end;   // of page 1's paragraph
    const char* next;  // page 2's first paragraph
    bool footnote;
    double head_size;  // of the line over page 2's text
    std::vector<std::string> texts;
  };
  const Case cases[] = {
      {"a sentence cut short",
       "and its words go on in the",
       "next page.",
       false,
       9,
       {"and its words go on in the next page.", "2", "RUNNING HEAD"}},
      {"a word broken at its hyphen",
       "and its words go on in the para-",
       "graph over the page.",
       false,
       9,
       {"and its words go on in the paragraph over the page.", "2", "RUNNING HEAD"}},
      {"past the footnote and the page numbers",
       "and the",
       "next page.",
       true,
       9,
       {"and the next page.", "1 A note.", "1", "2", "RUNNING HEAD"}},
      {"a closed sentence",
       "the end.",
       "next one.",
       false,
       9,
       {"the end.", "2", "RUNNING HEAD", "next one."}},
      {"a capital letter", "and the", "Next page.", false, 9, {"and the", "2", "RUNNING HEAD", "Next page."}},
      {"a heading between",
       "and the",
       "next page.",
       false,
       16,
       {"and the", "2", "RUNNING HEAD", "next page."}},
  };
  for (const Case& c : cases) {
    PageContent first;
    first.runs = {run_at(c.end, 72, 100, 540, 146)};
    if (c.footnote) {
      first.runs.push_back(run_at("1 A note.", 72, 60, 200, 66, 6));
      first.runs.push_back(run_at("1", 300, 30, 306, 39, 9));
    }
    PageContent second;
    second.runs = {run_at("2", 72, 760, 78, 769, 9),
                   run_at("RUNNING HEAD", 400, 760, 540, 760 + c.head_size, c.head_size),
                   run_at(c.next, 72, 650, 540, 700)};
    std::vector<PageContent> pages{first, second};
    EXPECT_EQ(texts(layout_document(pages)), c.texts) << c.what;
  }
}

TEST(ContinuedLines, MarksTheFirstAndLastLineOfABlockFromItsPieces) {
  BlockRuns block{run_at("two lines of text", 72, 678, 540, 700), {}};
  block.parts = {run_at("two", 90, 690, 110, 700), run_at("lines", 114, 690, 540, 700),
                 run_at("of", 72, 678, 85, 688), run_at("text", 89, 678, 120, 688)};
  std::vector<BlockRuns> blocks{block};
  std::vector<TextRun> runs = runs_for_layout(blocks);
  ASSERT_EQ(runs.size(), 1u);
  ASSERT_TRUE(runs[0].first_line && runs[0].last_line);
  EXPECT_EQ(runs[0].first_line->x0, 90);
  EXPECT_EQ(runs[0].first_line->y0, 690);
  EXPECT_EQ(runs[0].last_line->x1, 120);
  EXPECT_EQ(runs[0].last_line->y1, 688);

  // One row: no ends.
  BlockRuns row{run_at("one row", 72, 690, 120, 700), {run_at("one", 72, 690, 90, 700), run_at("row", 94, 690, 120, 700)}};
  std::vector<BlockRuns> rows{row};
  std::vector<TextRun> single = runs_for_layout(rows);
  ASSERT_EQ(single.size(), 1u);
  EXPECT_FALSE(single[0].first_line || single[0].last_line);
}

}  // namespace
}  // namespace vexa::exporting::layout
