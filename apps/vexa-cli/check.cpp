// The `check` command: find the PDF files among the named files and folders
// and check each in a child process of its own, one at a time, under a time
// limit. A file that makes the engine hang or abort costs one child, never
// the run.
#include "check.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unicode/uchar.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <set>
#include <system_error>
#include <thread>

#include "args.hpp"
#include "automation/mcp_server.hpp"
#include "commands.hpp"
#include "cos/utf8.hpp"
#include "fonts/unicode_forms.hpp"
#include "json.hpp"
#include "save/atomic.hpp"

extern char** environ;

namespace vexa::cli {

namespace check {

namespace {

std::string system_text(int error) { return std::error_code(error, std::generic_category()).message(); }

Error failure(std::string text) { return Error::message(std::move(text)); }

std::size_t count_chars(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size();) {
    char32_t c;
    bool valid;
    i += cos::decode_utf8(text, i, c, valid);
    ++count;
  }
  return count;
}

bool is_pdf_path(std::string_view path) {
  auto extension = file_extension(path);
  if (!extension || extension->size() != 3) return false;
  return std::equal(extension->begin(), extension->end(), "pdf", [](char a, char b) {
    return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
  });
}

std::string join_path(const std::string& folder, std::string_view name) {
  std::string joined = folder;
  if (!joined.empty() && joined.back() != '/') joined.push_back('/');
  joined += name;
  return joined;
}

// The path's components for ordering: a leading root as an empty component
// (which sorts before every name), then the names.
std::vector<std::string_view> order_components(std::string_view path) {
  std::vector<std::string_view> parts;
  if (path.starts_with('/')) parts.emplace_back();
  std::size_t i = 0;
  while (i < path.size()) {
    std::size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    std::string_view part = path.substr(i, j - i);
    if (!part.empty() && part != ".") parts.push_back(part);
    i = j + 1;
  }
  return parts;
}

// A time limit of `seconds` seconds of `second` each, saturated at the
// longest duration the clock can hold.
std::chrono::nanoseconds limit_of(std::uint64_t seconds, std::chrono::nanoseconds second) {
  using Rep = std::chrono::nanoseconds::rep;
  const Rep unit = std::max<Rep>(second.count(), 1);
  const auto most = static_cast<std::uint64_t>(std::numeric_limits<Rep>::max() / unit);
  if (seconds > most) return std::chrono::nanoseconds::max();
  return std::chrono::nanoseconds(static_cast<Rep>(seconds) * unit);
}

enum class ReadState : std::uint8_t { More, Empty, Closed };

// Reads what the pipe holds, at most kReadsPerRound chunks, keeping up to
// kMaxAnswerBytes. Empty: the pipe has nothing now; Closed: end of output or
// a read failure (what was read is kept).
ReadState read_available(int fd, std::string& kept, bool& truncated) {
  char buffer[kReadChunk];
  for (int round = 0; round < kReadsPerRound; ++round) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) return ReadState::Closed;
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return ReadState::Empty;
      return ReadState::Closed;
    }
    const std::size_t room = kMaxAnswerBytes - kept.size();
    const auto got = static_cast<std::size_t>(n);
    kept.append(buffer, std::min(room, got));
    if (got > room) truncated = true;
  }
  return ReadState::More;
}

// The child's start-up plan: the pipe on standard output, the null device on
// standard input and standard error. The pipe goes first so that a pipe end
// that happens to be descriptor 0 or 2 is copied before it is replaced.
class SpawnActions {
 public:
  explicit SpawnActions(int out) {
    ok_ = ::posix_spawn_file_actions_init(&actions_) == 0;
    if (!ok_) return;
    ok_ = ::posix_spawn_file_actions_adddup2(&actions_, out, STDOUT_FILENO) == 0 &&
          ::posix_spawn_file_actions_addopen(&actions_, STDIN_FILENO, "/dev/null", O_RDONLY, 0) == 0 &&
          ::posix_spawn_file_actions_addopen(&actions_, STDERR_FILENO, "/dev/null", O_WRONLY, 0) == 0;
  }
  ~SpawnActions() { ::posix_spawn_file_actions_destroy(&actions_); }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  bool ok() const { return ok_; }
  const posix_spawn_file_actions_t* get() const { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_{};
  bool ok_ = false;
};

class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  ~Descriptor() { reset(); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

Json harness_record(std::string detail, const std::string& file, std::string_view status) {
  Json record = Json::object();
  record["detail"] = std::move(detail);
  record["file"] = file;
  record["status"] = std::string(status);
  return record;
}

// The record's member as a string, if it has one.
std::optional<std::string> string_member(const Json& record, std::string_view key) {
  if (!record.is_object()) return std::nullopt;
  auto it = record.find(std::string(key));
  if (it == record.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// "{"crash": 1, "ok": 3}": the counts in key order, keys quoted as JSON strings.
std::string counts_text(const std::map<std::string, std::uint64_t>& counts) {
  std::string text = "{";
  bool first = true;
  for (const auto& [key, count] : counts) {
    if (!first) text += ", ";
    first = false;
    text += json_text(Json(key), JsonForm::Compact);
    text += fmt::format(": {}", count);
  }
  text += "}";
  return text;
}

}  // namespace

std::optional<std::uint64_t> parse_timeout(std::string_view word) {
  auto value = parse_unsigned(word);
  if (!value || *value < 1) return std::nullopt;
  return value;
}

std::optional<float> parse_dpi(std::string_view word) {
  std::string_view text = word;
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    if (text.starts_with('+') || text.starts_with('-')) return std::nullopt;
  }
  float value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // Out of range: the number is zero or infinite in single precision.
  if (ptr != end || ec != std::errc{}) return std::nullopt;
  if (!std::isfinite(value) || !(value > 0)) return std::nullopt;
  return value;
}

std::string bad_timeout_message(std::string_view word) {
  return fmt::format("bad --timeout: expected a positive whole number of seconds, got {}", word);
}

std::string bad_dpi_message(std::string_view word) {
  return fmt::format("bad --dpi: expected a positive number of dots per inch, got {}", word);
}

bool path_less(std::string_view a, std::string_view b) {
  const auto x = order_components(a);
  const auto y = order_components(b);
  return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end());
}

std::vector<std::string> collect_pdf_files(std::vector<std::string> roots, Console& console) {
  // The work list is a stack: paths are taken from its end, and a folder's
  // entries are pushed onto it. A path named on the command line is checked
  // whatever its name, so that a typo or a file that is no PDF is reported
  // rather than passed over; a folder's walk keeps the files named .pdf.
  struct Item {
    std::string path;
    bool named;
  };
  std::vector<Item> work;
  work.reserve(roots.size());
  for (std::string& root : roots) work.push_back({std::move(root), true});
  std::set<std::string> visited;
  std::vector<std::string> files;
  while (!work.empty()) {
    auto [path, named] = std::move(work.back());
    work.pop_back();
    struct stat status {};
    if (::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
      char* canonical = ::realpath(path.c_str(), nullptr);
      if (canonical == nullptr) {
        console.write_err(
            fmt::format("{}: could not resolve directory: {}\n", cos::utf8_lossy(path), system_text(errno)));
        continue;
      }
      std::string real(canonical);
      std::free(canonical);
      // A folder named twice, or reached again through a link, is walked once;
      // link loops end here.
      if (!visited.insert(std::move(real)).second) continue;
      DIR* folder = ::opendir(path.c_str());
      if (folder == nullptr) continue;
      while (const dirent* entry = ::readdir(folder)) {
        std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        work.push_back({join_path(path, name), false});
      }
      ::closedir(folder);
      continue;
    }
    if (named || is_pdf_path(path)) files.push_back(std::move(path));
  }
  std::stable_sort(files.begin(), files.end(),
                   [](const std::string& a, const std::string& b) { return path_less(a, b); });
  return files;
}

namespace {

// A descriptor that becomes readable when the process ends, or -1 where the
// kernel has none. Asked of the kernel directly: the C library's own
// declaration of it cannot be included from C++ on every system.
int process_descriptor(pid_t pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
  return -1;
#endif
}

// Milliseconds to wait for the child before the clock is looked at again:
// just past the time left, so that a child over the limit is seen at once.
int poll_timeout(std::chrono::nanoseconds left) {
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count() + 1;
  return static_cast<int>(std::min<std::int64_t>(ms, std::numeric_limits<int>::max()));
}

}  // namespace

ChildRun run_child(const std::string& program, const std::vector<std::string>& argv,
                   std::chrono::nanoseconds limit) {
  ChildRun run;
  auto start_failed = [&](int error) {
    run.kind = ChildRun::Kind::StartFailed;
    run.error = system_text(error);
    return run;
  };

  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return start_failed(errno);
  Descriptor reader(ends[0]);
  Descriptor writer(ends[1]);

  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const auto& word : argv) args.push_back(const_cast<char*>(word.c_str()));
  args.push_back(nullptr);

  pid_t pid = -1;
  {
    SpawnActions actions(writer.get());
    if (!actions.ok()) return start_failed(ENOMEM);
    const int error = ::posix_spawn(&pid, program.c_str(), actions.get(), nullptr, args.data(), environ);
    if (error != 0) return start_failed(error);
  }
  const auto start = std::chrono::steady_clock::now();
  // Only the child writes to the pipe now, so its end of output is seen.
  writer.reset();
  if (int flags = ::fcntl(reader.get(), F_GETFL); flags >= 0) {
    ::fcntl(reader.get(), F_SETFL, flags | O_NONBLOCK);
  }

  // The child's end is watched through a process descriptor, so that the
  // harness wakes as the child ends; a system without one falls back to
  // asking every kPollInterval.
  Descriptor child(process_descriptor(pid));
  bool reading = true;
  for (;;) {
    int status = 0;
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      // Whatever the child wrote before it ended is in the pipe now.
      for (int round = 0; reading && round < kMaxDrainRounds; ++round) {
        if (read_available(reader.get(), run.output, run.output_truncated) != ReadState::More) break;
      }
      run.kind = ChildRun::Kind::Ended;
      run.wait_status = status;
      return run;
    }
    if (done < 0 && errno != EINTR) {
      run.kind = ChildRun::Kind::WatchFailed;
      run.error = system_text(errno);
      return run;
    }
    const auto elapsed = std::chrono::steady_clock::now() - start;
    if (elapsed > limit) {
      ::kill(pid, SIGKILL);
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      run.kind = ChildRun::Kind::TimedOut;
      run.output.clear();
      return run;
    }
    pollfd watch[2];
    nfds_t count = 0;
    if (reading) watch[count++] = {reader.get(), POLLIN, 0};
    if (child.get() >= 0) watch[count++] = {child.get(), POLLIN, 0};
    if (count == 0) {
      std::this_thread::sleep_for(kPollInterval);
      continue;
    }
    const int wait_ms = child.get() >= 0 ? poll_timeout(limit - elapsed) : static_cast<int>(kPollInterval.count());
    const int ready = ::poll(watch, count, wait_ms);
    if (ready > 0 && reading && watch[0].revents != 0) {
      reading = read_available(reader.get(), run.output, run.output_truncated) != ReadState::Closed;
    }
  }
}

std::string exit_status_text(int wait_status) {
  if (WIFEXITED(wait_status)) return fmt::format("exit status: {}", WEXITSTATUS(wait_status));
  if (WIFSIGNALED(wait_status)) {
    const int signal = WTERMSIG(wait_status);
    std::string text = fmt::format("signal: {}", signal);
    if (const char* name = ::sigabbrev_np(signal)) text += fmt::format(" (SIG{})", name);
    if (WCOREDUMP(wait_status)) text += " (core dumped)";
    return text;
  }
  return fmt::format("wait status: {}", wait_status);
}

std::optional<Json> parse_answer(std::string_view output, bool truncated) {
  if (truncated || !cos::is_valid_utf8(output)) return std::nullopt;
  // Unicode white space around the value is allowed, not only JSON's.
  auto value = automation::mcp::parse_json_text(trim_white_space(output), static_cast<int>(kMaxAnswerDepth));
  if (!value) return std::nullopt;
  return std::move(*value);
}

std::expected<Harness, Error> own_harness() {
  constexpr const char* kSelf = "/proc/self/exe";
  std::string path(PATH_MAX, '\0');
  const ssize_t n = ::readlink(kSelf, path.data(), path.size());
  if (n < 0) return std::unexpected(failure(system_text(errno)));
  path.resize(static_cast<std::size_t>(n));
  // The link itself is started, not the name it shows: it stays valid when
  // the file was replaced or removed since the program started.
  return Harness{kSelf, {std::move(path)}, std::chrono::seconds(1)};
}

std::string progress_line(std::size_t index, std::size_t count, std::string_view status,
                          std::string_view path, std::string_view detail) {
  std::string line = fmt::format("[{}/{}] ", index, count);
  line += status;
  const std::size_t width = count_chars(status);
  if (width < kStatusWidth) line.append(kStatusWidth - width, ' ');
  line += ' ';
  line += path;
  line += "  ";
  line += first_chars(detail, kProgressDetailChars);
  line += '\n';
  return line;
}

Outcome check_destination(const std::string& path) {
  // The report replaces the file through a new file beside it: the folder
  // must take one, and a file already there must be writable.
  if (auto refused = refuse_unwritable_output("check", "--json", path); !refused) return refused;
  if (::access(path.c_str(), F_OK) == 0 && ::access(path.c_str(), W_OK) != 0) {
    return std::unexpected(failure(fmt::format("check: --json {}: {}", path, system_text(errno))));
  }
  return {};
}

Outcome run_check(std::span<const std::string> words, Console& console, std::optional<Harness> harness) {
  if (auto checked = check_options("check", words, options::check); !checked) return checked;

  const std::string timeout_word = option_value(words, "--timeout").value_or(std::string(kDefaultTimeout));
  const auto timeout = parse_timeout(timeout_word);
  if (!timeout) return std::unexpected(failure("check: " + bad_timeout_message(timeout_word)));
  const std::string dpi_word = option_value(words, "--dpi").value_or(std::string(kDefaultDpi));
  if (!parse_dpi(dpi_word)) return std::unexpected(failure("check: " + bad_dpi_message(dpi_word)));
  const auto json_path = option_value(words, "--json");
  // The report's destination is checked before the run, not found unusable
  // after it.
  if (json_path) {
    if (auto usable = check_destination(*json_path); !usable) return std::unexpected(usable.error());
  }

  const auto files = collect_pdf_files(positional_args(words, options::check), console);
  if (files.empty()) return std::unexpected(failure("check: no PDF files found"));

  if (!harness) {
    auto own = own_harness();
    if (!own) return std::unexpected(own.error());
    harness = std::move(*own);
  }
  const auto limit = limit_of(*timeout, harness->second);

  std::map<std::string, std::uint64_t> counts;
  std::size_t not_ok = 0;
  Json report = Json::array();
  ProgressLine progress(console, "check", console.err_is_terminal());
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::string& path = files[i];
    const std::string path_text = cos::utf8_lossy(path);
    progress.update(fmt::format("[{}/{}] {}", i + 1, files.size(), path_text));

    // The path goes to the child as the bytes the system gave, so that the
    // child opens the very file that was found.
    std::vector<std::string> argv = harness->argv_prefix;
    argv.insert(argv.end(), {"check-one", path, "--dpi", dpi_word});
    ChildRun run = run_child(harness->program, argv, limit);

    Json record;
    switch (run.kind) {
      case ChildRun::Kind::StartFailed:
      case ChildRun::Kind::WatchFailed:
        record = harness_record(run.error, path_text, "harness-error");
        break;
      case ChildRun::Kind::TimedOut:
        record = harness_record(fmt::format("exceeded {}s", *timeout), path_text, "timeout");
        break;
      case ChildRun::Kind::Ended:
        if (auto answer = parse_answer(run.output, run.output_truncated)) {
          record = std::move(*answer);
        } else {
          record = harness_record(fmt::format("child exited with {}", exit_status_text(run.wait_status)),
                                  path_text, "crash");
        }
        break;
    }

    const std::string status = string_member(record, "status").value_or("?");
    ++counts[status.substr(0, status.find(':'))];
    if (status != "ok") {
      ++not_ok;
      progress.clear();
      console.write_err(progress_line(i + 1, files.size(), status, path_text,
                                      string_member(record, "detail").value_or("")));
    }
    report.push_back(std::move(record));
  }

  progress.clear();
  console.write_err(fmt::format("\nchecked {} files: {}\n", files.size(), counts_text(counts)));

  if (json_path) {
    // Written through a temporary file and a rename: an interrupted run never
    // leaves a truncated report in place of an earlier one.
    const std::string text = json_text(report, JsonForm::Indented);
    auto written =
        save::write_atomic(std::filesystem::path(*json_path),
                           std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    if (!written) return std::unexpected(failure(fmt::format("check: --json {}: {}", *json_path, written.error().fmt())));
  }
  // A script learns from the exit code that a file failed.
  if (not_ok > 0) return std::unexpected(failure(fmt::format("check: {} of {} files are not ok", not_ok, files.size())));
  return {};
}

std::string failure_key(std::string_view message) {
  constexpr std::size_t kKeyWords = kMaxKeyWords;
  if (message.starts_with(kNotReadablePrefix)) message.remove_prefix(kNotReadablePrefix.size());
  message = message.substr(0, std::min(message.find(':'), message.find('(')));
  auto is_word_char = [](char32_t c) {
    const auto type = u_charType(static_cast<UChar32>(c));
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC) || type == U_DECIMAL_DIGIT_NUMBER ||
           type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
  };
  std::vector<std::string> words;
  std::string current;
  for (std::size_t i = 0; i < message.size() && words.size() < kKeyWords;) {
    char32_t c;
    bool valid;
    const std::size_t n = cos::decode_utf8(message, i, c, valid);
    if (valid && is_word_char(c)) {
      current.append(message.substr(i, n));
    } else if (!current.empty()) {
      words.push_back(std::move(current));
      current.clear();
    }
    i += n;
  }
  if (!current.empty() && words.size() < kKeyWords) words.push_back(std::move(current));

  std::string joined;
  for (const auto& word : words) {
    if (!joined.empty()) joined.push_back('-');
    joined += word;
  }
  return fonts::lower_case_text(joined);
}

std::string first_chars(std::string_view text, std::size_t count) {
  std::size_t i = 0;
  for (std::size_t n = 0; n < count && i < text.size(); ++n) {
    char32_t c;
    bool valid;
    i += cos::decode_utf8(text, i, c, valid);
  }
  return std::string(text.substr(0, i));
}

}  // namespace check

Outcome commands::check(Words words, Console& console) {
  return check::run_check(words, console, std::nullopt);
}

}  // namespace vexa::cli
