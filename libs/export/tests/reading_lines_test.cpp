/*
 * Checks how reading_lines cuts page blocks into the lines that text extraction works on. Blocks
 * are built by hand in page coordinates, where y grows upwards, while the resulting lines have
 * their y negated. The result holds two parallel lists, the lines and the index of the block each
 * came from, and the tests compare both.
 */
#include "export/layout/reading_lines.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace vexa::exporting::layout {
namespace {

// The piece keeps a pointer to the run, so the run must outlive the block. The block's values are
// top, left, content, bottom and right.
KeyedBlock paragraph_of(const TextRun& run) {
  Paragraph paragraph;
  paragraph.line.pieces.push_back({run.text, &run});
  return KeyedBlock{run.y1, run.x0, std::move(paragraph), run.y0, run.x1};
}

// Ten lines are nine steps of 12 pt plus one 10 pt line, 118 pt in all. The raised exponent adds 3
// pt, too little for a second strip. Sizes or edges that give no usable count fall back to one
// strip, and kMaxStrips bounds the huge box.
TEST(ReadingLines, GivesAParagraphRunOneStripPerLineOfItsText) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* what;
    double bottom;
    double size;
    std::size_t strips;
  };
  // Tops at 700; lines 12 pt apart at 10 pt.
  const Case cases[] = {
      {"one line", 690, 10, 1},
      {"one line with a raised exponent", 687, 10, 1},
      {"ten lines", 700 - 118, 10, 10},
      {"no size", 582, 0, 1},
      {"size NaN", 582, kNaN, 1},
      {"bottom NaN", kNaN, 10, 1},
      {"inverted", 710, 10, 1},
      {"very tall", -1e9, 1, kMaxStrips},
  };
  for (const Case& c : cases) {
    TextRun run;
    run.text = "text";
    run.x0 = 72;
    run.x1 = 300;
    run.y0 = c.bottom;
    run.y1 = 700;
    run.size = c.size;
    std::vector<KeyedBlock> blocks{paragraph_of(run)};
    ReadingLines reading = reading_lines(blocks);
    // Stops here on a wrong count, because front() below needs at least one line.
    ASSERT_EQ(reading.lines.size(), c.strips) << c.what;
    EXPECT_EQ(reading.block, std::vector<std::size_t>(c.strips, 0)) << c.what;
    // The strips cover the block from its top down, without gaps; y grows
    // downwards in text extraction.
    EXPECT_FLOAT_EQ(reading.lines.front().y0, -700.0f) << c.what;
    for (std::size_t k = 1; k < reading.lines.size(); ++k)
      EXPECT_FLOAT_EQ(reading.lines[k].y0, reading.lines[k - 1].y1) << c.what;
    for (const render::text::Line& line : reading.lines) {
      EXPECT_EQ(line.x0, 72.0f) << c.what;
      EXPECT_EQ(line.x1, 300.0f) << c.what;
      // This also rejects a NaN height, since no comparison with NaN holds.
      EXPECT_GE(line.height, 0.0f) << c.what;
    }
  }
}

// The paragraph is 22 pt high, 12 + 10, and so gives two lines that both name block 1. It stands
// above the table on the page, yet the lines keep the order of the blocks given.
TEST(ReadingLines, KeepsTablesAndPicturesWholeAndNamesEachLinesBlock) {
  TextRun tall;
  tall.text = "two lines";
  tall.x0 = 72;
  tall.x1 = 300;
  tall.y0 = 678;
  tall.y1 = 700;
  tall.size = 10;
  std::vector<KeyedBlock> blocks;
  blocks.push_back(KeyedBlock{600, 72, Table{}, 500, 400});
  blocks.push_back(paragraph_of(tall));
  blocks.push_back(KeyedBlock{400, 72, PictureBlock{}, 100, 400});
  ReadingLines reading = reading_lines(blocks);
  EXPECT_EQ(reading.block, (std::vector<std::size_t>{0, 1, 1, 2}));
  EXPECT_FLOAT_EQ(reading.lines[0].y1 - reading.lines[0].y0, 100.0f);
  EXPECT_FLOAT_EQ(reading.lines[3].y1 - reading.lines[3].y0, 300.0f);
}

}  // namespace
}  // namespace vexa::exporting::layout
