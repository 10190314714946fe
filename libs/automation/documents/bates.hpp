// Checks, texts and small operations of numbering the pages of many files
// in one running Bates sequence: the refusals of a file entry, the number
// ranges of the files, prefixes and suffixes that would break the numbering
// token, paths compared as paths, and the order of the report's entries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "automation/tool_error.hpp"

namespace vexa::automation::bates {

// One file of a request: the file to number and where to write it.
struct FileEntry {
  std::string input;
  std::string output;
};

// The input files together may hold at most this many bytes.
inline constexpr std::uint64_t kMaxCombinedInput = 536'870'912;
// The longest prefix or suffix, in bytes.
inline constexpr std::size_t kMaxAffixBytes = 128;
// The report position of an entry that matches no file.
inline constexpr std::size_t kUnmatched = std::numeric_limits<std::size_t>::max();

inline constexpr std::string_view kEmptyInput = "each file needs a non-empty input path";
inline constexpr std::string_view kEmptyOutput = "each file needs a non-empty output path";
inline constexpr std::string_view kCombinedTooLarge = "combined Bates input exceeds the 512 MiB safety limit";
inline constexpr std::string_view kDocumentDisappeared = "opened document disappeared during Bates preflight";

// The refusal of an entry: an empty input (refused as an argument), an
// empty output (likewise), an output that names no file, such as "out/"
// (a failure). A bare name's folder is the working folder.
std::expected<void, ToolError> check_file_entry(const FileEntry& file);

// Refuses input files larger together than kMaxCombinedInput.
std::expected<void, ToolError> check_combined_size(std::uint64_t total_bytes);

// The failure of a preflight whose opened document has gone from the session.
ToolError document_disappeared();

// The numbers one file gets: first..last; none for a file without pages,
// which takes no number.
struct NumberRange {
  std::uint64_t first = 0;
  std::optional<std::uint64_t> last;
  friend bool operator==(const NumberRange&, const NumberRange&) = default;
};

// The ranges of the files (their page counts in request order) numbered in
// one sequence from `start`. Fails when a file's last number does not fit
// 64 bits, or when the number after it does not and another file follows;
// the messages name the file's input path.
std::expected<std::vector<NumberRange>, ToolError> number_ranges(std::uint64_t start,
                                                                 std::span<const std::uint64_t> page_counts,
                                                                 std::span<const FileEntry> files);

// True when any text holds "#" or ">>", the delimiters of the numbering
// token, so that it cannot be a prefix or suffix.
bool has_token_delimiter(std::span<const std::string> texts);

// The numbering token the marks carry.
std::string numbering_token(std::uint64_t width, std::uint64_t start, std::string_view prefix,
                            std::string_view suffix);

// The index of the first path equal to `path` compared component by
// component, "." components before the last one skipped (so "a//b" and
// "a/./b" both equal "a/b"); none when no path is equal.
std::optional<std::size_t> find_same_path(std::span<const std::filesystem::path> paths,
                                          const std::filesystem::path& path);

// The sort key of a report entry: the position of the first file whose
// output path, as a JSON string, equals the entry's "output" member;
// kUnmatched without a member or a match.
std::size_t report_position(std::span<const FileEntry> files, const nlohmann::json& entry);

// Puts the report's entries in the order of the request's files (stable:
// entries of one key keep their order; unmatched entries go last).
void sort_report(std::span<const FileEntry> files, std::vector<nlohmann::json>& entries);

}  // namespace vexa::automation::bates
