/*
 * Turns PDFs into searchable copies, one file at a time in memory or as a batch written into one
 * folder. The batch tool settles its refusals first, in a fixed order: options, folder, input
 * paths, names that collide, names already taken, then the recognition backend. After that each
 * input is opened, recognized in a private session and saved, and it leaves one entry in the
 * answer. A failure to read or recognize an input stays in that input's entry, while a failure to
 * open the folder or write a copy ends the whole call. The running totals are passed by reference
 * through the per-file step.
 */
#include "automation/ocr/ocr_files.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include "automation/arguments.hpp"
#include "automation/documents/documents.hpp"
#include "automation/file_access.hpp"
#include "automation/outputs.hpp"
#include "engine/ocr/backend.hpp"
#include "engine/ocr/pages.hpp"
#include "engine/ocr/review.hpp"

namespace vexa::automation::ocr_tools {

namespace {

using nlohmann::json;

// The taken output names a refusal lists before it counts the rest.
constexpr std::size_t kListedTakenNames = 5;

// Every page of the job left alone because the file shows text.
std::vector<OcrPageResult> whole_file_skipped(const engine::ocr::OcrJob& job) {
  // One result is made per page, so a skipped file reports its pages like a recognized one. Page
  // numbers are 0-based here: three pages give 0, 1 and 2, which skipped_page_numbers later lists
  // as 1, 2 and 3.
  std::vector<OcrPageResult> pages;
  pages.reserve(job.page_count);
  for (std::uint64_t page = 0; page < job.page_count; ++page) {
    OcrPageResult skipped;
    skipped.page = page;
    skipped.message = std::string(kFileHasText);
    pages.push_back(std::move(skipped));
  }
  return pages;
}

// Words are counted whether or not their page also carries a message.
std::uint64_t file_word_count(std::span<const OcrPageResult> results) {
  std::uint64_t total = 0;
  for (const OcrPageResult& result : results) total += result.words.size();
  return total;
}

// One input of the batch as the call checked it before reading any page.
struct BatchInput {
  // This is only a view, so the argument text behind it must outlive the batch.
  std::string_view given;           // as the caller wrote it
  // Taken from the last component of `output`, so the search for taken names looks up exactly the
  // name that will be written.
  std::string name;                 // the file name of its copy
  std::filesystem::path output;     // the copy's path in the folder
};

// The per-file part of the batch: the entry of one input, and the copy
// written when there is one. A write failure ends the batch.
std::expected<json, ToolError> recognize_batch_input(const PathPolicy& policy, std::string_view folder_text,
                                                     const BatchInput& input, const OcrOptions& options,
                                                     const ::vexa::ocr::Backend& backend, std::uint64_t& written,
                                                     std::uint64_t& words, std::uint64_t& skipped_files) {
  // Gives an ordinary entry rather than an unexpected value. That is what lets the caller's loop
  // go on to the next input after a bad file.
  const auto failed = [&](std::string message) {
    return json{{"error", std::move(message)}, {"path", input.given}};
  };
  auto opened = access::open_input(policy, input.given);
  if (!opened) return failed(opened.error().fmt());
  auto bytes = outputs::read_document_fd(opened->fd.get());
  // The descriptor is given up once the bytes have been read, before the long recognition step
  // starts.
  opened->fd = Fd();
  if (!bytes) return failed(bytes.error().fmt());
  auto recognized = recognize_file(outputs::file_name_or_default(input.given), *bytes, options, backend);
  if (!recognized) return failed(std::move(recognized.error()));
  const std::vector<std::uint64_t> skipped_pages = skipped_page_numbers(recognized->pages);
  // A file left alone gets no copy in the folder and counts only in `skipped_files`, never in
  // `written` or `words`.
  if (recognized->skipped) {
    ++skipped_files;
    return json{{"path", input.given}, {"skipped", *recognized->skipped}, {"skipped_pages", skipped_pages}};
  }
  // A view into `recognized`, which has to stay alive until the write below is done. When
  // recognition added nothing, these are the input's own bytes, and a copy is still written.
  const std::span<const std::uint8_t> copy(recognized->bytes->data(), recognized->bytes->size());
  // The folder is opened again for each copy, so that one swapped for a
  // link since is refused. The name was free when the batch started: a file
  // that appeared there since is not replaced.
  VEXA_TRY(folder, access::open_output_dir(policy, folder_text));
  if (auto saved = outputs::replace_checked_at(folder.folder.get(), input.output, copy); !saved) {
    return std::unexpected(std::move(saved.error()));
  }
  // The totals grow only after the copy was saved, so they never include a file whose write
  // failed.
  const std::uint64_t count = file_word_count(recognized->pages);
  ++written;
  words += count;
  json entry{{"output", outputs::display(input.output)},
             {"path", input.given},
             {"skipped_pages", skipped_pages},
             {"words", count}};
  // The key is present only when the summary has something to tell; a reader must not expect it in
  // every entry.
  if (auto low = engine::ocr::low_confidence_summary(recognized->pages, options.threshold)) {
    entry["low_confidence"] = {{"count", low->first}, {"pages", low->second}, {"threshold", options.threshold}};
  }
  return entry;
}

}  // namespace

std::expected<FileRecognition, std::string> recognize_file(std::string_view name, const engine::SharedFile& bytes,
                                                           const OcrOptions& options,
                                                           const ::vexa::ocr::Backend& backend) {
  // A session of its own: nothing of the caller's changes, and everything
  // the file needed is gone when it ends.
  engine::Session session;
  // The id belongs to this local session, so the calls below that take it must use the same
  // session.
  auto id = documents::open_document_bytes(session, name, std::nullopt, bytes);
  if (!id) return std::unexpected(documents::not_readable_pdf(id.error()).message());
  // A read-only document is refused before its pages are prepared, since the text layer could not
  // be applied to it afterwards.
  if (const engine::OpenDocument* document = session.find(*id); document && document->read_only_reason) {
    return std::unexpected(*document->read_only_reason);
  }
  std::optional<engine::ocr::OcrJob> job = engine::ocr::prepare_pages(session, *id, {}, options);
  if (!job) return std::unexpected(std::string("the document could not be read"));
  // force_ocr wins over skip_text_files: with both set, a file that shows text is still
  // recognized.
  if (options.skip_text_files && !options.force_ocr && engine::ocr::job_shows_text(*job)) {
    return FileRecognition{whole_file_skipped(*job), std::string(kFileHasText), bytes};
  }
  // The result starts out with the input bytes, so the early return for an edit that added nothing
  // already carries a valid copy.
  FileRecognition result{engine::ocr::recognize_job(*job, backend), std::nullopt, bytes};
  // The prepared pages are needed only by recognize_job. Dropping them here keeps their memory
  // from adding to that of the edit and the save.
  job.reset();
  auto applied = engine::ocr::apply_as_edit(session, *id, result.pages, options.force_ocr);
  if (!applied) return std::unexpected(applied.error().fmt());
  // Nothing was applied, so there is no update to save and the input bytes are returned unchanged.
  if (*applied == 0) return result;
  auto saved = session.save_incremental(*id);
  if (!saved) return std::unexpected(saved.error().fmt());
  // The saved bytes replace the input bytes only after they have proved to open again; a copy that
  // does not reopen becomes this file's error.
  if (auto reopens = session.verify_reopens(*id, *saved); !reopens) return std::unexpected(reopens.error().fmt());
  result.bytes = std::move(*saved);
  return result;
}

std::vector<std::uint64_t> skipped_page_numbers(std::span<const OcrPageResult> results) {
  std::vector<std::uint64_t> numbers;
  for (const OcrPageResult& result : results) {
    // The stored page is 0-based and the reported number 1-based, so a result for page 4 is listed
    // as 5.
    if (result.message) numbers.push_back(result.page + 1);
  }
  return numbers;
}

std::vector<std::string> file_names(std::span<const std::string_view> paths) {
  std::vector<std::string> names;
  names.reserve(paths.size());
  for (const std::string_view path : paths) names.push_back(outputs::file_name_or_default(path));
  return names;
}

std::vector<std::string> path_texts(std::span<const std::filesystem::path> paths) {
  std::vector<std::string> texts;
  texts.reserve(paths.size());
  for (const std::filesystem::path& path : paths) texts.push_back(outputs::display(path));
  return texts;
}

std::vector<std::string> shared_file_names(std::span<const std::string> names) {
  // The keys are views into `names`, which outlives the map. The map's ordering is what makes the
  // answer ascending: b.pdf, a.pdf, b.pdf gives counts of 1 and 2, and only b.pdf is returned.
  std::map<std::string_view, std::size_t> counts;
  for (const std::string& name : names) ++counts[name];
  std::vector<std::string> shared;
  for (const auto& [name, count] : counts) {
    if (count > 1) shared.emplace_back(name);
  }
  return shared;
}

std::string taken_names_message(std::span<const std::string> taken) {
  // With seven taken names the list holds the first five and then "and 2 more"; with exactly five
  // no count is added.
  std::vector<std::string> items(taken.begin(), taken.begin() + std::min(taken.size(), kListedTakenNames));
  if (taken.size() > kListedTakenNames) items.push_back(fmt::format("and {} more", taken.size() - kListedTakenNames));
  return fmt::format("the output folder already holds {} (delete or move them, or choose another folder): {}",
                     taken.size() == 1 ? "a file of that name" : "files of those names", fmt::join(items, ", "));
}

JsonAnswer ocr_recognize_files(engine::Session& session, const json& args) {
  VEXA_TRY(options, ocr_options(args, kFilesOptionKeys));
  const PathPolicy policy = PathPolicy::of(session);
  VEXA_TRY(folder_text, args::require_str(args, "folder"));
  if (folder_text.empty()) return std::unexpected(ToolError::invalid(access::kEmptyFolder));
  VEXA_TRY(folder_path, access::resolve_path(policy, folder_text, PathAccess::Write, true));
  VEXA_TRY(paths, args::require_str_list(args, "paths"));
  if (paths.empty()) return std::unexpected(ToolError::invalid("paths must list at least one file"));
  // A path refused here ends the call before the folder is made. The resolved path is dropped
  // because recognize_batch_input opens the input again from the caller's text.
  for (const std::string_view path : paths) {
    VEXA_TRY(checked, access::resolve_path(policy, path, PathAccess::Read, true));
    (void)checked;
  }

  // Every output name before anything is made: two inputs of one name
  // would write one copy over the other.
  std::vector<BatchInput> inputs;
  std::vector<std::string> names;
  inputs.reserve(paths.size());
  // file_names keeps the order and number of `paths`, so the size of `inputs` before the push is
  // the index of the path being handled.
  for (const std::string& name : file_names(paths)) {
    const std::filesystem::path output = outputs::safe_file_name(folder_path, name);
    // Collisions are judged on the name safe_file_name settled on, not on the name as it was
    // given.
    names.push_back(output.filename().native());
    inputs.push_back({paths[inputs.size()], names.back(), output});
  }
  if (const std::vector<std::string> shared = shared_file_names(names); !shared.empty()) {
    return std::unexpected(ToolError::invalid(fmt::format(
        "several paths share a file name, so their outputs in folder would overwrite each other (rename or run "
        "them separately): {}",
        fmt::join(shared, ", "))));
  }

  // The folder is made (with its parents) and opened beneath the fences;
  // every copy is written through it.
  VEXA_TRY(folder, access::open_output_dir(policy, folder_text));
  // The names are gathered in full before refusing, so one message can report them together, and
  // the set keeps them sorted as taken_names_message expects.
  std::set<std::string> taken;
  for (const BatchInput& input : inputs) {
    struct stat status{};
    if (::fstatat(folder.folder.get(), input.name.c_str(), &status, 0) == 0) taken.insert(input.name);
  }
  if (!taken.empty()) {
    const std::vector<std::string> sorted(taken.begin(), taken.end());
    return std::unexpected(ToolError::failed_owned(taken_names_message(sorted)));
  }

  // Asked for only after the names have passed, so a refused call does not need a backend at all.
  auto backend = engine::ocr::backend();
  if (!backend) return std::unexpected(ToolError::failed_owned(std::move(backend.error())));
  json files = json::array();
  std::uint64_t written = 0;
  std::uint64_t words = 0;
  std::uint64_t skipped_files = 0;
  for (const BatchInput& input : inputs) {
    // An error here returns from the whole call. Copies saved by earlier rounds stay in the
    // folder.
    VEXA_TRY(entry,
             recognize_batch_input(policy, folder_text, input, options, **backend, written, words, skipped_files));
    files.push_back(std::move(entry));
  }
  return json{{"files", std::move(files)}, {"recognized", written}, {"skipped_files", skipped_files},
              {"words", words}};
}

}  // namespace vexa::automation::ocr_tools
