// Developer commands of the editable page text.
//
// vexa-devtool runs-bench FILE [--repeat R]: opens the file's object model
// and reads every page's text runs and groups them into paragraphs, as the
// text listings do, R times; prints pages per second.
#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cos/document.hpp"
#include "cos/file_bytes.hpp"
#include "edit/page_text_runs.hpp"
#include "edit/text_grouping.hpp"
#include "engine/edit_op.hpp"
#include "engine/session.hpp"
#include "process.hpp"
#include "render/session.hpp"
#include "render/text/capture.hpp"
#include "render/text/queries.hpp"
#include "text.hpp"

namespace vexa::devtool {

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Ligatures written as their letters, as the page-text extractor writes
// them: ff, fi, fl, ffi, ffl, long st, st.
std::string expand_ligatures(std::string_view text) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kLigatures{{
      {"\uFB00", "ff"},
      {"\uFB01", "fi"},
      {"\uFB02", "fl"},
      {"\uFB03", "ffi"},
      {"\uFB04", "ffl"},
      {"\uFB05", "st"},
      {"\uFB06", "st"},
  }};
  std::string out(text);
  for (const auto& [from, to] : kLigatures) {
    for (std::size_t at = out.find(from); at != std::string::npos; at = out.find(from, at + to.size())) {
      out.replace(at, from.size(), to);
    }
  }
  return out;
}

// The number of words the two lists share, counted as multisets.
std::uint64_t common_words(const std::vector<std::u32string>& a, const std::vector<std::u32string>& b) {
  std::map<std::u32string, std::int64_t> counts;
  for (const auto& word : a) ++counts[word];
  std::uint64_t common = 0;
  for (const auto& word : b) {
    auto it = counts.find(word);
    if (it != counts.end() && it->second > 0) {
      --it->second;
      ++common;
    }
  }
  return common;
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

int runs_compare_command(const std::vector<std::string>& args) {
  if (args.size() != 1 || args[0].starts_with("--")) {
    fmt::print(stderr, "usage: vexa-devtool runs-compare CORPUS_DIR\n");
    return 2;
  }
  namespace fs = std::filesystem;
  const fs::path dir = args[0];
  std::ifstream list(dir / "files.json");
  const nlohmann::json files = nlohmann::json::parse(list, nullptr, false);
  if (!files.is_object() || !files.contains("data")) {
    fmt::print(stderr, "{}: no files.json\n", dir.string());
    return 1;
  }
  std::uint64_t failures = 0, all_ours = 0, all_theirs = 0, all_common = 0, files_read = 0;
  for (const auto& entry : files["data"]) {
    const fs::path path = dir / entry.value("path", "");
    if (!fs::exists(path) || entry.value("encrypted", false)) continue;
    auto input = read_bench_input(path.string());
    if (!input) continue;
    auto document = cos::Document::open(input->bytes);
    if (!document) continue;
    ++files_read;
    render::RenderSession session(input->bytes, render::RenderSource{});
    std::uint64_t runs = 0, paragraphs = 0, ours = 0, theirs = 0, common = 0;
    std::vector<std::string> boxes;
    for (std::uint64_t page = 0; page < input->pages; ++page) {
      auto page_runs = edit::page_text_runs(*document, page);
      if (!page_runs) {
        fmt::print("FAIL {} page {}: {}\n", path.string(), page + 1, page_runs.error().fmt());
        ++failures;
        continue;
      }
      const auto regions = edit::text_regions::grouping::group_runs(*page_runs, true);
      runs += page_runs->size();
      paragraphs += regions.size();
      if (page == 0) {
        for (std::size_t i = 0; i < regions.size() && i < 3; ++i) {
          const auto& box = regions[i].bbox;
          boxes.push_back(fmt::format("[{:.0f} {:.0f} {:.0f} {:.0f}]", box[0], box[1], box[2], box[3]));
        }
      }
      std::string text;
      for (const auto& run : *page_runs) {
        text += run.text;
        text += '\n';
      }
      auto extracted = session.page_text(page, render::text::TextExclusions{});
      std::string reference = extracted
                                  ? render::text::text_of_range(**extracted, 0, (*extracted)->glyphs.size())
                                  : std::string();
      const auto mine = comparable_words(expand_ligatures(text), false);
      const auto other = comparable_words(expand_ligatures(reference), false);
      const std::uint64_t shared = common_words(mine, other);
      ours += mine.size();
      theirs += other.size();
      common += shared;
      if (shared != mine.size() || shared != other.size()) {
        fmt::print("  {} page {}: runs {} words, extractor {}, common {}\n", path.filename().string(),
                   page + 1, mine.size(), other.size(), shared);
      }
    }
    all_ours += ours;
    all_theirs += theirs;
    all_common += common;
    std::string first_boxes;
    for (const auto& box : boxes) first_boxes += (first_boxes.empty() ? "" : " ") + box;
    fmt::print(
        "{}: {} pages, {} runs, {} paragraphs; words: runs {}, extractor {}, common {}; page 1 boxes {}\n",
        path.filename().string(), input->pages, runs, paragraphs, ours, theirs, common,
        first_boxes.empty() ? "(none)" : first_boxes);
  }
  fmt::print("runs-compare: {} files; words: runs {}, extractor {}, common {}; {} failures\n", files_read,
             all_ours, all_theirs, all_common, failures);
  return failures == 0 && files_read > 0 ? 0 : 1;
}

int line_edit_command(const std::vector<std::string>& args) {
  constexpr const char* kUsage = "usage: vexa-devtool line-edit IN OUT --page P --line L --text T\n";
  if (args.size() != 8) {
    fmt::print(stderr, kUsage);
    return 2;
  }
  std::uint64_t page = 0, line = 0;
  std::string text;
  bool have_text = false;
  for (std::size_t i = 2; i + 1 < args.size(); i += 2) {
    const std::string& value = args[i + 1];
    if (args[i] == "--text") {
      text = value;
      have_text = true;
      continue;
    }
    std::uint64_t number = 0;
    auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), number);
    if (ec != std::errc() || end != value.data() + value.size() || number == 0) {
      fmt::print(stderr, kUsage);
      return 2;
    }
    if (args[i] == "--page") {
      page = number;
    } else if (args[i] == "--line") {
      line = number;
    } else {
      fmt::print(stderr, kUsage);
      return 2;
    }
  }
  if (page == 0 || line == 0 || !have_text) {
    fmt::print(stderr, kUsage);
    return 2;
  }
  const int fd = ::open(args[0].c_str(), O_RDONLY | O_CLOEXEC);
  auto bytes = fd >= 0 ? cos::read_file_bytes(fd, 1ull << 32) : std::unexpected(cos::FileReadError{});
  if (fd >= 0) ::close(fd);
  if (!bytes) {
    fmt::print(stderr, "{}: cannot read\n", args[0]);
    return 1;
  }
  engine::Session session;
  auto id = session.open_document(args[0], std::nullopt, std::move(*bytes));
  if (!id) {
    fmt::print(stderr, "{}: {}\n", args[0], id.error().text());
    return 1;
  }
  auto edited = session.apply_edit(*id, engine::EditOp::EditLine{page - 1, line - 1, text});
  if (!edited) {
    fmt::print(stderr, "{}\n", edited.error().fmt());
    return 1;
  }
  auto saved = session.document_bytes(*id);
  if (!saved) {
    fmt::print(stderr, "save: {}\n", saved.error().fmt());
    return 1;
  }
  std::ofstream out(args[1], std::ios::binary);
  out.write(reinterpret_cast<const char*>((*saved)->data()), static_cast<std::streamsize>((*saved)->size()));
  if (!out.flush()) {
    fmt::print(stderr, "{}: cannot write\n", args[1]);
    return 1;
  }
  return 0;
}

}  // namespace vexa::devtool
