/*
 * Runs a program with its standard streams on pipes and gathers its output and exit status under
 * one deadline. run_command spawns the child in its own process group, gives the input to a writer
 * thread and reads both outputs with poll on the calling thread. The two directions run side by
 * side because a child stuck on a full output pipe would stop reading its input. The child is
 * reaped and the writer joined before the results are returned, and input_error may be read only
 * after that join.
 */
#include "print/quarn/process.hpp"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include <atomic>
#include <cstring>
#include <thread>

extern char** environ;

namespace vexa::quarn_print {

namespace {

// Copied into a string at once, since a later strerror call may overwrite the text.
std::string system_text(int error) { return std::strerror(error); }

// Sole owner of a descriptor, with -1 for none. Copying is deleted because two owners would close
// the same number twice, and the second close could hit a descriptor opened in between.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    reset();
    fd_ = std::exchange(other.fd_, -1);
    return *this;
  }
  ~Fd() { reset(); }
  int get() const { return fd_; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

bool make_pipe(Fd& read_end, Fd& write_end) {
  int fds[2];
  // Close-on-exec keeps these descriptors out of the child; the dup2 copies on 0, 1 and 2 do not
  // carry the flag. A write end left open in the child would hold off the end of its own input.
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  read_end = Fd(fds[0]);
  write_end = Fd(fds[1]);
  return true;
}

// The environment of the child: the inherited one with the additions
// replacing variables of the same name.
std::vector<std::string> child_environment(const Command& command) {
  std::vector<std::string> out;
  for (char** entry = environ; entry && *entry; ++entry) {
    const std::string_view text(*entry);
    bool replaced = false;
    for (const auto& [name, value] : command.environment) {
      // The '=' test keeps longer names apart: adding LC_ALL drops LC_ALL=de but keeps LC_ALLOW=1.
      // The size test comes first so that the index is in range.
      replaced = replaced || (text.size() > name.size() && text.starts_with(name) && text[name.size()] == '=');
    }
    if (!replaced) out.emplace_back(text);
  }
  for (const auto& [name, value] : command.environment) out.push_back(name + "=" + value);
  return out;
}

// Writes the whole input, then closes the pipe; SIGPIPE is blocked on this
// thread so that a reader that went away gives EPIPE instead of ending us.
std::optional<std::string> write_input(int fd, std::span<const std::uint8_t> input) {
  sigset_t pipe_signal;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
  std::size_t done = 0;
  while (done < input.size()) {
    // write may take less than offered: after 65536 of 100000 bytes, the next round starts there
    // with 34464 left.
    const ssize_t wrote = ::write(fd, input.data() + done, input.size() - done);
    if (wrote < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      // A broken pipe leaves a SIGPIPE pending on this thread; take it.
      if (error == EPIPE) {
        // The zero timeout makes this return at once; errno was saved above because this call may
        // change it.
        const timespec none{0, 0};
        sigtimedwait(&pipe_signal, nullptr, &none);
      }
      return system_text(error);
    }
    if (wrote == 0) return std::string("failed to write whole buffer");
    done += static_cast<std::size_t>(wrote);
  }
  return std::nullopt;
}

}  // namespace

std::string Finished::status_text() const {
  if (exit_code) return fmt::format("status {}", *exit_code);
  return fmt::format("signal {}", signal);
}

std::string RunError::message() const {
  if (kind == Kind::TimedOut) return fmt::format("the command did not answer within {}", text);
  return text;
}

// Milliseconds that are no whole second keep their fraction: 250 gives "0.25s", while 0 gives
// "0s".
std::string seconds_text(std::chrono::milliseconds duration) {
  const auto ms = duration.count();
  if (ms % 1000 == 0) return fmt::format("{}s", ms / 1000);
  return fmt::format("{}s", static_cast<double>(ms) / 1000);
}

std::expected<Finished, RunError> run_command(const Command& command, std::span<const std::uint8_t> input,
                                              const RunLimits& limits) {
  // Set before the pipes and the spawn, so starting up counts against the limit too.
  const auto deadline = std::chrono::steady_clock::now() + limits.timeout;
  Fd in_read, in_write, out_read, out_write, err_read, err_write;
  if (!make_pipe(in_read, in_write) || !make_pipe(out_read, out_write) || !make_pipe(err_read, err_write)) {
    return std::unexpected(RunError{RunError::Kind::NotStarted, system_text(errno)});
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in_read.get(), 0);
  posix_spawn_file_actions_adddup2(&actions, out_write.get(), 1);
  posix_spawn_file_actions_adddup2(&actions, err_write.get(), 2);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // The child starts with the default signal dispositions and no blocked
  // signals, whatever this process set up.
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setsigmask(&attributes, &none);
  // A group of its own, so that a deadline ends whatever it started too.
  posix_spawnattr_setpgroup(&attributes, 0);
  // The sets and the group above take effect only through these flags. Group 0 gives the child a
  // group numbered like its own pid, which is what the kills of -pid below rely on.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);

  std::vector<std::string> words;
  words.push_back(command.program);
  words.insert(words.end(), command.arguments.begin(), command.arguments.end());
  // These pointers lead into the strings of words, which must not change until the spawn has
  // returned; envp depends on environment in the same way.
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  std::vector<std::string> environment = child_environment(command);
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);

  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, command.program.c_str(), &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // posix_spawnp returns the error number itself, so errno is not consulted.
  if (spawned != 0) return std::unexpected(RunError{RunError::Kind::NotStarted, system_text(spawned)});
  // The child's ends must be closed here: our own copies of the write ends would keep the reads
  // below from ever seeing end of file, and our copy of the read end would keep the writer from
  // getting EPIPE.
  in_read.reset();
  out_write.reset();
  err_write.reset();

  std::optional<std::string> input_error;
  std::atomic<bool> input_done{false};
  std::thread writer;
  if (input.empty()) {
    in_write.reset();
  } else {
    // The child is already running, so if the thread cannot start, its group is killed and it is
    // reaped before the error is returned.
    try {
      // The thread owns the descriptor and closes it after the last byte, which is how the child
      // sees the end of its input.
      writer = std::thread([&input_error, &input_done, &input, fd = std::move(in_write)]() mutable {
        pthread_setname_np(pthread_self(), "print job");
        input_error = write_input(fd.get(), input);
        fd.reset();
        input_done.store(true);
      });
    } catch (const std::system_error& error) {
      ::kill(-pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
      return std::unexpected(RunError{RunError::Kind::Io, error.what()});
    }
  }

  Finished finished;
  std::optional<RunError> failure;
  pollfd fds[2] = {{out_read.get(), POLLIN, 0}, {err_read.get(), POLLIN, 0}};
  std::string* sinks[2] = {&finished.out, &finished.err};
  int open_streams = 2;
  char buffer[65536];
  while (open_streams > 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      failure = RunError{RunError::Kind::TimedOut, seconds_text(limits.timeout)};
      break;
    }
    // With 2500 ms left a round waits 100, with 40 left it waits 40. The cap also keeps the value
    // within int.
    const int ready = ::poll(fds, 2, static_cast<int>(std::min<std::int64_t>(left.count(), 100)));
    if (ready < 0) {
      if (errno == EINTR) continue;
      failure = RunError{RunError::Kind::Io, system_text(errno)};
      break;
    }
    for (int i = 0; i < 2; ++i) {
      // Any event counts, not just POLLIN: a closed stream may report POLLHUP alone, and read then
      // returns 0.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        // poll skips negative descriptors; without this a closed stream would wake it every round.
        fds[i].fd = -1;
        --open_streams;
        continue;
      }
      std::string& sink = *sinks[i];
      // Reading goes on past the limit so that the child does not block. With a limit of 4194304
      // and 4194000 bytes held, 304 bytes of the next read are kept.
      const std::size_t room = limits.max_output > sink.size() ? limits.max_output - sink.size() : 0;
      sink.append(buffer, std::min<std::size_t>(room, static_cast<std::size_t>(got)));
    }
  }

  // The output is closed (or we gave up): wait for the program until the
  // deadline, then kill it.
  int status = 0;
  bool reaped = false;
  // WNOHANG with a short sleep lets the deadline be checked between tries, which a blocking
  // waitpid would not.
  while (!failure) {
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      reaped = true;
      break;
    }
    if (done < 0 && errno != EINTR) {
      failure = RunError{RunError::Kind::Io, system_text(errno)};
      break;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      failure = RunError{RunError::Kind::TimedOut, seconds_text(limits.timeout)};
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!reaped) {
    ::kill(-pid, SIGKILL);
    // The kill has to come first, or this wait could last as long as the program.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  } else if (writer.joinable() && !input_done.load()) {
    // The program ended without reading all its input: what it left
    // running in its group holds the pipe open (and keeps the group alive).
    ::kill(-pid, SIGKILL);
  }
  // Killing the program breaks the pipe the writer may be blocked on.
  if (writer.joinable()) writer.join();
  if (failure) return std::unexpected(*failure);

  // Exit code 3 sets exit_code to 3 and leaves signal at 0; death by SIGKILL leaves exit_code
  // empty and sets signal to 9.
  if (WIFEXITED(status)) {
    finished.exit_code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    finished.signal = WTERMSIG(status);
  }
  // A failed write does not fail the run: the reason travels with the exit status and output.
  finished.input_error = std::move(input_error);
  return finished;
}

}  // namespace vexa::quarn_print
