/*
 * Works out the numbering of a list of files from their page counts and texts alone, without
 * opening a file. Refusals come back as error values, so a caller has to test each result before
 * it goes on. The functions share no state: the running number lives inside one call of
 * number_ranges, and the ranges come back in the order of the page counts. Sorting a report rests
 * on report_position for its keys, and looking up a path rests on comparing component lists.
 */
#include "automation/documents/bates.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace vexa::automation::bates {

// The input is tested before the output, so an entry lacking both is refused for its input.
std::expected<void, ToolError> check_file_entry(const FileEntry& file) {
  if (file.input.empty()) return std::unexpected(ToolError::invalid(kEmptyInput));
  if (file.output.empty()) return std::unexpected(ToolError::invalid(kEmptyOutput));
  // A bare name has the working folder as its parent.
  if (!std::filesystem::path(file.output).has_filename()) {
    return std::unexpected(
        ToolError::failed_owned(fmt::format("output has no parent directory: {}", file.output)));
  }
  return {};
}

// A total of exactly kMaxCombinedInput passes.
std::expected<void, ToolError> check_combined_size(std::uint64_t total_bytes) {
  if (total_bytes > kMaxCombinedInput) return std::unexpected(ToolError::failed(kCombinedTooLarge));
  return {};
}

ToolError document_disappeared() { return ToolError::failed(kDocumentDisappeared); }

// Carries `next` from file to file: start 10 with page counts 3, 0, 2 gives 10..12, then first 13
// without a last, then 13..14.
std::expected<std::vector<NumberRange>, ToolError> number_ranges(std::uint64_t start,
                                                                 std::span<const std::uint64_t> page_counts,
                                                                 std::span<const FileEntry> files) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  std::vector<NumberRange> ranges;
  ranges.reserve(page_counts.size());
  std::uint64_t next = start;
  for (std::size_t i = 0; i < page_counts.size(); ++i) {
    const std::string_view input = i < files.size() ? std::string_view(files[i].input) : std::string_view();
    NumberRange range{next, std::nullopt};
    if (page_counts[i] > 0) {
      // Compared by subtraction, since adding first could wrap around. With `next` two below the
      // maximum, 3 pages fit (2 > 2 is false) and 4 do not.
      if (page_counts[i] - 1 > kMax - next) {
        return std::unexpected(
            ToolError::failed_owned(fmt::format("Bates number range overflows for {}", input)));
      }
      range.last = next + (page_counts[i] - 1);
      const bool more = i + 1 < page_counts.size();
      // A following file needs a first number even when it has no pages; the final file may end on
      // the maximum itself.
      if (more && *range.last == kMax) {
        return std::unexpected(
            ToolError::failed_owned(fmt::format("Bates sequence overflows after {}", input)));
      }
      if (more) next = *range.last + 1;
    }
    ranges.push_back(range);
  }
  return ranges;
}

bool has_token_delimiter(std::span<const std::string> texts) {
  return std::any_of(texts.begin(), texts.end(), [](const std::string& text) {
    return text.find('#') != std::string::npos || text.find(">>") != std::string::npos;
  });
}

// Width 6, start 1, prefix "A-" and an empty suffix give "<<Bates Number#6#1#A-#>>"; an empty
// affix still keeps its "#".
std::string numbering_token(std::uint64_t width, std::uint64_t start, std::string_view prefix,
                            std::string_view suffix) {
  return fmt::format("<<Bates Number#{}#{}#{}#{}>>", width, start, prefix, suffix);
}

namespace {

std::vector<std::filesystem::path> components(const std::filesystem::path& path) {
  std::vector<std::filesystem::path> parts(path.begin(), path.end());
  std::vector<std::filesystem::path> kept;
  kept.reserve(parts.size());
  for (std::size_t i = 0; i < parts.size(); ++i) {
    // A final "." is kept, so "./a" equals "a" but "a/." does not. A ".." is compared as it
    // stands.
    if (parts[i] == "." && i + 1 < parts.size()) continue;
    kept.push_back(std::move(parts[i]));
  }
  return kept;
}

}  // namespace

std::optional<std::size_t> find_same_path(std::span<const std::filesystem::path> paths,
                                          const std::filesystem::path& path) {
  const std::vector<std::filesystem::path> wanted = components(path);
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (components(paths[i]) == wanted) return i;
  }
  return std::nullopt;
}

std::size_t report_position(std::span<const FileEntry> files, const nlohmann::json& entry) {
  if (!entry.is_object()) return kUnmatched;
  const auto output = entry.find("output");
  if (output == entry.end()) return kUnmatched;
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (nlohmann::json(files[i].output) == *output) return i;
  }
  return kUnmatched;
}

void sort_report(std::span<const FileEntry> files, std::vector<nlohmann::json>& entries) {
  std::vector<std::pair<std::size_t, nlohmann::json>> keyed;
  keyed.reserve(entries.size());
  // The key is read from the entry before its contents move, as the pair is built only after both
  // arguments are evaluated.
  for (nlohmann::json& entry : entries) keyed.emplace_back(report_position(files, entry), std::move(entry));
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (std::size_t i = 0; i < entries.size(); ++i) entries[i] = std::move(keyed[i].second);
}

}  // namespace vexa::automation::bates
