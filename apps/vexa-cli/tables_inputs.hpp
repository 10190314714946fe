// What the ocr-tables command reads its jobs from: page lists, rectangle
// options, a JSON task file, a CSV pages file, input folders, and paths
// under --root. Every reader answers its value or one complete message and
// prints nothing.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vexa::cli::tables {

// Pages named by the user: 1-based, in order of first mention, each once,
// at most kMaxSelectedPages; and an open range "N-" from page N to the end.
struct PageSelection {
  std::vector<std::uint64_t> pages;
  std::optional<std::uint64_t> open_from;
  friend bool operator==(const PageSelection&, const PageSelection&) = default;
};

inline constexpr std::size_t kMaxSelectedPages = 10'000;
// How deep below an input folder the walk goes, and the most paths it
// collects.
inline constexpr unsigned kMaxFolderDepth = 8;
inline constexpr std::size_t kMaxCollected = 10'000;
// How deep a task file's JSON may nest (a task is an array of flat jobs).
inline constexpr int kMaxTaskNesting = 128;

// x0, y0, x1, y1 as given.
using Zone = std::array<float, 4>;

struct Job {
  std::optional<std::uint64_t> open_from;
  std::string file;
  std::vector<std::uint64_t> pages;  // 1-based (a task file may give 0)
  std::vector<Zone> stamp_zones;
  std::vector<Zone> table_zones;
  std::optional<std::string> out;  // the workbooks' name instead of the input's stem
  std::optional<Zone> table_zone;  // set when exactly one table zone was given
  bool ignore_stamp = false;
  bool auto_pages = false;
};

// A decimal number with an optional sign, fraction and exponent, or inf,
// infinity or nan in any case, as a 32-bit float; nothing else (no white
// space) is read.
std::optional<float> parse_number(std::string_view text);

// "3-5, 1, 7-": pages and at most one open range.
std::expected<PageSelection, std::string> parse_pages(std::string_view text);

// Every occurrence of `option` among the words as a rectangle x0,y0,x1,y1
// with x0 < x1 and y0 < y1.
std::expected<std::vector<Zone>, std::string> zone_option(std::span<const std::string> words, std::string_view option);

// The jobs of a JSON task file: an array of {file, pages, ignore_stamp,
// stamp_zones, out}.
std::expected<std::vector<Job>, std::string> read_task(const std::string& path);

// Lines "name; pages # comment": the pages of the first job whose path ends
// with the name.
std::expected<void, std::string> apply_pages_file(const std::string& path, std::vector<Job>& jobs);

// The PDF files (extension pdf in any case) of the folder, in the system's
// order, sub-folders too when `recursive`.
std::expected<void, std::string> collect_pdfs(const std::string& folder, bool recursive, unsigned depth,
                                              std::vector<std::string>& paths);

// The path inside the root (none: as given): rooted paths and ".." refused,
// "." dropped; nothing is looked up on disk.
std::expected<std::string, std::string> under_root(const std::optional<std::string>& root, const std::string& path);

}  // namespace vexa::cli::tables
