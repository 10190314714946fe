// The commands that make new files out of the pages of others: split cuts
// one file into parts written into a folder, combine joins files into one,
// extract copies pages, in the order given, into a new file.
#include <fmt/format.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>
#include <unordered_map>
#include <vector>

#include "args.hpp"
#include "commands.hpp"
#include "engine/assemble.hpp"
#include "open.hpp"
#include "save/atomic.hpp"

namespace vexa::cli::commands {
namespace {

Error fail(std::string text) { return Error::message(std::move(text)); }

// Names tried for one split part: its own, then " (2)" to " (9999)" added.
constexpr unsigned kLastFreeNameNumber = 9999;

// The file name of a split part: the stem with its page numbers (1-based),
// and " (n)" when `number` is above 1.
std::string part_name(std::string_view stem, std::uint64_t first, std::uint64_t end, unsigned number = 1) {
  const std::string pages = end - first == 1 ? fmt::format("{}-p{}", stem, first + 1)
                                             : fmt::format("{}-p{}-{}", stem, first + 1, end);
  if (number == 1) return pages + ".pdf";
  return fmt::format("{} ({}).pdf", pages, number);
}

}  // namespace

Outcome split(Words words, Console& console) {
  if (auto checked = check_options("split", words, options::split); !checked) return checked;
  const std::vector<std::string> positional = positional_args(words, options::split);
  if (positional.empty()) return std::unexpected(fail("split: missing file"));
  if (auto refused = refuse_extra_positional("split", positional, 1); !refused) return refused;
  const std::string& input = positional.front();

  const std::optional<std::string> every = option_value(words, "--every");
  const std::optional<std::string> before = option_value(words, "--before");
  if (every.has_value() == before.has_value()) {
    return std::unexpected(fail("split: give either --every N or --before PAGES"));
  }
  organize::SplitPlan plan;
  if (every) {
    const auto count = parse_unsigned(*every);
    if (!count || *count == 0) {
      return std::unexpected(
          fail(fmt::format("split: bad --every: expected a positive whole number of pages, got {}", *every)));
    }
    plan = organize::SplitEvery{static_cast<std::size_t>(*count)};
  } else {
    auto pages = parse_page_list(*before);
    if (!pages) return std::unexpected(fail(fmt::format("split: {}", pages.error())));
  }
  const std::string folder = option_value(words, "--out-dir").value_or(".");

  auto bytes = read_input_file("split", input);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  engine::Session session;
  auto id = open_document(session, input, std::nullopt, *bytes);
  if (!id) return std::unexpected(session_open_error("split", input, *bytes, id.error()));
  report_warnings(console, "split", input, session.find(*id)->warnings());
  // A split point past the last page would cut nothing: it is named rather
  // than passed over.
  if (before) {
    const std::uint64_t count = session.find(*id)->page_count();
    auto pages = parse_page_list(*before, count);
    if (!pages) return std::unexpected(fail(fmt::format("split: {}", pages.error())));
    plan = organize::SplitBefore{std::vector<std::size_t>(pages->begin(), pages->end())};
    for (const std::size_t page : std::get<organize::SplitBefore>(plan).pages) {
      if (page >= count) return std::unexpected(missing_page("split", "--before", page + 1, count));
    }
  }
  auto parts = engine::files::split(session, *id, plan);
  if (!parts) return std::unexpected(fail(fmt::format("split: {}", engine_error_text(parts.error()))));

  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (!error && !std::filesystem::is_directory(folder, error) && !error) {
    error = std::make_error_code(std::errc::not_a_directory);
  }
  if (error) return std::unexpected(fail(fmt::format("split: --out-dir {}: {}", folder, error.message())));

  // The stem is one path component (or the input path as written, which
  // reading has shown to name a file), so every part lands in the folder.
  // A name already taken in the folder (by a file, a link, the input
  // itself) is kept: the part goes to the next free name beside it, as the
  // split tool does, and the note on standard error says which.
  // The folder is synced once, after the last part (or the part that
  // failed), and then the parts written are named.
  const std::string stem = file_stem(input);
  std::vector<std::string> written_paths;
  written_paths.reserve(parts->size());
  auto name_written = [&](Outcome outcome) -> Outcome {
    if (auto synced = save::sync_folder_of(folder); !synced && outcome)
      outcome = std::unexpected(fail(fmt::format("{}: {}", folder, synced.error().fmt())));
    for (const std::string& path : written_paths) {
      if (auto printed = print_stdout(console, path); !printed) return printed;
    }
    return outcome;
  };
  for (const engine::files::SplitPart& part : *parts) {
    const std::string wanted =
        (std::filesystem::path(folder) / part_name(stem, part.first, part.end)).string();
    std::string path = wanted;
    for (unsigned number = 2;; ++number) {
      auto written = save::write_new(path, part.bytes->view(), save::FolderSync::later);
      if (written) break;
      if (written.error().code() != EEXIST) {
        return name_written(std::unexpected(fail(fmt::format("{}: {}", path, written.error().fmt()))));
      }
      if (number > kLastFreeNameNumber) {
        return name_written(std::unexpected(
            fail(fmt::format("split: {} and the {} names after it are taken; choose another --out-dir",
                             wanted, kLastFreeNameNumber - 1))));
      }
      path = (std::filesystem::path(folder) / part_name(stem, part.first, part.end, number)).string();
    }
    if (path != wanted) {
      console.write_err(
          fmt::format("vexa-cli: split: {} exists already; the part was written as {}\n", wanted, path));
    }
    written_paths.push_back(std::move(path));
  }
  return name_written({});
}

Outcome combine(Words words, Console&) {
  if (auto checked = check_options("combine", words, options::combine); !checked) return checked;
  const std::optional<std::string> out = option_value(words, "--out");
  if (!out) return std::unexpected(fail("combine: missing --out"));
  const std::vector<std::string> positional = positional_args(words, options::combine);
  if (positional.size() < 2) return std::unexpected(fail("combine: give at least two input files"));
  if (auto refused = refuse_output_directory("combine", *out); !refused) return refused;
  if (auto refused = refuse_output_over_input("combine", *out, positional); !refused) return refused;

  std::vector<engine::files::CliCombineInput> inputs;
  inputs.reserve(positional.size());
  // A path given more than once is read once, so that the engine opens it
  // once too.
  std::unordered_map<std::string, std::size_t> first_of_path;
  for (const std::string& path : positional) {
    if (const auto seen = first_of_path.find(path); seen != first_of_path.end()) {
      inputs.push_back({file_stem(path), inputs[seen->second].bytes});
      continue;
    }
    auto bytes = read_input_file("combine", path);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    // Each input is read as every command reads it: one that another
    // command refuses is refused here too, in the same words.
    if (auto condition = input_condition(*bytes)) return std::unexpected(input_error("combine", path, *condition));
    first_of_path.emplace(path, inputs.size());
    inputs.push_back({file_stem(path), std::move(*bytes)});
  }
  engine::Session session;
  auto combined = engine::files::combine_cli(session, inputs);
  if (!combined) return std::unexpected(fail(fmt::format("combine: {}", engine_error_text(combined.error()))));
  return write_output(*out, (*combined)->view());
}

Outcome extract(Words words, Console& console) {
  if (auto checked = check_options("extract", words, options::extract); !checked) return checked;
  const std::vector<std::string> positional = positional_args(words, options::extract);
  if (positional.empty()) return std::unexpected(fail("extract: missing file"));
  if (auto refused = refuse_extra_positional("extract", positional, 1); !refused) return refused;
  const std::string& input = positional.front();
  const std::optional<std::string> out = option_value(words, "--out");
  if (!out) return std::unexpected(fail("extract: missing --out"));
  const std::optional<std::string> pages_text = option_value(words, "--pages");
  if (!pages_text) return std::unexpected(fail("extract: missing --pages"));
  if (auto checked = parse_page_list(*pages_text); !checked)
    return std::unexpected(fail(fmt::format("extract: {}", checked.error())));
  if (auto refused = refuse_output_directory("extract", *out); !refused) return refused;
  if (auto refused = refuse_output_over_input("extract", *out, positional); !refused) return refused;

  auto bytes = read_input_file("extract", input);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  engine::Session session;
  auto id = open_document(session, input, std::nullopt, *bytes);
  if (!id) return std::unexpected(session_open_error("extract", input, *bytes, id.error()));
  report_warnings(console, "extract", input, session.find(*id)->warnings());
  const std::uint64_t count = session.find(*id)->page_count();
  auto pages = parse_page_list(*pages_text, count);
  if (!pages) return std::unexpected(fail(fmt::format("extract: {}", pages.error())));
  for (const std::uint64_t page : *pages) {
    if (page >= count) return std::unexpected(missing_page("extract", "--pages", page + 1, count));
  }
  auto extracted = engine::files::extract_pages(session, *id, *pages);
  if (!extracted) return std::unexpected(fail(fmt::format("extract: {}", engine_error_text(extracted.error()))));
  return write_output(*out, (*extracted)->view());
}

}  // namespace vexa::cli::commands
