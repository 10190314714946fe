// Small helpers of the corpus checks: a private scratch folder, running an
// outside program without a shell, and reading a file whole.
#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cos/object.hpp"
#include "render/session.hpp"

namespace vexa::devtool {

// A private temporary directory (named after `prefix`), removed with
// everything in it.
class ScratchDir {
 public:
  explicit ScratchDir(std::string_view prefix);
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Runs a program found on PATH with the arguments (no shell), its standard
// input and output on /dev/null and its standard error to `log`. Answers
// the exit status, or -1 when it could not start or did not exit normally.
int run_process(const std::vector<std::string>& argv, const std::filesystem::path& log);

// The whole file, or null when it cannot be read.
render::SharedFile read_bytes(const std::string& path);

// A benchmark's document: its bytes and page count. Nothing (after saying
// why on the output) when it cannot be read, the renderer cannot parse it
// or it has no pages.
struct BenchInput {
  render::SharedFile bytes;
  std::uint64_t pages = 0;
};
std::optional<BenchInput> read_bench_input(const std::string& path);

// The arguments FILE [--repeat R] of a benchmark command (R at least 1,
// default 1); nothing when they do not read so.
struct BenchArgs {
  std::string path;
  std::uint64_t repeat = 1;
};
std::optional<BenchArgs> read_bench_args(const std::vector<std::string>& args);

// The whole file as the object layer reads it; nothing (after saying so on
// standard error) when it cannot be read.
std::optional<cos::SharedBuffer> read_file_or_say(const std::string& path);

// What a corpus comparison starts from: the entries of the corpus folder's
// files.json and a scratch folder for the other program's output.
struct CorpusComparison {
  nlohmann::json entries;
  std::unique_ptr<ScratchDir> scratch;
};

// Reads `dir`/files.json, makes a scratch folder named after `prefix` and
// checks that the other program runs (`probe`, e.g. {"mutool", "-v"}).
// Nothing (after saying why on standard error, `missing` for the program)
// when one of these fails.
std::optional<CorpusComparison> start_corpus_comparison(const std::filesystem::path& dir,
                                                        std::string_view prefix,
                                                        const std::vector<std::string>& probe,
                                                        std::string_view missing);

}  // namespace vexa::devtool
