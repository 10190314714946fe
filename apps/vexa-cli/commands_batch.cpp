// vexa-cli batch: the command line of the doc_batch tool. The options become
// the tool's arguments; the tool does every file's work; the command shows
// progress on standard error when it is a terminal, prints the JSON report
// and fails when the report counts failed files.
#include <fmt/format.h>

#include <array>
#include <map>

#include "args.hpp"
#include "automation/dispatcher.hpp"
#include "automation/documents/batch.hpp"
#include "automation/mcp_server.hpp"
#include "commands.hpp"
#include "open.hpp"
#include "run_results.hpp"

namespace vexa::cli {

namespace batch {

// True as soon as one item is a JSON object whose "failed" entry is a number above zero. Items of
// another kind, objects without that entry and entries that are not integers are passed over, so
// an empty list or a report without counts reads as no failure.
bool has_failed_files(const std::vector<automation::ToolItem>& items) {
  for (const automation::ToolItem& item : items) {
    const Json* value = std::get_if<Json>(&item);
    if (!value || !value->is_object()) continue;
    const auto failed = value->find("failed");
    if (failed == value->end()) continue;
    // Unsigned values are read as such first, so a count is not forced through a signed type; the
    // next test is then left with signed values, where a negative count is no failure.
    if (failed->is_number_unsigned() && failed->get<std::uint64_t>() > 0) return true;
    if (failed->is_number_integer() && failed->get<std::int64_t>() > 0) return true;
  }
  return false;
}

}  // namespace batch

namespace commands {

namespace {

// Value nesting allowed in --ppi, --quality, --dpi and --jobs.
constexpr int kMaxValueNesting = 128;

// `takes_value` decides whether batch() consumes the word after the option. An entry with the
// wrong flag would either turn the option's value into an input path or swallow the path that
// follows.
struct BatchOption {
  std::string_view name;
  bool takes_value;
};
// The array size is part of the type, so adding an option means raising the 12 as well. A word
// that matches no name here is taken as an input path by batch().
constexpr std::array<BatchOption, 12> kBatchOptions{{
    {"--root", true},
    {"--out-dir", true},
    {"--steps", true},
    {"--recursive", false},
    {"--stop-on-error", false},
    {"--ppi", true},
    {"--quality", true},
    {"--dpi", true},
    {"--language", true},
    {"--ocr-all-pages", false},
    {"--jobs", true},
    {"--skip-existing", false},
}};

// Returns a failed Outcome directly, so callers write `return fail(...)` without wrapping it in
// std::unexpected.
Outcome fail(std::string text) { return std::unexpected(Error::message(std::move(text))); }

// Cuts at every comma and keeps each piece as written, without trimming or dropping empty ones:
// "convert,ocr" gives two steps, "convert,,ocr" gives three with an empty one in the middle, and
// an empty text gives one empty step.
std::vector<std::string> split_steps(std::string_view text) {
  std::vector<std::string> steps;
  std::size_t from = 0;
  for (;;) {
    const std::size_t comma = text.find(',', from);
    steps.emplace_back(text.substr(from, comma == std::string_view::npos ? std::string_view::npos : comma - from));
    if (comma == std::string_view::npos) break;
    from = comma + 1;
  }
  return steps;
}

// Each finished file on the progress line (a terminal only) and each
// failed one on a line of its own, with a count line at the end, on
// standard error, so that the report on standard output stays plain JSON.
void show_progress(Console& console, ProgressLine& line, const automation::batch::Progress& progress) {
  if (!progress.report) return;
  const Json& report = *progress.report;
  const std::string path = report.value("path", "");
  const std::string status = report.value("status", "");
  // The progress line is cleared first so that the error does not land on top of it. The error
  // then stays on standard error, while the other outcomes only replace the progress line.
  if (status == "error") {
    line.clear();
    console.write_err(fmt::format("batch: [{}/{}] {}: error: {}\n", progress.done, progress.total, path,
                                  report.value("error", "")));
    return;
  }
  // A status other than "ok" or "error" is shown as skipped, with its reason.
  const std::string detail = status == "ok" ? fmt::format("ok -> {}", report.value("output", ""))
                                            : fmt::format("skipped: {}", report.value("reason", ""));
  line.update(fmt::format("[{}/{}] {}: {}", progress.done, progress.total, path, detail));
}

}  // namespace

Outcome batch(Words words, Console& console) {
  if (auto checked = check_options("batch", words, options::batch); !checked) return checked;
  // Keys are views of the names in kBatchOptions, which last as long as the program, not of the
  // words. A flag is stored with no value, so its presence has to be tested with contains().
  std::map<std::string_view, std::optional<std::string>> seen;
  Json paths = Json::array();
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    const auto option = std::find_if(kBatchOptions.begin(), kBatchOptions.end(),
                                     [&](const BatchOption& o) { return o.name == word; });
    if (option == kBatchOptions.end()) {
      paths.push_back(word);
      continue;
    }
    if (seen.contains(option->name)) return fail(fmt::format("batch: {} may only be supplied once", option->name));
    if (!option->takes_value) {
      seen[option->name] = std::nullopt;
      continue;
    }
    // An option standing where a value is due is refused, so `--out-dir --recursive` fails instead
    // of naming a folder "--recursive". A single "-" is let through.
    if (i + 1 == words.size() || words[i + 1].empty() ||
        (words[i + 1].size() > 1 && words[i + 1].starts_with("--"))) {
      return fail(fmt::format("batch: {} needs a value", option->name));
    }
    // Stepping `i` past the value keeps the loop from reading it again as a path.
    seen[option->name] = words[++i];
  }
  // Gives no value both for an option that was not supplied and for a flag that was, so it is of
  // use only for options that take a value.
  const auto value_of = [&](std::string_view name) -> std::optional<std::string> {
    const auto found = seen.find(name);
    return found == seen.end() ? std::nullopt : found->second;
  };
  const std::optional<std::string> steps = value_of("--steps");
  if (!steps) return fail("batch: missing --steps (convert, ocr, optimize)");
  const std::optional<std::string> out_dir = value_of("--out-dir");
  if (!out_dir) return fail("batch: missing --out-dir");

  Json arguments{{"out_dir", *out_dir},
                 {"paths", std::move(paths)},
                 {"recursive", seen.contains("--recursive")},
                 {"steps", split_steps(*steps)},
                 {"stop_on_error", seen.contains("--stop-on-error")}};
  // These texts are parsed as JSON, so that `--dpi 150` reaches the tool as the number 150 and not
  // as a string. A key is added only when its option was given. With several bad values, the first
  // in this list is reported, not the first on the command line.
  for (const auto& [option, key] : {std::pair{"--ppi", "ppi"}, std::pair{"--quality", "quality"},
                                    std::pair{"--dpi", "dpi"}, std::pair{"--jobs", "jobs"}}) {
    const std::optional<std::string> text = value_of(option);
    if (!text) continue;
    auto parsed = automation::mcp::parse_json_text(*text, kMaxValueNesting);
    if (!parsed) return fail(fmt::format("batch: {} needs a number", option));
    arguments[key] = std::move(*parsed);
  }
  if (const auto language = value_of("--language")) arguments["language"] = *language;
  // The flag is the reverse of the argument: asking for all pages turns off the skipping of pages
  // with text.
  if (seen.contains("--ocr-all-pages")) arguments["skip_text_pages"] = false;
  if (seen.contains("--skip-existing")) arguments["skip_existing"] = true;

  // The root is taken from the words themselves; the loop above only checks that --root has a
  // value and is not repeated.
  auto session = session_with_root(words);
  if (!session) return std::unexpected(session.error());
  const std::optional<std::string> base =
      session->root ? std::optional<std::string>(session->root->string()) : std::nullopt;
  if (auto refused = refuse_unwritable_output_dir("batch", "--out-dir", *out_dir, base); !refused)
    return refused;
  ProgressLine line(console, "batch", console.err_is_terminal());
  // Declared after `line`, so it is destroyed before it: the callback holds references to the line
  // and the console and must not outlive either.
  automation::batch::ProgressScope progress(
      [&console, &line](const automation::batch::Progress& p) { show_progress(console, line, p); });
  auto output = automation::dispatch::call_tool(*session, "doc_batch", std::move(arguments));
  // Ends the progress display before an error, the summary or the report is printed.
  line.clear();
  if (!output) return fail(fmt::format("batch: {}", run::tool_error_text(output.error())));
  // The verdict is kept until the report is printed, so that a run with failed files still
  // delivers its full JSON before the command returns an error.
  const bool failed = batch::has_failed_files(output->items);
  for (const automation::ToolItem& item : output->items) {
    if (const Json* report = std::get_if<Json>(&item); report && report->is_object()) {
      console.write_err(fmt::format("batch: {} done, {} failed, {} skipped{}\n", report->value("completed", 0),
                                    report->value("failed", 0), report->value("skipped", 0),
                                    report->value("stopped", false) ? " (stopped after an error)" : ""));
    }
  }
  if (auto printed = run::print_results(console, *session, *output, std::nullopt); !printed) return printed;
  if (failed) return fail("batch: one or more files failed; see the JSON report");
  return {};
}

}  // namespace commands
}  // namespace vexa::cli
