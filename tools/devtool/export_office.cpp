// vexa-devtool export-office IN.pdf FORMAT OUT [options]: exports the
// document as an office file (FORMAT: docx, odt, pptx, html, html-simple,
// rtf or md) through the engine's office export.
// vexa-devtool export-layout IN.pdf [options]: prints the laid-out blocks of
// the pages as the flowing writers see them, one line a block; with --runs
// first each page's text runs as the layout reads them (box, size, spaces).
// Options of both: --pages A-B (1-based, inclusive), --no-text,
// --no-images, --annotations, --comments.
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <variant>
#include <vector>

#include "engine/export/office_export.hpp"
#include "engine/session.hpp"
#include "export/layout/layout.hpp"
#include "process.hpp"

namespace vexa::devtool {
namespace {

// Reads the options after the positional arguments; false on a bad one.
bool read_office_options(const std::vector<std::string>& args, std::size_t from,
                         engine::export_::OfficeExportOptions& options) {
  // Starting at `from` skips the positional arguments. Options seen before a bad one have already
  // been stored, so the caller must drop `options` when this returns false.
  for (std::size_t i = from; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--no-text") {
      options.text = false;
    } else if (arg == "--no-images") {
      options.images = false;
    } else if (arg == "--annotations") {
      options.annotations = true;
    } else if (arg == "--comments") {
      // A --pages without a value after it fails this test and ends in the last branch, as a bad
      // option.
      options.comments = true;
    } else if (arg == "--pages" && i + 1 < args.size()) {
      unsigned first = 0;
      unsigned last = 0;
      // Advancing i consumes the value, so the loop does not read it as an option of its own.
      const std::string& range = args[++i];
      // sscanf returns how many numbers it read: "3-5" gives 2, while "4" gives 1 and becomes the
      // range 4-4. Text without a leading number gives 0 and leaves first at 0, which the next
      // line rejects.
      if (std::sscanf(range.c_str(), "%u-%u", &first, &last) == 1) last = first;
      if (first == 0 || last < first) return false;
      // The list holds 0-based pages, so 3-5 adds 2, 3 and 4. A second --pages adds to the list
      // and does not replace it.
      for (unsigned page = first; page <= last; ++page) options.pages.push_back(page - 1);
    } else {
      return false;
    }
  }
  return true;
}

// The id has meaning only in the session beside it, and callers work on the document that session
// finds, so this must outlive every use of the document.
struct OpenedForExport {
  engine::Session session;
  std::uint64_t id = 0;
};

// Fills `opened` in place. On failure the id keeps its 0 and must not be looked up.
bool open_for_export(const std::string& path, OpenedForExport& opened) {
  auto bytes = read_file_or_say(path);
  if (!bytes) return false;
  // The session is given the bare file name, without its directories, while the error message
  // below shows the path as typed.
  auto id = opened.session.open_document(std::filesystem::path(path).filename().string(), std::nullopt,
                                         std::move(*bytes));
  if (!id) {
    fmt::print(stderr, "{}: {}\n", path, id.error().text());
    return false;
  }
  opened.id = *id;
  return true;
}

// A text shortened to `most` bytes (at a character boundary) for one line.
std::string shortened(std::string text, std::size_t most = 90) {
  // One byte replaces one byte, so the length is unchanged and a block stays on a single output
  // line.
  for (char& c : text)
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
  if (text.size() <= most) return text;
  // Bytes of the form 10xxxxxx continue a UTF-8 character, so the cut moves back to the byte that
  // starts it. With most = 24 and a three-byte character at bytes 23 to 25, the cut goes from 24
  // to 23 and the whole character is dropped. text[cut] exists because the text is longer than
  // `most`. The ellipsis comes on top of that limit.
  std::size_t cut = most;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return text.substr(0, cut) + "…";
}

void print_block(const exporting::layout::Block& block) {
  namespace layout = exporting::layout;
  if (const auto* paragraph = std::get_if<layout::Paragraph>(&block)) {
    std::string text;
    for (const layout::LinePiece& piece : paragraph->line.pieces) text += piece.text;
    // Position and size are those of the first piece's run and stand for the whole paragraph,
    // which must therefore have at least one piece.
    const layout::TextRun& first = *paragraph->line.pieces.front().run;
    fmt::print("{} [{:.0f},{:.0f} {:.1f}pt] {}\n", paragraph->level == 0 ? std::string("P ") : fmt::format("H{}", paragraph->level),
               first.x0, first.y1, first.size, shortened(text));
  } else if (const auto* table = std::get_if<layout::Table>(&block)) {
    fmt::print("T  [{:.0f},{:.0f}] {} columns × {} rows\n", table->x0, table->y1, table->columns.size(),
               table->rows.size());
    for (const auto& row : table->rows) {
      std::string line;
      // A cell "Total" spanning two columns prints as "| Total (×2) "; a span of 1 is not shown.
      for (const layout::Cell& cell : row)
        line += fmt::format("| {}{} ", shortened(cell.text, 24), cell.span > 1 ? fmt::format(" (×{})", cell.span) : "");
      fmt::print("     {}|\n", line);
    }
  } else if (const auto* picture = std::get_if<layout::PictureBlock>(&block)) {
    const layout::Picture& p = *picture->picture;
    // A picture without data is still listed, with 0 bytes.
    fmt::print("I  [{:.0f},{:.0f}] {} {:.0f}×{:.0f} pt, {} bytes\n", p.x0, p.y1, p.format, p.width, p.height,
               p.data ? p.data->size() : 0);
  } else {
    fmt::print("---- page break\n");
  }
}

}  // namespace

int export_office_command(const std::vector<std::string>& args) {
  engine::export_::OfficeExportOptions options;
  // The count is tested first, so options are read only when IN, FORMAT and OUT are all present.
  if (args.size() < 3 || !read_office_options(args, 3, options)) {
    fmt::print(stderr, "usage: vexa-devtool export-office IN.pdf FORMAT OUT [--pages A-B] [--no-text] "
                       "[--no-images] [--annotations] [--comments]\n");
    return 2;
  }
  // html-simple is matched here, ahead of the parser that handles the other names; an empty result
  // means an unknown format and returns 2, like a usage error.
  std::optional<engine::export_::OfficeFormat> format =
      args[1] == "html-simple" ? engine::export_::OfficeFormat::HtmlSimple : engine::export_::parse_office_format(args[1]);
  if (!format) {
    fmt::print(stderr, "unknown format {} (docx, odt, pptx, html, html-simple, rtf or md)\n", args[1]);
    return 2;
  }
  OpenedForExport opened;
  if (!open_for_export(args[0], opened)) return 1;
  // The clock starts after the file is opened, so the printed time covers the export alone.
  const auto start = std::chrono::steady_clock::now();
  auto exported = engine::export_::export_office(*opened.session.find(opened.id), *format, options);
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  if (!exported) {
    fmt::print(stderr, "{}: {}\n", args[0], exported.error().fmt());
    return 1;
  }
  // OUT is opened only once the export has succeeded, so a failed one does not touch an existing
  // file.
  std::ofstream out(args[2], std::ios::binary);
  out.write(reinterpret_cast<const char*>(exported->bytes.data()), static_cast<std::streamsize>(exported->bytes.size()));
  if (!out) {
    fmt::print(stderr, "{}: could not be written\n", args[2]);
    return 1;
  }
  std::string truncated;
  for (std::uint64_t page : exported->truncated_pages) truncated += fmt::format(" {}", page + 1);
  fmt::print("{}: {} bytes in {} ms{}\n", args[2], exported->bytes.size(), ms,
             truncated.empty() ? "" : fmt::format(", pages cut short:{}", truncated));
  return 0;
}

// Takes its arguments by value because --runs is removed from the list before the shared option
// reader, which would refuse it, sees the rest.
int export_layout_command(std::vector<std::string> args) {
  engine::export_::OfficeExportOptions options;
  const auto runs_flag = std::find(args.begin(), args.end(), "--runs");
  // In first place --runs is not taken as the flag, since IN belongs there.
  const bool print_runs = runs_flag != args.end() && runs_flag != args.begin();
  if (print_runs) args.erase(runs_flag);
  if (args.empty() || !read_office_options(args, 1, options)) {
    fmt::print(stderr, "usage: vexa-devtool export-layout IN.pdf [--runs] [--pages A-B] [--no-text] [--no-images] "
                       "[--annotations] [--comments]\n");
    return 2;
  }
  OpenedForExport opened;
  if (!open_for_export(args[0], opened)) return 1;
  const engine::OpenDocument& document = *opened.session.find(opened.id);
  engine::export_::OfficePages pages =
      engine::export_::office_page_contents(document, engine::export_::OfficeFormat::Html, options);
  fmt::print("title: {}\nbody size: {:.1f} pt\n", engine::export_::office_title(document),
             exporting::layout::body_font_size(pages.pages));
  for (std::size_t p = 0; p < pages.pages.size(); ++p) {
    const auto& page = pages.pages[p];
    fmt::print("page {}: {:.0f}×{:.0f}, {} runs, {} pictures, {} comments, fixed {}\n", p + 1, page.width,
               page.height, page.runs.size(), page.pictures.size(), page.comments.size(),
               exporting::layout::needs_fixed_layout(page));
    // The summary line above is printed for every page, the runs only on request.
    if (!print_runs) continue;
    for (const exporting::layout::TextRun& run : page.runs)
      fmt::print("  run [{:.2f} {:.2f} {:.2f} {:.2f}] size {:.2f}{}{} '{}'\n", run.x0, run.y0, run.x1, run.y1,
                 run.size, run.space_before ? " space before" : "", run.space_after ? " space after" : "", run.text);
  }
  // Layout takes all pages together, so the blocks follow after the last page summary. They refer
  // to runs and pictures by pointer; keep `pages` alive until they are printed.
  exporting::layout::PageLayout layout = exporting::layout::layout_document(pages.pages);
  for (const exporting::layout::Block& block : layout.blocks) print_block(block);
  return 0;
}

}  // namespace vexa::devtool
