/*
 * Numbers the pages of several PDFs in one sequence and writes each numbered copy to its own
 * output. The request passes through settings, entry checks and a preflight that fixes every
 * file's range; an error in these stages ends the call before anything is stamped or written. A
 * dry run answers with those ranges. Otherwise each input is opened a second time and stamped in
 * memory, and the writes start only after the last stamping attempt. From then on, errors are kept
 * per file under its index, which ties together the file list, the stamped bytes and the error
 * texts.
 */
#include "automation/documents/bates_tools.hpp"

#include <fmt/format.h>

#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "automation/arguments.hpp"
#include "automation/documents/assemble.hpp"
#include "automation/documents/bates.hpp"
#include "automation/documents/documents.hpp"
#include "automation/file_access.hpp"
#include "automation/editing/fill_sign_date.hpp"
#include "automation/outputs.hpp"
#include "engine/edit_op.hpp"

namespace vexa::automation::bates {

namespace {

using json = nlohmann::json;
namespace fs = std::filesystem;

// One checked entry of the request.
struct BatesFile {
  // The paths as the request spelled them are kept beside the resolved ones, so that messages can
  // quote what the caller wrote.
  std::string input_text;
  fs::path input;
  std::string output_text;
  fs::path output;
  // Filled in by preflight, as are first and last; zero until then. Afterwards pages is at least 1
  // and last equals first + pages - 1.
  std::uint64_t pages = 0;
  std::uint64_t first = 0;
  std::uint64_t last = 0;
};

struct Settings {
  // These defaults hold for members that are absent or null.
  std::uint64_t start = 1;
  std::int64_t digits = 6;
  std::string prefix;
  std::string suffix;
  bool dry_run = false;
};

// The key under which two spellings of one path meet: "." components and
// repeated or trailing separators do not count.
std::string path_key(const fs::path& path) {
  // Normalising is done on the text alone: "a/./b//" becomes "a/b/", whose empty file name is then
  // dropped to give "a/b". The root is left as it is.
  fs::path normal = path.lexically_normal();
  if (!normal.has_filename() && normal.has_parent_path() && normal != normal.root_path())
    normal = normal.parent_path();
  return normal.native();
}

// A member set to null counts as left out, so a null `start_number` keeps the default.
const json* given(const json& args, std::string_view name) {
  const json* value = args::member(args, name);
  return value && !value->is_null() ? value : nullptr;
}

std::expected<Settings, ToolError> read_settings(const json& args) {
  Settings settings;
  if (const json* start = given(args, "start_number")) {
    // Unsigned values are accepted first and so never pass through the signed conversion, which
    // leaves the whole 64-bit range usable as a start. Zero gets through this test when it is
    // stored unsigned and is caught by the next one. A float such as 1.0 is refused.
    const bool whole =
        start->is_number_unsigned() || (start->is_number_integer() && start->get<std::int64_t>() >= 1);
    if (!whole || (start->is_number_unsigned() && start->get<std::uint64_t>() == 0))
      return std::unexpected(ToolError::invalid("start_number must be a whole number of at least 1"));
    settings.start = start->get<std::uint64_t>();
  }
  auto digits = args::opt_int(args, "digits");
  if (!digits) return std::unexpected(ToolError::invalid("digits must be an integer"));
  // The outer result tells of a wrong type, the inner optional of an absent member; only a given
  // number is range-checked.
  if (*digits) {
    if (**digits < 1 || **digits > kMaxDigits)
      return std::unexpected(ToolError::invalid("digits must be from 1 to 12"));
    settings.digits = **digits;
  }
  auto prefix = args::opt_str(args, "prefix");
  if (!prefix) return std::unexpected(prefix.error());
  auto suffix = args::opt_str(args, "suffix");
  if (!suffix) return std::unexpected(suffix.error());
  settings.prefix = std::string(prefix->value_or(""));
  settings.suffix = std::string(suffix->value_or(""));
  // Gathered into an array because has_token_delimiter takes a span of strings. A "#" inside an
  // affix would read as another field of the token, and ">>" as its end.
  const std::string affixes[] = {settings.prefix, settings.suffix};
  if (settings.prefix.size() > kMaxAffixBytes || settings.suffix.size() > kMaxAffixBytes ||
      has_token_delimiter(affixes)) {
    return std::unexpected(
        ToolError::invalid("prefix and suffix must be at most 128 bytes and cannot contain # or >>"));
  }
  if (const json* dry = given(args, "dry_run")) {
    if (!dry->is_boolean()) return std::unexpected(ToolError::invalid("dry_run must be true or false"));
    settings.dry_run = dry->get<bool>();
  }
  return settings;
}

// The text of an entry's member, or none when it is not a non-empty string.
std::optional<std::string> entry_text(const json& entry, std::string_view name) {
  // An entry that is no object, a missing member, a wrong type and an empty string all give none,
  // so the caller answers each with the same message.
  if (!entry.is_object()) return std::nullopt;
  const auto found = entry.find(name);
  if (found == entry.end() || !found->is_string() || found->get_ref<const std::string&>().empty())
    return std::nullopt;
  return found->get<std::string>();
}

// The entries' shapes, paths and outputs, before anything is read.
std::expected<std::vector<BatesFile>, ToolError> check_entries(const engine::Session& session,
                                                               const json& list) {
  const PathPolicy policy = PathPolicy::of(session);
  std::vector<BatesFile> files;
  files.reserve(list.size());
  for (const json& entry : list) {
    auto input = entry_text(entry, "input");
    if (!input) return std::unexpected(ToolError::invalid(kEmptyInput));
    auto output = entry_text(entry, "output");
    if (!output) return std::unexpected(ToolError::invalid(kEmptyOutput));
    BatesFile file;
    file.input_text = std::move(*input);
    file.output_text = std::move(*output);
    auto input_path = access::resolve_path(policy, file.input_text, PathAccess::Read, false);
    if (!input_path) return std::unexpected(input_path.error());
    auto output_path = access::resolve_path(policy, file.output_text, PathAccess::Write, true);
    if (!output_path) return std::unexpected(output_path.error());
    file.input = std::move(*input_path);
    file.output = std::move(*output_path);
    std::error_code error;
    // symlink_status does not follow links, so even a link whose target is gone counts as an
    // existing output. Only a definite "not found" lets the entry pass.
    if (fs::symlink_status(file.output, error).type() != fs::file_type::not_found) {
      return std::unexpected(ToolError::failed_owned(
          fmt::format("output already exists; refusing to replace it: {}", file.output_text)));
    }
    if (!file.output.has_filename()) {
      return std::unexpected(
          ToolError::failed_owned(fmt::format("output has no parent directory: {}", file.output_text)));
    }
    // A bare name lies in the working folder (the root, when one is set,
    // has already been put before it).
    const fs::path parent = file.output.has_parent_path() ? file.output.parent_path() : fs::path(".");
    if (!fs::is_directory(parent, error)) {
      return std::unexpected(ToolError::failed_owned(
          fmt::format("output directory does not exist: {}", outputs::display(parent))));
    }
    files.push_back(std::move(file));
  }
  // All inputs are collected before any output is compared, so an output that names the input of a
  // later entry is caught too. The same input may appear twice; each entry then gets numbers of
  // its own.
  std::unordered_set<std::string> inputs;
  for (const BatesFile& file : files) inputs.insert(path_key(file.input));
  std::unordered_set<std::string> outputs;
  for (const BatesFile& file : files) {
    const std::string key = path_key(file.output);
    if (inputs.contains(key)) {
      return std::unexpected(ToolError::failed_owned(
          fmt::format("output {} names an input file; choose a separate output path", file.output_text)));
    }
    // insert reports false when the key is already there, which means an earlier entry claimed
    // this output, perhaps spelled differently.
    if (!outputs.insert(key).second) {
      return std::unexpected(
          ToolError::failed_owned(fmt::format("two files use the same output path: {}", file.output_text)));
    }
  }
  return files;
}

// Reads an input and opens it into the session; answers the document id.
// Failures name the input.
std::expected<std::uint64_t, ToolError> open_input(engine::Session& session, const BatesFile& file) {
  // On success the document stays open in the session, and the caller must close the returned id.
  auto read = assemble::read_input_file(session, file.input_text);
  if (!read) return std::unexpected(read.error());
  auto opened = documents::open_document(session, outputs::file_name_or_default(file.input), file.input,
                                         std::move(read->bytes));
  if (!opened) {
    return std::unexpected(ToolError::failed_owned(
        fmt::format("{}: {}", file.input_text, documents::not_readable_pdf(opened.error()).fmt())));
  }
  return *opened;
}

// Counts every input's pages (opening and closing it again) and gives each
// file its numbers.
std::expected<void, ToolError> preflight(engine::Session& session, std::vector<BatesFile>& files,
                                         std::uint64_t start) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t total = 0;
  std::uint64_t next = start;
  // Files are numbered in request order: from start 1, inputs of 3 and 5 pages get 1..3 and 4..8.
  for (std::size_t i = 0; i < files.size(); ++i) {
    BatesFile& file = files[i];
    std::error_code error;
    // The size on disk is checked before the file is read, so an input that breaks the limit is
    // refused without being loaded.
    const std::uintmax_t size = fs::file_size(file.input, error);
    if (error) {
      return std::unexpected(
          ToolError::failed_owned(fmt::format("{}: {}", file.input_text, error.message())));
    }
    // The first comparison guards the second: with a size above the limit, the unsigned
    // subtraction would wrap to a huge number and let the file through.
    if (size > kMaxCombinedInput || total > kMaxCombinedInput - size)
      return std::unexpected(ToolError::failed(kCombinedTooLarge));
    auto id = open_input(session, file);
    if (!id) return std::unexpected(id.error());
    const engine::OpenDocument* document = session.find(*id);
    if (!document) return std::unexpected(document_disappeared());
    // The bytes held by the opened document count towards the total when there are any, since the
    // file may have changed after its size was taken.
    const std::uint64_t bytes = document->saved_bytes ? document->saved_bytes->size() : size;
    // Read before the close below, after which `document` must not be used. Closing here also
    // means that the inputs are not all held open at once.
    file.pages = document->page_count();
    session.close(*id);
    if (bytes > kMaxCombinedInput || total > kMaxCombinedInput - bytes)
      return std::unexpected(ToolError::failed(kCombinedTooLarge));
    total += bytes;
    // Beyond refusing an empty document, this keeps `pages - 1` below from wrapping around. It is
    // stricter than number_ranges, which gives such a file an empty range.
    if (file.pages == 0)
      return std::unexpected(
          ToolError::failed_owned(fmt::format("{} has no pages to number", file.input_text)));
    file.first = next;
    // Asks whether the room left above `next` holds the remaining pages. With `next` one below the
    // maximum, 2 pages fit and 3 are refused.
    if (file.pages - 1 > kMax - next) {
      return std::unexpected(
          ToolError::failed_owned(fmt::format("Bates number range overflows for {}", file.input_text)));
    }
    file.last = next + (file.pages - 1);
    // Only a file with a successor needs a number after its last, so the final file may end on the
    // maximum.
    if (i + 1 < files.size()) {
      if (file.last == kMax) {
        return std::unexpected(
            ToolError::failed_owned(fmt::format("Bates sequence overflows after {}", file.input_text)));
      }
      next = file.last + 1;
    }
  }
  return {};
}

engine::EditOp stamp_op(const engine::Session& session, const BatesFile& file, const Settings& settings) {
  engine::EditOp::ApplyHeaderFooter op;
  op.pages.resize(file.pages);
  // Page indices count from 0 and cover the whole document, so the list relies on the page count
  // from preflight.
  for (std::uint64_t i = 0; i < file.pages; ++i) op.pages[i] = i;
  op.update = false;
  // The token starts at this file's own first number, which is how the sequence continues from one
  // document to the next.
  op.spec.footer_center = numbering_token(static_cast<std::uint64_t>(settings.digits), file.first,
                                          settings.prefix, settings.suffix);
  const dates::CivilDate today = dates::local_today(session);
  op.date = {today.year, today.month, today.day};
  return engine::EditOp(std::move(op));
}

// Stamps one file in memory: the bytes of its numbered copy.
std::expected<engine::SharedFile, ToolError> stamp(engine::Session& session, const BatesFile& file,
                                                   const Settings& settings) {
  auto id = open_input(session, file);
  if (!id) return std::unexpected(id.error());
  // Closes the document on every way out of this function, including the error returns below.
  struct Closer {
    engine::Session& session;
    std::uint64_t id;
    ~Closer() { session.close(id); }
  } closer{session, *id};
  const engine::OpenDocument* document = session.find(*id);
  // The input is read from disk again here, so it may differ from what was counted. Later files
  // already have their numbers: a file counted as 3 pages that now has 4 would run into the next
  // file's first number.
  if (!document || document->page_count() != file.pages)
    return std::unexpected(ToolError::failed("input changed after preflight; page count differs"));
  if (auto applied = session.apply_edit(*id, stamp_op(session, file, settings)); !applied)
    return std::unexpected(ToolError::failed_owned(applied.error().fmt()));
  auto bytes = session.document_bytes(*id);
  if (!bytes) return std::unexpected(ToolError::failed_owned(bytes.error().fmt()));
  return *bytes;
}

json interval(const BatesFile& file) {
  return json{{"first", file.first}, {"last", file.last}, {"pages", file.pages}, {"input", file.input_text}};
}

}  // namespace

// Problems with single files while stamping or writing do not fail the call: it still answers with
// a report, even when no file could be completed.
JsonAnswer doc_bates_multi(engine::Session& session, const json& args) {
  const json* list = given(args, "files");
  if (!list || !list->is_array()) return std::unexpected(ToolError::invalid("files must be an array"));
  if (list->empty() || list->size() > kMaxFiles)
    return std::unexpected(ToolError::invalid("files must contain 1 to 1000 entries"));
  auto settings = read_settings(args);
  if (!settings) return std::unexpected(settings.error());
  auto files = check_entries(session, *list);
  if (!files) return std::unexpected(files.error());
  if (auto counted = preflight(session, *files, settings->start); !counted)
    return std::unexpected(counted.error());

  if (settings->dry_run) {
    json rows = json::array();
    for (const BatesFile& file : *files) {
      json row = interval(file);
      row["output"] = file.output_text;
      rows.push_back(std::move(row));
    }
    return json{{"dry_run", true}, {"files", std::move(rows)}};
  }

  // Stamp everything in memory first; a file that fails here is reported
  // and the others go on, each keeping the numbers the preflight gave it.
  std::vector<std::optional<engine::SharedFile>> stamped(files->size());
  // An empty text means that nothing has gone wrong for the file at that index; the report below
  // decides its status by this alone.
  std::vector<std::string> errors(files->size());
  std::uint64_t output_total = 0;
  for (std::size_t i = 0; i < files->size(); ++i) {
    auto bytes = stamp(session, (*files)[i], *settings);
    // The input limit is applied to the outputs as well, again testing the single size first so
    // that the subtraction cannot wrap. A file that goes over becomes an error of its own and is
    // not added to the total, so a smaller one after it may still fit.
    if (bytes &&
        ((*bytes)->size() > kMaxCombinedInput || output_total > kMaxCombinedInput - (*bytes)->size()))
      bytes = std::unexpected(ToolError::failed("combined Bates output exceeds the 512 MiB safety limit"));
    if (!bytes) {
      errors[i] = bytes.error().fmt();
      continue;
    }
    output_total += (*bytes)->size();
    stamped[i] = std::move(*bytes);
  }

  // Then write every stamped file; a failed write marks its own entry only.
  const PathPolicy policy = PathPolicy::of(session);
  for (std::size_t i = 0; i < files->size(); ++i) {
    // These files already have their error text from the stamping loop.
    if (!stamped[i]) continue;
    auto folder = access::open_output_folder(policy, (*files)[i].output_text, false);
    if (!folder) {
      errors[i] = folder.error().fmt();
    } else if (auto saved = outputs::replace_checked_at(folder->folder.get(), folder->path, **stamped[i]);
               !saved) {
      errors[i] = saved.error().fmt();
    }
    // Gives up this list's hold on the bytes as soon as the file has been dealt with, whether or
    // not the write succeeded.
    stamped[i].reset();
  }

  std::vector<json> reports;
  reports.reserve(files->size());
  std::uint64_t completed = 0;
  for (std::size_t i = 0; i < files->size(); ++i) {
    const BatesFile& file = (*files)[i];
    // A failed file still shows the range reserved for it; its numbers are not handed to another
    // file.
    json report = interval(file);
    // This is the resolved path, while a dry run repeats the output as the request spelled it.
    report["output"] = outputs::display(file.output);
    if (errors[i].empty()) {
      report["status"] = "ok";
      ++completed;
    } else {
      report["status"] = "error";
      report["error"] = errors[i];
    }
    reports.push_back(std::move(report));
  }
  // Each file is counted either as completed or as failed, so the two numbers add up to the length
  // of the request.
  return json{{"completed", completed},
              {"dry_run", false},
              {"failed", files->size() - completed},
              {"files", std::move(reports)}};
}

}  // namespace vexa::automation::bates
