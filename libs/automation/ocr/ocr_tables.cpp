/*
 * Checks the arguments of a table export, hands them to the engine's table run and turns its
 * report into JSON. Both the planned workbook names and the options are settled before the run
 * starts, so a bad argument or a taken name costs no recognition. The engine does not write files
 * by itself here: it is given a callback that opens the output folder under the path policy and
 * looks once more whether the name is taken. The small converters at the top each shape one kind
 * of report entry.
 */
#include "automation/ocr/ocr_tables.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "automation/ocr/ocr_options.hpp"
#include "automation/arguments.hpp"
#include "automation/documents/documents.hpp"
#include "automation/file_access.hpp"
#include "automation/outputs.hpp"
#include "automation/pages/page_args.hpp"
#include "cos/utf8.hpp"

namespace vexa::automation::json {

nlohmann::json fixed_words_json(const engine::ocr::tables::FixTally& tally) {
  return {{"from", tally.from}, {"to", tally.to}, {"times", tally.times}};
}

// The rows are added to an array made beforehand, so a group without header rows gives [] and not
// null.
nlohmann::json merged_tables_json(const engine::ocr::tables::MergeGroup& group) {
  nlohmann::json headers = nlohmann::json::array();
  for (const auto& row : group.header) headers.push_back(row);
  return {{"headers", std::move(headers)}, {"sheets", group.sheets}, {"rows", group.rows}};
}

// The page number is passed on as the engine reports it, with nothing added. The `skipped` key is
// present in each entry, so a reader can test it for null instead of looking for the key.
nlohmann::json table_pages_json(const engine::ocr::tables::PageReport& page) {
  return {{"page", page.page},
          {"tables", page.tables},
          {"rows", page.rows},
          {"cols", page.cols},
          {"words", page.words},
          {"source", page.source},
          {"skipped", page.skipped ? nlohmann::json(*page.skipped) : nlohmann::json(nullptr)}};
}

nlohmann::json unknown_words_json(const engine::ocr::tables::WordTally& tally) {
  return {{"word", tally.word}, {"times", tally.times}};
}

}  // namespace vexa::automation::json

namespace vexa::automation::ocr_tools {

namespace {

using nlohmann::json;
namespace tb = engine::ocr::tables;

// The general OCR options this tool takes; ocr_options is given this list, while the table options
// are read one by one in ocr_export_tables.
constexpr std::array<std::string_view, 3> kTablesOptionKeys{"dpi", "language", "ppocr_det"};
// The confidence, in percent, below which a cell is highlighted.
constexpr double kLeastHighlightBelow = 50;
constexpr double kMostHighlightBelow = 90;
constexpr float kTablesLowestHighlight = 50.0F;
constexpr float kTablesHighestHighlight = 90.0F;
constexpr std::string_view kTablesZoneShape = "every stamp_zones entry needs x0,y0,x1,y1 with x1 > x0 and y1 > y0";

// Reads a yes-or-no argument. An absent one gives `fallback`, whereas one that opt_bool refuses
// ends the call with that error and is not replaced by the fallback.
std::expected<bool, ToolError> tables_flag(const json& args, std::string_view name, bool fallback) {
  auto value = args::opt_bool(args, name);
  if (!value) return std::unexpected(value.error());
  return value->value_or(fallback);
}

}  // namespace

// The order matters: argument shapes first, then the output path and its free names, then the
// remaining options, and the engine's run only when all of these have passed.
JsonAnswer ocr_export_tables(engine::Session& session, const json& args) {
  VEXA_TRY(ocr, ocr_options(args, kTablesOptionKeys));
  VEXA_TRY(pages, pages::pages_arg(session, args));

  tb::TableFormat format = tb::TableFormat::Both;
  if (const json* value = args::member(args, "format")) {
    if (!value->is_string()) return std::unexpected(ToolError::invalid("format must be a string"));
    // Trimming and lowering make " XLSX " read as "xlsx". The refusal below quotes this normalised
    // text, not what the caller typed.
    const std::string lowered = args::ascii_lower(cos::trim_white_space(value->get_ref<const std::string&>()));
    const auto parsed = tb::parse_format(lowered);
    if (!parsed)
      return std::unexpected(ToolError::invalid(fmt::format("format must be xlsx, ods or both, not {}", lowered)));
    format = *parsed;
  }
  bool ignore_stamp = false;
  if (const json* value = args::member(args, "ignore_stamp")) {
    if (!value->is_boolean()) return std::unexpected(ToolError::invalid("ignore_stamp must be true or false"));
    ignore_stamp = value->get<bool>();
  }
  std::vector<tb::Zone> stamp_zones;
  if (const json* value = args::member(args, "stamp_zones")) {
    if (!value->is_array()) return std::unexpected(ToolError::invalid("stamp_zones must be a list of [x0, y0, x1, y1]"));
    for (const json& entry : *value) {
      std::vector<float> numbers;
      if (entry.is_array())
        for (const json& number : entry)
          if (number.is_number()) numbers.push_back(static_cast<float>(number.get<double>()));
      // Written as negated comparisons, so equal sides are refused along with reversed ones: [10,
      // 20, 10, 40] fails because x1 equals x0, while [10, 20, 110, 40] passes.
      if (!entry.is_array() || numbers.size() != 4 || !(numbers[2] > numbers[0]) || !(numbers[3] > numbers[1]))
        return std::unexpected(ToolError::invalid(kTablesZoneShape));
      stamp_zones.push_back({numbers[0], numbers[1], numbers[2], numbers[3]});
    }
  }
  VEXA_TRY(id, documents::resolve_doc_id(session, args));
  VEXA_TRY(out_text, args::require_str(args, "out"));
  const PathPolicy policy = PathPolicy::of(session);
  VEXA_TRY(out, access::resolve_path(policy, out_text, PathAccess::Write, true));
  // `out` names the workbooks without their extension: a path that ends in
  // a separator, "." or ".." names a folder, not a file (the workbook would
  // land beside it, under its name).
  const std::string_view last = std::string_view(out_text).substr(std::string_view(out_text).find_last_of('/') + 1);
  // Judged on the caller's own text. Without a slash the search gives npos, and adding 1 wraps to
  // 0, so the whole text is the last part; "exports/" leaves an empty one and "exports/.." leaves
  // "..".
  if (last.empty() || last == "." || last == "..") {
    return std::unexpected(ToolError::failed_owned(fmt::format("{}: is a folder, not a file", out_text)));
  }
  std::vector<std::string_view> extensions;
  // Each test excludes the other format, so Both passes the two of them and yields xlsx and ods.
  if (format != tb::TableFormat::Ods) extensions.push_back("xlsx");
  if (format != tb::TableFormat::Xlsx) extensions.push_back("ods");
  // All names are tested before anything is written, so a taken .ods name stops the export before
  // an .xlsx file exists beside it.
  for (std::string_view extension : extensions) {
    const std::filesystem::path target = tb::workbook_path(out, extension);
    std::error_code error;
    // The name itself is looked at without following links, so a link counts as existing even when
    // its target is missing.
    if (std::filesystem::symlink_status(target, error).type() != std::filesystem::file_type::not_found && !error)
      return std::unexpected(ToolError::failed_owned(fmt::format(
          "{} already exists (move it away or choose another out name)", outputs::display(target))));
  }

  tb::TableOptions options;
  options.ocr = ocr;
  options.stamp_zones = std::move(stamp_zones);
  options.ignore_stamp = ignore_stamp;
  options.format = format;
  VEXA_TRY(merge_similar, tables_flag(args, "merge_similar", false));
  VEXA_TRY(careful_ocr, tables_flag(args, "careful_ocr", false));
  VEXA_TRY(highlight_uncertain, tables_flag(args, "highlight_uncertain", false));
  VEXA_TRY(highlight_below, args::opt_number_in(args, "highlight_below", kLeastHighlightBelow, kMostHighlightBelow));
  VEXA_TRY(use_dictionary, tables_flag(args, "use_dictionary", true));
  VEXA_TRY(dictionary_dir, args::opt_str(args, "user_dictionary_dir"));
  options.merge_similar = merge_similar;
  options.careful_ocr = careful_ocr;
  options.highlight_uncertain = highlight_uncertain;
  // When the argument is absent, the value that TableOptions starts with stays in force.
  if (highlight_below) options.highlight_below = static_cast<float>(*highlight_below);
  options.use_dictionary = use_dictionary;
  // The user's word files are read beneath their folder, opened beneath the
  // fences, so a folder swapped for a link meanwhile is not read.
  Fd dictionary_folder;
  if (dictionary_dir) {
    // The folder is resolved first and then opened from that result, both for reading only.
    // `folder` is still needed for the opening, so it is moved into the options last.
    VEXA_TRY(folder, access::resolve_path(policy, *dictionary_dir, PathAccess::Read, false));
    VEXA_TRY(opened, access::open_resolved(policy, folder, PathAccess::Read, O_RDONLY | O_DIRECTORY, 0, *dictionary_dir));
    dictionary_folder = std::move(opened);
    // The options hold only the plain descriptor number. The owner is declared outside this branch
    // because the descriptor has to stay open until tb::run has returned.
    options.user_dictionary_fd = dictionary_folder.get();
    options.user_dictionary_dir = std::move(folder);
  }

  // Each workbook goes through its folder, opened beneath the session's
  // fences, and is written atomically; one that appeared since the check
  // above is still not replaced.
  const tb::WorkbookWriter writer = [&policy](const std::filesystem::path& path,
                                              std::span<const std::uint8_t> bytes) -> std::optional<std::string> {
    // The callback reports failure as text and success as none, so the message is taken out of the
    // ToolError here.
    auto folder = access::open_output_folder(policy, path.string(), true);
    if (!folder) return folder.error().message();
    // Asks the opened folder for the name instead of looking the path up again, so the answer
    // concerns the folder that will be written to. A link counts as taken, whatever it leads to.
    const auto taken = [&] {
      struct stat status {};
      return ::fstatat(folder->folder.get(), folder->name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
    };
    const std::string exists =
        fmt::format("{} already exists (move it away or choose another out name)", outputs::display(folder->path));
    if (taken()) return exists;
    // Created exclusively: a file that appears meanwhile is not replaced either.
    if (auto wrote = outputs::replace_checked_at(folder->folder.get(), folder->path, bytes); !wrote) {
      // When the write fails and the name is now taken, another file arrived in between, so the
      // caller gets the clearer message about the existing file instead of the write error.
      return taken() ? exists : wrote.error().message();
    }
    return std::nullopt;
  };
  // The writer holds `policy` by reference and the options hold a borrowed descriptor, so both
  // must live until this call returns.
  auto report = tb::run(session, id, pages, options, out, writer);
  if (!report) return std::unexpected(ToolError::failed_owned(std::move(report.error())));

  json files = json::array();
  // A file name on disk may hold bytes that are not UTF-8, which the JSON library refuses to
  // serialise by default, so such names are converted with loss.
  for (const std::string& file : report->files) files.push_back(cos::utf8_lossy(file));
  json page_list = json::array();
  std::uint64_t tables = 0;
  for (const tb::PageReport& page : report->pages) {
    page_list.push_back(automation::json::table_pages_json(page));
    // Summed from the pages: two, none and one table give 3.
    tables += page.tables;
  }
  json fixed = json::array();
  for (const tb::FixTally& tally : report->fixed_words) fixed.push_back(automation::json::fixed_words_json(tally));
  json merged = json::array();
  for (const tb::MergeGroup& group : report->merged) merged.push_back(automation::json::merged_tables_json(group));
  json unknown = json::array();
  for (const tb::WordTally& tally : report->unknown_words) unknown.push_back(automation::json::unknown_words_json(tally));
  return json{{"files", std::move(files)},
              {"fixed_words", std::move(fixed)},
              {"merged", std::move(merged)},
              {"out", outputs::display(out)},
              {"pages", std::move(page_list)},
              {"sheets", report->sheets},
              {"tables", tables},
              {"uncertain_in_cells", report->uncertain_in_cells},
              {"unknown_words", std::move(unknown)},
              {"words", report->words}};
}

}  // namespace vexa::automation::ocr_tools
