// vexa-devtool ocr-pdf IN OUT [--pages 1,3] [--dpi N] [--lang L] [--force]
// [--rotate] [--deskew] [--denoise] [--binarize]: opens a PDF in an engine
// session, recognises its pages as the searchable OCR tools do (one
// "Recognize text" step) and saves the document incrementally; prints one
// line per page (words, words already on the page, or why it was left).
#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "engine/ocr/pages.hpp"
#include "engine/session.hpp"
#include "process.hpp"

namespace vexa::devtool {
namespace {

// "1,3,7" as 0-based page indexes; none for anything else.
std::optional<std::vector<std::uint64_t>> ocr_pdf_page_list(const std::string& text) {
  std::vector<std::uint64_t> pages;
  std::size_t at = 0;
  // The test is <= so that the empty piece after a trailing comma is parsed too, and refused. For
  // "1,3" the pieces start at 0 and 2, giving 0 and 2 as indexes, and at ends at 4, past the size
  // of 3. Empty text gets one pass and fails in from_chars, so an accepted list has at least one
  // page.
  while (at <= text.size()) {
    const std::size_t comma = std::min(text.find(',', at), text.size());
    std::uint64_t page = 0;
    auto [end, ec] = std::from_chars(text.data() + at, text.data() + comma, page);
    // The number must fill its whole piece, so "1-3" and "1, 3" are refused. Page 0 has to go here
    // because page - 1 is unsigned and would wrap to the largest index. Duplicates and the given
    // order are kept.
    if (ec != std::errc() || end != text.data() + comma || page == 0) return std::nullopt;
    pages.push_back(page - 1);
    at = comma + 1;
  }
  return pages;
}

}  // namespace

int ocr_pdf_command(const std::vector<std::string>& args) {
  const auto usage = [] {
    fmt::print(stderr,
               "usage: vexa-devtool ocr-pdf IN OUT [--pages 1,3] [--dpi N] [--lang L] [--force] [--rotate] "
               "[--deskew] [--denoise] [--binarize]\n");
    return 2;
  };
  if (args.size() < 2) return usage();
  engine::ocr::OcrOptions options;
  // Stays empty only when --pages is absent, since ocr_pdf_page_list does not return an empty
  // list.
  std::vector<std::uint64_t> pages;
  for (std::size_t i = 2; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // An option that needs a value but comes last matches no branch below and ends in usage(), so
    // args[++i] stays in range.
    const bool has_value = i + 1 < args.size();
    if (arg == "--pages" && has_value) {
      auto list = ocr_pdf_page_list(args[++i]);
      if (!list) return usage();
      pages = std::move(*list);
    } else if (arg == "--dpi" && has_value) {
      const std::string& v = args[++i];
      auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), options.dpi);
      if (ec != std::errc() || end != v.data() + v.size()) return usage();
    } else if (arg == "--lang" && has_value) {
      options.language = args[++i];
    } else if (arg == "--force") {
      options.force_ocr = true;
    } else if (arg == "--rotate") {
      options.auto_rotate = true;
    } else if (arg == "--deskew") {
      options.deskew = true;
    } else if (arg == "--denoise") {
      options.denoise = true;
    } else if (arg == "--binarize") {
      options.binarize = true;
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
  const std::uint64_t id = *opened;
  // The time covers recognition alone, not opening, saving or the reopen check.
  const auto started = std::chrono::steady_clock::now();
  auto outcomes = engine::ocr::recognize_pages(session, id, pages, options);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  if (!outcomes) {
    fmt::print(stderr, "{}: {}\n", args[0], outcomes.error());
    return 1;
  }
  std::uint64_t total = 0;
  for (const engine::ocr::PageOutcome& outcome : *outcomes) {
    total += outcome.words.size();
    // A page with a message prints that instead of its counts, though its words still go into the
    // total. Page indexes are 0-based here and printed from 1.
    if (outcome.message) {
      fmt::print("page {}: {}\n", outcome.page + 1, *outcome.message);
    } else {
      fmt::print("page {}: {} words, {} already on the page\n", outcome.page + 1, outcome.words.size(),
                 outcome.already_on_page);
    }
  }
  fmt::print("{} words on {} pages in {:.1f} s\n", total, outcomes->size(), seconds);

  auto saved = session.save_incremental(id);
  if (!saved) {
    fmt::print(stderr, "{}: {}\n", args[0], saved.error().fmt());
    return 1;
  }
  // The check comes before OUT is opened, because opening truncates the file: a failed save or
  // check leaves an existing OUT as it was.
  if (auto checked = session.verify_reopens(id, *saved); !checked) {
    fmt::print(stderr, "{}: the saved file does not reopen: {}\n", args[0], checked.error().fmt());
    return 1;
  }
  std::ofstream out(args[1], std::ios::binary);
  out.write(reinterpret_cast<const char*>((*saved)->data()), static_cast<std::streamsize>((*saved)->size()));
  // A failed open leaves the stream in a failed state in which write does nothing, so this test
  // covers the open as well.
  if (!out) {
    fmt::print(stderr, "{}: cannot write\n", args[1]);
    return 1;
  }
  return 0;
}

}  // namespace vexa::devtool
