#include "export/layout/block_parts.hpp"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "export/layout/layout.hpp"
#include "export/tests/run_fixture.hpp"

namespace vexa::exporting::layout {
namespace {

using testing::box_run;

std::vector<std::string> texts(const std::vector<TextRun>& runs) {
  std::vector<std::string> out;
  for (const TextRun& run : runs) out.push_back(run.text);
  return out;
}

// The texts of the paragraphs the runs are laid out as, in reading order;
// the tables they make are counted in `tables` when given.
std::vector<std::string> paragraph_texts(const std::vector<TextRun>& runs, std::size_t* tables = nullptr) {
  std::vector<PageContent> pages(1);
  pages[0].runs = runs;
  std::vector<std::string> paragraphs;
  for (const Block& block : layout_document(pages).blocks) {
    if (std::holds_alternative<Table>(block) && tables) ++*tables;
    if (const auto* p = std::get_if<Paragraph>(&block)) {
      std::string text;
      for (const LinePiece& piece : p->line.pieces) text += piece.text;
      paragraphs.push_back(text);
    }
  }
  return paragraphs;
}

TEST(RunsForLayout, TakesApartTheBlocksWhosePiecesMakeTableCells) {
  // The cells of a 3 by 3 table grouped into one block together with the
  // line under the table, as a page's text grouping may give them.
  BlockRuns cells;
  std::string joined;
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      std::string word = "w" + std::to_string(r) + std::to_string(c);
      cells.parts.push_back(box_run(word, 72 + 60.0 * c, 700 - 14.0 * r, 100 + 60.0 * c, 710 - 14.0 * r));
      joined += word + " ";
    }
  }
  cells.parts.push_back(box_run("For more, see", 72, 658, 120, 668));
  cells.whole = box_run(joined + "For more, see", 72, 658, 220, 710);
  // A paragraph of two pieces, and a block kept whole, under it.
  BlockRuns paragraph{box_run("Plain text on two pieces.", 72, 600, 200, 610),
                      {box_run("Plain text", 72, 600, 120, 610), box_run("on two pieces.", 123, 600, 200, 610)}};
  BlockRuns contents{box_run("Introduction ........ 1", 72, 560, 200, 570), {}};
  std::vector<BlockRuns> blocks{cells, paragraph, contents};

  std::vector<TextRun> runs = runs_for_layout(blocks);
  std::vector<std::string> want;
  for (const TextRun& part : cells.parts) want.push_back(part.text);
  want.push_back("Plain text on two pieces.");
  want.push_back("Introduction ........ 1");
  EXPECT_EQ(texts(runs), want);

  std::vector<PageContent> pages(1);
  pages[0].runs = runs;
  PageLayout layout = layout_document(pages);
  std::size_t tables = 0;
  std::vector<std::string> paragraphs;
  for (const Block& block : layout.blocks) {
    if (const auto* table = std::get_if<Table>(&block)) {
      ++tables;
      ASSERT_EQ(table->rows.size(), 3u);
      EXPECT_EQ(table->rows[2][1].text, "w21");
    } else if (const auto* p = std::get_if<Paragraph>(&block)) {
      std::string text;
      for (const LinePiece& piece : p->line.pieces) text += piece.text;
      paragraphs.push_back(text);
    }
  }
  EXPECT_EQ(tables, 1u);
  EXPECT_EQ(paragraphs,
            (std::vector<std::string>{"For more, see", "Plain text on two pieces.", "Introduction ........ 1"}));
}

TEST(RunsForLayout, FindsATableOfCentredColumnsDrawnOneShowARow) {
  // A typeset table whose rows are each one show, taken apart at its wide
  // gaps into one piece a cell (the boxes of a pdfLaTeX table). The
  // columns are centred: a cell wider than its column's others starts
  // left of the column's left edge and still goes under it, while a run
  // reaching over the next column stays where it starts.
  struct Row {
    double y0;
    std::vector<std::pair<std::string, std::pair<double, double>>> cells;
  };
  const Row rows[] = {
      {685.32,
       {{"Country", {77.98, 119.61}}, {"Population (millions)", {157.32, 263.39}}, {"Area (km2)", {275.35, 332.89}},
        {"Capital", {353.25, 389.85}}, {"Official Language", {418.51, 504.97}}}},
      {668.37,
       {{"Austria", {77.98, 110.44}}, {"8.9", {203.99, 216.72}}, {"83,879", {290.28, 317.96}},
        {"Vienna", {356.18, 386.90}}, {"German", {444.26, 479.22}}}},
      {656.41,
       {{"Belgium", {77.98, 113.82}}, {"11.5", {201.50, 219.21}}, {"30,689", {290.28, 317.96}},
        {"Brussels", {353.81, 389.29}}, {"Dutch, French, German", {410.21, 513.28}}}},
      {644.46,
       {{"Czech Republic", {77.98, 145.37}}, {"10.7", {201.50, 219.21}}, {"78,866", {290.28, 317.96}},
        {"Prague", {356.24, 386.85}}, {"Czech", {448.88, 474.61}}}},
      {632.50,
       {{"Denmark", {77.98, 117.99}}, {"5.8", {203.99, 216.72}}, {"42,951", {290.28, 317.95}},
        {"Copenhagen", {344.84, 398.25}}, {"Danish", {446.56, 476.92}}}},
      {620.55,
       {{"Finland", {77.98, 111.60}}, {"5.5", {203.99, 216.72}}, {"338,424", {287.79, 320.45}},
        {"Helsinki", {354.08, 389.00}}, {"Finnish, Swedish", {425.09, 498.39}}}},
      // Three cells read as one run, centred past the fourth column's start
      // but reaching over the fifth's.
      {608.60, {{"Malta", {77.98, 104.00}}, {"0.5", {203.99, 216.72}}, {"316 Valletta Maltese", {296.00, 470.00}}}},
  };
  std::vector<BlockRuns> blocks;
  for (const Row& row : rows) {
    BlockRuns block;
    std::string text;
    for (const auto& [word, span] : row.cells) {
      TextRun piece = box_run(word, span.first, row.y0, span.second, row.y0 + 8.85, 9.96);
      piece.space_before = !text.empty();
      block.parts.push_back(piece);
      text += (text.empty() ? "" : " ") + word;
    }
    block.whole = box_run(text, row.cells.front().second.first, row.y0, row.cells.back().second.second,
                          row.y0 + 8.85, 9.96);
    blocks.push_back(block);
  }
  std::vector<PageContent> pages(1);
  pages[0].runs = runs_for_layout(blocks);
  PageLayout layout = layout_document(pages);
  ASSERT_EQ(layout.blocks.size(), 1u);
  const auto* table = std::get_if<Table>(&layout.blocks[0]);
  ASSERT_NE(table, nullptr);
  std::vector<std::vector<std::string>> got;
  for (const auto& row : table->rows) {
    got.emplace_back();
    for (const Cell& cell : row) got.back().push_back(cell.text);
  }
  EXPECT_EQ(got, (std::vector<std::vector<std::string>>{
                     {"Country", "Population (millions)", "Area (km2)", "Capital", "Official Language"},
                     {"Austria", "8.9", "83,879", "Vienna", "German"},
                     {"Belgium", "11.5", "30,689", "Brussels", "Dutch, French, German"},
                     {"Czech Republic", "10.7", "78,866", "Prague", "Czech"},
                     {"Denmark", "5.8", "42,951", "Copenhagen", "Danish"},
                     {"Finland", "5.5", "338,424", "Helsinki", "Finnish, Swedish"},
                     {"Malta", "0.5", "316 Valletta Maltese", "", ""},
                 }));
}

TEST(RunsForLayout, KeepsBlocksWholeWhenNoPieceMakesACell) {
  // Two lines of one paragraph whose pieces start at the same two places:
  // too few rows and columns for a table, so the paragraph stays one run.
  BlockRuns paragraph{box_run("One two three four", 72, 686, 200, 710),
                      {box_run("One", 72, 700, 90, 710), box_run("two", 130, 700, 150, 710),
                       box_run("three", 72, 686, 100, 696), box_run("four", 130, 686, 150, 696)}};
  std::vector<BlockRuns> blocks{paragraph};
  EXPECT_EQ(texts(runs_for_layout(blocks)), std::vector<std::string>{"One two three four"});
  // Two text columns, one paragraph each: their lines line up as a table
  // would, but no paragraph holds two columns of a row.
  std::vector<BlockRuns> columns(2);
  for (std::size_t c = 0; c < 2; ++c) {
    const double left = 72 + 250.0 * c;
    columns[c].whole = box_run("column " + std::to_string(c), left, 658, left + 200, 710);
    for (int line = 0; line < 4; ++line)
      columns[c].parts.push_back(box_run("line", left, 700 - 14.0 * line, left + 200, 710 - 14.0 * line));
  }
  std::vector<TextRun> pieces;
  for (const BlockRuns& block : columns) pieces.insert(pieces.end(), block.parts.begin(), block.parts.end());
  ASSERT_EQ(layout_page(pieces).tables.size(), 1u);
  EXPECT_EQ(texts(runs_for_layout(columns)), (std::vector<std::string>{"column 0", "column 1"}));
  std::vector<BlockRuns> none;
  EXPECT_TRUE(runs_for_layout(none).empty());
}

// A chart of signs in rows and columns, each sign drawn on its own but for
// one column whose signs came as one block of lines: that column's signs
// are cells of the chart's rows. Beside one column of signs only, or as
// two rows (a fraction's), the block stays whole.
TEST(RunsForLayout, TakesAColumnOfAGridDrawnAsOneBlockApartIntoItsCells) {
  const auto grid = [](std::size_t columns) {
    std::vector<BlockRuns> blocks;
    BlockRuns stacked;
    for (int r = 0; r < 4; ++r) {
      const double top = 700 - 30.0 * r;
      for (std::size_t c = 0; c + 1 < columns; ++c) {
        const double left = 72 + 40.0 * static_cast<double>(c < 1 ? c : c + 1);
        const std::string sign(1, static_cast<char>('a' + 4 * static_cast<int>(c) + r));
        blocks.push_back({box_run(sign, left, top - 12, left + 14, top), {}});
      }
      stacked.parts.push_back(box_run(std::string(1, static_cast<char>('0' + r)), 112, top - 12, 126, top));
    }
    stacked.whole = box_run("0 1 2 3", 112, 598, 126, 700);
    blocks.push_back(stacked);
    return blocks;
  };
  std::vector<BlockRuns> chart = grid(3);
  const std::vector<TextRun> runs = runs_for_layout(chart);
  std::vector<PageContent> pages(1);
  pages[0].runs = runs;
  const PageLayout laid = layout_document(pages);
  ASSERT_EQ(laid.blocks.size(), 1u);
  const auto* table = std::get_if<Table>(&laid.blocks[0]);
  ASSERT_NE(table, nullptr);
  ASSERT_EQ(table->rows.size(), 4u);
  for (std::size_t r = 0; r < 4; ++r) {
    ASSERT_EQ(table->rows[r].size(), 3u);
    EXPECT_EQ(table->rows[r][1].text, std::to_string(r));
  }

  std::vector<BlockRuns> beside_one = grid(2);
  EXPECT_EQ(texts(runs_for_layout(beside_one)).back(), "0 1 2 3");
  std::vector<BlockRuns> fraction = grid(3);
  fraction.back().parts.resize(2);
  fraction.back().whole.text = "0 1";
  EXPECT_EQ(texts(runs_for_layout(fraction)).back(), "0 1");
}

TEST(JoinTouching, MakesWordsOfLettersDrawnOneByOne) {
  struct Case {
    const char* what;
    std::vector<TextRun> pieces;
    std::vector<std::string> joined;
  };
  TextRun spaced = box_run("b", 80, 700, 85, 710);
  spaced.space_before = true;
  TextRun larger = box_run("b", 75, 700, 80, 712, 12.0);
  // A word whose letters change look (a bold stem and a plain ending, a
  // bold word touching an italic one, another colour) keeps each look.
  TextRun bold_word = box_run("word", 72, 700, 96, 710);
  bold_word.bold = true;
  TextRun italic_word = box_run("ital", 96.2, 700, 110, 710);
  italic_word.italic = true;
  TextRun red_word = box_run("red", 96.2, 700, 110, 710);
  red_word.color = {1, 0, 0};
  const Case cases[] = {
      {"a bold stem and a plain ending", {bold_word, box_run("s are", 96.2, 700, 120, 710)}, {"word", "s are"}},
      {"bold touching italic", {bold_word, italic_word}, {"word", "ital"}},
      {"black touching red", {box_run("word", 72, 700, 96, 710), red_word}, {"word", "red"}},
      {"letters side by side", {box_run("V", 72, 700, 78, 710), box_run("at", 78.5, 700, 88, 710)}, {"Vat"}},
      {"a word space apart", {box_run("a", 72, 700, 77, 710), box_run("b", 80, 700, 85, 710)}, {"a", "b"}},
      {"a blank before the second", {box_run("a", 72, 700, 80, 710), spaced}, {"a", "b"}},
      {"another size", {box_run("a", 72, 700, 75, 710), larger}, {"a", "b"}},
      {"the next line", {box_run("a", 72, 700, 75, 710), box_run("b", 75, 686, 80, 696)}, {"a", "b"}},
  };
  for (const Case& c : cases) EXPECT_EQ(texts(join_touching(c.pieces)), c.joined) << c.what;
  std::vector<TextRun> word = join_touching({box_run("V", 72, 699, 78, 710), box_run("at", 78.5, 700, 88, 711)});
  ASSERT_EQ(word.size(), 1u);
  EXPECT_EQ(word[0].x0, 72.0);
  EXPECT_EQ(word[0].x1, 88.0);
  EXPECT_EQ(word[0].y0, 699.0);
  EXPECT_EQ(word[0].y1, 711.0);
}

TEST(RunsForLayout, SpacesSlantedWordsByTheGapAtTheirFeet) {
  // The letters of a slanted face drawn one by one (a drawing's title
  // block): each letter's box leans about 4 pt past the next one's start,
  // so two words a space apart at their feet have boxes that overlap.
  struct Glyph {
    const char* text;
    double x0, x1;
  };
  auto block = [](std::vector<Glyph> glyphs, double size) {
    BlockRuns made;
    std::string text;
    for (const Glyph& g : glyphs) {
      made.parts.push_back(box_run(g.text, g.x0, 99.72, g.x1, 112.90, size));
      text += g.text;
    }
    made.whole = box_run(text, glyphs.front().x0, 99.72, glyphs.back().x1, 112.90, size);
    return made;
  };
  struct Case {
    const char* what;
    std::vector<BlockRuns> blocks;
    std::vector<std::string> paragraphs;
  };
  const std::vector<Case> cases{
      {"two words a space apart",
       {block({{"И", 58.84, 68.10}, {"з", 64.06, 72.44}, {"м", 68.48, 77.74}, {".", 73.69, 79.15}}, 13.14),
        block({{"Л", 78.66, 88.62}, {"и", 84.46, 93.23}, {"с", 89.20, 97.98}, {"т", 93.95, 104.51}}, 13.22)},
       {"Изм. Лист"}},
      {"one word drawn as two blocks whose letters touch at their feet",
       {block({{"Л", 78.66, 88.62}, {"и", 84.46, 93.23}}, 13.22),
        block({{"с", 89.20, 97.98}, {"т", 93.95, 104.51}}, 13.22)},
       {"Лист"}},
      // The letters of a logo kerned into each other ("TEX"), right before
      // the next run: a kerned pair is no slant.
      {"kerned letters before the next run",
       {block({{"T", 72, 78}, {"E", 76.34, 82}, {"X", 80.755, 87}}, 9.96), block({{"@>", 87, 97}}, 9.96)},
       {"TEX@>"}},
      {"upright words touching", {block({{"up", 72, 84}, {"right", 84, 104}}, 12),
                                  block({{"next", 104.2, 124}}, 12)}, {"upright" "next"}},
  };
  for (const Case& c : cases) {
    std::vector<BlockRuns> blocks = c.blocks;
    EXPECT_EQ(paragraph_texts(runs_for_layout(blocks)), c.paragraphs) << c.what;
  }
}

TEST(RunsForLayout, KeepsTwoWordsOfOneCellTogether) {
  // A 3 by 3 table of one block per cell, whose last row's middle cell is
  // "Vatican City": "City" starts where the third column starts, but one
  // word space after "Vatican", so the cell's block stays whole.
  std::vector<BlockRuns> blocks;
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      const double x = 72 + 60.0 * c;
      const double y = 700 - 14.0 * r;
      BlockRuns cell{box_run("w" + std::to_string(r) + std::to_string(c), x, y, x + 20, y + 10), {}};
      if (r == 2 && c == 1) {
        cell.whole = box_run("Vatican City", x, y, 210, y + 10);
        cell.parts = {box_run("Vatican", x, y, 189, y + 10), box_run("City", 192, y, 210, y + 10)};
      }
      if (r == 2 && c == 2) cell.whole = box_run("w22", 230, y, 250, y + 10);
      blocks.push_back(cell);
    }
  }
  std::vector<TextRun> runs = runs_for_layout(blocks);
  EXPECT_EQ(runs.size(), 9u);
  EXPECT_EQ(runs[7].text, "Vatican City");
}

TEST(RunsForLayout, TakesATitleGroupedWithTheFirstCellUnderItApart) {
  // A title of the cells' own look, one row pitch above a 3 by 3 table,
  // grouped with the first cell of the row under it as one block; the other
  // cells are blocks of their own.
  const auto page = [](double title_right, bool table_above = false) {
    std::vector<BlockRuns> blocks;
    for (int r = 0; table_above && r < 3; ++r) {
      for (int c = 0; c < 3; ++c) {
        const double x = 72 + 120.0 * c;
        const double y = 770 - 20.0 * r;
        blocks.push_back({box_run("a" + std::to_string(r) + std::to_string(c), x, y, x + 30, y + 10), {}});
      }
    }
    BlockRuns title{box_run("Quarterly results for all regions Region0", 72, 690, title_right, 720),
                    {box_run("Quarterly results for all regions", 72, 710, title_right, 720),
                     box_run("Region0", 72, 690, 112, 700)}};
    blocks.push_back(title);
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 3; ++c) {
        if (r == 0 && c == 0) continue;
        const double x = 72 + 120.0 * c;
        const double y = 690 - 20.0 * r;
        blocks.push_back({box_run("c" + std::to_string(r) + std::to_string(c), x, y, x + 30, y + 10), {}});
      }
    }
    return blocks;
  };
  std::size_t tables = 0;
  std::vector<BlockRuns> spanning = page(232);
  EXPECT_EQ(paragraph_texts(runs_for_layout(spanning), &tables), std::vector<std::string>{});
  EXPECT_EQ(tables, 1u);
  // The same title one row pitch under another table: it closes that
  // table, and the table under it keeps its first row.
  tables = 0;
  std::vector<BlockRuns> between = page(232, true);
  EXPECT_EQ(paragraph_texts(runs_for_layout(between), &tables), std::vector<std::string>{});
  EXPECT_EQ(tables, 2u);
  // A paragraph that ends at the table's first column without spanning it
  // is no title over it: the block stays whole, as before.
  tables = 0;
  std::vector<BlockRuns> narrow = page(150);
  EXPECT_EQ(texts(runs_for_layout(narrow)).front(), "Quarterly results for all regions Region0");
}

TEST(RunsForLayout, HandsOverTheLinesOfABlockThatSharesThemWithOtherBlocks) {
  // A fraction set inside a line of a formula: the page's text grouping
  // makes one block of its numerator and denominator, between the blocks of
  // the text before and after it on the line.
  BlockRuns before{box_run("x =", 137, 636.6, 229.7, 647.5, 10.9), {box_run("x =", 137, 636.6, 229.7, 647.5, 10.9)}};
  BlockRuns fraction{box_run("dF du", 233.9, 634.0, 245.0, 649.1, 8.0),
                     {box_run("dF", 234.7, 642.1, 245.0, 649.1, 8.0), box_run("du", 233.9, 634.0, 243.7, 641.1, 8.0)}};
  BlockRuns after{box_run("(p)", 248.1, 636.6, 262.1, 647.5, 10.9), {box_run("(p)", 248.1, 636.6, 262.1, 647.5, 10.9)}};
  // A paragraph of two lines with a word of another style within its first
  // line, and a paragraph of two lines that another block only follows
  // after the end of its last line.
  BlockRuns paragraph{box_run("First line of it, second line and", 72, 486, 300, 510),
                      {box_run("First line", 72, 500, 120, 510), box_run("of it,", 147, 500, 300, 510),
                       box_run("second line and", 72, 486, 180, 496)}};
  BlockRuns styled{box_run("bold", 122, 500, 145, 510), {box_run("bold", 122, 500, 145, 510)}};
  BlockRuns ended{box_run("Another paragraph on two lines", 72, 400, 300, 424),
                  {box_run("Another paragraph", 72, 414, 300, 424), box_run("on two lines", 72, 400, 140, 410)}};
  BlockRuns after_end{box_run("too.", 142, 400, 160, 410), {box_run("too.", 142, 400, 160, 410)}};
  std::vector<BlockRuns> blocks{before, fraction, after, paragraph, styled, ended, after_end};
  std::vector<TextRun> runs = runs_for_layout(blocks);
  EXPECT_EQ(texts(runs), (std::vector<std::string>{"x =", "dF", "du", "(p)", "First line", "of it,", "second line and",
                                                   "bold", "Another paragraph on two lines", "too."}));

  // Laid out, the styled word stands between the words of its line, where
  // as one run the paragraph came whole before it, and the paragraph's
  // second line goes on from its first; the numerator stands on the row of
  // its line, after the line's start, and is no line of a paragraph with
  // its denominator. The block that goes on after the end of a
  // paragraph's last line joins that paragraph as its continuation.
  EXPECT_EQ(paragraph_texts(runs),
            (std::vector<std::string>{"x = du (p)", "dF", "First line bold of it, second line and",
                                      "Another paragraph on two lines too."}));
}

TEST(RunsForLayout, SetsTheRowsOfAParagraphTakenApartOneAfterTheOther) {
  // A paragraph of three rows whose first row starts after a word of
  // another style, with a word broken at the end of its second row, as a
  // word processor sets an italic name at the start of a line.
  BlockRuns styled{box_run("Small Directed", 72, 700, 140, 710),
                   {box_run("Small Directed", 72, 700, 140, 710)}};
  BlockRuns paragraph{
      box_run("are not likely to have significant adverse impacts to target species.", 72, 672, 300, 710),
      {box_run("are not likely to have", 143, 700, 300, 710),
       box_run("significant adverse im-", 72, 686, 290, 696),
       box_run("pacts to target species.", 72, 672, 200, 682)}};
  // Two entries of an index that the page's grouping took for one block,
  // the subentry indented under its entry, with page numbers of another
  // style on both rows.
  BlockRuns entry{box_run("Knoten, , 17-21 equivalent,", 90, 586, 176, 610),
                  {box_run("Knoten,", 90, 600, 128, 610), box_run(", 17-21", 143, 600, 176, 610),
                   box_run("equivalent,", 110, 586, 166, 596)}};
  BlockRuns numbers{box_run("20", 131, 600, 142, 610), {box_run("20", 131, 600, 142, 610)}};
  BlockRuns number{box_run("20", 168, 586, 180, 596), {box_run("20", 168, 586, 180, 596)}};
  // Two items of a list in one block, the first with a word of another
  // style in its row.
  BlockRuns items{box_run("(b) The first item (c) The second item.", 72, 536, 240, 560),
                  {box_run("(b) The first", 72, 550, 140, 560), box_run("item", 172, 550, 200, 560),
                   box_run("(c) The second item.", 72, 536, 170, 546)}};
  BlockRuns bold{box_run("bold", 143, 550, 169, 560), {box_run("bold", 143, 550, 169, 560)}};
  std::vector<BlockRuns> blocks{styled, paragraph, entry, numbers, number, items, bold};
  EXPECT_EQ(paragraph_texts(runs_for_layout(blocks)),
            (std::vector<std::string>{
                "Small Directed are not likely to have significant adverse impacts to target species.",
                "Knoten, 20, 17-21", "equivalent, 20", "(b) The first bold item", "(c) The second item."}));
}

TEST(RunsForLayout, KeepsEachPieceOfALabelLineInItsOwnLook) {
  // A bold run-in label and its plain value grouped as one block of one
  // line, and the block's second line: one paragraph whose label piece
  // stays bold and whose value stays plain.
  TextRun label = box_run("Categories", 54, 700, 110, 709);
  label.bold = true;
  TextRun whole = box_run("Categories D.3.4 [Programming Lan- guages]: Processors.", 54, 690, 293, 709);
  whole.bold = true;
  BlockRuns block{whole,
                  {label, box_run("D.3.4 [Programming Lan-", 119, 700, 293, 709),
                   box_run("guages]: Processors.", 54, 690, 150, 699)}};
  std::vector<BlockRuns> blocks{block};
  const std::vector<TextRun> runs = runs_for_layout(blocks);
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_TRUE(runs[0].bold);
  EXPECT_FALSE(runs[1].bold);
  EXPECT_FALSE(runs[2].bold);
  EXPECT_EQ(paragraph_texts(runs),
            std::vector<std::string>{"Categories D.3.4 [Programming Languages]: Processors."});
}

TEST(RunsForLayout, PlacesABlockLedByTypedBlanksWhereItsLettersStart) {
  // A heading centred by typing blanks before it: its block's box starts at
  // the margin, where the blanks start, and its glyphs at 230. One blank
  // in front of a piece (a move read as a space) leaves the box as it is.
  struct Case {
    const char* what;
    std::string text;  // of the block's piece
    double glyphs;     // where the piece's glyphs start
    double x0;         // where the block's run starts
  };
  const Case cases[] = {{"a row of typed blanks", std::string(40, ' ') + "HEADING", 230, 230},
                        {"one blank", " HEADING", 230, 54},
                        {"blanks narrower than four sizes", "   HEADING", 70, 54}};
  for (const Case& c : cases) {
    BlockRuns heading{box_run("HEADING", 54, 700, 300, 710), {box_run(c.text, c.glyphs, 700, 300, 710)}};
    std::vector<BlockRuns> blocks{heading};
    const std::vector<TextRun> runs = runs_for_layout(blocks);
    ASSERT_EQ(runs.size(), 1u) << c.what;
    EXPECT_EQ(runs[0].x0, c.x0) << c.what;
  }
}

TEST(RunsForLayout, SetsTheCentredRowsOfATitleBlockApart) {
  // Two rows of one block, 12 pt type: a title block's name over its date
  // (centred, short, two lines' leading apart) are two paragraphs; rows a
  // line apart, rows set flush left, a long row and the limits stacked
  // round a sum sign stay as the block was.
  struct Case {
    const char* what;
    std::string upper;
    double upper_x0, upper_x1;
    std::string lower;
    double lower_x0, lower_x1;
    double apart;  // from the upper row's foot to the lower's
    std::vector<std::string> texts;
  };
  const std::string typed(30, ' ');
  const Case cases[] = {
      {"a name over a date",
       "Your Name",
       276,
       334,
       "January 3, 2024",
       264,
       346,
       23,
       {"Your Name", "January 3, 2024"}},
      {"centred by typed blanks",
       typed + "RIVER BASIN",
       270,
       340,
       typed + "WATEREE RIVER NEAR CAMDEN",
       231,
       379,
       20,
       {"RIVER BASIN", "WATEREE RIVER NEAR CAMDEN"}},
      {"a line apart", "Your Name", 276, 334, "January 3, 2024", 264, 346, 14, {"whole"}},
      {"flush left", "Your Name", 264, 322, "January 3, 2024", 264, 346, 23, {"whole"}},
      {"a long row", "Your Name", 276, 334, std::string(60, 'x'), 20, 590, 23, {"whole"}},
      {"a sum's limits", "n", 300, 306, "j=1", 296, 310, 23, {"whole"}},
  };
  for (const Case& c : cases) {
    const double top = 660;
    const double foot = top - 12 - c.apart;  // of the lower row
    BlockRuns block{box_run("whole", 20, foot, 590, top, 12),
                    {box_run(c.upper, c.upper_x0, top - 12, c.upper_x1, top, 12),
                     box_run(c.lower, c.lower_x0, foot, c.lower_x1, foot + 12, 12)}};
    std::vector<BlockRuns> blocks{block};
    std::vector<std::string> texts;
    for (const TextRun& run : runs_for_layout(blocks)) texts.push_back(run.text);
    EXPECT_EQ(texts, c.texts) << c.what;
  }
}

// Two lines of a justified paragraph whose words are drawn one by one, as
// some word processors write them: the words of a line stand at one
// distance from each other, wider than a word space, and a few of them
// start where words of the other line start.
struct Word {
  const char* text;
  double x0;
  double x1;
};
constexpr Word kFirstLine[] = {{"The", 90.00, 114.09},       {"South", 123.30, 159.87},
                               {"Carolina", 169.08, 221.19}, {"Department", 230.40, 303.52},
                               {"of", 312.72, 324.40},       {"Insurance", 333.54, 395.01},
                               {"will", 404.22, 423.64},     {"hold", 432.84, 459.27},
                               {"a", 468.48, 476.25},        {"public", 485.46, 521.97}};
constexpr Word kSecondLine[] = {
    {"hearing", 90.00, 136.71}, {"in", 147.36, 158.19},      {"accordance", 168.84, 241.23},
    {"with", 251.87, 276.69},   {"the", 287.33, 306.81},     {"requirements", 317.45, 399.09},
    {"of", 409.74, 421.43},     {"Section", 432.06, 478.71}, {"38-3-", 489.30, 521.98}};

constexpr double kJustifiedSize = 13.98;

// The block of those two lines: its words as pieces, its text as a whole.
BlockRuns justified_paragraph() {
  BlockRuns paragraph;
  std::string joined;
  for (const Word& w : kFirstLine) {
    paragraph.parts.push_back(box_run(w.text, w.x0, 662.40, w.x1, 676.38, kJustifiedSize));
    joined += std::string(w.text) + " ";
  }
  for (const Word& w : kSecondLine) {
    paragraph.parts.push_back(box_run(w.text, w.x0, 637.98, w.x1, 651.96, kJustifiedSize));
    joined += std::string(w.text) + " ";
  }
  joined.pop_back();
  paragraph.whole = box_run(joined, 90, 637.98, 521.98, 676.38, kJustifiedSize);
  return paragraph;
}

TEST(RunsForLayout, KeepsAJustifiedParagraphOfWordsDrawnOneByOneAParagraph) {
  const BlockRuns paragraph = justified_paragraph();
  const std::string joined = paragraph.whole.text;
  std::vector<BlockRuns> blocks{paragraph};
  std::vector<TextRun> runs = runs_for_layout(blocks);
  EXPECT_EQ(texts(runs), std::vector<std::string>{joined});
  std::size_t tables = 0;
  EXPECT_EQ(paragraph_texts(runs, &tables), std::vector<std::string>{joined});
  EXPECT_EQ(tables, 0u);
}

TEST(RunsForLayout, HandsOverAJustifiedParagraphSharingALineByItsStretchesOfWords) {
  // The same paragraph with a mark of another font set between two words
  // of its second line: the paragraph's lines are laid out with the mark,
  // each stretch of words one run, and still make one paragraph.
  const BlockRuns paragraph = justified_paragraph();
  const std::string joined = paragraph.whole.text;
  // Between "in" (ending at 158.19) and "accordance" (starting at 168.84).
  BlockRuns mark{box_run("\u2020", 160.5, 638.5, 166.0, 651.0, kJustifiedSize),
                 {box_run("\u2020", 160.5, 638.5, 166.0, 651.0, kJustifiedSize)}};
  std::vector<BlockRuns> blocks{paragraph, mark};
  std::vector<TextRun> runs = runs_for_layout(blocks);
  EXPECT_EQ(texts(runs), (std::vector<std::string>{
                             "The South Carolina Department of Insurance will hold a public", "hearing in",
                             "accordance with the requirements of Section 38-3-", "\u2020"}));
  std::size_t tables = 0;
  EXPECT_EQ(
      paragraph_texts(runs, &tables),
      std::vector<std::string>{"The South Carolina Department of Insurance will hold a public hearing in "
                               "\u2020 accordance with the requirements of Section 38-3-"});
  EXPECT_EQ(tables, 0u);
}

}  // namespace
}  // namespace vexa::exporting::layout
