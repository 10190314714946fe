// vexa-cli mcp: the Model Context Protocol server on standard input and
// output. Start-up reads the root options and the option table, sets up the
// session's root folder and the file-access authority, writes its notices
// to standard error and then answers request lines until the input ends.
//
// An agent drives this server, so it never starts with unlimited file
// access: when no --root and no automation root is given, reading and
// writing are both confined to the current working folder, and a notice
// says so and how to widen it.
#include <fmt/format.h>

#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "args.hpp"
#include "automation/dispatcher.hpp"
#include "automation/file_access.hpp"
#include "automation/mcp_server.hpp"
#include "commands.hpp"
#include "open.hpp"

namespace vexa::cli::commands {
namespace {

constexpr std::string_view kCommand = "mcp";
constexpr std::string_view kReadRoot = "--automation-read-root";
constexpr std::string_view kWriteRoot = "--automation-write-root";

Error startup_error(std::string_view message) {
  return Error::message(fmt::format("{}: {}", kCommand, message));
}

// The two root options taken out of the words, and the words left.
struct RootOptions {
  std::optional<std::string> read_root;
  std::optional<std::string> write_root;
  std::vector<std::string> kept;
};

std::expected<RootOptions, Error> take_root_options(Words words) {
  RootOptions out;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    const std::size_t equals = word.find('=');
    const std::string_view name = std::string_view(word).substr(0, equals);
    std::optional<std::string>* slot = name == kReadRoot    ? &out.read_root
                                       : name == kWriteRoot ? &out.write_root
                                                            : nullptr;
    if (!slot) {
      out.kept.push_back(word);
      continue;
    }
    if (slot->has_value()) return std::unexpected(startup_error(fmt::format("{} given twice", name)));
    if (equals != std::string::npos) {
      std::string folder = word.substr(equals + 1);
      if (folder.empty())
        return std::unexpected(startup_error(fmt::format("{} needs a non-empty folder", name)));
      *slot = std::move(folder);
      continue;
    }
    if (i + 1 >= words.size()) return std::unexpected(startup_error(fmt::format("{} needs a folder", name)));
    const std::string& next = words[++i];
    if (next.empty()) return std::unexpected(startup_error(fmt::format("{} needs a non-empty folder", name)));
    if (next.front() == '-') {
      return std::unexpected(startup_error(
          fmt::format("{} needs a folder; use {}=<dir> for a folder starting with '-'", name, name)));
    }
    *slot = next;
  }
  return out;
}

std::string root_text(const std::optional<automation::AuthorityRoot>& root) {
  return root ? root->text : std::string("none");
}

}  // namespace

// The start-up and the line loop on the given streams; `mcp` runs it on
// the process's standard input and output.
Outcome mcp_on(Words words, Console& console, std::istream& in, std::ostream& out) {
  auto roots = take_root_options(words);
  if (!roots) return std::unexpected(roots.error());
  auto authority = automation::access::new_authority(roots->read_root, roots->write_root);
  if (!authority) return std::unexpected(startup_error(authority.error()));
  if (auto checked = check_options(kCommand, roots->kept, options::mcp); !checked) return checked;
  if (auto refused = refuse_extra_positional(kCommand, positional_args(roots->kept, options::mcp), 0,
                                             "mcp takes options only");
      !refused)
    return refused;
  bool compact = false;
  for (const std::string& word : roots->kept) compact = compact || word == "--compact";
  auto session = session_with_root(roots->kept);
  if (!session) return std::unexpected(session.error());

  auto state = std::make_unique<engine::Session>(std::move(*session));
  state->file_access = *authority;
  if (!state->root && !state->file_access) {
    // Neither fence was asked for: confine reading and writing to the
    // working folder rather than handing the agent the whole file system.
    std::error_code ec;
    const std::filesystem::path here = std::filesystem::current_path(ec);
    if (ec)
      return std::unexpected(startup_error(fmt::format("cannot find the working folder: {}", ec.message())));
    auto confined = automation::access::new_authority(here.string(), here.string());
    if (!confined) return std::unexpected(startup_error(confined.error()));
    state->file_access = *confined;
    state->root = state->file_access->read_root->path;
    console.write_err(
        fmt::format("vexa-cli: mcp: file access is confined to {}; use --root, --automation-read-root or "
                    "--automation-write-root to change it\n",
                    state->file_access->read_root->text));
  } else if (state->file_access) {
    console.write_err(fmt::format("vexa-cli: files confined: read root {}, write root {}\n",
                                  root_text(state->file_access->read_root),
                                  root_text(state->file_access->write_root)));
  }
  console.write_err(fmt::format("vexa-cli: MCP server on stdio (protocol {}{}); close stdin to stop\n",
                                automation::mcp::DEFAULT_PROTOCOL_VERSION,
                                compact ? ", compact tool list" : ""));

  automation::mcp::McpServer server{std::make_unique<automation::mcp::Dispatcher>(std::move(state)), compact};
  auto served = automation::mcp::serve(server, in, out);
  if (!served) return std::unexpected(Error::message(served.error()));
  return {};
}

Outcome mcp(Words words, Console& console) { return mcp_on(words, console, std::cin, std::cout); }

}  // namespace vexa::cli::commands
