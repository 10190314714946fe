// What a tables run does with the sheets it built: the tables of one page
// that stand side by side joined into one sheet, and the data rows of
// tables with the same header gathered on a summary sheet.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "export/sheet.hpp"

namespace vexa::engine::ocr::tables {

// One table of a page: its sheet and its outer lines in pixels of the page
// raster (first and last column line, first and last row line; 0 when the
// grid has no such lines).
struct PageTable {
  exporting::sheet::Sheet sheet;
  std::uint32_t left = 0, top = 0, right = 0, bottom = 0;
};

// The tables of a page as one sheet, left to right with an empty narrow
// column between two tables, when every two neighbours overlap vertically
// by at least half the shorter one's height; none otherwise.
std::optional<exporting::sheet::Sheet> join_page_tables(std::span<const PageTable> tables);

// The name of the summary sheet.
inline constexpr std::string_view kSummarySheetName = "Сводная";

// One group of tables with the same header on the summary sheet: the
// header rows (normalised texts), the member sheets' names and how many
// data rows were copied.
struct MergeGroup {
  std::vector<std::vector<std::string>> header;
  std::vector<std::string> sheets;
  std::uint64_t rows = 0;
  friend bool operator==(const MergeGroup&, const MergeGroup&) = default;
};

// The first row of the sheet that holds a non-blank text within its first
// four rows (0 when none does).
std::uint64_t first_row(const exporting::sheet::Sheet& sheet);

// How many header rows the sheet has, 1 to 3: rows from its first row on
// that have at least two texts, none longer than 60 characters and none a
// number.
std::uint64_t header_rows(const exporting::sheet::Sheet& sheet);

// The texts of one row, one per column: white space runs made single
// spaces, lower case; empty for a column without a cell.
std::vector<std::string> row_texts(const exporting::sheet::Sheet& sheet, std::uint64_t row);

// The summary sheet of the tables whose headers and column counts agree
// (groups of at least two), with its groups; none when no two agree.
std::optional<std::pair<exporting::sheet::Sheet, std::vector<MergeGroup>>> merge_similar(
    std::span<const exporting::sheet::Sheet> sheets);

}  // namespace vexa::engine::ocr::tables
