// vexa-cli ui: drives a running desktop editor. The editor, started with a
// control file, listens on a port of the local host and writes the port and
// a secret token into that file. This command reads the file, refusing one
// that another user could have planted or read, authenticates with the
// token, sends one command and prints the editor's result; a screenshot can
// be saved to a file instead of printed.
//
// The token is sent only in the first request and never shown: no message
// of this file contains it.
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "args.hpp"
#include "automation/mcp_server.hpp"
#include "commands.hpp"
#include "json.hpp"
#include "ui_channel.hpp"

namespace vexa::cli::commands {
namespace {

constexpr std::string_view kCommand = "ui";
constexpr std::string_view kMethodPrefix = "ui.";
constexpr std::string_view kImageMember = "png_base64";

// The largest control file; one byte more is read to tell a larger one.
constexpr std::size_t kMaxControlBytes = 64 * 1024;
constexpr std::uint64_t kMaxPort = 65'535;

// The messages of the command, in one place.
constexpr std::string_view kHint =
    "Start the app with a control file in a folder only you can write, such as `vexa --control "
    "~/.vexa-control.json`";
constexpr std::string_view kMissingControl =
    "ui: missing --control FILE (start the app with `vexa --control FILE`)";
constexpr std::string_view kMissingMethod =
    "ui: missing method (state, inspect, click, drag, type, key, command, commands, set, open, screenshot)";

std::string system_failure(std::string_view path, int error) {
  return fmt::format("{}: {}", path, ui::system_error_text(error));
}
std::string symbolic_link(std::string_view path) {
  return fmt::format("{}: is a symbolic link, which could point at another user's file. {}", path, kHint);
}
std::string not_regular(std::string_view path) {
  return fmt::format("{}: not a regular file. {}", path, kHint);
}
std::string replaced(std::string_view path) {
  return fmt::format("{}: was replaced while being opened. {}", path, kHint);
}
std::string other_owner(std::string_view path, uid_t owner, uid_t self) {
  return fmt::format(
      "{}: {}. {}", path,
      fmt::format(
          "owned by another user (uid {}; you are uid {}), who may be the one listening for your commands",
          owner, self),
      kHint);
}
std::string shared_access(std::string_view path, mode_t mode) {
  return fmt::format(
      "{}: {}. {}", path,
      fmt::format("other users have access to it (mode {:o}; the app writes it with mode 600)", mode & 07777),
      kHint);
}
std::string too_large(std::string_view path) {
  return fmt::format("{}: too large for a control file (over {} KiB)", path, kMaxControlBytes / 1024);
}
std::string no_port(std::string_view path) { return fmt::format("{}: no port", path); }
std::string not_a_port(std::string_view path, std::uint64_t port) {
  return fmt::format("{}: {} is not a port number", path, port);
}
std::string no_token(std::string_view path) { return fmt::format("{}: no token", path); }
std::string expected_pair(std::string_view word) {
  return fmt::format("ui: expected key=value, got {}", word);
}
std::string unreachable(std::uint16_t port, std::string_view reason) {
  return fmt::format("can't reach the app on port {}: {} (is it still running?)", port, reason);
}
std::string written_to(std::string_view file) { return fmt::format("written to {}", file); }

Error failure(std::string text) { return Error::message(std::move(text)); }

// What the control file tells: where the editor listens and the secret it
// expects.
struct Control {
  std::uint16_t port = 0;
  std::string token;
};

// The control file's bytes, read only when the file is a regular file of
// the effective user that no one else may read or write. The status of the
// path is compared with that of the opened file, so a file swapped in
// between the two is refused.
std::expected<std::string, std::string> read_private_file(const std::string& path) {
  struct stat named {};
  if (::lstat(path.c_str(), &named) < 0) return std::unexpected(system_failure(path, errno));
  if (S_ISLNK(named.st_mode)) return std::unexpected(symbolic_link(path));
  if (!S_ISREG(named.st_mode)) return std::unexpected(not_regular(path));

  // No following of a link swapped in meanwhile, and no waiting on a pipe.
  ui::Handle file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
  if (!file) return std::unexpected(system_failure(path, errno));
  struct stat opened {};
  if (::fstat(file.get(), &opened) < 0) return std::unexpected(system_failure(path, errno));
  if (opened.st_dev != named.st_dev || opened.st_ino != named.st_ino) return std::unexpected(replaced(path));
  const uid_t self = ::geteuid();
  if (opened.st_uid != self) return std::unexpected(other_owner(path, opened.st_uid, self));
  if ((opened.st_mode & 077) != 0) return std::unexpected(shared_access(path, opened.st_mode));

  std::string bytes(kMaxControlBytes + 1, '\0');
  std::size_t size = 0;
  while (size < bytes.size()) {
    const ssize_t n = ::read(file.get(), bytes.data() + size, bytes.size() - size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(system_failure(path, errno));
    }
    if (n == 0) break;
    size += static_cast<std::size_t>(n);
  }
  if (size > kMaxControlBytes) return std::unexpected(too_large(path));
  bytes.resize(size);
  return bytes;
}

std::expected<Control, std::string> read_control(const std::string& path) {
  auto bytes = read_private_file(path);
  if (!bytes) return std::unexpected(bytes.error());
  auto parsed = automation::mcp::parse_json_text(*bytes, ui::kMaxNesting);
  if (!parsed) return std::unexpected(fmt::format("{}: {}", path, parsed.error()));
  if (!parsed->is_object()) return std::unexpected(no_port(path));

  Control control;
  auto port = parsed->find("port");
  if (port == parsed->end()) return std::unexpected(no_port(path));
  std::uint64_t number = 0;
  if (port->is_number_unsigned()) {
    number = port->get<std::uint64_t>();
  } else if (port->is_number_integer() && port->get<std::int64_t>() == 0) {
    number = 0;  // -0
  } else {
    return std::unexpected(no_port(path));
  }
  if (number > kMaxPort) return std::unexpected(not_a_port(path, number));
  control.port = static_cast<std::uint16_t>(number);

  auto token = parsed->find("token");
  if (token == parsed->end() || !token->is_string()) return std::unexpected(no_token(path));
  control.token = token->get<std::string>();
  return control;
}

std::string method_name(const std::string& word) {
  if (word.starts_with(kMethodPrefix)) return word;
  return fmt::format("{}{}", kMethodPrefix, word);
}

// The parameters from the key=value words: a value that is one JSON value
// is sent as that value, anything else as a string. A later key replaces an
// earlier one.
std::expected<Json, std::string> parameters(std::span<const std::string> words) {
  Json params = Json::object();
  for (const std::string& word : words) {
    const std::size_t equals = word.find('=');
    if (equals == std::string::npos) return std::unexpected(expected_pair(word));
    const std::string_view text = std::string_view(word).substr(equals + 1);
    auto value = automation::mcp::parse_json_text(text, ui::kMaxNesting);
    params[word.substr(0, equals)] = value ? std::move(*value) : Json(std::string(text));
  }
  return params;
}

// Writes the bytes over the file's content.
std::expected<void, std::string> write_plain_file(const std::string& path,
                                                  std::span<const std::uint8_t> bytes) {
  ui::Handle file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666));
  if (!file) return std::unexpected(system_failure(path, errno));
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(file.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(system_failure(path, errno));
    }
    done += static_cast<std::size_t>(n);
  }
  if (::close(file.release()) < 0) return std::unexpected(system_failure(path, errno));
  return {};
}

// With --out and a screenshot in the result, saves the image and puts a
// note of where in its place.
std::expected<void, std::string> save_screenshot(Json& result, const std::optional<std::string>& out) {
  if (!out || !result.is_object()) return {};
  auto image = result.find(kImageMember);
  if (image == result.end() || !image->is_string()) return {};
  auto bytes = ui::decode_base64(image->get_ref<const std::string&>());
  if (!bytes) return std::unexpected(bytes.error());
  if (auto written = write_plain_file(*out, *bytes); !written) return written;
  *image = written_to(*out);
  return {};
}

}  // namespace

Outcome ui(Words words, Console& console) {
  if (auto checked = check_options(kCommand, words, options::ui); !checked) return checked;
  if (const std::optional<std::string> out = option_value(words, "--out")) {
    if (auto refused = refuse_unwritable_output(kCommand, "--out", *out); !refused) return refused;
  }
  const std::optional<std::string> control_path = option_value(words, "--control");
  if (!control_path) return std::unexpected(failure(std::string(kMissingControl)));
  auto control = read_control(*control_path);
  if (!control) return std::unexpected(failure(control.error()));

  const std::vector<std::string> positional = positional_args(words, options::ui);
  if (positional.empty()) return std::unexpected(failure(std::string(kMissingMethod)));
  const std::string method = method_name(positional.front());
  auto params = parameters(std::span(positional).subspan(1));
  if (!params) return std::unexpected(failure(params.error()));

  auto socket = ui::connect_local(control->port);
  if (!socket) return std::unexpected(failure(unreachable(control->port, socket.error())));
  auto channel = ui::open_channel(std::move(*socket), ui::kReadTimeoutSeconds);
  if (!channel) return std::unexpected(failure(channel.error()));

  Json auth = Json::object();
  auth["token"] = std::move(control->token);
  if (auto answered = ui::call(channel->writer.get(), channel->reader, 1, "auth", auth); !answered) {
    return std::unexpected(failure(answered.error()));
  }
  auto result = ui::call(channel->writer.get(), channel->reader, 2, method, *params);
  if (!result) return std::unexpected(failure(result.error()));

  if (auto saved = save_screenshot(*result, option_value(words, "--out")); !saved) {
    return std::unexpected(failure(saved.error()));
  }
  return print_stdout(console, json_text(*result, JsonForm::Indented));
}

}  // namespace vexa::cli::commands
