#include "export/layout/block_parts.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "export/layout/layout.hpp"

namespace vexa::exporting::layout {
namespace {

TextRun box_run(std::string text, double x0, double y0, double x1, double y1, double size = 10.0) {
  TextRun run;
  run.text = std::move(text);
  run.x0 = x0;
  run.y0 = y0;
  run.x1 = x1;
  run.y1 = y1;
  run.size = size;
  return run;
}

std::vector<std::string> texts(const std::vector<TextRun>& runs) {
  std::vector<std::string> out;
  for (const TextRun& run : runs) out.push_back(run.text);
  return out;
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

}  // namespace
}  // namespace vexa::exporting::layout
