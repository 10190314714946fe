// Reading table cells one by one: which cells are read at all (size, ink,
// rules), whether a cell is read as one line or as a small page, how the
// answers become words on the page raster, and turned grids.
#include "engine/ocr/tables/cell_ocr.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vexa::engine::ocr::tables {
namespace {

namespace vo = ::vexa::ocr;

// A recogniser that answers a fixed line for regions and fixed lines for
// pages, and notes every crop it was given.
class CellFakeBackend final : public vo::Backend {
 public:
  std::optional<std::pair<std::string, float>> region_answer{{"cell", 90.0F}};
  // Answers for the regions in turn, before region_answer.
  mutable std::vector<std::string> region_texts;
  std::vector<vo::Line> page_lines;
  mutable std::vector<std::pair<std::uint32_t, std::uint32_t>> region_crops;  // width, height
  mutable std::vector<std::array<float, 4>> region_boxes;
  mutable std::vector<std::pair<std::uint32_t, std::uint32_t>> page_crops;

  std::string name() const override { return "cells"; }
  bool available() const override { return true; }
  std::vector<std::pair<std::string, std::string>> languages() const override { return {{"en", "English"}}; }
  std::expected<std::vector<vo::Line>, vo::Error> recognize_page(
      const vo::Image& image, const vo::RecognizeOptions& options) const override {
    EXPECT_FALSE(options.ppocr_det);
    page_crops.emplace_back(image.width(), image.height());
    return page_lines;
  }
  std::optional<std::pair<std::string, float>> recognize_region(
      const vo::Image& image, float x0, float y0, float x1, float y1,
      const vo::RecognizeOptions& options) const override {
    EXPECT_FALSE(options.ppocr_det);
    region_crops.emplace_back(image.width(), image.height());
    region_boxes.push_back({x0, y0, x1, y1});
    if (!region_texts.empty()) {
      std::string text = std::move(region_texts.front());
      region_texts.erase(region_texts.begin());
      return std::pair{std::move(text), 90.0F};
    }
    return region_answer;
  }
};

struct CellRaster {
  std::uint32_t w, h;
  std::vector<std::uint8_t> px;
  CellRaster(std::uint32_t width, std::uint32_t height)
      : w(width), h(height), px(std::size_t{width} * height * 4, 255) {}
  void fill(std::uint32_t x0, std::uint32_t y0, std::uint32_t x1, std::uint32_t y1) {
    for (std::uint32_t y = y0; y < y1 && y < h; ++y)
      for (std::uint32_t x = x0; x < x1 && x < w; ++x) {
        const std::size_t at = (std::size_t{y} * w + x) * 4;
        px[at] = px[at + 1] = px[at + 2] = 0;
      }
  }
  vo::Image image() const { return *vo::Image::create(px, w, h); }
};

// One cell spanning the grid's lines.
vo::TableGrid one_cell(std::vector<std::uint32_t> columns, std::vector<std::uint32_t> rows, float angle = 0) {
  vo::TableGrid grid;
  grid.columns = std::move(columns);
  grid.rows = std::move(rows);
  grid.spans = {{0, 0, 1, 1}};
  grid.angle = angle;
  return grid;
}

TableOptions cell_options(bool ppocr_det = true) {
  TableOptions options;
  options.ocr.language = "en";
  options.ocr.ppocr_det = ppocr_det;
  return options;
}

vo::Word cell_word(std::string text, float x0, float y0, float x1, float y1) {
  vo::Word word;
  word.text = std::move(text);
  word.engine = "page";
  word.x0 = x0;
  word.y0 = y0;
  word.x1 = x1;
  word.y1 = y1;
  return word;
}

struct CellRun {
  std::vector<vo::Word> words{cell_word("old", 0, 0, 1, 1)};
  std::string source = "ocr";
};

CellRun run_cells(const CellFakeBackend& backend, const CellRaster& raster,
                  const std::vector<vo::TableGrid>& grids, const TableOptions& options = cell_options()) {
  CellRun run;
  ocr_cells_with(backend, raster.image(), grids, options, run.words, run.source);
  return run;
}

TEST(OcrCells, OnlyWithTheDetectorAndOnlyCellsOfRuledGrids) {
  CellRaster raster(100, 100);
  raster.fill(40, 45, 60, 55);
  CellFakeBackend backend;
  const CellRun off = run_cells(backend, raster, {one_cell({10, 90}, {10, 90})}, cell_options(false));
  EXPECT_EQ(off.source, "ocr");
  EXPECT_EQ(off.words.size(), 1u);

  vo::TableGrid aligned = one_cell({10, 90}, {10, 90});
  aligned.spans.clear();
  CellRun kept;
  kept.source = "aligned";
  ocr_cells_with(backend, raster.image(), std::vector{aligned}, cell_options(), kept.words, kept.source);
  EXPECT_EQ(kept.source, "aligned");
  EXPECT_EQ(kept.words.front().text, "old");
  EXPECT_TRUE(backend.region_crops.empty() && backend.page_crops.empty());

  // A span whose lines the grid lacks is skipped.
  vo::TableGrid broken = one_cell({10, 90}, {10, 90});
  broken.spans = {{1, 0, 1, 1}, {0, 0, 2, 1}};
  EXPECT_EQ(run_cells(backend, raster, {broken}).source, "ocr");
}

TEST(OcrCells, WhichCellsAreRead) {
  struct Case {
    const char* name;
    std::uint32_t cell_width;  // the cell is x 0..width, y 0..40 of a 200 × 100 raster
    std::array<std::uint32_t, 4> ink;
    bool text_below;  // a word's worth of ink under `ink`
    bool read;
  };
  // A 100-pixel cell gives a 96 × 36 crop of 3456 pixels; a row of 58 ink
  // pixels, or an unbroken column of 33, is a rule; a digit's stem of 27
  // rows is not.
  const std::vector<Case> cases = {
      {"12 pixels wide", 12, {4, 10, 8, 14}, false, true},
      {"11 pixels wide", 11, {4, 10, 8, 14}, false, false},
      {"1% ink", 100, {10, 10, 16, 16}, false, true},     // 36 pixels
      {"0.3% ink", 100, {10, 10, 13, 13}, false, false},  // 9 pixels
      {"35% ink, no rule", 100, {2, 2, 59, 23}, false, false},
      {"30% ink, no rule", 100, {2, 2, 54, 22}, false, true},
      {"rule across 60%", 100, {10, 20, 68, 21}, true, false},
      {"line across 59%", 100, {10, 20, 67, 21}, true, true},
      {"column of ink", 100, {30, 3, 31, 38}, false, false},
      {"stem of a digit, 75% high", 100, {30, 6, 32, 33}, false, true},
      // A thick cell line reaching into the crop is cut off, not taken for a rule.
      {"thick line at the top edge", 100, {0, 0, 100, 4}, true, true},
      {"thick line at the left edge", 100, {0, 0, 4, 40}, true, true},
  };
  for (const Case& c : cases) {
    CellRaster raster(200, 100);
    raster.fill(c.ink[0], c.ink[1], c.ink[2], c.ink[3]);
    if (c.text_below) raster.fill(20, 25, 30, 30);
    CellFakeBackend backend;
    backend.page_lines = {{cell_word("page", 10, 5, 30, 12)}};
    const CellRun run = run_cells(backend, raster, {one_cell({0, c.cell_width}, {0, 40})});
    EXPECT_EQ(run.source == "ocr-cells", c.read) << c.name;
  }
}

TEST(OcrCells, OneBandIsReadAsALineSeveralAsAPage) {
  struct Case {
    std::uint32_t blank_rows;
    bool as_line;
  };
  for (const Case& c : {Case{1, true}, Case{2, false}}) {
    CellRaster raster(200, 100);
    raster.fill(20, 10, 60, 14);
    raster.fill(20, 14 + c.blank_rows, 60, 18 + c.blank_rows);
    CellFakeBackend backend;
    backend.page_lines = {{cell_word("page", 10, 5, 30, 12)}};
    const CellRun run = run_cells(backend, raster, {one_cell({0, 100}, {0, 40})});
    EXPECT_EQ(backend.region_crops.size(), c.as_line ? 1u : 0u) << c.blank_rows;
    EXPECT_EQ(backend.page_crops.size(), c.as_line ? 0u : 1u) << c.blank_rows;
    ASSERT_EQ(run.words.size(), 1u);
    EXPECT_EQ(run.words[0].text, c.as_line ? "cell" : "page");
  }
}

TEST(OcrCells, LineAnswersBecomeWordsOnTheRaster) {
  struct Case {
    std::optional<std::pair<std::string, float>> answer;
    std::optional<std::string> text;  // none: read again as a page
    std::optional<float> confidence;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<Case> cases = {
      {std::pair{std::string(" 42 \n"), 77.0F}, "42", 77.0F},
      {std::pair{std::string("x"), 130.0F}, "x", 100.0F},
      {std::pair{std::string("x"), -5.0F}, "x", 0.0F},
      {std::pair{std::string("x"), nan}, "x", std::nullopt},
      {std::pair{std::string(" \t"), 80.0F}, std::nullopt, std::nullopt},
      {std::nullopt, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    CellRaster raster(200, 100);
    raster.fill(30, 20, 50, 26);  // inside the cell x 10..110, y 10..50
    CellFakeBackend backend;
    backend.region_answer = c.answer;
    const CellRun run = run_cells(backend, raster, {one_cell({10, 110}, {10, 50})});
    EXPECT_EQ(backend.page_crops.size(), c.text ? 0u : 1u);
    if (!c.text) {
      EXPECT_EQ(run.source, "ocr");  // the page answered nothing either
      continue;
    }
    ASSERT_EQ(run.words.size(), 1u);
    const vo::Word& word = run.words[0];
    EXPECT_EQ(word.text, *c.text);
    EXPECT_EQ(word.engine, "ppocr");
    EXPECT_EQ(word.confidence, c.confidence) << *c.text;
    // The crop starts at (12, 12); its ink box is 18..38 × 8..14.
    EXPECT_EQ(backend.region_boxes.at(0), (std::array<float, 4>{18, 8, 38, 14}));
    EXPECT_EQ((std::array{word.x0, word.y0, word.x1, word.y1}), (std::array{30.0F, 20.0F, 50.0F, 26.0F}));
  }
}

TEST(OcrCells, ACellOfLettersBothScriptsShareTakesTheTablesScript) {
  // Three cells of a row, each with one line of ink; the first is read in
  // Cyrillic letters that all have Latin twins.
  vo::TableGrid grid;
  grid.columns = {10, 110, 210, 310};
  grid.rows = {10, 50};
  grid.spans = {{0, 0, 1, 1}, {1, 0, 1, 1}, {2, 0, 1, 1}};
  CellRaster raster(320, 60);
  for (std::uint32_t x : {30u, 130u, 230u}) raster.fill(x, 20, x + 40, 26);
  struct Case {
    bool named;
    std::string first;
  } cases[] = {{false, "Mate"}, {true, "\u041c\u0430\u0442\u0435"}};
  for (const Case& c : cases) {
    CellFakeBackend backend;
    backend.region_texts = {"\u041c\u0430\u0442\u0435", "Count", "Apple"};
    TableOptions options = cell_options();
    options.ocr.language_named = c.named;
    const CellRun run = run_cells(backend, raster, {grid}, options);
    ASSERT_EQ(run.words.size(), 3u);
    EXPECT_EQ(run.words[0].text, c.first) << c.named;
    EXPECT_EQ(run.words[1].text, "Count");
  }
}

TEST(OcrCells, PageWordsOutsideTheCellAreDropped) {
  CellRaster raster(200, 100);
  raster.fill(20, 15, 60, 19);
  raster.fill(20, 25, 60, 29);
  CellFakeBackend backend;
  // Crop origin (12, 12) in the cell x 10..110, y 10..50.
  backend.page_lines = {{cell_word("in", 5, 2, 40, 10), cell_word("out", 90, 30, 110, 40)},
                        {cell_word("edge", 80, 20, 116, 30)}};
  const CellRun run = run_cells(backend, raster, {one_cell({10, 110}, {10, 50})});
  ASSERT_EQ(run.words.size(), 2u);
  EXPECT_EQ(run.words[0].text, "in");
  EXPECT_EQ(run.words[0].engine, "page");
  EXPECT_EQ(run.words[0].x0, 17);
  EXPECT_EQ(run.words[0].y0, 14);
  EXPECT_EQ(run.words[1].text, "edge");  // centre x 110 lies on the cell's edge
  EXPECT_EQ(run.source, "ocr-cells");
}

TEST(OcrCells, NumbersSplitAtTheirMarkAreJoined) {
  struct Case {
    std::vector<std::string> pieces;
    std::optional<std::string> number;
  } cases[] = {
      {{"8761", ".7"}, "8761.7"},
      {{"8761.", "7"}, "8761.7"},
      {{"0,", "25"}, "0,25"},
      {{"1,234", ".", "5"}, "1,234.5"},
      {{"-", "12.5"}, "-12.5"},
      {{"12", ".5%"}, "12.5%"},
      {{"12", "345"}, std::nullopt},     // a space between groups is the writer's
      {{"12.5", "13.0"}, std::nullopt},  // two numbers
      {{"8761", ".", "."}, std::nullopt},
      {{"A4", ".5"}, std::nullopt},
      {{"12", "-5"}, std::nullopt},
      {{"7"}, "7"},
  };
  for (const Case& c : cases) EXPECT_EQ(number_from_pieces(c.pieces), c.number) << c.pieces.front();

  // Read as a small page, the two pieces of one number become one word;
  // read as a line, the answer loses its space.
  CellRaster raster(200, 100);
  raster.fill(20, 15, 60, 19);
  raster.fill(20, 25, 60, 29);
  CellFakeBackend backend;
  vo::Word whole = cell_word("8761", 5, 2, 40, 10);
  whole.confidence = 95.0F;
  vo::Word mark = cell_word(".7", 44, 3, 60, 11);
  mark.confidence = 70.0F;
  backend.page_lines = {{whole, mark}};
  const CellRun page = run_cells(backend, raster, {one_cell({10, 110}, {10, 50})});
  ASSERT_EQ(page.words.size(), 1u);
  EXPECT_EQ(page.words[0].text, "8761.7");
  EXPECT_EQ(page.words[0].x0, 17);
  EXPECT_EQ(page.words[0].x1, 72);
  EXPECT_EQ(page.words[0].y1, 23);
  EXPECT_EQ(page.words[0].confidence, 70.0F);
  CellRaster line(200, 100);
  line.fill(20, 15, 60, 19);
  backend.region_answer = {{"8761 .7", 88.0F}};
  const CellRun read = run_cells(backend, line, {one_cell({10, 110}, {10, 50})});
  ASSERT_EQ(read.words.size(), 1u);
  EXPECT_EQ(read.words[0].text, "8761.7");
}

TEST(OcrCells, TurnedGridsAreCutFromTheRasterAsRendered) {
  for (const float angle : {0.0F, 1.5F}) {
    CellRaster raster(400, 400);
    raster.fill(180, 196, 220, 204);
    CellFakeBackend backend;
    run_cells(backend, raster, {one_cell({100, 300}, {190, 210}, angle)});
    ASSERT_EQ(backend.region_crops.size(), 1u) << angle;
    const auto expected = angle == 0 ? std::pair<std::uint32_t, std::uint32_t>{196, 16}
                                     : std::pair<std::uint32_t, std::uint32_t>{197, 21};
    EXPECT_EQ(backend.region_crops[0], expected) << angle;
  }
}

}  // namespace
}  // namespace vexa::engine::ocr::tables
