// table-words IN.pdf PAGE [--ocr] [--words] [--cells] [--lang L]: one page of a PDF as a tables
// run sees it: its raster scale, whether it is a scan, its words (from the
// text layer, or recognised with --ocr or on a scan) in raster pixels, the
// ruled grids on its raster or else the grid the words line up in, and the
// cells each grid fills; with --cells the ruled cells are read one by one.
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <charconv>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/ocr/backend.hpp"
#include "engine/ocr/pages.hpp"
#include "engine/ocr/tables/aligned_grid.hpp"
#include "engine/ocr/tables/cell_ocr.hpp"
#include "engine/ocr/tables/page_words.hpp"
#include "engine/ocr/tables/ruled_grids.hpp"
#include "engine/session.hpp"
#include "export/sheet.hpp"
#include "process.hpp"
#include "render/session.hpp"
#include "render/text/page_text.hpp"

namespace vexa::devtool {

namespace {

namespace vo = ::vexa::ocr;
namespace tables = engine::ocr::tables;

// Prints the grid's own lines first, then the text that `build_grid` places in its cells. The
// grid, the word boxes and `width` x `height` must share one pixel space. The command uses it for
// both ruled and aligned grids, told apart only by `kind`.
void table_words_print(const vo::TableGrid& grid, const char* kind, const std::vector<vo::Word>& words,
                       std::uint32_t width, std::uint32_t height) {
  // Lines bound the columns and rows, so four column lines print as 3 columns. The subtraction is
  // unsigned and relies on at least one line in each direction.
  fmt::print("{} grid: {} columns x {} rows, {} spans, angle {}\n  column lines [{}]\n  row lines [{}]\n", kind,
             grid.columns.size() - 1, grid.rows.size() - 1, grid.spans.size(), grid.angle,
             fmt::join(grid.columns, ", "), fmt::join(grid.rows, ", "));
  const exporting::sheet::Sheet sheet =
      exporting::sheet::build_grid(grid, words, width, height, 60.0F, "p", {}, false);
  std::size_t shown = 0;
  for (const exporting::sheet::SheetCell& cell : sheet.cells) {
    // At most 40 cells are listed; the 41st prints the total instead and ends the loop.
    if (++shown > 40) {
      fmt::print("  ... {} cells with words in all\n", sheet.cells.size());
      break;
    }
    std::string text = cell.text;
    // A cell may hold several lines of text; joining them with '|' keeps each cell on one output
    // line.
    for (char& c : text) c = c == '\n' ? '|' : c;
    fmt::print("  r{} c{}: {}\n", cell.row, cell.col, text);
  }
}

}  // namespace

// Returns 2 for bad arguments and 1 when the file or page cannot be opened or rendered. A failed
// recognition or a page without a table still returns 0.
int table_words_command(const std::vector<std::string>& args) {
  const auto usage = [] {
    std::fputs("usage: vexa-devtool table-words IN.pdf PAGE [--ocr] [--words] [--cells] [--lang L]\n", stderr);
    return 2;
  };
  if (args.size() < 2) return usage();
  std::uint64_t number = 0;
  {
    // The number must use up the whole argument: "3x" parses as 3 but stops at the x and is
    // refused. Zero is refused because pages count from 1 and `number - 1` below would wrap.
    auto [end, ec] = std::from_chars(args[1].data(), args[1].data() + args[1].size(), number);
    if (ec != std::errc() || end != args[1].data() + args[1].size() || number == 0) return usage();
  }
  bool force_ocr = false;
  bool list_words = false;
  std::string language = "en";
  bool read_cells = false;
  for (std::size_t i = 2; i < args.size(); ++i) {
    // A trailing `--lang` without a value fails this test and ends in the usage message.
    if (args[i] == "--lang" && i + 1 < args.size()) {
      language = args[++i];
    } else if (args[i] == "--cells") {
      read_cells = true;
    } else if (args[i] == "--ocr") {
      force_ocr = true;
    } else if (args[i] == "--words") {
      list_words = true;
    } else {
      return usage();
    }
  }
  auto bytes = read_file_or_say(args[0]);
  if (!bytes) return 1;
  engine::Session session;
  auto opened = session.open_document("in.pdf", std::nullopt, std::move(*bytes));
  if (!opened) {
    fmt::print(stderr, "{}: {}\n", args[0], opened.error().text());
    return 1;
  }
  const std::uint64_t page = number - 1;
  engine::ocr::OcrOptions options;
  options.language = language;
  options.keep_words_over_text = true;
  options.upsample_low_res = true;
  options.skip_text_pages = false;
  // Set whether or not `--ocr` was given; that flag only decides below if the text layer is read.
  options.force_ocr = true;
  const std::vector<std::uint64_t> selected{page};
  auto job = engine::ocr::prepare_pages(session, *opened, selected, options);
  if (!job || job->selected.empty()) {
    fmt::print(stderr, "{}: no page {}\n", args[0], number);
    return 1;
  }
  // The same factor scales the text layer's words and the rendered page, so word boxes and ruled
  // lines meet in one pixel space.
  const float scale = engine::ocr::raster_scale(*job, page);
  const bool scanned = tables::page_is_scan(*session.find(*opened), page);

  render::RenderSession renderer{render::RenderBytes(job->bytes), render::RenderSource{}};
  std::vector<vo::Word> words;
  std::string source = "none";
  if (!scanned && !force_ocr) {
    render::PageRequest request;
    request.page = page;
    request.with_text = true;
    request.text_only = true;
    const render::PageResult rendered = renderer.render(request);
    if (!rendered.failed() && rendered.text) words = tables::scale_words(tables::text_words(*rendered.text), scale);
    if (!words.empty()) source = "text";
  }
  // Also reached when a page that is not a scan yields no words from its text layer, not just for
  // scans and `--ocr`.
  if (words.empty()) {
    auto backend = engine::ocr::backend();
    if (!backend) {
      // Not fatal: the page is still rendered and searched for ruled grids, with no words to fill
      // them.
      fmt::print(stderr, "recognition: {}\n", backend.error());
    } else {
      const auto outcomes = engine::ocr::recognize_job(*job, **backend);
      for (const engine::ocr::PageOutcome& outcome : outcomes) {
        if (outcome.message) fmt::print(stderr, "recognition: {}\n", *outcome.message);
        // Assigns rather than appends, which suits a job prepared for a single page. `job->pages`
        // is indexed by the zero-based page number.
        words = tables::raster_words(outcome.words, job->pages[page], scale);
      }
      source = words.empty() ? "none" : "ocr";
    }
  }

  render::PageRequest request;
  request.page = page;
  // In pixels per point: at a scale of 2, a page 612 points wide gives a raster about 1224 pixels
  // wide.
  request.scale = scale;
  render::PageResult rendered = renderer.render(request);
  if (rendered.failed() || !rendered.raster) {
    fmt::print(stderr, "page {}: {}\n", number, rendered.error.value_or("no raster"));
    return 1;
  }
  const std::uint32_t width = rendered.raster->width;
  const std::uint32_t height = rendered.raster->height;
  auto image = vo::Image::create(std::move(rendered.raster->pixels), width, height);
  if (!image) {
    fmt::print(stderr, "page {}: the page could not be rasterised\n", number);
    return 1;
  }
  fmt::print("page {}: {}x{} pixels at {} px/pt, {}; {} words from {}\n", number, width, height, scale,
             scanned ? "a scan" : "not a scan", words.size(), source);
  if (list_words) {
    for (const vo::Word& word : words)
      fmt::print("  {:.1f} {:.1f} {:.1f} {:.1f} {}\n", word.x0, word.y0, word.x1, word.y1, word.text);
  }

  tables::TableOptions table_options;
  table_options.ocr.language = language;
  table_options.ocr.ppocr_det = read_cells;
  const tables::RuledGrids ruled = tables::ruled_grids(*image, table_options, width, height, scanned, scale, {});
  // Runs before the grids are printed, so their cells are filled from the words as this step
  // leaves them. The `--words` listing above shows the earlier ones.
  if (read_cells) {
    tables::ocr_cells(*image, ruled.grids, table_options, words, source);
    fmt::print("cells read: {} words from {}\n", words.size(), source);
  }
  for (const vo::TableGrid& grid : ruled.grids) table_words_print(grid, "ruled", words, width, height);
  // Word alignment is tried only when no ruled grid was found, so the two kinds are never printed
  // together.
  if (ruled.grids.empty()) {
    const auto aligned = tables::detect_grid(words, width, height, ruled.region, {});
    if (aligned) {
      table_words_print(*aligned, "aligned", words, width, height);
    } else {
      fmt::print("no ruled table found\n");
    }
  }
  return 0;
}

}  // namespace vexa::devtool
