/*
 * Runs the chosen steps over many input files and writes the results as PDFs into one output
 * folder. doc_batch checks the arguments, discovers the inputs, plans which of them run, and then
 * walks the plan in order. Workers runs run_steps on inputs ahead of that walk, or on the caller's
 * thread with one job, while writing and progress reports stay on the caller's thread. From
 * discovery on, inputs must not be assumed unchanged, so paths are checked again just before
 * reading and before writing. A failed input becomes an entry in the answer and ends the batch
 * only with stop_on_error.
 */
#include "automation/documents/batch.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "automation/ocr/ocr_files.hpp"
#include "automation/arguments.hpp"
#include "automation/documents/documents.hpp"
#include "automation/file_access.hpp"
#include "automation/mcp_server.hpp"
#include "automation/outputs.hpp"
#include "engine/assemble.hpp"
#include "engine/edits/optimize_job.hpp"
#include "engine/ocr/backend.hpp"
#include "save/error.hpp"

namespace vexa::automation::batch {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr std::string_view kStepsCount = "steps must be one to three unique steps: convert, ocr, optimize";
constexpr std::string_view kStepsShape =
    "steps must be unique convert/ocr/optimize steps, with convert first when present";
constexpr std::string_view kPathsCount = "paths must be 1 to 1000 files or folders";
constexpr std::string_view kChangedAfterDiscovery = "input path changed after discovery";
constexpr std::string_view kOutputExists = "output already exists";
// The setting names handed to ocr_options. read_settings refuses the same three when there is no
// ocr step.
constexpr std::array<std::string_view, 3> kOcrSettings{"dpi", "language", "skip_text_pages"};

// One sink per thread: doc_batch reports on the thread that called it, so a ProgressScope must
// live on that same thread.
thread_local const ProgressSink* progress_sink = nullptr;

// Takes the error number as an argument, so callers have to pass errno before another system call
// can change it.
std::string os_error_text(int err) { return save::Error::io(err).fmt(); }

// An explicit null counts as not given, the same as a missing argument.
bool given(const json& args, std::string_view name) {
  const json* value = args::member(args, name);
  return value && !value->is_null();
}

// Missing and null both mean false. Other types are refused, so the string "true" is an error and
// not a switch turned on.
std::expected<bool, ToolError> read_switch(const json& args, std::string_view name) {
  const json* value = args::member(args, name);
  if (!value || value->is_null()) return false;
  if (!value->is_boolean()) return std::unexpected(ToolError::invalid(fmt::format("{} must be true or false", name)));
  return value->get<bool>();
}

bool has_step(std::span<const std::string> steps, std::string_view name) {
  return std::find(steps.begin(), steps.end(), name) != steps.end();
}

// Lexically inside (or equal to) the folder.
bool lies_in(const fs::path& path, const fs::path& folder) {
  // Compares whole components and not characters: /out/a lies in /out, but /output does not.
  auto p = path.begin();
  for (auto q = folder.begin(); q != folder.end(); ++q) {
    // A folder written with a trailing slash ends in an empty component, which must not be matched
    // against the path.
    if (q->empty() && std::next(q) == folder.end()) break;
    if (p == path.end() || *p != *q) return false;
    ++p;
  }
  return true;
}

bool is_utf8(std::string_view text) { return !mcp::utf8_fault(text).has_value(); }

std::optional<std::string> extension_of(const fs::path& path) {
  const std::string name = path.filename().native();
  const std::size_t dot = name.rfind('.');
  // A leading dot does not start an extension, so ".pdf" has none. "a.tar.gz" gives "gz", and "a."
  // gives an empty extension that input_supported then rejects.
  if (dot == std::string::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

// Reports of failed, skipped and finished inputs share the keys path and status, so a reader can
// tell them apart by status alone.
json file_error(const fs::path& path, std::string message) {
  return json{{"error", std::move(message)}, {"path", outputs::display(path)}, {"status", "error"}};
}

json file_skipped(const fs::path& path, std::string_view reason) {
  return json{{"path", outputs::display(path)}, {"reason", reason}, {"status", "skipped"}};
}

// The checks of one input before its steps run, on the worker's thread.
std::expected<fs::path, ToolError> recheck_input(const PathPolicy& policy, const fs::path& discovered) {
  if (!is_utf8(discovered.native())) return std::unexpected(ToolError::failed("input path is not UTF-8"));
  VEXA_TRY(resolved, access::resolve_path(policy, discovered.native(), PathAccess::Read, false));
  // lstat looks at the entry itself, so a file replaced by a link since discovery shows up as a
  // link here instead of as its target.
  struct stat st {};
  if (::lstat(resolved.c_str(), &st) != 0) {
    return std::unexpected(ToolError::failed_owned(os_error_text(errno)));
  }
  if (S_ISLNK(st.st_mode)) return std::unexpected(ToolError::failed(kChangedAfterDiscovery));
  VEXA_TRY(normalised, outputs::check_batch_path(resolved));
  // The path may now lead somewhere other than where discovery found it, for example through a
  // changed folder. Only the same normalised path is accepted.
  if (!util::paths_equal(normalised, discovered)) return std::unexpected(ToolError::failed(kChangedAfterDiscovery));
  return resolved;
}

// The output path of an input, checked: inside the output folder, UTF-8.
std::expected<fs::path, ToolError> output_path_of(const PathPolicy& policy, const fs::path& out_dir,
                                                  const std::string& relative) {
  // The input's place below its root is kept and its extension replaced: sub/scan.png becomes
  // sub/scan.pdf in out_dir.
  fs::path target = out_dir / relative;
  target.replace_extension("pdf");
  if (!is_utf8(target.native())) return std::unexpected(ToolError::failed("output path is not UTF-8"));
  VEXA_TRY(resolved, access::resolve_named_output(policy, target.native()));
  // Tested on the resolved path, because a ".." or a link in the joined one could lead outside
  // while its text still begins with out_dir.
  if (!lies_in(resolved, out_dir)) return std::unexpected(ToolError::failed("output path leaves out_dir"));
  return resolved;
}

// Writes one output under a free name in its folder, which is opened (and
// made) beneath the fences for this write: a folder swapped for a link
// since an earlier output is refused, never followed.
std::expected<fs::path, ToolError> write_batch_output(const PathPolicy& policy, const fs::path& out_dir,
                                                      const std::string& relative,
                                                      std::span<const std::uint8_t> bytes) {
  VEXA_TRY(target, output_path_of(policy, out_dir, relative));
  VEXA_TRY(folder, access::open_output_folder(policy, target.native(), true));
  // The write goes through the folder's descriptor, so the folder object has to stay alive until
  // this call returns.
  return outputs::unique_output_at(folder.folder.get(), target, bytes);
}

// Validates the settings before doc_batch touches a path. Settings whose step is absent are
// refused and not ignored, so a caller notices that they would have had no effect.
std::expected<BatchSettings, ToolError> read_settings(const json& args) {
  BatchSettings settings;
  VEXA_TRY(steps, args::require_str_list(args, "steps"));
  if (steps.empty() || steps.size() > 3) return std::unexpected(ToolError::invalid(kStepsCount));
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const std::string_view step = steps[i];
    const bool known = step == "convert" || step == "ocr" || step == "optimize";
    // Checks against the steps accepted so far, which catches repeats: ocr, ocr fails on the
    // second entry. The sequence ocr, convert fails because convert is not at index 0.
    if (!known || has_step(settings.steps, step) || (step == "convert" && i != 0)) {
      return std::unexpected(ToolError::invalid(kStepsShape));
    }
    settings.steps.emplace_back(step);
  }
  const bool optimizing = has_step(settings.steps, "optimize");
  const bool recognising = has_step(settings.steps, "ocr");
  if (!optimizing && (given(args, "ppi") || given(args, "quality"))) {
    return std::unexpected(ToolError::failed(fmt::format("{} settings need the {} step", "ppi/quality", "optimize")));
  }
  if (!recognising && (given(args, "dpi") || given(args, "language") || given(args, "skip_text_pages"))) {
    return std::unexpected(
        ToolError::failed(fmt::format("{} settings need the {} step", "dpi/language/skip_text_pages", "ocr")));
  }
  double ppi = 150;
  if (const json* value = args::member(args, "ppi"); value && !value->is_null()) {
    if (!value->is_number()) return std::unexpected(ToolError::invalid("ppi must be a number"));
    ppi = value->get<double>();
    // The finite check is needed besides the range, since both comparisons are false for a NaN.
    if (!std::isfinite(ppi) || ppi < 9 || ppi > 1600) return std::unexpected(ToolError::invalid("ppi must be 9 to 1600"));
  }
  VEXA_TRY(quality, args::opt_int(args, "quality"));
  if (quality && (*quality < 1 || *quality > 100)) return std::unexpected(ToolError::invalid("quality must be 1 to 100"));
  VEXA_TRY(dpi, args::opt_number(args, "dpi"));
  // Written as a negated range so that a NaN, which fails both comparisons, is refused as well.
  if (dpi && !(*dpi >= 72 && *dpi <= 600)) return std::unexpected(ToolError::invalid("dpi must be 72 to 600"));
  VEXA_TRY(ocr, ocr_tools::ocr_options(args, kOcrSettings));
  settings.ocr = std::move(ocr);

  settings.optimize = optimize::preset_options(optimize::Preset::Standard);
  // The range check above makes this narrowing lossless, as 1 to 100 fits in eight bits.
  const auto jpeg_quality = static_cast<std::uint8_t>(quality.value_or(60));
  for (optimize::ImageSettings* images : {&settings.optimize.color, &settings.optimize.gray}) {
    *images = optimize::ImageSettings{ppi, 1.5 * ppi, optimize::kJpeg, jpeg_quality, true};
  }
  // Mono images do not go below 300: a ppi of 150 gives 300 and 450 here, while a ppi of 400 gives
  // 400 and 600.
  const double mono = std::max(ppi, 300.0);
  settings.optimize.mono = optimize::ImageSettings{mono, 1.5 * mono, optimize::kCcittG4, 0, true};
  settings.optimize.remove_unreferenced_dests = true;
  return settings;
}

// Most bytes of finished outputs the workers keep waiting for the writer
// beyond their window, so that one slow input does not hold the others up.
constexpr std::size_t kHeldOutputBytes = 256u << 20;

// The steps of the inputs, run by workers ahead of the writer: results are
// taken in input order, and a worker runs more than `window` inputs ahead
// of the one being written only while the outputs waiting to be written
// hold less than kHeldOutputBytes.
class Workers {
 public:
  using Outcome = std::expected<FileResult, ToolError>;

  Workers(const BatchSettings& settings, const PathPolicy& policy, std::vector<fs::path> inputs, unsigned jobs)
      : settings_(settings), input_policy_(policy), inputs_(std::move(inputs)), results_(inputs_.size()),
        window_(std::max(2u * jobs, 1u)) {
    // The workers share no record of the call: a batch replaces no file,
    // so its inputs need no keeping, and the record is not theirs to change.
    input_policy_.call_inputs = nullptr;
    // One job runs on the caller's thread.
    const unsigned count = jobs > 1 ? static_cast<unsigned>(std::min<std::size_t>(jobs, inputs_.size())) : 0;
    // Threads start in the constructor's body, after the members they use have been initialised.
    // With 8 jobs and 3 inputs, 3 threads are started.
    for (unsigned i = 0; i < count; ++i) threads_.emplace_back([this] { work(); });
  }
  ~Workers() {
    {
      // The flag changes under the mutex so that a worker cannot test its wait condition, miss the
      // change and then sleep through the notification.
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    // Inputs already being processed are not interrupted, so this waits for them to finish. The
    // members must outlive the threads that use them.
    for (std::thread& thread : threads_) thread.join();
  }

  // The outcome of input `index`, waiting for it; run on the caller's
  // thread when there are no workers.
  Outcome take(std::size_t index) {
    // Indexes are to be taken in rising order and once each: the slot is emptied on the way out,
    // so a second take of the same index would wait for a result that no longer comes.
    if (threads_.empty()) return run(index);
    std::unique_lock lock(mutex_);
    // Moving taken_ moves the window, which may let waiting workers start another input. It also
    // puts this index within the window, so the wait below cannot be blocked by the limit on held
    // bytes.
    taken_ = index;
    changed_.notify_all();
    changed_.wait(lock, [&] { return results_[index].has_value(); });
    Outcome outcome = std::move(*results_[index]);
    // A moved-from optional still counts as filled, so the slot is cleared explicitly.
    results_[index].reset();
    held_ -= held_bytes(outcome);
    return outcome;
  }

  // No input is started after this.
  void stop() {
    // Running inputs carry on, and their results are dropped with this object. An index that no
    // worker has started must not be taken after this, as its result would not arrive.
    std::lock_guard lock(mutex_);
    stopping_ = true;
    changed_.notify_all();
  }

 private:
  static std::size_t held_bytes(const Outcome& outcome) {
    // Failures hold no output and count as 0, so they do not use up the byte limit.
    return outcome && outcome->bytes ? outcome->bytes->size() : 0;
  }

  // Reads only members that stay fixed after construction, which is why it needs no lock and can
  // run on several threads at once.
  Outcome run(std::size_t index) const {
    auto resolved = recheck_input(input_policy_, inputs_[index]);
    if (!resolved) return std::unexpected(resolved.error());
    // Opened beneath the fences: a folder on the way swapped for a link
    // since the check is refused, never followed.
    auto fd = access::open_resolved(input_policy_, *resolved, PathAccess::Read, outputs::input_open_flags(), 0,
                                    outputs::display(*resolved));
    if (!fd) return std::unexpected(fd.error());
    return run_steps(settings_, *resolved, fd->get());
  }

  void work() {
    for (;;) {
      std::size_t index = 0;
      {
        std::unique_lock lock(mutex_);
        // With 4 jobs the window is 8: while input 0 is awaited, inputs 0 to 7 may start freely,
        // and input 8 may start early only while the held outputs are below the byte limit.
        changed_.wait(lock, [&] {
          return stopping_ || next_ >= inputs_.size() || next_ < taken_ + window_ || held_ < kHeldOutputBytes;
        });
        // Tested again after the wait, because the wait also ends on a stop or at the end of the
        // inputs, and then there is no index to claim.
        if (stopping_ || next_ >= inputs_.size()) return;
        // Claimed under the lock, so two workers cannot get the same input.
        index = next_++;
      }
      // An exception must not leave this thread: it becomes the file's
      // failure, as it would on the caller's thread.
      Outcome outcome = std::unexpected(ToolError::failed("processing the file failed unexpectedly"));
      // Runs without the lock, or the workers would process one input at a time. An exception of a
      // type outside std::exception leaves the general text set above.
      try {
        outcome = run(index);
      } catch (const std::exception& error) {
        outcome = std::unexpected(
            ToolError::failed_owned(fmt::format("processing the file failed unexpectedly ({})", error.what())));
      } catch (...) {
      }
      {
        std::lock_guard lock(mutex_);
        // The size has to be counted before the outcome is moved into its slot, since a moved-from
        // outcome no longer holds its bytes.
        held_ += held_bytes(outcome);
        results_[index] = std::move(outcome);
      }
      changed_.notify_all();
    }
  }

  // Held by reference, so the settings must outlive this object.
  const BatchSettings& settings_;
  PathPolicy input_policy_;
  std::vector<fs::path> inputs_;
  // One slot per input: empty until its run ends, and empty again once taken.
  std::vector<std::optional<Outcome>> results_;
  std::size_t window_;
  // The next input that no worker has claimed yet.
  std::size_t next_ = 0;
  // The input the writer asked for last, where the window begins.
  std::size_t taken_ = 0;
  std::size_t held_ = 0;  // bytes of the finished outputs not yet taken
  bool stopping_ = false;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::thread> threads_;
};

}  // namespace

// Remembers the sink that was active before, so scopes can nest. They have to end in reverse
// order, and the pointer refers to this object's own member, so it must stay where it is while
// active.
ProgressScope::ProgressScope(ProgressSink sink) : sink_(std::move(sink)), previous_(progress_sink) {
  progress_sink = &sink_;
}

ProgressScope::~ProgressScope() { progress_sink = previous_; }

// Decides by the extension alone, ignoring case, so Scan.PDF passes whatever the steps are. Images
// and text files pass only when convert is among the steps.
bool input_supported(std::span<const std::string> steps, const fs::path& path) {
  const std::optional<std::string> extension = extension_of(path);
  if (!extension || !is_utf8(*extension)) return false;
  const std::string lower = args::ascii_lower(*extension);
  if (lower == "pdf") return true;
  if (!has_step(steps, "convert")) return false;
  constexpr std::string_view kConvertible[] = {"png", "jpg", "jpeg", "tif", "tiff", "gif", "bmp",
                                               "jp2", "j2k", "jpx",  "pcx", "txt",  "text"};
  return std::find(std::begin(kConvertible), std::end(kConvertible), lower) != std::end(kConvertible);
}

std::expected<FileResult, ToolError> run_steps(const BatchSettings& settings, const fs::path& path, int fd) {
  auto read = outputs::read_document_fd(fd);
  if (!read) return std::unexpected(ToolError::failed_owned(read.error().fmt()));
  const std::string name = path.filename().native();
  if (name.empty() || !is_utf8(name)) return std::unexpected(ToolError::failed("input name is not UTF-8"));

  // A session of its own for each input keeps files processed on different threads from sharing
  // open documents.
  engine::Session session;
  FileResult result;
  result.bytes = std::move(*read);
  // Each step works on the bytes the step before it left, so byte counts are measured per step and
  // not against the original input.
  for (const std::string& step : settings.steps) {
    const std::uint64_t before = result.bytes->size();
    if (step == "convert") {
      auto converted = engine::files::convert_to_pdf(session, name, result.bytes);
      if (!converted) return std::unexpected(ToolError::failed_owned(converted.error().fmt()));
      result.bytes = std::move(converted->bytes);
      result.steps.push_back(json{{"bytes_after", result.bytes->size()}, {"bytes_before", before}, {"step", step}});
    } else if (step == "optimize") {
      auto id = automation::documents::open_document_bytes(session, name, std::nullopt, result.bytes);
      if (!id) return std::unexpected(automation::documents::not_readable_pdf(id.error()));
      auto optimized = engine::files::optimize_preset(session, *id, settings.optimize, {});
      // Closed before the result is checked, so a failed optimisation does not leave the document
      // open.
      session.close(*id);
      if (!optimized) return std::unexpected(ToolError::failed_owned(optimized.error().fmt()));
      // A result that is not smaller is dropped at once.
      if (optimized->bytes && optimized->bytes->size() < before) result.bytes = std::move(optimized->bytes);
      result.steps.push_back(json{{"bytes_after", result.bytes->size()}, {"bytes_before", before}, {"step", step}});
    } else if (step == "ocr") {
      auto backend = engine::ocr::backend();
      if (!backend) return std::unexpected(ToolError::failed_owned(std::move(backend.error())));
      auto recognized = ocr_tools::recognize_file(name, result.bytes, settings.ocr, **backend);
      if (!recognized) return std::unexpected(ToolError::failed_owned(std::move(recognized.error())));
      std::uint64_t words = 0;
      for (const ocr_tools::OcrPageResult& page : recognized->pages) words += page.words.size();
      result.bytes = std::move(recognized->bytes);
      result.steps.push_back(json{{"skipped_pages", ocr_tools::skipped_page_numbers(recognized->pages)},
                                  {"step", step},
                                  {"words", words}});
    } else {
      return std::unexpected(ToolError::failed("unknown batch step"));
    }
  }
  return result;
}

JsonAnswer doc_batch(engine::Session& session, const json& args) {
  VEXA_TRY(settings, read_settings(args));
  VEXA_TRY(recursive, read_switch(args, "recursive"));
  VEXA_TRY(stop_on_error, read_switch(args, "stop_on_error"));
  VEXA_TRY(skip_existing, read_switch(args, "skip_existing"));
  VEXA_TRY(jobs_given, args::opt_int(args, "jobs"));
  if (jobs_given && (*jobs_given < 0 || *jobs_given > kMaxBatchJobs)) {
    return std::unexpected(ToolError::invalid(fmt::format("jobs must be 0 to {}", kMaxBatchJobs)));
  }
  unsigned jobs = static_cast<unsigned>(jobs_given.value_or(1));
  // A count of 0 asks for one job per hardware thread. That number may itself be reported as 0
  // when unknown, hence the lower bound of 1.
  if (jobs == 0) jobs = std::max(1u, std::thread::hardware_concurrency());
  VEXA_TRY(paths, args::require_str_list(args, "paths"));
  if (paths.empty() || paths.size() > kMaxBatchPaths) return std::unexpected(ToolError::invalid(kPathsCount));
  const PathPolicy policy = PathPolicy::of(session);
  VEXA_TRY(out_text, args::require_str(args, "out_dir"));
  if (out_text.empty()) return std::unexpected(ToolError::invalid(access::kEmptyFolder));
  VEXA_TRY(out_resolved, access::resolve_path(policy, out_text, PathAccess::Write, true));
  VEXA_TRY(out_dir, outputs::check_batch_path(out_resolved));

  access::BatchDiscovery discovery;
  for (const std::string_view given_path : paths) {
    VEXA_TRY(resolved, access::resolve_path(policy, given_path, PathAccess::Read, false));
    // The link check below uses the path as given, since a resolved path may already have followed
    // a link in its last component.
    const fs::path entry = session.root ? *session.root / fs::path(given_path) : fs::path(given_path);
    struct stat st {};
    if (::lstat(entry.c_str(), &st) != 0) {
      return std::unexpected(ToolError::failed_owned(fmt::format("{}: {}", given_path, os_error_text(errno))));
    }
    if (S_ISLNK(st.st_mode)) {
      return std::unexpected(ToolError::failed("input roots must be regular files or folders, not links"));
    }
    VEXA_TRY(root, outputs::check_batch_path(resolved));
    const bool folder = S_ISDIR(st.st_mode);
    // Refuses input /a/in with out_dir /a, and an input equal to out_dir. The reverse, out_dir
    // /a/out below input /a, passes here, and out_dir is handed to discovery.
    if (folder && lies_in(root, out_dir)) {
      return std::unexpected(ToolError::failed("out_dir must not contain an input folder or equal it"));
    }
    // A single file is placed directly in out_dir under its own name. A folder starts discovery
    // with an empty relative path.
    std::string relative;
    if (!folder) {
      relative = root.filename().native();
      if (relative.empty()) return std::unexpected(ToolError::failed("input has no name"));
    }
    if (auto found = access::discover_batch_inputs(discovery, root, relative, out_dir, recursive, 0, &policy);
        !found) {
      return std::unexpected(found.error());
    }
  }

  // Which inputs run: supported ones whose output is not there already
  // (when asked to leave existing outputs alone).
  struct Planned {
    fs::path input;
    // The place below out_dir, still with the input's own extension.
    std::string relative;
    std::optional<std::string_view> skip;
    std::optional<std::size_t> work;  // index among the inputs the workers run
  };
  std::vector<Planned> plan;
  std::vector<fs::path> work;
  for (const auto& [input, relative] : discovery.files) {
    // Discovery's order is kept in the plan, while work holds only what runs. If the second of
    // three inputs is skipped, the first and third get work indexes 0 and 1.
    Planned item{input, relative, std::nullopt, std::nullopt};
    if (!input_supported(settings.steps, input)) {
      item.skip = "unsupported input extension";
    } else if (skip_existing) {
      // An output path that fails its checks does not cause a skip. The input still runs, and
      // writing it hits the same check and reports the failure.
      if (auto target = output_path_of(policy, out_dir, relative); target) {
        struct stat st {};
        // This looks at the folder before the batch writes into it, so outputs of this same call
        // do not make a later input count as existing.
        if (::lstat(target->c_str(), &st) == 0) item.skip = kOutputExists;
      }
    }
    if (!item.skip) {
      item.work = work.size();
      work.push_back(input);
    }
    plan.push_back(std::move(item));
  }

  json files = json::array();
  // What discovery skipped comes first in the answer. It is not part of the plan, so it does not
  // count towards the progress total.
  for (json& skipped : discovery.skipped) files.push_back(std::move(skipped));
  std::uint64_t completed = 0;
  std::uint64_t failed = 0;
  bool stopped = false;
  const std::size_t total = plan.size();
  std::size_t done = 0;
  {
    // The inner block ends the workers, and so joins their threads, before the answer is put
    // together.
    Workers workers(settings, policy, work, jobs);
    for (Planned& item : plan) {
      json report;
      // Tested before the item's own skip reason, so after a stop the remaining inputs all carry
      // the same reason.
      if (stopped) {
        report = file_skipped(item.input, "stopped after error");
      } else if (item.skip) {
        report = file_skipped(item.input, *item.skip);
      } else {
        auto outcome = workers.take(*item.work);
        std::expected<fs::path, ToolError> written = std::unexpected(ToolError::failed(""));
        if (outcome) {
          const std::span<const std::uint8_t> bytes(outcome->bytes->data(), outcome->bytes->size());
          written = write_batch_output(policy, out_dir, item.relative, bytes);
        } else {
          written = std::unexpected(outcome.error());
        }
        if (written) {
          ++completed;
          report = json{{"bytes", outcome->bytes->size()},
                        {"output", outputs::display(*written)},
                        {"path", outputs::display(item.input)},
                        {"status", "ok"},
                        {"steps", std::move(outcome->steps)}};
        } else {
          ++failed;
          report = file_error(item.input, written.error().message());
          if (stop_on_error) {
            stopped = true;
            workers.stop();
          }
        }
      }
      ++done;
      // The sink gets a pointer to a local report that is moved away on the next line, so it must
      // not keep the pointer after the call.
      if (progress_sink && *progress_sink) (*progress_sink)(Progress{done, total, &report});
      files.push_back(std::move(report));
    }
  }
  const std::uint64_t reports = files.size();
  // Whatever neither completed nor failed was skipped, including the entries from discovery: 10
  // reports with 6 completed and 1 failed give 3. The comparison keeps the unsigned subtraction
  // from wrapping.
  const std::uint64_t skipped = reports > completed + failed ? reports - completed - failed : 0;
  return json{{"completed", completed},
              {"failed", failed},
              {"files", std::move(files)},
              {"skipped", skipped},
              {"stopped", stopped}};
}

}  // namespace vexa::automation::batch
