/*
 * Turns the inputs of the ocr-tables command, namely page lists, stamp zones, a JSON task file, a
 * pages file and folders, into Job, Zone and path values. parse_pages is the common reader for
 * page text: read_task uses it for a job's `pages` string and apply_pages_file for each line, so
 * the same limits and wording hold in both. apply_pages_file needs a finished job list, because it
 * looks up existing jobs and replaces their pages. Failures come back as message texts and end the
 * reading at the first fault.
 */
#include "tables_inputs.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <system_error>

#include "args.hpp"
#include "automation/mcp_server.hpp"

namespace vexa::cli::tables {

namespace {

// Returns a copy, so the result outlives the text it was cut from and may be assigned back to that
// same string.
std::string inputs_trimmed(std::string_view text) { return std::string(trim_white_space(text)); }

// Binary mode keeps the bytes as they are, so carriage returns reach the caller. An empty file is
// no error and gives an empty string.
std::expected<std::string, std::string> inputs_read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected(fmt::format("{}: {}", path, std::strerror(errno)));
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return std::unexpected(fmt::format("{}: {}", path, std::strerror(errno)));
  return text.str();
}

bool inputs_has_pdf_extension(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  // A name that only starts with a dot, such as ".pdf", has no extension here; "a.PDF" and
  // "a.b.pdf" both pass.
  if (dot == std::string::npos || dot == 0) return false;
  std::string extension = name.substr(dot + 1);
  // The cast to unsigned char is needed because tolower is undefined for negative values, which
  // bytes above 127 can be where char is signed.
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return extension == "pdf";
}

// Whether the job's path ends with the name, component by component or as
// text.
bool inputs_names(const std::string& file, const std::string& name) {
  if (file.ends_with(name)) return true;
  const std::filesystem::path path(file);
  const std::filesystem::path tail(name);
  std::vector<std::filesystem::path> a(path.begin(), path.end());
  std::vector<std::filesystem::path> b(tail.begin(), tail.end());
  // Comparing components from the end also matches paths that differ in repeated slashes, such as
  // "in//a.pdf" and "in/a.pdf". The size test comes first so that the comparison cannot run past
  // the start of the shorter path.
  return b.size() <= a.size() && std::equal(b.rbegin(), b.rend(), a.rbegin());
}

}  // namespace

std::optional<float> parse_number(std::string_view text) {
  // from_chars takes no leading plus, so it is removed: "+1.5" reads as 1.5. A second sign is
  // refused here, as "+-5" would otherwise read as -5.
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    if (text.starts_with('-') || text.starts_with('+')) return std::nullopt;
  }
  if (text.empty()) return std::nullopt;
  float value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
  // The whole text must be a number: "12pt" stops after two characters and is refused. For a value
  // out of range the end also lies behind the number, so this test holds before the range is
  // looked at.
  if (end != text.data() + text.size()) return std::nullopt;
  if (ec == std::errc::result_out_of_range) {
    // Too large for a float: the nearest of the infinities or zero.
    const double wide = std::strtod(std::string(text).c_str(), nullptr);
    return static_cast<float>(wide);
  }
  if (ec != std::errc()) return std::nullopt;
  return value;
}

std::expected<PageSelection, std::string> parse_pages(std::string_view text) {
  // Each piece is read by the page lists' one reader, so that a page or a
  // range reads, and is refused, as in every other command; the selection
  // keeps each page once and at most one range open at its end.
  PageSelection selection;
  std::size_t start = 0;
  // The bound is inclusive so that an empty text and the piece after a last comma each get a turn;
  // start then moves past the size and ends the loop.
  while (start <= text.size()) {
    std::size_t comma = text.find(',', start);
    if (comma == std::string_view::npos) comma = text.size();
    const std::string part = inputs_trimmed(text.substr(start, comma - start));
    start = comma + 1;
    // Empty pieces are skipped, so "1,,3," reads as pages 1 and 3.
    if (part.empty()) continue;
    auto read = parse_page_list(part);
    if (!read) {
      // A range too long for the shared reader is also far past this
      // command's own limit: one limit, one wording.
      if (read.error().ends_with(fmt::format(": more than {} pages", kMaxPageRange)))
        return std::unexpected(std::string("ocr-tables: too many pages in --pages"));
      return std::unexpected(fmt::format("ocr-tables: {}", read.error()));
    }
    if (part.size() > 1 && part.back() == '-') {
      if (selection.open_from)
        return std::unexpected(fmt::format("ocr-tables: only one open page range is allowed (`{}`)", part));
      // The shared reader counts from 0 and the selection from 1: for "10-" the first index is 9
      // and open_from becomes 10. The range's other indices are not used, since its end is left
      // open.
      selection.open_from = read->front() + 1;
      continue;
    }
    for (const std::uint64_t index : *read) {
      // Pages stay in the order first named: "3,1-3" gives 3, 1, 2.
      if (std::find(selection.pages.begin(), selection.pages.end(), index + 1) == selection.pages.end())
        selection.pages.push_back(index + 1);
      // Tested after each page, so a long list stops just past the limit, which also bounds the
      // linear search above. Repeated pages do not count.
      if (selection.pages.size() > kMaxSelectedPages)
        return std::unexpected(std::string("ocr-tables: too many pages in --pages"));
    }
  }
  // An open range alone is enough; an empty text or one of commas only is not.
  if (selection.pages.empty() && !selection.open_from)
    return std::unexpected(std::string("ocr-tables: --pages names no pages"));
  return selection;
}

// Collects every occurrence of the option, in order, and passes over all other words. An absent
// option gives an empty list, not an error.
std::expected<std::vector<Zone>, std::string> zone_option(std::span<const std::string> words, std::string_view option) {
  std::vector<Zone> zones;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (words[i] != option) continue;
    if (i + 1 == words.size()) return std::unexpected(fmt::format("ocr-tables: {} needs x0,y0,x1,y1", option));
    // Advancing i consumes the value, so it is not examined as an option in the next round.
    const std::string& value = words[++i];
    std::vector<float> numbers;
    std::size_t start = 0;
    // Unlike in parse_pages, an empty piece is an error: "1,2,3,4," fails on the piece after its
    // last comma.
    while (start <= value.size()) {
      std::size_t comma = value.find(',', start);
      if (comma == std::string::npos) comma = value.size();
      const auto number = parse_number(inputs_trimmed(std::string_view(value).substr(start, comma - start)));
      if (!number) return std::unexpected(fmt::format("ocr-tables: {} needs four numbers, not `{}`", option, value));
      numbers.push_back(*number);
      start = comma + 1;
    }
    // The count is tested first, which keeps the indexing in range. "10,20,110,60" passes and
    // "10,20,10,60" does not, as x1 must be greater than x0. The negated form also refuses NaN,
    // for which each comparison is false.
    if (numbers.size() != 4 || !(numbers[0] < numbers[2]) || !(numbers[1] < numbers[3]))
      return std::unexpected(fmt::format("ocr-tables: {} needs x0,y0,x1,y1 with x1 > x0 and y1 > y0", option));
    zones.push_back({numbers[0], numbers[1], numbers[2], numbers[3]});
  }
  return zones;
}

// Gives either all jobs of the file or an error; one faulty entry discards the jobs read before
// it.
std::expected<std::vector<Job>, std::string> read_task(const std::string& path) {
  auto text = inputs_read_text(path);
  if (!text) return std::unexpected(std::move(text.error()));
  // The shared reader words a fault as every other JSON input does, with
  // its line and column.
  auto parsed = automation::mcp::parse_json_text(*text, kMaxTaskNesting);
  if (!parsed) return std::unexpected(fmt::format("{}: {}", path, parsed.error()));
  const nlohmann::json task = std::move(*parsed);
  if (!task.is_array()) return std::unexpected(std::string("ocr-tables: --task must hold a JSON array of jobs"));
  if (task.empty()) return std::unexpected(std::string("ocr-tables: --task holds no jobs"));
  std::vector<Job> jobs;
  for (const nlohmann::json& entry : task) {
    // The order matters: the entry must be an object that has the key before it is indexed,
    // because indexing a const JSON object by an absent key is undefined.
    if (!entry.is_object() || !entry.contains("file") || !entry["file"].is_string())
      return std::unexpected(std::string("ocr-tables: every task job needs `file`"));
    Job job;
    job.file = entry["file"].get<std::string>();
    if (const auto pages = entry.find("pages"); pages != entry.end()) {
      if (pages->is_string()) {
        // A string goes through the option's own syntax: "2,5-" gives page 2 and an open range
        // from 5.
        auto selection = parse_pages(pages->get<std::string>());
        if (!selection) return std::unexpected(std::move(selection.error()));
        job.pages = std::move(selection->pages);
        job.open_from = selection->open_from;
      } else if (pages->is_array()) {
        for (const nlohmann::json& page : *pages) {
          // Negative numbers are refused before the conversion to unsigned, which would wrap them
          // to huge pages. A number written with a fraction, such as 2.0, is no integer and is
          // refused too.
          if (!page.is_number_unsigned() && !(page.is_number_integer() && page.get<std::int64_t>() >= 0))
            return std::unexpected(std::string("ocr-tables: `pages` must be numbers"));
          job.pages.push_back(page.get<std::uint64_t>());
        }
      } else {
        return std::unexpected(fmt::format("ocr-tables: `pages` must be a string or a list, not {}", pages->dump()));
      }
    }
    if (const auto ignore = entry.find("ignore_stamp"); ignore != entry.end())
      job.ignore_stamp = ignore->is_boolean() && ignore->get<bool>();
    if (const auto zones = entry.find("stamp_zones"); zones != entry.end() && zones->is_array()) {
      for (const nlohmann::json& zone : *zones) {
        std::vector<double> numbers;
        if (zone.is_array())
          for (const nlohmann::json& number : zone)
            if (number.is_number()) numbers.push_back(number.get<double>());
        if (!zone.is_array() || numbers.size() != 4)
          return std::unexpected(std::string("ocr-tables: every `stamp_zones` entry needs x0,y0,x1,y1"));
        job.stamp_zones.push_back({static_cast<float>(numbers[0]), static_cast<float>(numbers[1]),
                                   static_cast<float>(numbers[2]), static_cast<float>(numbers[3])});
      }
    }
    // An `out` that is not a string is passed over, and the job keeps its default.
    if (const auto out = entry.find("out"); out != entry.end() && out->is_string()) job.out = out->get<std::string>();
    jobs.push_back(std::move(job));
  }
  return jobs;
}

// Each line reads as name;pages, with anything after a second semicolon ignored: "b/plan.pdf; 2-4
// ;x" gives pages 2 to 4 to the job whose path ends in b/plan.pdf. Jobs are changed in place, so
// lines before a faulty one have already taken effect when the error returns.
std::expected<void, std::string> apply_pages_file(const std::string& path, std::vector<Job>& jobs) {
  auto text = inputs_read_text(path);
  if (!text) return std::unexpected(std::move(text.error()));
  std::size_t start = 0;
  while (start < text->size()) {
    std::size_t end = text->find('\n', start);
    if (end == std::string::npos) end = text->size();
    std::string line = text->substr(start, end - start);
    start = end + 1;
    if (line.ends_with('\r')) line.pop_back();
    // The cut comes before the search for semicolons, so one inside a remark does not count; it
    // also means that a file name here cannot contain '#'.
    if (const std::size_t hash = line.find('#'); hash != std::string::npos) line.resize(hash);
    line = inputs_trimmed(line);
    const std::size_t semicolon = line.find(';');
    // Blank lines, remarks and lines without a semicolon are passed over without an error.
    if (line.empty() || semicolon == std::string::npos) continue;
    const std::string name = inputs_trimmed(std::string_view(line).substr(0, semicolon));
    std::string_view rest = std::string_view(line).substr(semicolon + 1);
    // Without a second semicolon find gives npos, and substr keeps the whole rest.
    rest = rest.substr(0, rest.find(';'));
    auto selection = parse_pages(rest);
    if (!selection) return std::unexpected(std::move(selection.error()));
    // The first job that matches takes the pages, so a short name shared by several inputs reaches
    // only the earliest of them.
    const auto job = std::find_if(jobs.begin(), jobs.end(), [&](const Job& j) { return inputs_names(j.file, name); });
    if (job == jobs.end())
      return std::unexpected(fmt::format("ocr-tables: --pages-file names `{}`, which is not one of the inputs", name));
    // The line replaces the job's pages and open range rather than adding to them; of two lines
    // for one job the later wins.
    job->pages = std::move(selection->pages);
    job->open_from = selection->open_from;
  }
  return {};
}

// Appends to paths in the order the directory gives its entries, which is not sorted. A folder
// that cannot be read ends the whole walk with an error, and paths keeps what was found before it.
std::expected<void, std::string> collect_pdfs(const std::string& folder, bool recursive, unsigned depth,
                                              std::vector<std::string>& paths) {
  // Reaching a limit is not an error: the folder is skipped. is_directory follows links, so the
  // depth limit is also what ends a walk through a link that leads back to a parent.
  if (depth > kMaxFolderDepth || paths.size() > kMaxCollected) return {};
  std::error_code error;
  std::filesystem::directory_iterator entries(folder, error);
  if (error) return std::unexpected(fmt::format("{}: {}", folder, error.message()));
  for (auto it = entries; it != std::filesystem::directory_iterator(); it.increment(error)) {
    if (error) return std::unexpected(fmt::format("{}: {}", folder, error.message()));
    const std::string name = it->path().filename().string();
    const std::string path = (std::filesystem::path(folder) / name).string();
    // Kept apart from the iteration's error: an entry whose status cannot be read counts as no
    // directory and is judged by its name, and the walk goes on.
    std::error_code status_error;
    if (std::filesystem::is_directory(path, status_error)) {
      if (recursive) {
        if (auto walked = collect_pdfs(path, recursive, depth + 1, paths); !walked) return walked;
      }
      continue;
    }
    if (inputs_has_pdf_extension(name)) paths.push_back(path);
  }
  // A failed increment turns the iterator into the end iterator, so the loop stops as if finished;
  // this test tells the two cases apart.
  if (error) return std::unexpected(fmt::format("{}: {}", folder, error.message()));
  return {};
}

// Works on the text of the path alone: with root "/data", "a//./b.pdf" becomes "/data/a/b.pdf".
// Without a root the path returns unchanged, and an empty path gives the root itself.
std::expected<std::string, std::string> under_root(const std::optional<std::string>& root, const std::string& path) {
  if (!root) return path;
  if (path.starts_with('/'))
    return std::unexpected(fmt::format("ocr-tables: `{}` is rooted; with --root give a path inside it", path));
  std::string out = *root;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    const std::string component = path.substr(start, slash - start);
    start = slash + 1;
    if (component.empty() || component == ".") continue;
    // Refused wherever it stands, so "a/../b" fails as well although it would end inside the root.
    if (component == "..") return std::unexpected(fmt::format("ocr-tables: `{}` leaves --root", path));
    // Adds a slash only where none stands, so a root given as "/data/" does not lead to a doubled
    // one.
    if (!out.ends_with('/')) out += '/';
    out += component;
  }
  return out;
}

}  // namespace vexa::cli::tables
