/*
 * Gives the devtool commands their contact with the system: temporary folders, child processes and
 * whole-file reads. Failures come back as values, namely an empty path, -1, null or an empty
 * optional, so a caller has to test the result before using it. start_corpus_comparison ties the
 * pieces together: it parses the listing, makes the scratch folder, then runs the probe program
 * with its log in that folder.
 */
#include "process.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <fstream>
#include <iterator>

#include "cos/file_bytes.hpp"

namespace vexa::devtool {

namespace fs = std::filesystem;

// A failure leaves path_ empty instead of throwing; start_corpus_comparison tests for that.
ScratchDir::ScratchDir(std::string_view prefix) {
  std::error_code ec;
  const fs::path base = fs::temp_directory_path(ec);
  if (ec) return;
  std::string pattern = (base / (std::string(prefix) + "-XXXXXX")).string();
  // mkdtemp replaces the six X characters in place, so pattern holds the real folder name only
  // after the call succeeds.
  if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  if (!path_.empty()) fs::remove_all(path_, ec);
}

int run_process(const std::vector<std::string>& argv, const fs::path& log) {
  std::vector<char*> pointers;
  // The pointers borrow from argv, which outlives the spawn call; the const_cast is there because
  // posix_spawnp takes char* elements.
  for (const auto& arg : argv) pointers.push_back(const_cast<char*>(arg.c_str()));
  pointers.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return -1;
  const std::string log_path = log.string();
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  // O_TRUNC means that a log reused by several runs holds the messages of the last one only.
  posix_spawn_file_actions_addopen(&actions, 2, log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, pointers[0], &actions, nullptr, pointers.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawnp returns its error number directly, so errno is not consulted here.
  if (spawned != 0) return -1;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    // A signal can interrupt the wait while the child still runs; only EINTR is retried.
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

render::SharedFile read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return nullptr;
  return cos::ByteBuffer::make((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::optional<BenchInput> read_bench_input(const std::string& path) {
  BenchInput input;
  input.bytes = read_bytes(path);
  if (!input.bytes) {
    fmt::print(stderr, "{}: cannot read\n", path);
    return std::nullopt;
  }
  // The page count, and whether the renderer reads the file at all.
  render::RenderSession probe(input.bytes, render::RenderSource{});
  if (!probe.parsed()) {
    fmt::print("{}: {}\n", path, probe.parse_error());
    return std::nullopt;
  }
  input.pages = probe.page_count();
  if (input.pages == 0) {
    fmt::print("{}: no pages\n", path);
    return std::nullopt;
  }
  return input;
}

// A --repeat in last place has no value, so it falls through to the final branch and is refused,
// as is a second FILE.
std::optional<BenchArgs> read_bench_args(const std::vector<std::string>& args) {
  BenchArgs out;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--repeat" && i + 1 < args.size()) {
      const std::string& text = args[++i];
      auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out.repeat);
      // The end check refuses trailing characters: "3x" parses as 3 but stops before the x.
      if (ec != std::errc() || end != text.data() + text.size() || out.repeat == 0) return std::nullopt;
    } else if (!args[i].starts_with("--") && out.path.empty()) {
      out.path = args[i];
    } else {
      return std::nullopt;
    }
  }
  if (out.path.empty()) return std::nullopt;
  return out;
}

std::optional<cos::SharedBuffer> read_file_or_say(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  // A failed open is turned into the same error type as a failed read, so one branch below reports
  // both.
  auto bytes = fd >= 0 ? cos::read_file_bytes(fd, 1ull << 32) : std::unexpected(cos::FileReadError{});
  if (fd >= 0) ::close(fd);
  if (!bytes) {
    fmt::print(stderr, "{}: cannot read\n", path);
    return std::nullopt;
  }
  return std::move(*bytes);
}

std::optional<CorpusComparison> start_corpus_comparison(const fs::path& dir, std::string_view prefix,
                                                        const std::vector<std::string>& probe,
                                                        std::string_view missing) {
  std::ifstream in(dir / "files.json");
  // With exceptions off, a missing or malformed file gives a discarded value, which the next test
  // catches.
  auto listing = nlohmann::json::parse(in, nullptr, false);
  if (listing.is_discarded() || !listing.contains("data")) {
    fmt::print(stderr, "{}: cannot read files.json\n", dir.string());
    return std::nullopt;
  }
  // From here on an early return also deletes the folder, since the unique_ptr owns it until it
  // moves into the result.
  auto scratch = std::make_unique<ScratchDir>(prefix);
  if (scratch->path().empty()) {
    fmt::print(stderr, "cannot create a temporary directory\n");
    return std::nullopt;
  }
  // Without the other program every page would count as one it cannot
  // read, so its absence stops the comparison at once.
  if (run_process(probe, scratch->path() / "version.log") != 0) {
    fmt::print(stderr, "{}\n", missing);
    return std::nullopt;
  }
  return CorpusComparison{std::move(listing["data"]), std::move(scratch)};
}

}  // namespace vexa::devtool
