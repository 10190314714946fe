// An OCR tables run: the ruled (or text-aligned) tables of chosen pages of
// an open document read into one workbook of one sheet per table, written
// as XLSX, ODS or both, with a report of what each page gave. Also the
// entry for a PDF file's bytes and the quick search for pages that hold
// ruled tables.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cos/object.hpp"
#include "engine/ocr/tables/corrections.hpp"
#include "engine/ocr/tables/options.hpp"
#include "engine/ocr/tables/sheets.hpp"
#include "engine/session.hpp"

namespace vexa::engine::ocr::tables {

// "xlsx", "ods" or "both", white space around it and the case of ASCII
// letters ignored; none for anything else.
std::optional<TableFormat> parse_format(std::string_view text);
std::string_view format_text(TableFormat format);

struct PageReport {
  // Where the words came from: "text", "ocr", "ocr-cells", "aligned",
  // "none", or empty for a page that could not be rendered.
  std::string source;
  std::optional<std::string> skipped;  // why the page gave no sheet
  std::uint64_t page = 0;              // 1-based; 0 for "no pages selected"
  std::uint64_t tables = 0;
  std::uint64_t rows = 0;  // of the page's first (largest) table
  std::uint64_t cols = 0;
  std::uint64_t words = 0;  // in the cells of the page's sheets
  friend bool operator==(const PageReport&, const PageReport&) = default;
};

struct TableReport {
  std::vector<PageReport> pages;
  std::vector<std::string> files;  // in writing order
  std::vector<MergeGroup> merged;
  std::vector<WordTally> unknown_words;
  std::vector<FixTally> fixed_words;
  std::uint64_t sheets = 0;
  std::uint64_t words = 0;
  std::uint64_t uncertain_in_cells = 0;
};

inline constexpr std::string_view kNoPagesSelected = "no pages selected";
inline constexpr std::string_view kNoTableFound = "no ruled table found";
inline constexpr std::string_view kNotRasterised = "the page could not be rasterised";

// Writes one workbook file; answers the error text ("{path}: {reason}") on
// failure. The default creates the missing folders and replaces the file
// atomically.
using WorkbookWriter =
    std::function<std::optional<std::string>(const std::filesystem::path&, std::span<const std::uint8_t>)>;
std::optional<std::string> write_workbook_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

// The path of the workbook of `base` in the format's extension: a dot
// extension of its last component replaced, else added.
std::filesystem::path workbook_path(const std::filesystem::path& base, std::string_view extension);

// The run over pages `pages` (0-based; empty: every page, or those from
// `options.pages_from` on) of open document `doc`. Fails with "no such
// document", a recognition failure, a page range that starts past the last
// page, or a workbook that cannot be written; every other problem is its
// page's report.
std::expected<TableReport, std::string> run(Session& session, std::uint64_t doc, std::span<const std::uint64_t> pages,
                                            const TableOptions& options, const std::filesystem::path& base,
                                            const WorkbookWriter& writer = write_workbook_file);

// The run on a PDF file's bytes, opened in a fresh session: the open
// failure's text, or the document's read-only reason, when it cannot run.
std::expected<TableReport, std::string> run_file(const cos::SharedBuffer& bytes, std::span<const std::uint64_t> pages,
                                                 const TableOptions& options, const std::filesystem::path& base,
                                                 const WorkbookWriter& writer = write_workbook_file);

struct TablePage {
  std::uint64_t page = 0;  // 1-based
  std::uint64_t tables = 0;
  friend bool operator==(const TablePage&, const TablePage&) = default;
};

// The pages of a PDF file that hold ruled tables of at least 3 × 3 cells
// covering a tenth of the page, rendered at `dpi` (72..300); pages that do
// not render are passed over. Fails only when the file cannot be opened.
std::expected<std::vector<TablePage>, std::string> find_table_pages(const cos::SharedBuffer& bytes, float dpi);

}  // namespace vexa::engine::ocr::tables
