// Developer commands of the editable page text.
//
// vexa-devtool runs-bench FILE [--repeat R]: opens the file's object model
// and reads every page's text runs and groups them into paragraphs, as the
// text listings do, R times; prints pages per second.
#include <fmt/format.h>

#include <charconv>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "cos/document.hpp"
#include "edit/page_text_runs.hpp"
#include "edit/text_grouping.hpp"
#include "process.hpp"
#include "text.hpp"

namespace vexa::devtool {

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int runs_bench_command(const std::vector<std::string>& args) {
  constexpr const char* kUsage = "usage: vexa-devtool runs-bench FILE [--repeat R]\n";
  std::string path;
  std::uint64_t repeat = 1;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--repeat" && i + 1 < args.size()) {
      const std::string& text = args[++i];
      auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), repeat);
      if (ec != std::errc() || end != text.data() + text.size() || repeat == 0) {
        fmt::print(stderr, kUsage);
        return 2;
      }
    } else if (!args[i].starts_with("--") && path.empty()) {
      path = args[i];
    } else {
      fmt::print(stderr, kUsage);
      return 2;
    }
  }
  if (path.empty()) {
    fmt::print(stderr, kUsage);
    return 2;
  }
  auto input = read_bench_input(path);
  if (!input) return 1;
  const std::uint64_t pages = input->pages;
  std::uint64_t failures = 0, runs = 0, paragraphs = 0;
  double parse_seconds = 0;
  const auto start = Clock::now();
  for (std::uint64_t r = 0; r < repeat; ++r) {
    const auto parse_start = Clock::now();
    auto document = cos::Document::open(input->bytes);
    parse_seconds += seconds_since(parse_start);
    if (!document) {
      fmt::print("{}: {}\n", path, document.error().fmt());
      return 1;
    }
    for (std::uint64_t page = 0; page < pages; ++page) {
      auto page_runs = edit::page_text_runs(*document, page);
      if (!page_runs) {
        if (r == 0) fmt::print("page {}: {}\n", page + 1, page_runs.error().fmt());
        ++failures;
        continue;
      }
      runs += page_runs->size();
      paragraphs += edit::text_regions::grouping::group_runs(*page_runs, true).size();
    }
  }
  const double seconds = seconds_since(start);
  fmt::print("{}: {} pages, {} rounds, parse {:.2f} ms a round, {} runs and {} paragraphs a round\n", path,
             pages, repeat, parse_seconds * 1000 / static_cast<double>(repeat), runs / repeat,
             paragraphs / repeat);
  fmt::print("one thread: {:.2f} pages/s ({:.3f} s)\n", static_cast<double>(pages * repeat) / seconds,
             seconds);
  if (failures > 0) {
    fmt::print("{} page readings failed\n", failures / repeat);
    return 1;
  }
  return 0;
}

}  // namespace vexa::devtool
