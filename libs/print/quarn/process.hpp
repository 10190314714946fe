// Running the spooler's command-line tools: a program found on the
// executable search path, started without a shell with its arguments as
// separate words, its standard input fed from memory by a thread of its
// own, its output read to the end, and a deadline after which it is killed.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace vexa::quarn_print {

// A program to run: its name (looked up on the executable search path),
// its arguments, and variables added to the inherited environment.
struct Command {
  std::string program;
  std::vector<std::string> arguments;
  std::vector<std::pair<std::string, std::string>> environment;
};

struct RunLimits {
  std::chrono::milliseconds timeout{10'000};
  // Output kept of each stream; the rest is read and dropped.
  std::size_t max_output = 4u << 20;
};

// How a finished program ended and what it wrote.
struct Finished {
  // The exit code, or none when a signal ended it (then `signal`).
  std::optional<int> exit_code;
  int signal = 0;
  std::string out;
  std::string err;
  // Writing the input failed (the program stopped reading, say): the reason.
  std::optional<std::string> input_error;

  bool succeeded() const { return exit_code == 0; }
  // "status 1" or "signal 9".
  std::string status_text() const;
};

struct RunError {
  enum class Kind : std::uint8_t {
    // The program could not be started (missing, not executable).
    NotStarted,
    // It did not end before the deadline and was killed.
    TimedOut,
    // Waiting for it or reading its output failed.
    Io,
  };
  Kind kind = Kind::NotStarted;
  // The system's text, or the time limit written as "10s".
  std::string text;

  // The system's text, or "the command did not answer within 10s".
  std::string message() const;
};

// Runs the command to its end (or its deadline), feeding `input` to its
// standard input (which is closed at once when there is none), and
// reaps it on every path.
std::expected<Finished, RunError> run_command(const Command& command, std::span<const std::uint8_t> input,
                                              const RunLimits& limits);

// "10s" for 10 seconds, "1.5s" otherwise.
std::string seconds_text(std::chrono::milliseconds duration);

}  // namespace vexa::quarn_print
