#include "export/layout/gutter.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "export/layout/layout.hpp"
#include "export/tests/run_fixture.hpp"
#include "export/tests/symbol_list_fixture.hpp"

namespace vexa::exporting::layout {
namespace {

using testing::SymbolPage;
using testing::two_column_symbol_list;

TextRun run_at(std::string text, double x, double baseline, double width, double size = 10.0) {
  return testing::baseline_run(std::move(text), x, baseline, width, size);
}

PageContent page_of(std::vector<TextRun> runs) {
  PageContent page;
  page.runs = std::move(runs);
  page.width = 612;
  page.height = 792;
  return page;
}

// The texts of a layout in reading order: each paragraph's, each table
// cell's row by row.
std::vector<std::string> texts(const PageLayout& layout) {
  std::vector<std::string> out;
  for (const Block& block : layout.blocks) {
    if (const auto* p = std::get_if<Paragraph>(&block)) {
      std::string text;
      for (const LinePiece& piece : p->line.pieces) text += piece.text;
      out.push_back(text);
    } else if (const auto* t = std::get_if<Table>(&block)) {
      for (const std::vector<Cell>& row : t->rows)
        for (const Cell& cell : row)
          if (!cell.text.empty()) out.push_back(cell.text);
    }
  }
  return out;
}

// A table of four columns filling the page: a bold header row over ten
// rows, every cell filled.
std::vector<TextRun> four_column_table() {
  std::vector<TextRun> runs;
  const double lefts[] = {72, 180, 320, 430};
  const char* headers[] = {"Name", "Kind", "Size", "Owner"};
  for (int c = 0; c < 4; ++c) {
    TextRun header = run_at(headers[c], lefts[c], 720, 40);
    header.bold = true;
    runs.push_back(header);
  }
  for (int r = 0; r < 10; ++r)
    for (int c = 0; c < 4; ++c)
      runs.push_back(run_at("v" + std::to_string(r) + std::to_string(c), lefts[c], 700 - 14.0 * r, 60));
  return runs;
}

TEST(FindGutter, FindsTheWhiteSpaceBetweenColumnsOfTextOnly) {
  struct Case {
    const char* name;
    std::vector<TextRun> runs;
    bool found;
  };
  std::vector<Case> cases;
  cases.push_back({"a symbol list in two columns", two_column_symbol_list().runs, true});
  cases.push_back({"a table of four columns", four_column_table(), false});
  {
    // One column of terms and descriptions, some of them wrapped: the
    // white space after the terms is no gutter.
    std::vector<TextRun> runs;
    for (int k = 0; k < 14; ++k) {
      const double baseline = 720 - 14.0 * k;
      if (k % 3 != 2) runs.push_back(run_at("t" + std::to_string(k), 72, baseline, 30));
      runs.push_back(run_at("description " + std::to_string(k), 150, baseline, 300));
    }
    cases.push_back({"terms beside their descriptions", runs, false});
  }
  {
    // Two columns only two lines high under a page of text.
    std::vector<TextRun> runs;
    for (int k = 0; k < 2; ++k) {
      runs.push_back(run_at("left " + std::to_string(k), 72, 720 - 14.0 * k, 200));
      runs.push_back(run_at("right " + std::to_string(k), 320, 720 - 14.0 * k, 200));
    }
    for (int k = 0; k < 20; ++k) runs.push_back(run_at("body " + std::to_string(k), 72, 680 - 14.0 * k, 448));
    cases.push_back({"a short band", runs, false});
  }
  for (const Case& c : cases) {
    std::optional<Gutter> gutter = find_gutter(c.runs, {}, 10.0);
    EXPECT_EQ(gutter.has_value(), c.found) << c.name;
    if (!gutter || !c.found) continue;
    // Between the left column's descriptions and the right column, under
    // the running head and over the page number.
    EXPECT_EQ(gutter->x0, 260.0) << c.name;
    EXPECT_EQ(gutter->x1, 320.0) << c.name;
    EXPECT_EQ(gutter->top, 734.0) << c.name;
    EXPECT_EQ(gutter->bottom, 426.0) << c.name;
  }
}

TEST(LayoutDocument, ReadsASymbolListInTwoColumnsColumnByColumn) {
  SymbolPage symbols = two_column_symbol_list();
  std::vector<PageContent> pages{page_of(symbols.runs)};
  const PageLayout layout = layout_document(pages);
  EXPECT_EQ(texts(layout), symbols.column_order);
  // No table reaches across the gutter.
  for (const Block& block : layout.blocks)
    if (const auto* table = std::get_if<Table>(&block)) {
      EXPECT_TRUE(table->x1 < 300 || table->x0 > 300) << table->x0 << " to " << table->x1;
    }
}

TEST(LayoutDocument, KeepsATableOfFourColumnsATable) {
  std::vector<TextRun> runs = four_column_table();
  runs.push_back(run_at("3", 303, 100, 6));
  std::vector<PageContent> pages{page_of(runs)};
  const PageLayout layout = layout_document(pages);
  ASSERT_EQ(layout.blocks.size(), 2u);
  const auto* table = std::get_if<Table>(&layout.blocks[0]);
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->columns, (std::vector<double>{72, 180, 320, 430}));
  ASSERT_EQ(table->rows.size(), 11u);
  EXPECT_EQ(table->rows[0][3].text, "Owner");
  EXPECT_EQ(table->rows[10][2].text, "v92");
}

// The last page of an index set in two columns: the right column stops
// after `right_lines` entries, on the baselines of the left column's first
// entries, and the left column runs on down the page; `below` entries more
// stand right of the gutter at the foot of the page.
struct IndexPage {
  std::vector<TextRun> runs;
  std::vector<std::string> column_order;
};

IndexPage index_page(int right_lines, int below) {
  IndexPage page;
  for (int k = 0; k < 24; ++k) {
    page.runs.push_back(run_at("left" + std::to_string(k) + ", 12", 72, 720 - 14.0 * k, 120));
    page.column_order.push_back(page.runs.back().text);
  }
  for (int k = 0; k < right_lines; ++k) {
    page.runs.push_back(run_at("right" + std::to_string(k) + ", 34", 320, 720 - 14.0 * k, 120));
    page.column_order.push_back(page.runs.back().text);
  }
  for (int k = 0; k < below; ++k) {
    page.runs.push_back(run_at("later" + std::to_string(k) + ", 56", 320, 720 - 14.0 * (22 + k), 120));
    page.column_order.push_back(page.runs.back().text);
  }
  return page;
}

TEST(FindGutter, TakesARightColumnThatStopsShortOnTheLeftOnesBaselines) {
  std::optional<Gutter> gutter = find_gutter(index_page(9, 0).runs, {}, 10.0);
  ASSERT_TRUE(gutter.has_value());
  EXPECT_EQ(gutter->x0, 192.0);
  EXPECT_EQ(gutter->x1, 320.0);
  // Read column by column, where the rows would pair each right entry
  // with the left one beside it.
  std::vector<PageContent> pages{page_of(index_page(9, 0).runs)};
  EXPECT_EQ(texts(layout_document(pages)), index_page(9, 0).column_order);

  // The left column's last entries after a gap between its groups of
  // entries are still the left column's, read before the right one.
  IndexPage tail = index_page(9, 0);
  std::vector<std::string> order(tail.column_order.begin(), tail.column_order.begin() + 24);
  for (int k = 0; k < 2; ++k) {
    tail.runs.push_back(run_at("tail" + std::to_string(k) + ", 78", 72, 720 - 14.0 * (26 + k), 120));
    order.push_back(tail.runs.back().text);
  }
  order.insert(order.end(), tail.column_order.begin() + 24, tail.column_order.end());
  std::vector<PageContent> tailed{page_of(tail.runs)};
  EXPECT_EQ(texts(layout_document(tailed)), order);

  // Too short a column, or text right of the gutter further down (a column
  // broken by white space), is no column that stops short.
  EXPECT_FALSE(find_gutter(index_page(4, 0).runs, {}, 10.0).has_value());
  EXPECT_FALSE(find_gutter(index_page(9, 2).runs, {}, 10.0).has_value());
}

}  // namespace
}  // namespace vexa::exporting::layout
