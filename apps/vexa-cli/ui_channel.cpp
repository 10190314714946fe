/*
 * Opens a TCP connection to a port on the loopback address and exchanges one line of JSON text
 * each way per call. connect_local gives the connected handle, open_channel consumes it and splits
 * it into a writer and a LineReader over a duplicate descriptor, and call sends a request through
 * the first and reads the response from the second. The LineReader may already hold bytes past the
 * line it returned, so the same reader must serve the later calls on that connection. Failures
 * travel as text in std::expected. decode_base64 stands apart and needs no connection.
 */
#include "ui_channel.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>

#include "automation/mcp_server.hpp"
#include "cos/utf8.hpp"

namespace vexa::cli::ui {
namespace {

constexpr std::string_view kClosed = "the app closed the connection";
constexpr std::string_view kNotUtf8 = "stream did not contain valid UTF-8";
constexpr std::string_view kErrorWithoutMessage = "error";

// Writes every byte, retrying after interruptions. A peer that has gone
// away gives an error rather than a signal.
std::expected<void, std::string> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(system_error_text(errno));
    }
    // send may accept only part of the bytes: if it takes 60 of 100, the next pass offers the
    // remaining 40.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

// Strips one line feed and a carriage return right before it; a carriage return without a line
// feed stays. The view points into the caller's string, which must outlive it.
std::string_view without_line_end(std::string_view line) {
  if (line.ends_with('\n')) {
    line.remove_suffix(1);
    if (line.ends_with('\r')) line.remove_suffix(1);
  }
  return line;
}

// The sextet of a Base64 character, or -1.
int sextet(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

std::string system_error_text(int error) { return std::system_category().message(error); }

Handle& Handle::operator=(Handle&& other) noexcept {
  // Without this test a self-move would close the descriptor and then keep its number.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

Handle::~Handle() {
  // A moved-from or released handle holds -1, so nothing is closed twice.
  if (fd_ >= 0) ::close(fd_);
}

// read_line passes this size to read; with a size of zero, read would return 0 and look like the
// end of the stream.
LineReader::LineReader(Handle handle) : handle_(std::move(handle)), buffer_(kReadBufferBytes) {}

// The bytes from start_ up to end_ have been read but not yet handed out. If one read brings "a",
// a line feed and "b", this call returns the first two bytes and leaves start_ at 2 and end_ at 3;
// the next call starts with "b" before it reads more.
std::expected<std::string, std::string> LineReader::read_line() {
  std::string line;
  for (;;) {
    const char* begin = buffer_.data() + start_;
    const char* end = buffer_.data() + end_;
    if (const void* feed = std::memchr(begin, '\n', static_cast<std::size_t>(end - begin))) {
      const char* stop = static_cast<const char*>(feed) + 1;
      line.append(begin, stop);
      start_ += static_cast<std::size_t>(stop - begin);
      return line;
    }
    // The unfinished part moves to line before the buffer is refilled from its start, so a line
    // may be longer than the buffer.
    line.append(begin, end);
    start_ = end_ = 0;
    const ssize_t n = ::read(handle_.get(), buffer_.data(), buffer_.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(system_error_text(errno));
    }
    if (n == 0) return line;
    end_ = static_cast<std::size_t>(n);
  }
}

std::expected<Handle, std::string> connect_local(std::uint16_t port) {
  Handle socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!socket) return std::unexpected(system_error_text(errno));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
    return socket;
  if (errno != EINTR) return std::unexpected(system_error_text(errno));
  // An interrupted connect goes on in the background: wait for it to end
  // and take its outcome from the socket.
  pollfd ready{socket.get(), POLLOUT, 0};
  while (::poll(&ready, 1, -1) < 0) {
    if (errno != EINTR) return std::unexpected(system_error_text(errno));
  }
  int error = 0;
  socklen_t size = sizeof error;
  // poll also wakes up when the connect has failed, so SO_ERROR has to tell the two apart: 0 means
  // connected.
  if (::getsockopt(socket.get(), SOL_SOCKET, SO_ERROR, &error, &size) < 0) error = errno;
  if (error != 0) return std::unexpected(system_error_text(error));
  return socket;
}

std::expected<Connection, std::string> open_channel(Handle socket, int read_timeout_seconds) {
  timeval timeout{};
  timeout.tv_sec = read_timeout_seconds;
  // Duplicated descriptors share one socket and its options, so this time-out also governs reads
  // through the second handle. Zero seconds would mean no time-out.
  if (::setsockopt(socket.get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout) < 0) {
    return std::unexpected(system_error_text(errno));
  }
  // With a descriptor each, writer and reader can be closed independently; the connection stays
  // open until both are gone.
  Handle reading(::fcntl(socket.get(), F_DUPFD_CLOEXEC, 0));
  if (!reading) return std::unexpected(system_error_text(errno));
  return Connection{std::move(socket), LineReader(std::move(reading))};
}

std::string request_line(std::int64_t id, std::string_view method, const Json& params) {
  Json request = Json::object();
  request["id"] = id;
  request["jsonrpc"] = "2.0";
  request["method"] = std::string(method);
  request["params"] = params;
  std::string line = json_text(request, JsonForm::Compact);
  // The line feed marks the end of the request, so the compact text before it must not contain
  // one.
  line.push_back('\n');
  return line;
}

std::expected<Json, std::string> call(int writer, LineReader& reader, std::int64_t id,
                                      std::string_view method, const Json& params) {
  if (auto written = write_all(writer, request_line(id, method, params)); !written) {
    return std::unexpected(written.error());
  }
  auto read = reader.read_line();
  if (!read) return std::unexpected(read.error());
  // A blank line still has its line feed at this point, so an empty string means the end of the
  // stream.
  if (read->empty()) return std::unexpected(std::string(kClosed));
  const std::string_view line = without_line_end(*read);
  if (!cos::is_valid_utf8(line)) return std::unexpected(std::string(kNotUtf8));
  auto response = automation::mcp::parse_json_text(line, kMaxNesting);
  if (!response) return std::unexpected(response.error());
  if (!response->is_object()) return Json(nullptr);
  // Looked up before the result, so a response that carries both counts as an error.
  if (auto error = response->find("error"); error != response->end()) {
    if (error->is_object()) {
      if (auto message = error->find("message"); message != error->end() && message->is_string()) {
        return std::unexpected(message->get<std::string>());
      }
    }
    return std::unexpected(std::string(kErrorWithoutMessage));
  }
  auto result = response->find("result");
  if (result == response->end()) return Json(nullptr);
  return std::move(*result);
}

std::expected<std::vector<std::uint8_t>, std::string> decode_base64(std::string_view text) {
  if (text.size() % 4 != 0) {
    return std::unexpected(
        fmt::format("invalid Base64: its length {} is not a multiple of 4 (padding missing?)", text.size()));
  }
  std::vector<std::uint8_t> bytes;
  bytes.reserve(text.size() / 4 * 3);
  for (std::size_t group = 0; group < text.size(); group += 4) {
    const bool last = group + 4 == text.size();
    std::size_t padding = 0;
    // Only the last group may be padded. An equals sign anywhere else reaches sextet, which gives
    // -1, and is rejected as an invalid character.
    if (last) padding = text.ends_with("==") ? 2 : text.ends_with('=') ? 1 : 0;
    std::uint32_t bits = 0;
    for (std::size_t i = 0; i < 4; ++i) {
      const std::size_t offset = group + i;
      if (i >= 4 - padding) {
        // Zero bits stand in for the padding and keep the real bits at the top of the 24.
        bits <<= 6;
        continue;
      }
      const int value = sextet(text[offset]);
      if (value < 0) {
        const auto byte = static_cast<unsigned char>(text[offset]);
        return std::unexpected(
            byte >= 0x20 && byte < 0x7f
                ? fmt::format("invalid Base64: character '{}' at offset {}", text[offset], offset)
                : fmt::format("invalid Base64: byte 0x{:02x} at offset {}", byte, offset));
      }
      bits = bits << 6 | static_cast<std::uint32_t>(value);
    }
    // The bits the padding stands for must be zero, so that every image has
    // exactly one encoding.
    const std::uint32_t unused_mask = padding == 2 ? 0xffff : padding == 1 ? 0xff : 0;
    // "TQ==" gives 0x4d0000, whose low 16 bits are zero, and decodes to the single byte 0x4d.
    // "TR==" gives 0x4d1000 and is refused, naming offset 1, the last character before the
    // padding.
    if (bits & unused_mask) {
      return std::unexpected(
          fmt::format("invalid Base64: the character at offset {} has unused bits set", group + 3 - padding));
    }
    bytes.push_back(static_cast<std::uint8_t>(bits >> 16));
    if (padding < 2) bytes.push_back(static_cast<std::uint8_t>(bits >> 8));
    if (padding < 1) bytes.push_back(static_cast<std::uint8_t>(bits));
  }
  return bytes;
}

}  // namespace vexa::cli::ui
