// The ocr-tables command: the ruled tables of chosen pages of many PDF
// files into XLSX and ODS workbooks, one workbook per file and format in
// --out-dir, and one JSON report of every file on standard output.
#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "args.hpp"
#include "commands.hpp"
#include "cos/utf8.hpp"
#include "engine/ocr/tables/run.hpp"
#include "engine/page_progress.hpp"
#include "save/atomic.hpp"
#include "json.hpp"
#include "ocr/backend.hpp"
#include "tables_inputs.hpp"

namespace vexa::cli::commands {
namespace {

namespace tb = engine::ocr::tables;

// Used only to find pages for `--pages auto`. It is separate from --dpi, which sets the resolution
// in the recognition options.
constexpr float kTablesDetectDpi = 120.0F;
// The two bounds to which --highlight-below is clamped: 30 becomes 50 and 95 becomes 90.
constexpr float kTablesLowestHighlight = 50.0F;
constexpr float kTablesHighestHighlight = 90.0F;

Outcome tables_fail(std::string text) { return std::unexpected(Error::message(std::move(text))); }

// The words that are neither options nor the values of value options.
std::vector<std::string> tables_inputs(Words words) {
  std::vector<std::string> inputs;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    // A bare `--` counts as an option word here too, and is left out of the inputs.
    if (word.size() >= 2 && word.starts_with("--")) {
      const auto option = std::find_if(std::begin(options::ocr_tables), std::end(options::ocr_tables),
                                       [&](const OptionSpec& entry) { return entry.word == word; });
      // Only an option that the table lists as taking a value consumes the next word. For a flag
      // such as --recursive the next word is still looked at, so an input may follow it directly.
      if (option != std::end(options::ocr_tables) && option->takes_value) ++i;
      continue;
    }
    inputs.push_back(word);
  }
  return inputs;
}

// Writes a workbook as the ocr_export_tables tool does: created, never
// replacing a file that is there already or that appears meanwhile.
std::optional<std::string> new_workbook_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  const std::filesystem::path parent = path.parent_path();
  // A bare file name has an empty parent, for which there is no folder to create.
  if (!parent.empty()) {
    std::error_code error;
    std::filesystem::create_directories(parent, error);
    if (error) return fmt::format("{}: {}", parent.string(), error.message());
  }
  if (auto written = save::write_new(path, bytes); !written) {
    // A file that appeared after the taken_workbook check ends up here, and gets the same wording
    // as one found by that check.
    if (written.error().code() == EEXIST)
      return fmt::format("{} already exists (move it away or choose another out name)", cos::utf8_lossy(path.native()));
    return fmt::format("{}: {}", path.string(), written.error().fmt());
  }
  return std::nullopt;
}

// The refusal of a job whose workbook of either format exists already.
std::optional<std::string> taken_workbook(const std::filesystem::path& base, tb::TableFormat format) {
  // With the format Both neither extension is skipped, so one existing workbook is enough to
  // refuse the job. This check only saves work; the refusal that counts is made by
  // new_workbook_file when it writes.
  for (const std::string_view extension : {"xlsx", "ods"}) {
    if ((extension == "xlsx" && format == tb::TableFormat::Ods) || (extension == "ods" && format == tb::TableFormat::Xlsx))
      continue;
    const std::filesystem::path path = tb::workbook_path(base, extension);
    std::error_code error;
    // symlink_status does not follow links, so a link whose target is gone still counts as taken.
    // When the status cannot be read, the path is not refused here and the later write decides.
    if (std::filesystem::symlink_status(path, error).type() != std::filesystem::file_type::not_found && !error)
      return fmt::format("{} already exists (move it away or choose another out name)", cos::utf8_lossy(path.native()));
  }
  return std::nullopt;
}

// The workbooks' name of job i: its out, else the input's stem ("tables"
// when there is none); a name with a dot keeps it (the engine would take
// what follows the last dot for an extension).
std::filesystem::path tables_base(const std::string& out_dir, const tables::Job& job, std::size_t i) {
  std::string name;
  if (job.out) {
    name = *job.out;
  } else {
    const std::string file_name = std::filesystem::path(job.file).filename().string();
    const std::size_t dot = file_name.rfind('.');
    // A leading dot does not start an extension, so `.pdf` stays whole, while `scan.v2.pdf` loses
    // only its last part and gives `scan.v2`.
    name = dot == std::string::npos || dot == 0 ? file_name : file_name.substr(0, dot);
    if (name.empty() || !cos::is_valid_utf8(name)) name = "tables";
  }
  // The job's index keeps names apart when inputs from different folders share a stem:
  // `a/scan.pdf` as job 0 and `b/scan.pdf` as job 1 give `scan-0` and `scan-1`. With the dot rule
  // below, `scan.v2` as job 0 becomes `scan.v2-0.`.
  std::string last = fmt::format("{}-{}", name, i);
  if (last.find('.') != std::string::npos) last += '.';
  return std::filesystem::path(out_dir) / last;
}

// Turns the engine's report into the file's JSON entry. `auto_pages` has a value only when the
// pages were detected, which lets a reader tell a chosen page list (null) from a found one (an
// array).
Json tables_entry(const tb::TableReport& report, const std::string& file,
                  const std::optional<std::vector<tb::TablePage>>& auto_pages) {
  Json pages = Json::array();
  Json pages_report = Json::array();
  std::uint64_t tables_total = 0;
  for (const tb::PageReport& page : report.pages) {
    pages.push_back(page.page);
    // The file's table count is summed from its pages, while the sheet and word counts are taken
    // from the report as they are.
    tables_total += page.tables;
    pages_report.push_back({{"page", page.page},
                            {"tables", page.tables},
                            {"rows", page.rows},
                            {"cols", page.cols},
                            {"words", page.words},
                            {"source", page.source},
                            {"skipped", page.skipped ? Json(*page.skipped) : Json(nullptr)}});
  }
  Json merged = Json::array();
  for (const tb::MergeGroup& group : report.merged) {
    Json headers = Json::array();
    for (const auto& row : group.header) headers.push_back(json_string_array(row));
    merged.push_back({{"headers", std::move(headers)}, {"sheets", json_string_array(group.sheets)}, {"rows", group.rows}});
  }
  Json unknown = Json::array();
  for (const tb::WordTally& tally : report.unknown_words) unknown.push_back({{"word", tally.word}, {"times", tally.times}});
  Json fixed = Json::array();
  for (const tb::FixTally& tally : report.fixed_words)
    fixed.push_back({{"from", tally.from}, {"to", tally.to}, {"times", tally.times}});
  Json detected = nullptr;
  if (auto_pages) {
    detected = Json::array();
    for (const tb::TablePage& page : *auto_pages) detected.push_back({{"page", page.page}, {"tables", page.tables}});
  }
  // A path may hold bytes that are not UTF-8, which JSON text cannot carry, so the name is
  // converted and may differ from the real one.
  return Json{{"file", cos::utf8_lossy(file)},
              {"files", json_string_array(report.files)},
              {"pages", std::move(pages)},
              {"pages_report", std::move(pages_report)},
              {"tables", tables_total},
              {"sheets", report.sheets},
              {"words", report.words},
              {"uncertain_cells", report.uncertain_in_cells},
              {"merged", std::move(merged)},
              {"unknown_words", std::move(unknown)},
              {"fixed_words", std::move(fixed)},
              {"auto_pages", std::move(detected)}};
}

}  // namespace

// One job of the command: its file read, its pages chosen (found, with
// --pages auto), its tables written into workbooks of `base`; the file's
// report entry, or the failure's text.
std::expected<Json, std::string> tables_job_entry(const tables::Job& job, const tb::TableOptions& options,
                                                  const std::filesystem::path& base) {
  // An unreadable input fails just this job: the caller records the text and goes on, unless
  // --stop-on-error was given.
  auto bytes = read_input(job.file);
  if (!bytes) return std::unexpected(bytes.error().text());
  std::vector<std::uint64_t> pages;
  std::optional<std::vector<tb::TablePage>> detected;
  // Pages listed in the job win over detection, so a job with both skips the search.
  if (job.auto_pages && job.pages.empty()) {
    auto found = tb::find_table_pages(*bytes, kTablesDetectDpi);
    if (!found) return std::unexpected(std::move(found.error()));
    // Finding no table is a success without workbooks. This entry is shorter than that of
    // tables_entry: it has a "note", and lacks keys such as "pages" and "merged".
    if (found->empty()) {
      return Json{{"auto_pages", Json::array()},
                  {"file", cos::utf8_lossy(job.file)},
                  {"files", Json::array()},
                  {"note", "no page with a ruled table"},
                  {"pages_report", Json::array()},
                  {"sheets", 0},
                  {"tables", 0},
                  {"words", 0}};
    }
    // Detection counts pages from 1 and run_file takes them from 0, so page 3 is passed as 2. The
    // numbers are copied before the list is moved into `detected`, which keeps the 1-based form
    // for the report.
    for (const tb::TablePage& page : *found) pages.push_back(page.page - 1);
    detected = std::move(*found);
  } else {
    // Page 0 is kept at 0, since subtracting 1 from an unsigned zero would wrap around to a huge
    // number.
    for (std::uint64_t page : job.pages) pages.push_back(page == 0 ? 0 : page - 1);
  }
  // The engine gets new_workbook_file as its writer, so every workbook it hands over is subject to
  // the rule against replacing files.
  auto report = tb::run_file(*bytes, pages, options, base, new_workbook_file);
  if (!report) return std::unexpected(std::move(report.error()));
  return tables_entry(*report, job.file, detected);
}

// First reads all options, then builds the list of jobs, then checks and creates the outputs, and
// only then runs the jobs one by one. An error in the first three stages ends the command with no
// report; an error inside a job becomes an entry of the report.
Outcome ocr_tables(Words words, Console& console) {
  if (auto checked = check_options("ocr-tables", words, options::ocr_tables); !checked) return checked;
  const std::optional<std::string> root = option_value(words, "--root");
  const std::optional<std::string> out_dir_value = option_value(words, "--out-dir");
  if (!out_dir_value) return tables_fail("ocr-tables: missing --out-dir");

  tb::TableFormat format = tb::TableFormat::Both;
  if (const auto value = option_value(words, "--format")) {
    const auto parsed = tb::parse_format(*value);
    if (!parsed) return tables_fail(fmt::format("ocr-tables: --format must be xlsx, ods or both, not `{}`", *value));
    format = *parsed;
  }
  engine::ocr::OcrOptions ocr;
  // Records whether the user named the language or the default was taken, since `language` alone
  // looks the same in both cases.
  ocr.language_named = false;
  if (const auto value = option_value(words, "--language")) {
    if (*value != "en" && *value != "ru" && *value != "es")
      return tables_fail(fmt::format("ocr-tables: unknown language `{}` (en, ru or es)", *value));
    if (const auto refusal = vexa::ocr::language_refusal(*value))
      return tables_fail(fmt::format("ocr-tables: {}", refusal->message()));
    ocr.language = *value;
    ocr.language_named = true;
  } else {
    ocr.language = vexa::ocr::default_language();
  }
  if (const auto value = option_value(words, "--dpi")) {
    const auto dpi = tables::parse_number(*value);
    if (!dpi || std::isnan(*dpi)) return tables_fail("ocr-tables: --dpi needs a number");
    ocr.dpi = *dpi;
  }
  const auto has = [&](std::string_view flag) { return std::find(words.begin(), words.end(), flag) != words.end(); };
  ocr.ppocr_det = has("--ppocr-det");

  tables::PageSelection selection;
  bool auto_pages = false;
  if (const auto value = option_value(words, "--pages")) {
    // `auto` is recognised in any letter case and with white space around it. The lowered copy
    // serves only this comparison; anything else is parsed from the original value.
    std::string lowered(trim_white_space(*value));
    // The cast to unsigned char is needed because std::tolower is undefined for the negative
    // values that a plain char can hold.
    for (char& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lowered == "auto") {
      auto_pages = true;
    } else {
      auto parsed = tables::parse_pages(*value);
      if (!parsed) return tables_fail(std::move(parsed.error()));
      selection = std::move(*parsed);
    }
  }
  auto stamp_zones = tables::zone_option(words, "--stamp-zone");
  if (!stamp_zones) return tables_fail(std::move(stamp_zones.error()));
  auto table_zones = tables::zone_option(words, "--table-zone");
  if (!table_zones) return tables_fail(std::move(table_zones.error()));

  float highlight = 60.0F;
  if (const auto value = option_value(words, "--highlight-below")) {
    const auto number = tables::parse_number(*value);
    if (!number)
      return tables_fail(fmt::format("ocr-tables: --highlight-below must be a number 50..90, not `{}`", *value));
    // A number outside the bounds is pulled to the nearer one, not refused. NaN bypasses
    // std::clamp, which works by comparisons that NaN cannot satisfy, and is passed on as it is.
    highlight = std::isnan(*number) ? *number : std::clamp(*number, kTablesLowestHighlight, kTablesHighestHighlight);
  }

  // The jobs come either from the task file or from the inputs on the command line. The page, zone
  // and stamp options below fill only the second kind; task jobs keep what read_task gave them.
  std::vector<tables::Job> jobs;
  if (const auto task = option_value(words, "--task")) {
    auto read = tables::read_task(*task);
    if (!read) return tables_fail(std::move(read.error()));
    jobs = std::move(*read);
  } else {
    std::vector<std::string> files;
    for (const std::string& input : tables_inputs(words)) {
      auto path = tables::under_root(root, input);
      if (!path) return tables_fail(std::move(path.error()));
      std::error_code error;
      // With an error code, a path that does not exist is simply not a directory. It is then
      // listed as a file and fails later as one job, without stopping the others.
      if (std::filesystem::is_directory(*path, error)) {
        if (auto walked = tables::collect_pdfs(*path, has("--recursive"), 0, files); !walked)
          return tables_fail(std::move(walked.error()));
      } else {
        files.push_back(std::move(*path));
      }
    }
    // Also reached when the folders given hold no PDF that collect_pdfs accepts.
    if (files.empty()) return tables_fail("ocr-tables: no input files (give PDFs, folders, or --task)");
    for (std::string& file : files) {
      tables::Job job;
      job.open_from = selection.open_from;
      job.file = std::move(file);
      job.pages = selection.pages;
      job.stamp_zones = *stamp_zones;
      job.table_zones = *table_zones;
      // A single zone is also stored on its own in `table_zone`; with none or several, that field
      // stays at its default.
      if (table_zones->size() == 1) job.table_zone = table_zones->front();
      job.ignore_stamp = has("--ignore-stamp");
      job.auto_pages = auto_pages;
      jobs.push_back(std::move(job));
    }
  }
  // Applied once the list is complete, so it covers task jobs and command-line jobs alike.
  if (const auto pages_file = option_value(words, "--pages-file")) {
    if (auto applied = tables::apply_pages_file(*pages_file, jobs); !applied) return tables_fail(std::move(applied.error()));
  }
  auto out_dir = tables::under_root(root, *out_dir_value);
  if (!out_dir) return tables_fail(std::move(out_dir.error()));
  if (auto refused = refuse_unwritable_output_dir("ocr-tables", "--out-dir", *out_dir_value, root); !refused)
    return refused;
  // The report is written at the very end, so its path is checked now: otherwise a bad path would
  // come to light only after all the recognition had been done. The resolved path is not kept, and
  // is worked out again before writing.
  if (const auto report_path = option_value(words, "--report")) {
    auto path = tables::under_root(root, *report_path);
    if (!path) return tables_fail(std::move(path.error()));
    if (auto refused = refuse_unwritable_output("ocr-tables", "--report", *report_path, root); !refused)
      return refused;
  }
  {
    std::error_code error;
    std::filesystem::create_directories(*out_dir, error);
    if (error) return tables_fail(fmt::format("{}: {}", *out_dir, error.message()));
  }

  // The options every job shares; each job adds its pages and zones.
  tb::TableOptions shared_options;
  shared_options.ocr = ocr;
  shared_options.highlight_below = highlight;
  shared_options.merge_similar = has("--merge-similar");
  shared_options.careful_ocr = has("--careful-ocr");
  shared_options.join_tables = has("--join-tables");
  shared_options.highlight_uncertain = has("--highlight-uncertain");
  // The flag is negative and the option positive, so the dictionary is used unless --no-dictionary
  // is given.
  shared_options.use_dictionary = !has("--no-dictionary");
  shared_options.format = format;

  Json entries = Json::array();
  std::uint64_t failed = 0;
  const bool stop_on_error = has("--stop-on-error");
  ProgressLine line(console, "ocr-tables", console.err_is_terminal());
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    const tables::Job& job = jobs[i];
    // Adds the error entry and raises the count together, which keeps "failed" and "ok" in the
    // report in step with its entries.
    const auto fail_file = [&](std::string text) {
      entries.push_back({{"error", std::move(text)}, {"file", cos::utf8_lossy(job.file)}});
      ++failed;
    };
    // A workbook name that is taken already fails the file before any page is read.
    if (auto taken = taken_workbook(tables_base(*out_dir, job, i), format)) {
      fail_file(std::move(*taken));
      // Leaving the loop here or at its end means the remaining jobs get no entry at all; the
      // report then lists fewer files than were given.
      if (stop_on_error) break;
      continue;
    }
    // A fresh copy for each job, so that one job's zones and page settings cannot carry over into
    // the next.
    tb::TableOptions options = shared_options;
    options.pages_from = job.open_from;
    options.stamp_zones = job.stamp_zones;
    options.table_zones = job.table_zones;
    options.table_zone = job.table_zone;
    options.ignore_stamp = job.ignore_stamp;
    // The pages the recognition reads, on the progress line of a terminal.
    const std::string file_text = cos::utf8_lossy(job.file);
    // The callback refers to `file_text` and `line`, so both are declared before the scope object
    // and outlive it. The scope ends with this turn of the loop.
    const engine::progress::PageScope page_progress([&](const engine::progress::PageStep& step) {
      line.update(fmt::format("{}: page {}/{}", file_text, step.done, step.total));
    });
    // The base is built from the same job and index as in the check above, so the names checked
    // are the names written.
    auto entry = tables_job_entry(job, options, tables_base(*out_dir, job, i));
    // Cleared whether the job succeeded or not, so no stale page count remains on the terminal.
    line.clear();
    if (!entry) {
      fail_file(std::move(entry.error()));
    } else {
      entries.push_back(std::move(*entry));
    }
    if (stop_on_error && failed > 0) break;
  }

  const Json report{{"failed", failed}, {"files", std::move(entries)}, {"ok", failed == 0}};
  const std::string text = json_text(report, JsonForm::Indented);
  // Standard output comes first: if printing fails, the --report file is not written. Otherwise
  // both carry the same text.
  if (auto printed = print_stdout(console, text); !printed) return printed;
  if (const auto report_path = option_value(words, "--report")) {
    auto path = tables::under_root(root, *report_path);
    if (!path) return tables_fail(std::move(path.error()));
    // Views the characters of `text` as bytes without copying, so `text` must outlive the write.
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    if (auto written = write_output(*path, bytes); !written) return written;
  }
  // Failed files make the whole command fail, but only after the report is out, so the results of
  // the other files are not lost.
  if (failed > 0) return tables_fail(fmt::format("ocr-tables: {} file(s) failed; see the JSON report", failed));
  return {};
}

}  // namespace vexa::cli::commands
