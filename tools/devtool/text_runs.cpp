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
#include "cos/utf8.hpp"
#include "edit/text/bidi_order.hpp"
#include "edit/text/page_text_runs.hpp"
#include "edit/text/text_grouping.hpp"
#include "engine/edit_op.hpp"
#include "engine/page_lists.hpp"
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

// Up to `limit` words of `a` that `b` lacks (as multisets), joined by blanks.
std::string words_missing(const std::vector<std::u32string>& a, const std::vector<std::u32string>& b,
                          std::size_t limit) {
  std::map<std::u32string, std::int64_t> counts;
  for (const auto& word : b) ++counts[word];
  std::string out;
  std::size_t shown = 0;
  for (const auto& word : a) {
    auto& count = counts[word];
    if (count > 0) {
      --count;
      continue;
    }
    if (shown++ == limit) break;
    if (!out.empty()) out += ' ';
    for (char32_t c : word) cos::append_utf8(out, c);
  }
  return out;
}

// The runs' texts in order, as one text: a run that continues the line of
// the run before it without a gap (a word in another font, a superscript)
// joins it directly, every other run starts a new line.
std::string joined_run_text(const std::vector<edit::PageTextRun>& runs) {
  std::string text;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    if (i > 0) {
      const auto& a = runs[i - 1].bbox;
      const auto& b = runs[i].bbox;
      const double size = std::max({runs[i - 1].size, runs[i].size, 1.0});
      const double overlap = std::min(a[3], b[3]) - std::max(a[1], b[1]);
      const double height = std::min(a[3] - a[1], b[3] - b[1]);
      const double gap = b[0] - a[2];
      const bool same_line = height > 0 && overlap > 0.5 * height;
      // Right-to-left runs follow each other in reading order, not from
      // left to right, so their boxes say nothing about joining.
      const bool right_to_left = edit::is_mostly_rtl(runs[i - 1].text) || edit::is_mostly_rtl(runs[i].text);
      text += same_line && !right_to_left && gap < 0.15 * size && gap > -0.5 * size ? "" : "\n";
    }
    text += runs[i].text;
  }
  return text;
}

// Leader dots (full stops, ellipses and middle dots), which the two sides
// split into words at different gaps: three or more ending a word are cut
// off, and a word of nothing else is dropped.
bool is_leader_dot(char32_t c) { return c == '.' || c == 0x2026 || c == 0xB7; }
void cut_leader_dots(std::vector<std::u32string>& words) {
  for (auto& word : words) {
    std::size_t end = word.size();
    while (end > 0 && is_leader_dot(word[end - 1])) --end;
    if (word.size() - end >= 3 || end == 0) word.resize(end);
  }
  std::erase_if(words, [](const std::u32string& word) { return word.empty(); });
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
  const auto bench = read_bench_args(args);
  if (!bench) {
    fmt::print(stderr, "usage: vexa-devtool runs-bench FILE [--repeat R]\n");
    return 2;
  }
  const std::string& path = bench->path;
  const std::uint64_t repeat = bench->repeat;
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

// The share of words that the runs and the page-text extractor must have in
// common over the whole corpus (twice the common words over both counts).
constexpr double kMinRunsAgreement = 0.9;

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
      std::string text = joined_run_text(*page_runs);
      auto extracted = session.page_text(page, render::text::TextExclusions{});
      std::string reference = extracted
                                  ? render::text::text_of_range(**extracted, 0, (*extracted)->glyphs.size())
                                  : std::string();
      auto mine = comparable_words(expand_ligatures(text), false);
      auto other = comparable_words(expand_ligatures(reference), false);
      cut_leader_dots(mine);
      cut_leader_dots(other);
      const std::uint64_t shared = common_words(mine, other);
      ours += mine.size();
      theirs += other.size();
      common += shared;
      if (shared != mine.size() || shared != other.size()) {
        fmt::print(
            "  {} page {}: runs {} words, extractor {}, common {}; only runs: {}; only extractor: {}\n",
            path.filename().string(), page + 1, mine.size(), other.size(), shared,
            words_missing(mine, other, 6), words_missing(other, mine, 6));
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
  // Where the words differ, they differ in where a word ends: both sides
  // cut words at gaps between glyphs, with different rules for the gaps of
  // mathematics set in several fonts; and the extractor leaves out text
  // outside the page's box and adds the text of form fields' appearances.
  const double agreement = all_ours + all_theirs == 0 ? 1.0
                                                      : 2.0 * static_cast<double>(all_common) /
                                                            static_cast<double>(all_ours + all_theirs);
  fmt::print(
      "runs-compare: {} files; words: runs {}, extractor {}, common {}; agreement {:.4f} (limit {}); {} "
      "failures\n",
      files_read, all_ours, all_theirs, all_common, agreement, kMinRunsAgreement, failures);
  if (agreement < kMinRunsAgreement) {
    fmt::print("FAIL word agreement {:.4f} is below {}\n", agreement, kMinRunsAgreement);
  }
  return failures == 0 && files_read > 0 && agreement >= kMinRunsAgreement ? 0 : 1;
}

namespace {

// Opens the file in the session; none (after saying why) when it can't be.
std::optional<std::uint64_t> open_in_session(engine::Session& session, const std::string& path) {
  auto bytes = read_file_or_say(path);
  if (!bytes) return std::nullopt;
  auto id = session.open_document(path, std::nullopt, std::move(*bytes));
  if (!id) {
    fmt::print(stderr, "{}: {}\n", path, id.error().text());
    return std::nullopt;
  }
  return *id;
}

// Writes the session's document in full to `path`; false (after saying
// why) when it can't.
bool write_in_full(engine::Session& session, std::uint64_t id, const std::string& path) {
  auto saved = session.document_bytes(id);
  if (!saved) {
    fmt::print(stderr, "save: {}\n", saved.error().fmt());
    return false;
  }
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>((*saved)->data()), static_cast<std::streamsize>((*saved)->size()));
  if (!out.flush()) {
    fmt::print(stderr, "{}: cannot write\n", path);
    return false;
  }
  return true;
}

}  // namespace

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
  engine::Session session;
  const std::optional<std::uint64_t> id = open_in_session(session, args[0]);
  if (!id) return 1;
  auto edited = session.apply_edit(*id, engine::EditOp::EditLine{page - 1, line - 1, text});
  if (!edited) {
    fmt::print(stderr, "{}\n", edited.error().fmt());
    return 1;
  }
  return write_in_full(session, *id, args[1]) ? 0 : 1;
}

int rewrite_bench_command(const std::vector<std::string>& args) {
  constexpr const char* kUsage = "usage: vexa-devtool rewrite-bench IN OUT [--rewrites N]\n";
  std::uint64_t rewrites = 1000;
  if (args.size() == 4 && args[2] == "--rewrites") {
    auto [end, ec] = std::from_chars(args[3].data(), args[3].data() + args[3].size(), rewrites);
    if (ec != std::errc() || end != args[3].data() + args[3].size() || rewrites == 0) {
      fmt::print(stderr, kUsage);
      return 2;
    }
  } else if (args.size() != 2) {
    fmt::print(stderr, kUsage);
    return 2;
  }
  engine::Session session;
  const std::optional<std::uint64_t> id = open_in_session(session, args[0]);
  if (!id) return 1;
  const std::uint64_t pages = session.find(*id)->pages().size();
  if (pages == 0) {
    fmt::print(stderr, "{}: no pages\n", args[0]);
    return 1;
  }
  // The rewrites spread evenly over the pages; on each page they take its
  // paragraphs in turn, as the page's blocks stand when the rewrite comes.
  std::uint64_t done = 0, failures = 0, skipped = 0;
  const auto start = Clock::now();
  for (std::uint64_t i = 0; i < rewrites; ++i) {
    const std::uint64_t page = i * pages / rewrites;
    const std::size_t count =
        engine::list_page_text_blocks(*session.find(*id), page).value_or(std::vector<edit::TextBlock>{}).size();
    if (count == 0) {
      ++skipped;
      continue;
    }
    engine::EditOp::EditParagraph op;
    op.page = page;
    op.paragraph = i % count;
    op.text = fmt::format("Rewritten paragraph {}: the quick brown fox jumps over the lazy dog.", i + 1);
    auto edited = session.apply_edit(*id, std::move(op));
    if (!edited) {
      if (failures < 5) fmt::print("page {}: {}\n", page + 1, edited.error().fmt());
      ++failures;
      continue;
    }
    ++done;
  }
  const double seconds = seconds_since(start);
  fmt::print("{}: {} pages, {} rewrites in {:.3f} s: {:.1f} rewrites/s ({} failed, {} pages without text)\n",
             args[0], pages, done, seconds, static_cast<double>(done) / seconds, failures, skipped);
  if (!write_in_full(session, *id, args[1])) return 1;
  return failures == 0 ? 0 : 1;
}

}  // namespace vexa::devtool
