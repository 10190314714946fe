// Tables read from the alignment of words: which words count, how they
// band into rows, which corridors part the columns, and the limits.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "engine/ocr/tables/aligned_grid.hpp"

namespace vexa::engine::ocr::tables {
namespace {

namespace vo = ::vexa::ocr;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

vo::Word box_word(float x0, float y0, float x1, float y1) {
  vo::Word word;
  word.text = "w";
  word.x0 = x0;
  word.y0 = y0;
  word.x1 = x1;
  word.y1 = y1;
  return word;
}

// Three rows, 10 pixels tall at y 100, 130 and 160, each with a word at
// x 100..150 and one at x 300..350.
std::vector<vo::Word> two_column_words() {
  std::vector<vo::Word> words;
  for (float y : {100.0F, 130.0F, 160.0F}) {
    words.push_back(box_word(100, y, 150, y + 10));
    words.push_back(box_word(300, y, 350, y + 10));
  }
  return words;
}

std::optional<vo::TableGrid> grid_of(const std::vector<vo::Word>& words,
                                     std::optional<vo::PixelRect> region = std::nullopt,
                                     std::vector<vo::PixelRect> stamps = {}, std::uint32_t width = 1000,
                                     std::uint32_t height = 1000) {
  return detect_grid(words, width, height, region, stamps);
}

using Lines = std::vector<std::uint32_t>;

TEST(DetectGrid, RowsFromBandsColumnsFromCorridors) {
  const auto grid = grid_of(two_column_words());
  ASSERT_TRUE(grid);
  // The corridors before the first and after the last word give no line:
  // the outer lines come from the words' extent.
  EXPECT_EQ(grid->columns, (Lines{100, 225, 350}));
  EXPECT_EQ(grid->rows, (Lines{100, 120, 150, 170}));
  EXPECT_TRUE(grid->spans.empty());
  EXPECT_EQ(grid->angle, 0.0F);
}

TEST(DetectGrid, WhichWordsCount) {
  const std::vector<vo::Word> base = two_column_words();
  const std::vector<vo::Word> five(base.begin(), base.begin() + 5);
  const vo::PixelRect page_zone{0, 0, 1000, 1000};
  struct Case {
    const char* name;
    std::vector<vo::Word> words;
    std::optional<vo::PixelRect> region;
    std::vector<vo::PixelRect> stamps;
    bool table;
  };
  std::vector<Case> cases = {
      {"six words", base, std::nullopt, {}, true},
      {"five words", five, std::nullopt, {}, false},
      {"five words in a table zone", five, page_zone, {}, true},
      // The centre of the first word is (125, 105): a stamp zone reaching
      // it exactly still takes it.
      {"stamp on a word", base, std::nullopt, {{125, 105, 200, 200}}, false},
      {"stamp just beside a word", base, std::nullopt, {{126, 106, 200, 200}}, true},
      {"table zone leaving one row", base, vo::PixelRect{0, 0, 1000, 111}, {}, false},
  };
  for (const vo::Word& bad : {box_word(kNaN, 0, 10, 10), box_word(0, 0, kInf, 10), box_word(20, 0, 20, 10),
                              box_word(0, 10, 10, 10), box_word(-30, 0, -10, 10), box_word(990, 0, 1030, 10)}) {
    std::vector<vo::Word> words = five;
    words.push_back(bad);
    cases.push_back({"five words and one that does not count", words, std::nullopt, {}, false});
  }
  for (const Case& c : cases) EXPECT_EQ(grid_of(c.words, c.region, c.stamps).has_value(), c.table) << c.name;
}

TEST(DetectGrid, AWordJoinsARowWhenItOverlapsMoreThanHalf) {
  struct Case {
    float top;  // of the second pair of words, 10 pixels tall
    std::size_t rows;
  };
  // The first row's band is y 100..110.
  for (const Case& c : {Case{105, 3}, Case{104.9F, 2}}) {
    std::vector<vo::Word> words = {box_word(100, 100, 150, 110), box_word(300, 100, 350, 110),
                                   box_word(100, c.top, 150, c.top + 10), box_word(300, c.top, 350, c.top + 10),
                                   box_word(100, 160, 150, 170), box_word(300, 160, 350, 170)};
    const auto grid = grid_of(words);
    ASSERT_TRUE(grid) << c.top;
    EXPECT_EQ(grid->rows.size() - 1, c.rows) << c.top;
  }
}

TEST(DetectGrid, SingleWordRowsGetARowButShapeNoColumn) {
  std::vector<vo::Word> words = two_column_words();
  words.push_back(box_word(100, 50, 350, 60));  // a title across both columns
  const auto grid = grid_of(words);
  ASSERT_TRUE(grid);
  EXPECT_EQ(grid->columns, (Lines{100, 225, 350}));
  EXPECT_EQ(grid->rows, (Lines{50, 80, 120, 150, 170}));

  // Without rows of several words only a table zone gives a table, of one
  // column.
  std::vector<vo::Word> single;
  for (float y : {100.0F, 130.0F, 160.0F}) single.push_back(box_word(100, y, 150 + y, y + 10));
  EXPECT_FALSE(grid_of(single));
  const auto zoned = grid_of(single, vo::PixelRect{0, 0, 1000, 1000});
  ASSERT_TRUE(zoned);
  EXPECT_EQ(zoned->columns, (Lines{100, 310}));
}

TEST(DetectGrid, TheNarrowestCorridorFollowsTheMedianWordHeight) {
  struct Case {
    float height;  // of every word
    float gap;     // between the two columns
    bool parted;
  };
  const std::vector<Case> cases = {
      {6, 3, true}, {6, 2, false}, {7.9F, 3, true}, {20, 10, true}, {20, 9, false}, {21, 10, true},
  };
  for (const Case& c : cases) {
    std::vector<vo::Word> words;
    for (int row = 0; row < 3; ++row) {
      const float y = 100 + 3 * c.height * static_cast<float>(row);
      words.push_back(box_word(100, y, 150, y + c.height));
      words.push_back(box_word(150 + c.gap, y, 200 + c.gap, y + c.height));
    }
    // 21-pixel words ask for floor(10.5) = 10.
    EXPECT_EQ(grid_of(words).has_value(), c.parted) << c.height << " " << c.gap;
    if (c.parted) {
      EXPECT_EQ(grid_of(words)->columns.size(), 3u) << c.height << " " << c.gap;
    }
  }
}

TEST(DetectGrid, RowAndColumnLimits) {
  const vo::PixelRect zone{0, 0, 10000, 10000};
  for (std::size_t rows : {500U, 501U}) {
    std::vector<vo::Word> words;
    for (std::size_t i = 0; i < rows; ++i) {
      const float y = 10.0F * static_cast<float>(i);
      words.push_back(box_word(100, y, 150, y + 4));
    }
    EXPECT_EQ(grid_of(words, zone, {}, 10000, 10000).has_value(), rows <= kAlignedMaxRows) << rows;
  }
  for (std::size_t columns : {200U, 201U}) {
    std::vector<vo::Word> words;
    for (float y : {100.0F, 120.0F}) {
      for (std::size_t i = 0; i < columns; ++i) {
        const float x = 10.0F * static_cast<float>(i);
        words.push_back(box_word(x, y, x + 5, y + 10));
      }
    }
    const auto grid = grid_of(words, std::nullopt, {}, 3000, 1000);
    EXPECT_EQ(grid.has_value(), columns <= kAlignedMaxColumns) << columns;
    if (grid) {
      EXPECT_EQ(grid->columns.size(), columns + 1);
    }
  }
}

TEST(DetectGrid, RowLinesMustRise) {
  const auto rows_of = [](float top, float height) {
    std::vector<vo::Word> words;
    for (float y : {top, top + height}) {
      for (float x : {100.0F, 300.0F, 500.0F}) words.push_back(box_word(x, y, x + 50, y + height));
    }
    return words;
  };
  // Touching rows: the line between them is where they meet.
  const auto touching = grid_of(rows_of(100, 10));
  ASSERT_TRUE(touching);
  EXPECT_EQ(touching->rows, (Lines{100, 110, 120}));
  // Rows thinner than a pixel: the middle line is pushed one pixel down and
  // the last one no longer lies below it.
  EXPECT_FALSE(grid_of(rows_of(100, 0.4F)));
}

}  // namespace
}  // namespace vexa::engine::ocr::tables
