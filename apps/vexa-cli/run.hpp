// The life of one vexa-cli process: decode the words, answer help and
// version, dispatch one command, turn its outcome into the exit code.
#pragma once

#include <expected>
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
};

// The console of the process: file descriptors 1 and 2.
Console& process_console();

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

  static Error message(std::string text) { return Error{Message{std::move(text)}}; }
  static Error io(std::error_code code) { return Error{Io{code}}; }
  std::string text() const;
  bool is_broken_pipe() const;
};

using Outcome = std::expected<void, Error>;

// Writes the text and a line feed to standard output, then flushes.
Outcome print_stdout(Console& console, std::string_view text);
Outcome print_version(Console& console);
std::string usage_text();

// Runs the program on the words after the program name; returns the exit code.
int main(std::span<const std::string> words, Console& console);

}  // namespace vexa::cli
