#include "export/layout/continued_lines.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "export/layout/block_parts.hpp"

namespace vexa::exporting::layout {
namespace {

TextRun run_at(std::string text, double x0, double y0, double x1, double y1, double size = 10.0) {
  TextRun run;
  run.text = std::move(text);
  run.x0 = x0;
  run.y0 = y0;
  run.x1 = x1;
  run.y1 = y1;
  run.size = size;
  return run;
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
  };
  for (Case& c : cases) EXPECT_EQ(laid_out(std::move(c.runs)), c.expected) << c.what;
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
