// The client end of the desktop editor's control channel: a TCP connection
// to the editor on the local host carrying JSON-RPC requests and responses,
// one per line, and the Base64 decoding of the images it returns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json.hpp"

namespace vexa::cli::ui {

// The most a response, a parameter value or a control file may nest.
inline constexpr int kMaxNesting = 128;
// Every single read from the editor waits at most this long for data.
inline constexpr int kReadTimeoutSeconds = 40;
// The size of the buffer the responses are read through.
inline constexpr std::size_t kReadBufferBytes = 8 * 1024;

// The text of the system error with the given errno value.
std::string system_error_text(int error);

// A file descriptor of its own, closed when dropped.
class Handle {
 public:
  Handle() = default;
  explicit Handle(int fd) : fd_(fd) {}
  Handle(Handle&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Handle& operator=(Handle&& other) noexcept;
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle();

  int get() const { return fd_; }
  // Gives up ownership: the descriptor, which the caller now closes.
  int release() { return std::exchange(fd_, -1); }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// Reads lines from a handle through a buffer of kReadBufferBytes.
class LineReader {
 public:
  explicit LineReader(Handle handle);

  // The bytes up to and including the first line feed, or up to the end of
  // the stream; empty only at the end of the stream. A failed read (a
  // time-out too) gives the system error's text.
  std::expected<std::string, std::string> read_line();

 private:
  Handle handle_;
  std::vector<char> buffer_;
  std::size_t start_ = 0;
  std::size_t end_ = 0;
};

// A connection to the editor: the handle to write to and the buffered
// reader over a second handle of the same socket.
struct Connection {
  Handle writer;
  LineReader reader;
};

// A TCP connection to 127.0.0.1 at the port, with the system's own
// connection time-out; the system error's text on failure.
std::expected<Handle, std::string> connect_local(std::uint16_t port);

// Sets the read time-out on the connected handle and makes the second,
// buffered handle for reading; the system error's text on failure.
std::expected<Connection, std::string> open_channel(Handle socket, int read_timeout_seconds);

// The request line, line feed included: {"id":..,"jsonrpc":"2.0",
// "method":..,"params":..} in compact form.
std::string request_line(std::int64_t id, std::string_view method, const Json& params);

// Writes one request and reads one response line. The result is the
// response's `result` (null when it has none or is not an object); the
// error is the text of a failed write or read, of a closed connection, of a
// response that is not UTF-8 or not JSON, or the message of an error
// response ("error" when it carries none).
std::expected<Json, std::string> call(int writer, LineReader& reader, std::int64_t id,
                                      std::string_view method, const Json& params);

// Standard Base64 (RFC 4648 alphabet with "+" and "/"), padding required,
// unused bits of the last character zero, nothing else allowed.
std::expected<std::vector<std::uint8_t>, std::string> decode_base64(std::string_view text);

}  // namespace vexa::cli::ui
