#include "automation/documents/split_tool.hpp"

#include <fmt/format.h>
#include <sys/stat.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "automation/arguments.hpp"
#include "automation/documents/assemble.hpp"
#include "automation/documents/documents.hpp"
#include "automation/outputs.hpp"
#include "engine/assemble.hpp"
#include "organize/import/assemble.hpp"
#include "save/new_files.hpp"

namespace vexa::automation {

namespace util {

namespace {

bool is_alphanumeric(UChar32 c) {
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
  const auto type = static_cast<UCharCategory>(u_charType(c));
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

}  // namespace

std::string file_safe_title(std::string_view text) {
  constexpr std::string_view kKept = " -_.,()";
  std::string out;
  out.reserve(text.size());
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t i = 0;
  while (i < length) {
    const std::int32_t start = i;
    UChar32 c = 0;
    U8_NEXT(bytes, i, length, c);
    const bool keep = c >= 0 && (is_alphanumeric(c) ||
                                 (c < 0x80 && kKept.find(static_cast<char>(c)) != std::string_view::npos));
    if (keep) {
      out.append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
    } else {
      out += '_';
    }
  }
  return out;
}

}  // namespace util

namespace assemble {

using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// The split parts and, for a bookmark split, the bookmarks that start them.
struct Plan {
  std::vector<engine::files::SplitPart> parts;
  std::vector<std::pair<std::uint64_t, std::string>> starts;
};

// The one rule chosen, already counted: `max_mb`, `every`, `before`, or else
// the top-level bookmarks.
std::expected<Plan, ToolError> split_by_rule(engine::Session& session, const json& args, std::uint64_t id,
                                             std::optional<double> max_mb) {
  Plan plan;
  std::expected<std::vector<engine::files::SplitPart>, engine::Error> parts;
  if (max_mb) {
    if (!(*max_mb > 0) || !std::isfinite(*max_mb)) {
      return std::unexpected(ToolError::invalid("max_mb must be positive"));
    }
    // Cut to whole bytes and held to the range of the limit.
    const double limit = std::floor(*max_mb * kBytesPerMiB);
    const std::uint64_t bytes = limit >= 18446744073709551615.0 ? std::numeric_limits<std::uint64_t>::max()
                                                                : static_cast<std::uint64_t>(limit);
    parts = engine::files::split_by_size(session, id, bytes);
  } else if (args::member(args, "every")) {
    auto every = args::opt_int(args, "every");
    if (!every) return std::unexpected(every.error());
    if (**every < 1) return std::unexpected(ToolError::invalid("every must be a positive page count"));
    parts = engine::files::split(session, id, organize::SplitEvery{static_cast<std::size_t>(**every)});
  } else if (args::member(args, "before")) {
    auto numbers = args::opt_int_list(args, "before");
    if (!numbers) return std::unexpected(numbers.error());
    auto indexes = args::page_number(**numbers);
    if (!indexes) return std::unexpected(indexes.error());
    if (indexes->empty()) return std::unexpected(ToolError::invalid("before must list at least one page"));
    parts = engine::files::split(
        session, id, organize::SplitBefore{std::vector<std::size_t>(indexes->begin(), indexes->end())});
  } else {
    plan.starts = engine::files::split_points_by_bookmarks(session, id);
    if (plan.starts.empty())
      return std::unexpected(ToolError::failed("the document has no top-level bookmarks"));
    organize::SplitBefore before;
    for (const auto& start : plan.starts) before.pages.push_back(static_cast<std::size_t>(start.first));
    parts = engine::files::split(session, id, before);
  }
  if (!parts) return std::unexpected(ToolError::failed_owned(parts.error().fmt()));
  plan.parts = std::move(*parts);
  return plan;
}

// The parts written into the output folder, each under the first free name
// of "{stem}.pdf", "{stem} (2).pdf" ... (a file already there is kept),
// never replacing anything. Parts are staged in batches of
// save::kMaxBatchFiles: a batch's files are written, flushed together (one
// journal commit for the batch, not one per part) and only then renamed into
// place, so no part takes its name before its bytes are on the device. A
// part that fails stops the split as if each part were written on its own:
// the parts before it keep their names, it and the later ones leave
// nothing. The folder is synced once the names are in place.
class PartWriter {
 public:
  explicit PartWriter(const OutputFolder& folder) : folder_(folder), batch_(folder.folder.get()) {}

  std::expected<void, ToolError> add(std::string_view stem, std::span<const std::uint8_t> bytes) {
    if (batch_.full()) {
      if (auto committed = commit(); !committed) return committed;
    }
    auto target = free_name(stem);
    if (!target) return fail_after_staged(std::move(target.error()));
    const std::string name = target->filename().native();
    if (auto staged = batch_.stage(name, bytes); !staged) {
      return fail_after_staged(ToolError::failed_owned(staged.error().fmt()));
    }
    staged_.push_back(std::move(*target));
    return {};
  }

  // Writes what is staged (unless `outcome` failed already), syncs the
  // folder and answers the paths written, in order.
  std::expected<std::vector<fs::path>, ToolError> finish(std::expected<void, ToolError> outcome) {
    if (outcome) outcome = commit();
    auto synced = save::sync_folder_fd(folder_.folder.get());
    if (!outcome) return std::unexpected(std::move(outcome.error()));
    if (!synced) return std::unexpected(ToolError::failed_owned(synced.error().fmt()));
    return std::move(written_);
  }

 private:
  // The first name of the stem that is free in the folder (a dangling link
  // counts as free, and the rename then refuses it) and held by no staged part.
  std::expected<fs::path, ToolError> free_name(std::string_view stem) const {
    return outputs::free_output_name(folder_.path, stem, [&](const fs::path& candidate) {
      const std::string name = candidate.filename().native();
      if (batch_.holds(name)) return true;
      struct stat status {};
      return ::fstatat(folder_.folder.get(), name.c_str(), &status, 0) == 0 ||
             (errno != ENOENT && errno != ENOTDIR);
    });
  }

  // The failure of a part not yet staged: the parts staged before it are
  // written first, and the first failure of all is the one answered.
  std::expected<void, ToolError> fail_after_staged(ToolError error) {
    if (auto committed = commit(); !committed) return committed;
    return std::unexpected(std::move(error));
  }

  // Flushes the staged parts, then gives each its name, in order.
  std::expected<void, ToolError> commit() {
    std::expected<void, ToolError> outcome;
    std::size_t placeable = staged_.size();
    if (auto flushed = batch_.flush(); !flushed) {
      placeable = flushed.error().index;
      outcome = std::unexpected(ToolError::failed_owned(flushed.error().error.fmt()));
    }
    for (std::size_t i = 0; i < placeable; ++i) {
      const std::string name = staged_[i].filename().native();
      if (auto placed = batch_.place(i, name); !placed) {
        outcome = std::unexpected(ToolError::failed_owned(
            placed.error().code() == EEXIST
                ? "output appeared after preflight; refusing to replace it: " + outputs::display(staged_[i])
                : placed.error().fmt()));
        break;
      }
      written_.push_back(std::move(staged_[i]));
    }
    staged_.clear();
    batch_.clear();
    return outcome;
  }

  const OutputFolder& folder_;
  save::NewFilesAt batch_;
  std::vector<fs::path> staged_;
  std::vector<fs::path> written_;
};

}  // namespace

std::string cut_utf8(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return std::string(text);
  std::size_t end = limit;
  // Back to the first byte of the character that would cross the limit.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return std::string(text.substr(0, end));
}

JsonAnswer doc_split(engine::Session& session, const json& args) {
  auto document = documents::resolve_doc(session, args);
  if (!document) return std::unexpected(document.error());
  const std::uint64_t id = (*document)->id;
  std::string base = name_stem((*document)->display_name);
  if (base.empty()) base = "part";

  auto bookmarks = args::opt_bool(args, "bookmarks");
  if (!bookmarks) return std::unexpected(bookmarks.error());
  std::optional<double> max_mb;
  if (const json* given = args::member(args, "max_mb")) {
    if (!given->is_number()) return std::unexpected(args::type_error("max_mb", args::A_NUMBER));
    max_mb = given->get<double>();
  }
  const bool every = args::member(args, "every") != nullptr;
  const bool before = args::member(args, "before") != nullptr;
  const int rules = int{every} + int{before} + int{max_mb.has_value()} + int{bookmarks->value_or(false)};
  if (rules != 1) {
    return std::unexpected(ToolError::invalid(
        "pass exactly one of every (pages per file), before (page numbers), bookmarks: true, or max_mb"));
  }
  auto plan = split_by_rule(session, args, id, max_mb);
  if (!plan) return std::unexpected(plan.error());

  // The split is worked out before the folder is looked at, so a call
  // without one writes nothing.
  auto out_dir = args::require_str(args, "out_dir");
  if (!out_dir) return std::unexpected(out_dir.error());
  auto folder = open_output_dir(session, *out_dir);
  if (!folder) return std::unexpected(folder.error());

  std::set<std::string> used;
  PartWriter writer(*folder);
  std::expected<void, ToolError> outcome;
  for (std::size_t n = 0; n < plan->parts.size() && outcome; ++n) {
    const engine::files::SplitPart& part = plan->parts[n];
    std::string name;
    for (const auto& [page, title] : plan->starts) {
      if (page == part.first) {
        name = fmt::format("{}-{}", base, util::file_safe_title(title));
        break;
      }
    }
    if (name.empty()) name = fmt::format("{}-part{}", base, n + 1);
    name = cut_utf8(name, kMaxPartNameBytes);
    std::string stem = name;
    for (unsigned count = 2; used.contains(stem); ++count) stem = fmt::format("{}-{}", name, count);
    used.insert(stem);
    const std::span<const std::uint8_t> bytes =
        part.bytes ? std::span<const std::uint8_t>(part.bytes->data(), part.bytes->size())
                   : std::span<const std::uint8_t>();
    outcome = writer.add(stem, bytes);
  }
  auto written = writer.finish(std::move(outcome));
  if (!written) return std::unexpected(written.error());
  json files = json::array();
  for (std::size_t n = 0; n < written->size(); ++n) {
    files.push_back(json{
        {"first_page", plan->parts[n].first + 1},
        {"last_page", plan->parts[n].end},
        {"path", outputs::display((*written)[n])},
    });
  }
  return json{{"files", std::move(files)}};
}

}  // namespace assemble
}  // namespace vexa::automation
