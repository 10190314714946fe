// doc_batch: one to three steps (convert, ocr, optimize) over the files found
// under a list of files and folders, one output PDF per input written into
// an output folder, never over an existing file. Files are worked on by up
// to `jobs` workers, each in an engine session of its own; outputs are
// written, and reports made, in input path order on the calling thread, so
// that the answer and the names chosen are those of a run one file at a time.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "automation/ocr/ocr_options.hpp"
#include "automation/handler.hpp"
#include "engine/session.hpp"
#include "optimize/optimize.hpp"

namespace vexa::automation::batch {

inline constexpr std::size_t kMaxBatchPaths = 1000;
// The most workers a call may ask for.
inline constexpr std::int64_t kMaxBatchJobs = 256;

// What every file of one call reads.
struct BatchSettings {
  std::vector<std::string> steps;
  ocr_tools::OcrOptions ocr;
  optimize::Options optimize;
};

// One step's report.
using StepReports = std::vector<nlohmann::json>;

// What one file's steps gave.
struct FileResult {
  engine::SharedFile bytes;
  StepReports steps;
};

// What the caller is told as files finish: how many of how many inputs are
// done, and the report of the one just done.
struct Progress {
  std::size_t done = 0;
  std::size_t total = 0;
  const nlohmann::json* report = nullptr;
};
using ProgressSink = std::function<void(const Progress&)>;

// Installs a sink for the doc_batch calls made on this thread while the
// scope lives (the command line shows progress through it).
class ProgressScope {
 public:
  explicit ProgressScope(ProgressSink sink);
  ~ProgressScope();
  ProgressScope(const ProgressScope&) = delete;
  ProgressScope& operator=(const ProgressScope&) = delete;

 private:
  ProgressSink sink_;
  const ProgressSink* previous_;
};

// Whether the file is processed with these steps: "pdf" always; with
// convert also the image and text extensions.
bool input_supported(std::span<const std::string> steps, const std::filesystem::path& path);

// Reads the open input `fd` (at most 512 MiB; `path` names it) and applies
// the steps in order in a private engine session.
std::expected<FileResult, ToolError> run_steps(const BatchSettings& settings, const std::filesystem::path& path,
                                               int fd);

JsonAnswer doc_batch(engine::Session& session, const nlohmann::json& args);

}  // namespace vexa::automation::batch
