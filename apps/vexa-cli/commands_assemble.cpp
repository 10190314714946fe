// The commands that make new files out of the pages of others: split cuts
// one file into parts written into a folder, combine joins files into one,
// extract copies pages, in the order given, into a new file.
#include <fcntl.h>
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <sys/stat.h>
#include <unistd.h>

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
#include "save/new_files.hpp"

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

// The parts of a split written into the open output folder. A name already
// taken in the folder (by a file, a link, the input itself) is kept: the part
// goes to the next free name beside it, as the split tool does, and the note
// on standard error says which.
//
// Parts are staged in batches of save::kMaxBatchFiles: each batch's files
// are written, flushed together (one journal commit for the batch rather
// than one per part) and only then renamed into place, so that no part
// takes its name before its bytes are on the device. A part that fails
// stops the split as if the parts were written one by one: the parts before
// it keep their names, it and the parts after it leave nothing behind. The
// folder is synced once, after the last part (or the part that failed), and
// then the parts written are named.
class PartFiles {
 public:
  PartFiles(Console& console, std::string folder, int dir_fd, bool can_sync, std::string stem)
      : console_(console),
        folder_(std::move(folder)),
        dir_fd_(dir_fd),
        can_sync_(can_sync),
        stem_(std::move(stem)),
        batch_(dir_fd) {}

  Outcome add(const engine::files::SplitPart& part) {
    if (batch_.full()) {
      if (auto committed = commit(); !committed) return committed;
    }
    Pending pending{part.first, part.end, 1};
    // The first name neither in the folder nor held by a part of this batch.
    while (taken(name_of(pending))) {
      if (pending.number >= kLastFreeNameNumber) return fail_after_staged(exhausted(pending));
      ++pending.number;
    }
    if (auto staged = batch_.stage(name_of(pending), part.bytes->view()); !staged) {
      return fail_after_staged(fail(fmt::format("{}: {}", path_of(pending), staged.error().fmt())));
    }
    pending_.push_back(pending);
    return {};
  }

  // Writes what is staged (when `outcome` is no failure), syncs the folder
  // and prints the paths of the parts written.
  Outcome finish(Outcome outcome) {
    if (outcome) outcome = commit();
    if (can_sync_) {
      if (auto synced = save::sync_folder_fd(dir_fd_); !synced && outcome)
        outcome = std::unexpected(fail(fmt::format("{}: {}", folder_, synced.error().fmt())));
    }
    // One write for all the lines: a thousand parts are a thousand lines.
    if (!written_paths_.empty()) {
      if (auto printed = print_stdout(console_, fmt::format("{}", fmt::join(written_paths_, "\n"))); !printed)
        return printed;
    }
    return outcome;
  }

 private:
  // A staged part: its pages and the number of the name it is to take.
  struct Pending {
    std::uint64_t first;
    std::uint64_t end;
    unsigned number;
  };

  std::string name_of(const Pending& p) const { return part_name(stem_, p.first, p.end, p.number); }
  std::string path_of(const Pending& p) const { return (std::filesystem::path(folder_) / name_of(p)).string(); }
  Error exhausted(Pending p) const {
    p.number = 1;
    return fail(fmt::format("split: {} and the {} names after it are taken; choose another --out-dir",
                            path_of(p), kLastFreeNameNumber - 1));
  }

  bool taken(const std::string& name) const {
    struct stat status {};
    return ::fstatat(dir_fd_, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 || batch_.holds(name);
  }

  // The failure of a part not yet staged: the staged parts before it are
  // written first, and the first failure of all is the one reported.
  Outcome fail_after_staged(Error error) {
    if (auto committed = commit(); !committed) return committed;
    return std::unexpected(std::move(error));
  }

  // Flushes the staged parts, then gives each its name in order.
  Outcome commit() {
    Outcome outcome;
    std::size_t placeable = pending_.size();
    if (auto flushed = batch_.flush(); !flushed) {
      placeable = flushed.error().index;
      outcome = std::unexpected(
          fail(fmt::format("{}: {}", path_of(pending_[placeable]), flushed.error().error.fmt())));
    }
    for (std::size_t i = 0; i < placeable; ++i) {
      if (auto placed = place(i); !placed) {
        outcome = std::move(placed);
        break;
      }
    }
    pending_.clear();
    batch_.clear();
    return outcome;
  }

  Outcome place(std::size_t i) {
    Pending& pending = pending_[i];
    for (;;) {
      auto placed = batch_.place(i, name_of(pending));
      if (placed) break;
      if (placed.error().code() != EEXIST) {
        return std::unexpected(fail(fmt::format("{}: {}", path_of(pending), placed.error().fmt())));
      }
      // Taken meanwhile: the next name that no later part of the batch holds.
      do {
        if (pending.number >= kLastFreeNameNumber) return std::unexpected(exhausted(pending));
        ++pending.number;
      } while (batch_.holds(name_of(pending)));
    }
    std::string path = path_of(pending);
    if (pending.number != 1) {
      console_.write_err(fmt::format("vexa-cli: split: {} exists already; the part was written as {}\n",
                                     path_of(Pending{pending.first, pending.end, 1}), path));
    }
    written_paths_.push_back(std::move(path));
    return {};
  }

  Console& console_;
  std::string folder_;
  int dir_fd_;
  bool can_sync_;
  std::string stem_;
  save::NewFilesAt batch_;
  std::vector<Pending> pending_;
  std::vector<std::string> written_paths_;
};

// The output folder, open for reading so that it can be synced; a folder
// this user may search but not read is written into all the same, unsynced.
struct PartsFolder {
  int fd = -1;
  bool readable = false;
  PartsFolder() = default;
  PartsFolder(const PartsFolder&) = delete;
  PartsFolder& operator=(const PartsFolder&) = delete;
  ~PartsFolder() {
    if (fd >= 0) ::close(fd);
  }
};

std::error_code open_parts_folder(const std::string& folder, PartsFolder& out) {
  out.fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  out.readable = out.fd >= 0;
  if (out.fd < 0 && errno == EACCES) out.fd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (out.fd < 0) return {errno, std::system_category()};
  return {};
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
  if (auto refused = refuse_unwritable_output_dir("split", "--out-dir", folder); !refused) return refused;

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

  PartsFolder opened;
  if (auto refused = open_parts_folder(folder, opened))
    return std::unexpected(fail(fmt::format("split: --out-dir {}: {}", folder, refused.message())));

  // The stem is one path component (or the input path as written, which
  // reading has shown to name a file), so every part lands in the folder.
  PartFiles files(console, folder, opened.fd, opened.readable, file_stem(input));
  for (const engine::files::SplitPart& part : *parts) {
    if (auto added = files.add(part); !added) return files.finish(std::move(added));
  }
  return files.finish({});
}

Outcome combine(Words words, Console&) {
  if (auto checked = check_options("combine", words, options::combine); !checked) return checked;
  const std::optional<std::string> out = option_value(words, "--out");
  if (!out) return std::unexpected(fail("combine: missing --out"));
  const std::vector<std::string> positional = positional_args(words, options::combine);
  if (positional.size() < 2) return std::unexpected(fail("combine: give at least two input files"));
  if (auto refused = refuse_unwritable_output("combine", "--out", *out); !refused) return refused;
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
  if (auto refused = refuse_unwritable_output("extract", "--out", *out); !refused) return refused;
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
