// A tables run over an open document whose pages carry their own text:
// which pages are read, one sheet per table, joining and the summary sheet,
// the report, and the workbook files in their order.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "engine/ocr/tables/run.hpp"
#include "session_fixture.hpp"
#include "testing/pdf_builder.hpp"

namespace vexa::engine::ocr::tables {
namespace {

using Rows = std::vector<std::vector<std::string>>;

// A ruled table with its top-left corner at (x0, top) in PDF user space,
// one column per width, rows of 20 points, a text in each cell.
std::string ruled_table(double x0, double top, const std::vector<double>& widths, const Rows& texts) {
  // PDF operators for a black stroke one point wide. They stay in force for the rest of the
  // content stream, so the grid lines below need no settings of their own.
  std::string out = "0 0 0 RG 1 w\n";
  double x1 = x0;
  for (double w : widths) x1 += w;
  // PDF y grows upwards, so the bottom lies below the top by 20 points a row: three rows from 260
  // end at 200.
  const double bottom = top - 20.0 * static_cast<double>(texts.size());
  // One line more than there are rows, to close the grid: three rows from 260 are ruled at 260,
  // 240, 220 and 200.
  for (std::size_t r = 0; r <= texts.size(); ++r) {
    const double y = top - 20.0 * static_cast<double>(r);
    out += fmt::format("{} {} m {} {} l S\n", x0, y, x1, y);
  }
  double x = x0;
  for (std::size_t c = 0; c <= widths.size(); ++c) {
    out += fmt::format("{} {} m {} {} l S\n", x, top, x, bottom);
    // The last pass draws the right border and has no width left to add; without the check it
    // would read past the end of widths.
    if (c < widths.size()) x += widths[c];
  }
  for (std::size_t r = 0; r < texts.size(); ++r) {
    double cx = x0;
    for (std::size_t c = 0; c < texts[r].size(); ++c) {
      // Text starts 4 points right of the cell's left edge with its baseline 14 below the row's
      // top, so row 0 of a table at 260 sits at y 246. Texts go into the PDF string unescaped, so
      // they must not hold backslashes or unpaired parentheses.
      out += fmt::format("BT /F1 9 Tf {} {} Td ({}) Tj ET\n", cx + 4, top - 20.0 * static_cast<double>(r) - 14,
                         texts[r][c]);
      // Needs a width for each text, so a row may be shorter than widths but not longer.
      cx += widths[c];
    }
  }
  return out;
}

// Pages of 400 × 300 points drawing the given contents in Helvetica.
std::string table_pages(const std::vector<std::string>& contents) {
  // An object's number is its index plus one: 1 is the catalog, 2 the page tree and 3 the font.
  // The page tree stays an empty slot until the pages are numbered.
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", "",
                                      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
  std::string kids;
  for (const std::string& content : contents) {
    // Each page takes two numbers, its own and the next one for its content stream: the first page
    // is 4 with content 5, the second 6 with content 7.
    const int page = static_cast<int>(objects.size()) + 1;
    objects.push_back(fmt::format(
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 300] /Resources << /Font << /F1 3 0 R >> >> "
        "/Contents {} 0 R >>",
        page + 1));
    objects.push_back(testing::stream(content));
    kids += fmt::format("{} 0 R ", page);
  }
  // Filled in last, because the list of kids is known only after the loop.
  objects[1] = fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", kids, contents.size());
  return testing::assemble_pdf(objects, "/Root 1 0 R ");
}

// Page 1: a table of three columns; page 2: two tables of two columns side
// by side, on the same rows and with the same header; page 3: a line of
// text.
std::string three_pages() {
  return table_pages({
      ruled_table(40, 260, {80, 80, 80}, {{"Part", "Count", "Note"}, {"bolt", "3", "steel"}, {"nut", "4", "brass"}}),
      ruled_table(20, 260, {70, 70}, {{"Name", "Qty"}, {"washer", "9"}, {"pin", "2"}}) +
          ruled_table(220, 260, {70, 70}, {{"Name", "Qty"}, {"screw", "5"}, {"rod", "8"}}),
      "BT /F1 12 Tf 40 200 Td (Notes only) Tj ET",
  });
}

// With the dictionary off, the words are neither corrected nor flagged, which the first run relies
// on when it expects both word lists of the report to be empty. The format is left at its default,
// which writes both workbooks.
TableOptions text_options() {
  TableOptions options;
  options.ocr.dpi = 150;
  options.use_dictionary = false;
  return options;
}

// Keeps what the run writes, in order.
struct CapturedFiles {
  // Path and byte count of each successful write. The list is not cleared between runs that share
  // one object.
  std::vector<std::pair<std::string, std::size_t>> written;
  // Compared with path.extension(), so it needs the leading dot, as in ".ods".
  std::optional<std::string> fail_on;  // an extension whose write fails
  WorkbookWriter writer() {
    // The writer holds a pointer to this object, which must therefore outlive the run. A returned
    // text means failure, nullopt success.
    return [this](const std::filesystem::path& path, std::span<const std::uint8_t> bytes) -> std::optional<std::string> {
      if (fail_on && path.extension() == *fail_on) return fmt::format("{}: no room", path.string());
      written.emplace_back(path.string(), bytes.size());
      return std::nullopt;
    };
  }
};

// Space is trimmed at the ends but not inside: "ods\n" is accepted, "xls x" is not.
TEST(ParseFormat, TrimmedAndCaseBlind) {
  const std::map<std::string, std::optional<TableFormat>> cases = {
      {" XLSX ", TableFormat::Xlsx}, {"Both", TableFormat::Both}, {"ods\n", TableFormat::Ods},
      {"csv", std::nullopt},         {"", std::nullopt},          {"xls x", std::nullopt},
  };
  for (const auto& [text, format] : cases) EXPECT_EQ(parse_format(text), format) << text;
  EXPECT_EQ(workbook_path("out/report.old", "xlsx"), std::filesystem::path("out/report.xlsx"));
  EXPECT_EQ(workbook_path("out/report", "ods"), std::filesystem::path("out/report.ods"));
}

TEST(TablesRun, OneSheetPerTableAndAReportPerPage) {
  test::SessionFixture fixture(three_pages());
  CapturedFiles files;
  auto report = run(fixture.session, fixture.id, {}, text_options(), "out/report", files.writer());
  ASSERT_TRUE(report) << report.error();
  ASSERT_EQ(report->pages.size(), 3u);
  const PageReport& first = report->pages[0];
  EXPECT_EQ(first, (PageReport{"text", std::nullopt, 1, 1, 3, 3, 9}));
  EXPECT_EQ(report->pages[1].tables, 2u);
  EXPECT_EQ(report->pages[1].words, 12u);
  // The words drawn on page 3 are not counted, since they lie in no table. The total of 21 below
  // is thus 9 cells on page 1 and 12 on page 2.
  EXPECT_EQ(report->pages[2], (PageReport{"text", std::string(kNoTableFound), 3, 0, 0, 0, 0}));
  EXPECT_EQ(report->sheets, 3u);  // p1, p2, p2-2
  EXPECT_EQ(report->words, 21u);
  EXPECT_EQ(report->files, (std::vector<std::string>{"out/report.xlsx", "out/report.ods"}));
  ASSERT_EQ(files.written.size(), 2u);
  EXPECT_GT(files.written[0].second, 0u);
  EXPECT_TRUE(report->merged.empty());
  EXPECT_TRUE(report->unknown_words.empty() && report->fixed_words.empty());

  TableOptions joined = text_options();
  joined.join_tables = true;
  joined.merge_similar = true;
  joined.format = TableFormat::Ods;
  CapturedFiles ods;
  // Listed pages count from zero, so 1 reads page 2.
  report = run(fixture.session, fixture.id, std::vector<std::uint64_t>{1}, joined, "out/report", ods.writer());
  ASSERT_TRUE(report) << report.error();
  EXPECT_EQ(report->sheets, 1u);  // the two tables of page 2 side by side, nothing to gather
  EXPECT_EQ(report->pages[0].tables, 2u);
  EXPECT_EQ(report->files, (std::vector<std::string>{"out/report.ods"}));

  TableOptions merged = text_options();
  merged.merge_similar = true;
  merged.format = TableFormat::Xlsx;
  report = run(fixture.session, fixture.id, {}, merged, "out/report", files.writer());
  ASSERT_TRUE(report) << report.error();
  // The three table sheets plus the summary sheet.
  EXPECT_EQ(report->sheets, 4u);
  ASSERT_EQ(report->merged.size(), 1u);
  // The header is given in lower case, and 4 counts the data rows alone, two from each table of
  // page 2.
  EXPECT_EQ(report->merged[0], (MergeGroup{{{"name", "qty"}}, {"p2", "p2-2"}, 4}));
}

TEST(TablesRun, PagesChosenAndPagesPastTheEndNamed) {
  test::SessionFixture fixture(three_pages());
  CapturedFiles files;
  TableOptions options = text_options();
  // Counts from one, unlike the page list: 2 reads pages 2 and 3.
  options.pages_from = 2;
  auto report = run(fixture.session, fixture.id, {}, options, "r", files.writer());
  ASSERT_TRUE(report) << report.error();
  ASSERT_EQ(report->pages.size(), 2u);
  EXPECT_EQ(report->pages[0].page, 2u);
  EXPECT_EQ(report->pages[1].page, 3u);

  // A range that starts past the end leaves nothing to read, so the whole run fails instead of
  // reporting a single page.
  options.pages_from = 4;
  report = run(fixture.session, fixture.id, {}, options, "r", files.writer());
  ASSERT_FALSE(report);
  EXPECT_EQ(report.error(), "page 4 is out of range: the document has 3 pages");

  // A listed page wins over the open range; one past the end is named.
  report = run(fixture.session, fixture.id, std::vector<std::uint64_t>{2, 7}, options, "r", files.writer());
  ASSERT_TRUE(report) << report.error();
  ASSERT_EQ(report->pages.size(), 2u);
  EXPECT_EQ(report->pages[0].page, 3u);
  // Index 7 is named as page 8 in both the message and the page field.
  EXPECT_EQ(report->pages[1],
            (PageReport{"", std::string("page 8 is out of range: the document has 3 pages"), 8, 0, 0, 0, 0}));
  EXPECT_TRUE(report->files.empty());  // page 3 has no table: nothing written

  EXPECT_EQ(run(fixture.session, 99, {}, text_options(), "r", files.writer()).error(), "no such document");
}

TEST(TablesRun, AFailedWriteEndsTheRunAndKeepsWhatWasWritten) {
  test::SessionFixture fixture(three_pages());
  CapturedFiles files;
  files.fail_on = ".ods";
  // The xlsx file is written before the ods file, so a failure on the second leaves the first in
  // place.
  const auto report = run(fixture.session, fixture.id, std::vector<std::uint64_t>{0}, text_options(), "out/t", files.writer());
  ASSERT_FALSE(report);
  EXPECT_EQ(report.error(), "out/t.ods: no room");
  ASSERT_EQ(files.written.size(), 1u);
  EXPECT_EQ(files.written[0].first, "out/t.xlsx");
}

TEST(TablesRun, WritesIntoNewFoldersUnderTheBaseName) {
  char pattern[] = "/tmp/vexa-tables-XXXXXX";
  // mkdtemp replaces the X characters in place, so the pattern has to be a writable array.
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::filesystem::path folder(pattern);
  test::SessionFixture fixture(three_pages());
  // No writer is passed, so the run writes to disk itself. The folder "new" does not exist yet,
  // and the ".old" ending gives way to each format's own.
  const auto report = run(fixture.session, fixture.id, std::vector<std::uint64_t>{0}, text_options(), folder / "new" / "Q3 tables.old");
  ASSERT_TRUE(report) << report.error();
  ASSERT_EQ(report->files.size(), 2u);
  for (const std::string& file : report->files) {
    std::ifstream in(file, std::ios::binary);
    // Both formats are ZIP archives, which begin with "PK". The zero bytes put in first make an
    // empty or unopened file fail the comparison.
    std::string head(2, '\0');
    in.read(head.data(), 2);
    EXPECT_EQ(head, "PK") << file;
  }
  EXPECT_EQ(report->files[0], (folder / "new" / "Q3 tables.xlsx").string());
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace vexa::engine::ocr::tables
