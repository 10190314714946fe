// workbook-sample OUTDIR: writes sample.xlsx and sample.ods from tables
// made the way the OCR table export makes them. A page image with a ruled
// table (a merged header cell over two columns, a missing separator) is
// drawn, its grid detected, made-up words placed in its cells and the sheet
// built; a second sheet with a name that needs cutting and cleaning holds
// numbers in several styles and texts a spreadsheet would take for formulas.
// scripts/workbook-check judges the files with outside readers.
// table-grids IMAGE: the ruled tables the detector finds on a page image.
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "export/sheet.hpp"
#include "export/workbook.hpp"
#include "ocr/table_lines.hpp"
#include "page_image.hpp"

namespace vexa::devtool {

namespace {

struct SampleCanvas {
  std::uint32_t w, h;
  std::vector<std::uint8_t> px;
  SampleCanvas(std::uint32_t width, std::uint32_t height)
      : w(width), h(height), px(std::size_t{width} * height * 4, 255) {}
  void ink(std::uint32_t x, std::uint32_t y) {
    if (x >= w || y >= h) return;
    const std::size_t at = (std::size_t{y} * w + x) * 4;
    px[at] = px[at + 1] = px[at + 2] = 0;
  }
  void hline(std::uint32_t y, std::uint32_t x0, std::uint32_t x1) {
    for (std::uint32_t t = 0; t < 2; ++t) {
      for (std::uint32_t x = x0; x <= x1; ++x) ink(x, y + t);
    }
  }
  void vline(std::uint32_t x, std::uint32_t y0, std::uint32_t y1) {
    for (std::uint32_t t = 0; t < 2; ++t) {
      for (std::uint32_t y = y0; y <= y1; ++y) ink(x + t, y);
    }
  }
};

bool write_sample_file(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

}  // namespace

int workbook_sample_command(const std::vector<std::string>& args) {
  if (args.size() != 1) {
    std::fputs("usage: vexa-devtool workbook-sample OUTDIR\n", stderr);
    return 2;
  }
  const std::filesystem::path dir = args[0];
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);

  // A table of 4 columns and 5 rows; the first row's first two cells are
  // one header cell (no separator between them).
  const std::vector<std::uint32_t> xs{100, 300, 450, 600, 800}, ys{150, 210, 270, 330, 390, 450};
  SampleCanvas page(1000, 1300);
  for (std::uint32_t y : ys) page.hline(y, xs.front(), xs.back() + 1);
  for (std::size_t i = 0; i < xs.size(); ++i) {
    page.vline(xs[i], i == 1 ? ys[1] : ys.front(), ys.back() + 1);
  }
  auto image = ocr::Image::create(page.px, page.w, page.h);
  if (!image) {
    std::fputs("workbook-sample: the page image could not be made\n", stderr);
    return 1;
  }
  const auto grids = ocr::detect_ruled_tables(*image, {}, {});
  if (grids.size() != 1) {
    std::fprintf(stderr, "workbook-sample: %zu tables found on the sample page, 1 expected\n", grids.size());
    return 1;
  }
  const ocr::TableGrid& grid = grids.front();
  const char* texts[5][4] = {
      {"Item and code", nullptr, "Amount", "Note"},
      {"Widget", "007", "12,345", "=SUM(A1:A3)"},
      {"Bolt", "1e5", "1234.5", "+1 555 0100"},
      {"Nut", "-3", "0.001", "@cmd"},
      {"Total", "2024-01-05", "99999999999999999", "-"},
  };
  std::vector<ocr::Word> words;
  for (std::size_t r = 0; r + 1 < grid.rows.size() && r < 5; ++r) {
    for (std::size_t c = 0; c + 1 < grid.columns.size() && c < 4; ++c) {
      if (texts[r][c] == nullptr) continue;
      const float cx = (grid.columns[c] + grid.columns[c + 1]) * 0.5f;
      const float cy = (grid.rows[r] + grid.rows[r + 1]) * 0.5f;
      ocr::Word w;
      w.text = texts[r][c];
      w.confidence = (r == 3 && c == 2) ? 41.0f : 97.0f;  // one unsure cell
      w.x0 = cx - 40;
      w.x1 = cx + 40;
      w.y0 = cy - 10;
      w.y1 = cy + 10;
      words.push_back(std::move(w));
    }
  }
  std::vector<exporting::sheet::Sheet> sheets;
  sheets.push_back(exporting::sheet::build_grid(grid, words, page.w, page.h, 60.0f, "p1", {}, true));

  exporting::sheet::Sheet named;
  named.name = "Quarterly results: [draft] 2024/Q1 - summary of all regions?";
  named.cols = 2;
  named.rows = 3;
  named.col_widths = {120, 300};
  named.cells = {{"Value", 0, 0, 1, 1, false},       {"Kind", 0, 1, 1, 1, false},
                 {"1.5", 1, 0, 1, 1, false},         {"line one\nline two", 1, 1, 1, 1, false},
                 {"-0", 2, 0, 1, 1, false},          {"=HYPERLINK(\"http://x\")", 2, 1, 1, 1, false}};
  named.header_rows = 2;
  sheets.push_back(named);
  sheets.push_back(named);  // the same name again: written under a name of its own

  const std::string title = "Tables of sample.pdf -- made by workbook-sample-";
  const bool ok = write_sample_file(dir / "sample.xlsx", exporting::write_xlsx(sheets, title)) &&
                  write_sample_file(dir / "sample.ods", exporting::write_ods(sheets, title));
  if (!ok) {
    std::fprintf(stderr, "workbook-sample: could not write into %s\n", dir.c_str());
    return 1;
  }
  fmt::print("{{\"tables\": {}, \"columns\": {}, \"rows\": {}, \"spans\": {}, \"cells\": {}}}\n", grids.size(),
             grid.columns.size() - 1, grid.rows.size() - 1, grid.spans.size(), sheets.front().cells.size());
  return 0;
}

}  // namespace vexa::devtool


namespace vexa::devtool {

// table-grids IMAGE [--scanned]: the ruled tables found on a page image, as
// one JSON line each (lines, cells, merged cells, skew), largest first.
int table_grids_command(const std::vector<std::string>& args) {
  if (args.empty() || args.size() > 2 || (args.size() == 2 && args[1] != "--scanned")) {
    std::fputs("usage: vexa-devtool table-grids IMAGE [--scanned]\n", stderr);
    return 2;
  }
  auto image = read_page_image(args[0]);
  if (!image) {
    std::fprintf(stderr, "table-grids: %s\n", image.error().c_str());
    return 1;
  }
  ocr::TableSearch search;
  search.scanned = args.size() == 2;
  const auto grids = ocr::detect_ruled_tables(*image, search, {});
  for (const ocr::TableGrid& grid : grids) {
    std::size_t merged = 0;
    for (const ocr::TableSpan& span : grid.spans) merged += span.columns > 1 || span.rows > 1 ? 1 : 0;
    fmt::print("{{\"columns\": [{}], \"rows\": [{}], \"spans\": {}, \"merged\": {}, \"angle\": {}}}\n",
               fmt::join(grid.columns, ", "), fmt::join(grid.rows, ", "), grid.spans.size(), merged, grid.angle);
  }
  std::fprintf(stderr, "%zu tables on %ux%u\n", grids.size(), image->width(), image->height());
  return 0;
}

}  // namespace vexa::devtool
