#include "export/layout/table_cells.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "export/layout/line_tops.hpp"
#include "export/pptx.hpp"

namespace vexa::exporting::layout {
namespace {

// A run whose box starts at (x, baseline), `width` wide and one size high.
TextRun box_run(std::string text, double x, double baseline, double width, double size = 10.0) {
  TextRun run;
  run.text = std::move(text);
  run.x0 = x;
  run.y0 = baseline;
  run.x1 = x + width;
  run.y1 = baseline + size;
  run.size = size;
  return run;
}

// A run set right: its box ends at `right`.
TextRun right_run(std::string text, double right, double baseline, double width, double size = 10.0) {
  return box_run(std::move(text), right - width, baseline, width, size);
}

std::vector<std::string> row_texts(const Table& table, std::size_t row) {
  std::vector<std::string> texts;
  for (const Cell& cell : table.rows[row]) texts.push_back(cell.text);
  return texts;
}

std::vector<std::string> paragraph_texts(const PageLayout& layout) {
  std::vector<std::string> texts;
  for (const Block& block : layout.blocks) {
    const auto* paragraph = std::get_if<Paragraph>(&block);
    if (paragraph == nullptr) continue;
    std::string text;
    for (const LinePiece& piece : paragraph->line.pieces) text += piece.text;
    texts.push_back(text);
  }
  return texts;
}

TEST(NumberText, ReadsFiguresAndNotWords) {
  struct Case {
    const char* text;
    bool number;
  };
  const Case cases[] = {
      {"7", true},          {"1,250.00", true},  {" 38.5 ", true},     {"-3 %", true},     {"(12)", true},
      {"\u20AC 40", true},  {"\u2212" "2", true}, {"1\u202F000", true}, {"12a", false},     {"Total", false},
      {"-", false},         {"", false},         {"v2", false},        {"3\u00BD", false}, {"2021 estimate", false},
      {"10 000", true},     {"10 000 - -", false}, {"1 000 10 10", false}, {"- 1 1", false}, {"12 34", false},
  };
  for (const Case& c : cases) EXPECT_EQ(number_text(c.text), c.number) << c.text;
}

// Four rows of a name, a figure set right at 260 and a note at 330; the
// figures' left edges all differ.
std::vector<TextRun> figures_table() {
  const char* names[] = {"Apples", "Pears", "Plums", "Quinces"};
  const char* figures[] = {"7", "1,250", "38.5", "100"};
  const double widths[] = {5, 25, 20, 15};
  std::vector<TextRun> runs;
  for (int r = 0; r < 4; ++r) {
    const double baseline = 700 - 20.0 * r;
    runs.push_back(box_run(names[r], 72, baseline, 35));
    runs.push_back(right_run(figures[r], 260, baseline, widths[r]));
    runs.push_back(box_run("kg", 330, baseline, 12));
  }
  return runs;
}

TEST(RightAlignedNumbers, MakeAColumnByTheirRightEdges) {
  std::vector<TextRun> runs = figures_table();
  PageTables found = layout_page(runs);
  ASSERT_EQ(found.tables.size(), 1u);
  const Table& table = found.tables[0];
  EXPECT_EQ(table.columns, (std::vector<double>{72, 235, 330}));  // the widest figure's left edge
  ASSERT_EQ(table.rows.size(), 4u);
  EXPECT_EQ(row_texts(table, 0), (std::vector<std::string>{"Apples", "7", "kg"}));
  EXPECT_EQ(row_texts(table, 1), (std::vector<std::string>{"Pears", "1,250", "kg"}));
  EXPECT_EQ(row_texts(table, 3), (std::vector<std::string>{"Quinces", "100", "kg"}));
  EXPECT_EQ(std::count(found.used.begin(), found.used.end(), true), 12);
  // The runs themselves keep their places.
  EXPECT_EQ(runs[1].x0, 255.0);

  // The left edges the search uses: only the figures move.
  std::vector<bool> eligible(runs.size(), true);
  std::vector<double> lefts = right_aligned_lefts(runs, eligible);
  ASSERT_EQ(lefts.size(), runs.size());
  for (std::size_t i = 0; i < runs.size(); ++i) EXPECT_EQ(lefts[i], i % 3 == 1 ? 235.0 : runs[i].x0) << i;

  // A label set right over the figures, no wider than they are and a row's
  // height above them, heads their column.
  std::vector<TextRun> headed = figures_table();
  headed.push_back(box_run("Fruit", 72, 730, 25));
  headed.push_back(right_run("Total", 260, 730, 22));
  headed.push_back(box_run("Unit", 330, 730, 20));
  PageTables with_labels = layout_page(headed);
  ASSERT_EQ(with_labels.tables.size(), 1u);
  ASSERT_EQ(with_labels.tables[0].rows.size(), 5u);
  EXPECT_EQ(row_texts(with_labels.tables[0], 0), (std::vector<std::string>{"Fruit", "Total", "Unit"}));
}

TEST(RightAlignedNumbers, MoveOnlyWhereTheyStandApartOnSeveralLines) {
  struct Case {
    const char* what;
    std::vector<TextRun> runs;
  };
  std::vector<TextRun> crowded = figures_table();
  crowded[9] = box_run("Quinces, sliced", 72, 640, 170);  // reaches over where the widest figure starts
  const Case cases[] = {
      {"figures on one line", {box_run("a", 72, 700, 10), right_run("12", 200, 700, 10), right_run("345", 200, 700, 15)}},
      {"words set right", {right_run("north", 200, 700, 25), right_run("south-west", 200, 680, 50)}},
      {"figures already lined up on the left", {box_run("12", 100, 700, 10), box_run("13", 100, 680, 12)}},
      {"a run before a figure in the way", crowded},
      {"an index under a figure", {right_run("10", 200, 700, 10), right_run("2", 200, 690, 4, 7)}},
      {"digits of formulas",
       {box_run("x =", 150, 700, 12), right_run("10", 200, 700, 10), box_run("+ y", 201, 700, 10),
        box_run("f(", 150, 680, 12), right_run("2", 200, 680, 5), box_run(")", 200.5, 680, 3)}},
  };
  for (const Case& c : cases) {
    std::vector<bool> eligible(c.runs.size(), true);
    EXPECT_TRUE(right_aligned_lefts(c.runs, eligible).empty()) << c.what;
  }
}

TEST(InterleavedColumns, CellsAlignedDifferentlyInOneColumnStayOneColumn) {
  // The middle column holds words at its left edge in rows 0 and 2 and,
  // in rows 1 and 3, a centred word and a figure that happen to start at
  // one place inside it.
  std::vector<TextRun> runs{
      box_run("Country", 72, 700, 40), box_run("Austria", 200, 700, 41), box_run("France", 330, 700, 35),
      box_run("Currency", 72, 680, 45), box_run("EUR", 210, 680, 20),    box_run("EUR", 330, 680, 20),
      box_run("Capital", 72, 660, 35), box_run("Vienna", 200, 660, 34),  box_run("Paris", 330, 660, 25),
      box_run("People", 72, 640, 35),  box_run("8,935,112", 209, 640, 48), box_run("67,413,000", 330, 640, 55),
  };
  PageTables found = layout_page(runs);
  ASSERT_EQ(found.tables.size(), 1u);
  const Table& table = found.tables[0];
  EXPECT_EQ(table.columns, (std::vector<double>{72, 200, 330}));
  EXPECT_EQ(row_texts(table, 1), (std::vector<std::string>{"Currency", "EUR", "EUR"}));
  EXPECT_EQ(row_texts(table, 3), (std::vector<std::string>{"People", "8,935,112", "67,413,000"}));
  EXPECT_EQ(std::count(found.used.begin(), found.used.end(), true), 12);

  // Positions whose runs share a row are two columns, however close.
  std::vector<Row> rows{{{0, 0}, {1, 1}}, {{0, 2}, {1, 3}}};
  std::vector<TextRun> close{box_run("1", 100, 700, 5), box_run("2", 108, 700, 5), box_run("3", 100, 680, 5),
                             box_run("4", 108, 680, 5)};
  EXPECT_EQ(merge_interleaved_columns({100, 108}, rows, close), (std::vector<double>{100, 108}));
  // Positions that never share a row but do not reach over each other too.
  std::vector<Row> apart{{{0, 0}}, {{1, 1}}};
  std::vector<TextRun> narrow{box_run("1", 100, 700, 5), box_run("2", 108, 680, 5)};
  EXPECT_EQ(merge_interleaved_columns({100, 108}, apart, narrow), (std::vector<double>{100, 108}));
}

TEST(RowRuns, RunsOffTheColumnsGoIntoTheCellsTheyStandIn) {
  // A 3 by 3 grid; a flag after a header word (a space after the word), a
  // footnote mark touching a figure, and a word centred in its cell.
  std::vector<TextRun> runs;
  for (int r = 0; r < 3; ++r)
    for (double x : {72.0, 200.0, 330.0})
      runs.push_back(box_run("w" + std::to_string(r) + std::to_string(static_cast<int>(x)), x, 700 - 20.0 * r, 30));
  runs[1].space_after = true;
  runs.push_back(box_run("\U0001F1E6\U0001F1F9", 230, 700, 12));  // after "w0200"
  runs.push_back(box_run("3", 360, 664, 3, 6));                     // raised after "w2330"
  runs.push_back(box_run("centred", 240, 680, 35));                 // inside the middle column of row 1
  runs.push_back(box_run("below", 252, 600, 30));                   // under the table: no row of it
  PageTables found = layout_page(runs);
  ASSERT_EQ(found.tables.size(), 1u);
  const Table& table = found.tables[0];
  ASSERT_EQ(table.columns.size(), 3u);
  EXPECT_EQ(table.rows[0][1].text, "w0200 \U0001F1E6\U0001F1F9");
  EXPECT_EQ(table.rows[1][1].text, "w1200 centred");
  EXPECT_EQ(table.rows[2][2].text, "w2330" "3");
  EXPECT_TRUE(found.used[9] && found.used[10] && found.used[11]);
  EXPECT_FALSE(found.used[12]);

  // An empty cell takes the run's text and style; a row ending early is
  // filled out to the run's column.
  Table spanning;
  spanning.columns = {72, 200, 330};
  spanning.x0 = 72;
  spanning.x1 = 400;
  spanning.y0 = 660;
  spanning.y1 = 710;
  spanning.rows = {{Cell{"Title", 10, {}, 2, true, false}}, {Cell{"a"}, Cell{}, Cell{"c"}}};
  std::vector<TextRun> others{box_run("Title", 72, 700, 150), box_run("a", 72, 680, 10), box_run("late", 340, 700, 20),
                              box_run("mid", 210, 680, 15)};
  others[3].bold = true;
  std::vector<bool> eligible(others.size(), true);
  std::vector<bool> used{true, true, false, false};
  const std::size_t row_runs[] = {0, 1};
  absorb_row_runs(spanning, row_runs, others, eligible, used);
  ASSERT_EQ(spanning.rows[0].size(), 2u);
  EXPECT_EQ(spanning.rows[0][1].text, "late");
  EXPECT_EQ(spanning.rows[1][1].text, "mid");
  EXPECT_TRUE(spanning.rows[1][1].bold);
  EXPECT_EQ(used, (std::vector<bool>{true, true, true, true}));
}

TEST(TextColumns, LinesOfTwoColumnsThatShareTwoBaselinesMakeNoTable) {
  // Index entries ("word," and its page number touching it) in two columns
  // 13.5 pt apart line to line; the right column's lines stand half a line
  // lower, but for two of them that happen to share the left column's
  // baselines.
  std::vector<TextRun> runs;
  auto entry = [&](double x, double baseline, const std::string& word, const std::string& number) {
    runs.push_back(box_run(word + ",", x, baseline, 60));
    runs.push_back(box_run(number, x + 60, baseline, 12));
    runs.back().space_before = true;
  };
  auto shared_rows = [&] {
    entry(90, 659.5, "Cantor", "22");
    entry(332, 659.5, "Gruppe", "61");
    entry(90, 646, "Struktur", "29");
    entry(332, 646, "lineare", "26");
  };
  shared_rows();
  // Alone, the two rows are a table of four columns: the fixture's rows
  // line up as a table's do.
  ASSERT_EQ(layout_page(runs).tables.size(), 1u);

  const std::size_t shared = runs.size();
  for (double baseline : {700.0, 686.5, 673.0, 632.5, 619.0}) entry(90, baseline, "left", "3");
  for (double baseline : {693.25, 679.75, 625.75, 612.25}) entry(332, baseline, "right", "5");
  PageTables found = layout_page(runs);
  EXPECT_TRUE(found.tables.empty());
  for (std::size_t i = 0; i < shared; ++i) EXPECT_FALSE(found.used[i]) << i;

  // Columns on one side only (a staggered heading over a table, say) leave
  // the table alone.
  runs.resize(shared);
  for (double baseline : {700.0, 686.5, 673.0}) entry(90, baseline, "left", "3");
  for (double baseline : {693.25, 679.75}) entry(332, baseline, "right", "5");
  EXPECT_EQ(layout_page(runs).tables.size(), 1u);
}

TEST(LineTops, AValueBesideItsLabelReadsAfterIt) {
  // A field value drawn 1.3 pt higher than its label on the same line, a
  // second label to the right, and the next line.
  PageContent page;
  page.width = 595;
  page.height = 842;
  page.runs = {box_run("First Name", 57, 708.1, 54, 11), box_run("Last Name", 216, 708.1, 52, 11),
               box_run("Birthday", 57, 692.4, 42, 11), box_run("Alice", 121.5, 709.4, 24, 11)};
  std::vector<PageContent> pages{page};
  EXPECT_EQ(paragraph_texts(layout_document(pages)),
            (std::vector<std::string>{"First Name", "Alice", "Last Name", "Birthday"}));

  struct Case {
    const char* what;
    TextRun higher;  // to the right of "label" at 700..710
    bool same_line;
  };
  TextRun tall = box_run("two lines", 200, 690, 60);
  tall.y1 = 712;  // 22 pt high at 10 pt
  const Case cases[] = {
      {"1 pt higher", box_run("value", 200, 701, 30), true},
      {"6 pt higher", box_run("value", 200, 706, 30), false},
      {"a block of two lines", tall, false},
  };
  for (const Case& c : cases) {
    PageContent one;
    one.runs = {box_run("label", 72, 700, 30), c.higher};
    std::vector<PageContent> single{one};
    std::vector<std::string> texts = paragraph_texts(layout_document(single));
    ASSERT_EQ(texts.size(), 2u) << c.what;
    EXPECT_EQ(texts[0], c.same_line ? "label" : std::string(c.higher.text)) << c.what;
  }
}

TEST(LineTops, SlidesReadAValueAfterItsLabelToo) {
  PageContent page;
  page.width = 595;
  page.height = 842;
  page.runs = {box_run("Form", 57, 760, 60, 20), box_run("First Name", 57, 708.1, 54, 11),
               box_run("Alice", 121.5, 709.4, 24, 11)};
  pptx::MediaList media;
  const pptx::SlideContent slide = pptx::slide_xml(page, pptx::slide_geometry(7556500, 10693400), media);
  ASSERT_NE(slide.shapes.find("Alice"), std::string::npos);
  EXPECT_LT(slide.shapes.find("First Name"), slide.shapes.find("Alice"));
}

}  // namespace
}  // namespace vexa::exporting::layout
