// Pages per second of table extraction: a document of 50 generated pages
// (VEXA_BENCH_TABLE_PAGES=N for another count), every other one a ruled
// table of 6 columns and 20 rows, the others the same table without rules
// (read from the alignment of its words), each page with its own text, read
// into one workbook of one sheet per page. BM_TablesXlsx writes the XLSX
// bytes, BM_TablesBoth XLSX and ODS; the bytes are kept in memory, not
// written to disk.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/ocr/tables/run.hpp"
#include "engine/session.hpp"

namespace {

namespace tb = vexa::engine::ocr::tables;

constexpr std::size_t kTableBenchPages = 50;

// An unset variable, text without a leading number, zero and negative values all fall back to the
// default. Trailing text is ignored, so "12x" gives 12.
std::size_t table_bench_pages() {
  const char* text = std::getenv("VEXA_BENCH_TABLE_PAGES");
  const long value = text != nullptr ? std::strtol(text, nullptr, 10) : 0;
  return value > 0 ? static_cast<std::size_t>(value) : kTableBenchPages;
}

std::string table_bench_content(std::size_t page, bool ruled) {
  constexpr int kCols = 6, kRows = 20;
  // In points, the grid runs from x 60 to 540 and from y 760 down to 400, which fits the 595 x 842
  // page.
  constexpr double kWidth = 80, kHeight = 18, kLeft = 60, kTop = 760;
  std::string out;
  if (ruled) {
    out += "0 0 0 RG 0.8 w\n";
    // The bound is inclusive because 20 rows need 21 lines, just as the 6 columns below need 7.
    for (int r = 0; r <= kRows; ++r)
      out += fmt::format("{} {} m {} {} l S\n", kLeft, kTop - r * kHeight, kLeft + kCols * kWidth, kTop - r * kHeight);
    for (int c = 0; c <= kCols; ++c)
      out += fmt::format("{} {} m {} {} l S\n", kLeft + c * kWidth, kTop, kLeft + c * kWidth, kTop - kRows * kHeight);
  }
  for (int r = 0; r < kRows; ++r)
    for (int c = 0; c < kCols; ++c) {
      // Body cells carry page, row and column: page 3, row 2, column 4 reads "302.4". With fewer
      // than 100 rows no two pages share a body cell; the head row is the same on each.
      const std::string text = r == 0 ? fmt::format("Head{}", c) : fmt::format("{}.{}", page * 100 + r, c);
      // The baseline lies 13 points below the top of an 18-point row, so the text clears the
      // rules. Positions do not depend on ruled, which keeps both kinds of page comparable.
      out += fmt::format("BT /F1 9 Tf {} {} Td ({}) Tj ET\n", kLeft + c * kWidth + 4, kTop - r * kHeight - 13, text);
    }
  return out;
}

std::string table_bench_pdf(std::size_t pages) {
  // The entry at index i becomes object i + 1. The empty second entry keeps number 2 for the page
  // tree, which is filled in once all pages are known.
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", "",
                                      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
  std::string kids;
  for (std::size_t p = 0; p < pages; ++p) {
    // Page p is object 4 + 2p and its content the number after it, so the content has to be pushed
    // directly after the page.
    const std::size_t id = objects.size() + 1;
    objects.push_back(fmt::format(
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 3 0 R >> >> "
        "/Contents {} 0 R >>",
        id + 1));
    const std::string content = table_bench_content(p, p % 2 == 0);
    objects.push_back(fmt::format("<< /Length {} >>\nstream\n{}\nendstream", content.size(), content));
    kids += fmt::format("{} 0 R ", id);
  }
  objects[1] = fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", kids, pages);
  std::string out = "%PDF-1.7\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    // The offset is taken before the object is appended, since the cross-reference table must
    // point at the first byte of its header.
    offsets.push_back(out.size());
    out += fmt::format("{} 0 obj\n{}\nendobj\n", i + 1, objects[i]);
  }
  const std::size_t xref = out.size();
  out += fmt::format("xref\n0 {}\n0000000000 65535 f \n", objects.size() + 1);
  // Each entry has to be exactly 20 bytes, and the space before the line feed is part of that.
  for (std::size_t offset : offsets) out += fmt::format("{:010} 00000 n \n", offset);
  out += fmt::format("trailer\n<< /Size {} /Root 1 0 R >>\nstartxref\n{}\n%%EOF\n", objects.size() + 1, xref);
  return out;
}

// Building and opening the document happen before the timed loop; the iterations share one session
// and one open document.
void table_bench_run(benchmark::State& state, tb::TableFormat format) {
  const std::size_t pages = table_bench_pages();
  const std::string pdf = table_bench_pdf(pages);
  vexa::engine::Session session;
  auto opened = session.open_document("tables.pdf", std::nullopt, vexa::cos::ByteBuffer::make(pdf.begin(), pdf.end()));
  if (!opened) {
    state.SkipWithError(opened.error().text().c_str());
    return;
  }
  tb::TableOptions options;
  options.format = format;
  options.use_dictionary = false;
  std::uint64_t bytes = 0;
  std::uint64_t sheets = 0;
  // The writer only adds up sizes. The sum runs over all iterations and all workbooks, so it is
  // divided by the iteration count at the end: 1,200 bytes after 3 iterations are reported as 400.
  const tb::WorkbookWriter keep = [&bytes](const std::filesystem::path&,
                                           std::span<const std::uint8_t> content) -> std::optional<std::string> {
    bytes += content.size();
    return std::nullopt;
  };
  for (auto _ : state) {
    auto report = tb::run(session, *opened, {}, options, "tables", keep);
    if (!report) {
      state.SkipWithError(report.error().c_str());
      return;
    }
    sheets = report->sheets;
    benchmark::DoNotOptimize(report->words);
  }
  state.counters["pages_per_second"] =
      benchmark::Counter(static_cast<double>(pages), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["sheets"] = static_cast<double>(sheets);
  state.counters["workbook_bytes"] = static_cast<double>(bytes) / static_cast<double>(state.iterations());
}

void BM_TablesXlsx(benchmark::State& state) { table_bench_run(state, tb::TableFormat::Xlsx); }
void BM_TablesBoth(benchmark::State& state) { table_bench_run(state, tb::TableFormat::Both); }

BENCHMARK(BM_TablesXlsx)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_TablesBoth)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
