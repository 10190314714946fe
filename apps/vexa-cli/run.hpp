// The life of one vexa-cli process: decode the words, answer help and
// version, dispatch one command, turn its outcome into the exit code.
#pragma once

#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>

namespace vexa::cli {

// Where the front end writes. The process uses the standard streams; tests
// capture the text.
class Console {
 public:
  virtual ~Console() = default;
  // Writes to standard output and flushes; an error carries errno's code.
  virtual std::error_code write_out(std::string_view text) = 0;
  virtual void write_err(std::string_view text) = 0;
  // Whether standard error, or standard output, is a terminal: progress is
  // shown only to a person watching.
  virtual bool err_is_terminal() const { return false; }
  virtual bool out_is_terminal() const { return false; }
};

// One line of progress on standard error that each update replaces, for
// long work: shown only when standard error is a terminal, never on
// standard output, at most every kProgressInterval, and wiped before any
// other message and at the end.
inline constexpr std::chrono::milliseconds kProgressInterval{200};
class ProgressLine {
 public:
  // `shown` false keeps the line silent (the commands pass whether standard
  // error is a terminal, and text also whether its output goes elsewhere).
  ProgressLine(Console& console, std::string_view command, bool shown);
  ~ProgressLine();
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;
  // Shows "{command}: {text}" unless the last update is younger than the
  // interval; `now` forces it.
  void update(std::string_view text, bool now = false);
  // Wipes the line, so that a message can be written in its place.
  void clear();

 private:
  Console& console_;
  std::string command_;
  bool shown_;
  bool visible_ = false;
  std::chrono::steady_clock::time_point last_{};
};

// The console of the process: file descriptors 1 and 2.
Console& process_console();

// The exit code of a command that ran to its end and found what it looks
// for (audit's faux redactions); 1 stays the code of every failure.
inline constexpr int kExitFound = 2;

// The error of a command: a message shown as it stands, or a failed write to
// standard output ("stdout: {}").
struct Error {
  struct Message {
    std::string text;
  };
  struct Io {
    std::error_code code;
  };
  std::variant<Message, Io> value;
  // The process's exit code for this error: 1, but for an outcome that a
  // script must tell from a failure (audit's findings, kExitFound).
  int exit_code = 1;

  static Error message(std::string text) { return Error{Message{std::move(text)}}; }
  static Error found(std::string text) { return Error{Message{std::move(text)}, kExitFound}; }
  static Error io(std::error_code code) { return Error{Io{code}}; }
  std::string text() const;
  bool is_broken_pipe() const;
};

using Outcome = std::expected<void, Error>;

// For one tool call: after kElapsedDelay, a line of progress with the
// seconds taken so far, once a second, until the work ends (the object is
// dropped), and with the last page done of the work that reports its pages
// on this thread (text recognition, office export). Silent unless standard
// error is a terminal.
inline constexpr std::chrono::seconds kElapsedDelay{2};
class ElapsedProgress {
 public:
  // `delay` and `every` are the wait before the first line and between
  // lines (tests shorten them).
  ElapsedProgress(Console& console, std::string_view command, std::string label,
                  std::chrono::milliseconds delay = kElapsedDelay,
                  std::chrono::milliseconds every = std::chrono::seconds(1));
  ~ElapsedProgress();
  ElapsedProgress(const ElapsedProgress&) = delete;
  ElapsedProgress& operator=(const ElapsedProgress&) = delete;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Writes the text and a line feed to standard output, then flushes.
Outcome print_stdout(Console& console, std::string_view text);
Outcome print_version(Console& console);
std::string usage_text();
// The usage lines of one command; none for a word that is no command.
std::optional<std::string> command_usage(std::string_view command);

// Runs the program on the words after the program name; returns the exit code.
int main(std::span<const std::string> words, Console& console);

}  // namespace vexa::cli
