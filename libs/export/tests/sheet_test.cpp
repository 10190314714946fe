/*
 * Checks how build_grid sorts recognised words into the cells of a table grid, and how
 * trim_white_space cuts the ends of a text. The grid tests make words with `word` or `at`, take a
 * grid and pass both through `build`, which fixes the image size and the sheet name. They then
 * compare the sheet's cells, sizes and header count with values worked out by hand from the grid's
 * edges. The tests share no state, so they can run in any order.
 */
#include "export/sheet.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vexa::exporting::sheet {
namespace {

ocr::Word word(std::string text, float x0, float y0, float x1, float y1, std::optional<float> confidence = {}) {
  ocr::Word w;
  w.text = std::move(text);
  w.confidence = confidence;
  w.x0 = x0;
  w.y0 = y0;
  w.x1 = x1;
  w.y1 = y1;
  return w;
}

// A word of 10 × 10 pixels centred on (x, y).
ocr::Word at(std::string text, float x, float y, std::optional<float> confidence = {}) {
  return word(std::move(text), x - 5, y - 5, x + 5, y + 5, confidence);
}

// Edges are listed, not cells: four x edges make three columns 100 wide, three y edges make two
// rows 50 high. Many expected values below depend on these numbers.
ocr::TableGrid grid_3x2() {
  ocr::TableGrid grid;
  grid.columns = {100, 200, 300, 400};
  grid.rows = {100, 150, 200};
  return grid;
}

// The image is 1000 by 1000, which puts its centre at (500, 500); the test of the turned grid
// relies on that.
Sheet build(const ocr::TableGrid& grid, const std::vector<ocr::Word>& words, const std::vector<AreaF>& excluded = {},
            bool highlight = true, float threshold = 60) {
  return build_grid(grid, words, 1000, 1000, threshold, "p1", excluded, highlight);
}

// A column takes a centre right of its left edge up to and including its right edge, and the first
// column takes its left edge too: 100 and 200 fall in column 0, 201 in column 1. Rows work alike.
TEST(BuildGrid, PlacesWordsByTheirCentre) {
  struct Case {
    float x, y;
    // Empty when the centre lies outside the frame; such a word makes no cell.
    std::optional<std::pair<std::uint64_t, std::uint64_t>> cell;  // col, row
  } cases[] = {
      {150, 120, std::pair{0u, 0u}}, {200, 120, std::pair{0u, 0u}},  // on an inner line: the cell left of it
      {201, 120, std::pair{1u, 0u}}, {150, 150, std::pair{0u, 0u}},  // on an inner row line: the cell above
      {100, 100, std::pair{0u, 0u}}, {400, 200, std::pair{2u, 1u}},  // the outer frame is inside
      {99, 120, std::nullopt},       {150, 201, std::nullopt},
  };
  for (const Case& c : cases) {
    const Sheet sheet = build(grid_3x2(), {at("w", c.x, c.y)});
    if (!c.cell) {
      EXPECT_TRUE(sheet.cells.empty()) << c.x << "," << c.y;
      continue;
    }
    // ASSERT and not EXPECT, because cells[0] is read next and must exist.
    ASSERT_EQ(sheet.cells.size(), 1u) << c.x << "," << c.y;
    EXPECT_EQ(sheet.cells[0].col, c.cell->first) << c.x << "," << c.y;
    EXPECT_EQ(sheet.cells[0].row, c.cell->second) << c.x << "," << c.y;
  }
}

TEST(BuildGrid, LeavesOutExcludedWordsBoundsIncluded) {
  // The area is given by two corners. "edge" has its centre on the corner (160, 120) and is left
  // out; "kept", one pixel further right, stays although its box from 156 to 166 still reaches
  // into the area. So the centre decides, not the overlap.
  const std::vector<AreaF> excluded{{140, 110, 160, 120}};
  const Sheet sheet = build(grid_3x2(), {at("edge", 160, 120), at("kept", 161, 120), at("in", 150, 115)}, excluded);
  ASSERT_EQ(sheet.cells.size(), 1u);
  EXPECT_EQ(sheet.cells[0].text, "kept");
}

TEST(BuildGrid, TurnsWordsIntoTheGridsDeskewedFrame) {
  // The grid was measured on the image turned by 90 degrees about its
  // centre (500, 500): the word at (520, 600) lies at (600, 480) there.
  ocr::TableGrid grid;
  grid.columns = {400, 550, 700};
  grid.rows = {400, 500, 600};
  grid.angle = 90;
  // Unturned, the word would land in column 0, row 1, and so it would if turned the wrong way, to
  // (400, 520). Column 1, row 0 therefore proves both the turn and its direction.
  const Sheet sheet = build(grid, {at("x", 520, 600)});
  ASSERT_EQ(sheet.cells.size(), 1u);
  EXPECT_EQ(sheet.cells[0].col, 1u);
  EXPECT_EQ(sheet.cells[0].row, 0u);
}

// Two separate rules are at work. The overlap in height decides which words form a line and so
// their order; the distance between tops decides whether a line break or a space joins neighbours.
// In "tall neighbour" A comes first because it is further left on the same line, though B's top is
// higher, and a line break still parts them.
TEST(BuildGrid, OrdersWordsIntoLinesAndJoinsThem) {
  struct Case {
    const char* what;
    std::vector<ocr::Word> words;
    std::string text;
  } cases[] = {
      {"right to left on one line", {word("b", 160, 110, 180, 120), word("a", 120, 110, 140, 120)}, "a b"},
      {"two lines", {word("low", 110, 130, 140, 140), word("high", 110, 105, 140, 115)}, "high\nlow"},
      // One line (overlap 10 > 0.5 × 10) but tops 20 apart (> 0.6 × 30.5).
      {"tall neighbour", {word("A", 110, 100.0f + 10, 130, 110.0f + 10), word("B", 140, 80.0f + 10, 160, 110.5f + 10)},
       "A\nB"},
      // Two lines (overlap 4.5 is not above 5) joined by a space (5.5 is not above 6).
      {"near lines", {word("u", 150, 105.5f, 160, 115.5f), word("t", 110, 100, 120, 110)}, "t u"},
      {"blank words skipped", {word(" \t", 110, 105, 120, 115), word(" x\xC2\xA0", 130, 105, 140, 115)}, "x"},
  };
  for (const Case& c : cases) {
    const Sheet sheet = build(grid_3x2(), c.words);
    ASSERT_EQ(sheet.cells.size(), 1u) << c.what;
    EXPECT_EQ(sheet.cells[0].text, c.text) << c.what;
  }
}

TEST(BuildGrid, MergedSpansGatherTheirWordsAndCellsAreSorted) {
  ocr::TableGrid grid = grid_3x2();
  // A span gives column, row, columns covered, rows covered, while the SheetCell values below put
  // the row before the column.
  grid.spans = {{0, 0, 2, 1}, {2, 0, 1, 2}};
  const Sheet sheet = build(grid, {at("z", 350, 180), at("m2", 250, 120), at("bottom", 150, 180), at("m1", 150, 120)});
  ASSERT_EQ(sheet.cells.size(), 3u);
  EXPECT_EQ(sheet.cells[0], (SheetCell{"m1 m2", 0, 0, 2, 1, false}));
  // The centre of "z" is in row 1, but its merged cell starts in row 0. That sorts it before
  // "bottom", as cells go by row and then by column.
  EXPECT_EQ(sheet.cells[1], (SheetCell{"z", 0, 2, 1, 2, false}));
  EXPECT_EQ(sheet.cells[2], (SheetCell{"bottom", 1, 0, 1, 1, false}));
}

// With no filled cell in the first row the count is 0, with one it is 1, with two or three it is
// 2.
TEST(BuildGrid, CountsHeaderRowsFromFilledFirstRowCells) {
  struct Case {
    std::vector<ocr::Word> words;
    std::uint64_t header_rows;
  } cases[] = {
      {{at("a", 150, 180)}, 0},
      {{at("   ", 150, 120), at("a", 150, 180)}, 0},  // present but empty
      {{at("title", 150, 120)}, 1},
      {{at("a", 150, 120), at("b", 250, 120)}, 2},
      {{at("a", 150, 120), at("b", 250, 120), at("c", 350, 120)}, 2},
  };
  for (const Case& c : cases) EXPECT_EQ(build(grid_3x2(), c.words).header_rows, c.header_rows);
  // A blank word still makes a cell, with empty text, so a cell being there does not mean it is
  // filled.
  const Sheet blank = build(grid_3x2(), {at("   ", 150, 120)});
  ASSERT_EQ(blank.cells.size(), 1u);
  EXPECT_EQ(blank.cells[0].text, "");
}

TEST(BuildGrid, MarksUnsureCellsOnlyWhenAsked) {
  struct Case {
    std::optional<float> confidence;
    std::string text;
    bool highlight;
    bool uncertain;
  } cases[] = {
      {10.0f, "a", true, true},   {10.0f, "a", false, false}, {10.0f, "", true, true},
      {60.0f, "a", true, false},  // equal to the threshold
      {std::nullopt, "a", true, false}, {95.0f, "a", true, false},
  };
  for (const Case& c : cases) {
    // Both words fall in the same cell, so the sure one shows that it does not clear a mark set by
    // the other. A word without text marks the cell too.
    const Sheet sheet = build(grid_3x2(), {at(c.text, 150, 120, c.confidence), at("sure", 150, 125, 99.0f)}, {},
                              c.highlight, 60);
    ASSERT_EQ(sheet.cells.size(), 1u);
    EXPECT_EQ(sheet.cells[0].uncertain, c.uncertain) << c.confidence.value_or(-1) << " " << c.highlight;
  }
}

TEST(BuildGrid, SizesComeFromTheGridEdges) {
  ocr::TableGrid odd;
  // The last edge runs backwards: 45 - 50 would be -5, and the width is held at 0.
  odd.columns = {10, 50, 45};
  odd.rows = {0, 10};
  const Sheet widths = build(odd, {});
  EXPECT_EQ(widths.col_widths, (std::vector<float>{40, 0}));
  EXPECT_EQ(widths.cols, 2u);
  EXPECT_EQ(widths.rows, 1u);

  ocr::TableGrid narrow;
  // A single edge bounds no column, so the count is 0, while the rows are still counted from their
  // own edges.
  narrow.columns = {10};
  narrow.rows = {0, 10, 20};
  const Sheet none = build(narrow, {at("x", 10, 5)});
  EXPECT_EQ(none.cols, 0u);
  EXPECT_EQ(none.rows, 2u);
  EXPECT_TRUE(none.col_widths.empty());
  EXPECT_EQ(build(ocr::TableGrid{}, {at("x", 10, 5)}).cells.size(), 0u);
  EXPECT_EQ(build(grid_3x2(), {}).name, "p1");
}

// Whole characters are cut, not bytes: U+3000 and U+2028 take three bytes each in UTF-8. Cutting
// stops at the first character that is not white space, so the space before the invalid byte
// stays.
TEST(TrimWhiteSpace, TrimsUnicodeWhiteSpaceOnly) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"  a b \t\n", "a b"}, {"\xE3\x80\x80x\xE2\x80\xA8", "x"}, {"\xC2\xA0", ""},
      {"\xE2\x80\x8Bx", "\xE2\x80\x8Bx"},  // a zero-width space is not White_Space
      {"x \xFF", "x \xFF"},               // invalid bytes stay
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(trim_white_space(c.in), c.out);
}

}  // namespace
}  // namespace vexa::exporting::sheet
