/*
 * Drives the MCP server through string streams in place of standard input and output, with a
 * console that captures the notices. Each run takes the option words and the complete input, and
 * returns the outcome, the protocol output and the notices separately. That separation is what the
 * tests rely on: start-up errors come back in the outcome with no notice printed, notices stay out
 * of the protocol stream, and requests are answered one JSON line at a time.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "cli_support.hpp"
#include "commands.hpp"

namespace vexa::cli {
namespace {

using testing::CapturingConsole;
using testing::TempDir;

// The banners are compared in full. The protocol date in them is the one the initialize answer
// reports as its protocolVersion.
const std::string kBanner = "vexa-cli: MCP server on stdio (protocol 2025-06-18); close stdin to stop\n";
const std::string kCompactBanner =
    "vexa-cli: MCP server on stdio (protocol 2025-06-18, compact tool list); close stdin to stop\n";

struct McpRun {
  Outcome outcome;
  std::string out, err;
};

// The words start after the command name. The server stops when the input ends, so the empty
// default makes it start, print its notices and return.
McpRun run_mcp(const std::vector<std::string>& words, const std::string& input = "") {
  CapturingConsole console;
  std::istringstream in(input);
  std::ostringstream out;
  Outcome outcome = commands::mcp_on(words, console, in, out);
  return {std::move(outcome), out.str(), console.err};
}

TEST(McpCommandTest, StartUpErrors) {
  TempDir dir;
  const std::string missing = dir.file("missing");
  struct Case {
    std::vector<std::string> words;
    std::string message;
  };
  // An empty message means that only the failure itself is checked, not its wording. An option
  // followed by a word starting with '-' is refused as lacking a folder, and the = form is the way
  // to name such a folder. Giving a root twice is an error even when both name the same folder.
  const std::vector<Case> cases = {
      {{"--automation-read-root"}, "mcp: --automation-read-root needs a folder"},
      {{"--automation-read-root", "-x"},
       "mcp: --automation-read-root needs a folder; use --automation-read-root=<dir> for a folder starting "
       "with '-'"},
      {{"--automation-write-root", ""}, "mcp: --automation-write-root needs a non-empty folder"},
      {{"--automation-write-root="}, "mcp: --automation-write-root needs a non-empty folder"},
      {{"--automation-read-root=" + dir.path(), "--automation-read-root", dir.path()},
       "mcp: --automation-read-root given twice"},
      // The root options are taken out before the option table is checked.
      {{"--bogus", "--automation-write-root", "-"},
       "mcp: --automation-write-root needs a folder; use --automation-write-root=<dir> for a folder starting "
       "with '-'"},
      {{"--root", dir.path(), "--root", dir.path()}, ""},
      {{"--root", missing}, ""},
      {{"--bogus"}, ""},
  };
  for (const Case& c : cases) {
    McpRun run = run_mcp(c.words);
    ASSERT_FALSE(run.outcome.has_value()) << c.words.front();
    if (!c.message.empty()) {
      EXPECT_EQ(run.outcome.error().text(), c.message);
    }
    // The banner must wait until the options and folders have been accepted.
    EXPECT_EQ(run.err, "") << "no notice before a start-up error";
  }
  // The authority's own failure, after the prefix.
  McpRun run = run_mcp({"--automation-read-root=" + missing});
  ASSERT_FALSE(run.outcome.has_value());
  EXPECT_TRUE(
      run.outcome.error().text().starts_with("mcp: cannot open the automation read root `" + missing + "`: "))
      << run.outcome.error().text();
}

TEST(McpCommandTest, NoticesOnStandardError) {
  TempDir dir;
  // The notices print resolved paths, so a temporary folder reached through a symbolic link would
  // not match as given.
  const std::string canonical = std::filesystem::canonical(dir.path()).string();
  const std::string here = std::filesystem::canonical(std::filesystem::current_path()).string();
  struct Case {
    std::vector<std::string> words;
    std::string err;
  };
  // With --root alone there is no confinement notice, just the banner. When one automation root is
  // given, the other is reported as "none".
  const std::vector<Case> cases = {
      // Without any fence, the working folder confines both kinds of access.
      {{},
       "vexa-cli: mcp: file access is confined to " + here +
           "; use --root, --automation-read-root or --automation-write-root to change it\n" + kBanner},
      {{"--compact", "--root", dir.path()}, kCompactBanner},
      {{"--automation-read-root=" + dir.path()},
       "vexa-cli: files confined: read root " + canonical + ", write root none\n" + kBanner},
      {{"--automation-write-root", dir.path(), "--compact"},
       "vexa-cli: files confined: read root none, write root " + canonical + "\n" + kCompactBanner},
  };
  for (const Case& c : cases) {
    McpRun run = run_mcp(c.words);
    ASSERT_TRUE(run.outcome.has_value()) << run.outcome.error().text();
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.out, "");
  }
}

TEST(McpCommandTest, AnswersOneLinePerRequest) {
  TempDir dir;
  // Six lines give four answers: the blank line and the notification, which has no id, get none.
  // The first line ends in CR LF and the last has no line break at all, yet both are answered.
  const std::string input =
      "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"initialize\",\"params\":{}}\r\n"
      "   \n"
      "{\"jsonrpc\":\"2.0\",\"method\":\"notifications/initialized\"}\n"
      "{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"tools/list\"}\n"
      "\xff\n"
      "{\"jsonrpc\":\"2.0\",\"id\":3,\"method\":\"ping\"}";
  McpRun run = run_mcp({"--root", dir.path(), "--compact"}, input);
  ASSERT_TRUE(run.outcome.has_value()) << run.outcome.error().text();
  std::vector<nlohmann::json> answers;
  std::istringstream lines(run.out);
  for (std::string line; std::getline(lines, line);) answers.push_back(nlohmann::json::parse(line));
  ASSERT_EQ(answers.size(), 4u) << run.out;
  EXPECT_EQ(answers[0].at("id"), 1);
  EXPECT_EQ(answers[0].at("result").at("protocolVersion"), "2025-06-18");
  // This is the length of the compact list and changes whenever a tool joins or leaves it.
  EXPECT_EQ(answers[1].at("result").at("tools").size(), 17u);
  // The lone byte 0xFF is not JSON. It yields a parse error with a null id, as no request id could
  // be read, and the server goes on to answer the ping.
  EXPECT_EQ(answers[2].at("error").at("code"), -32700);
  EXPECT_EQ(answers[2].at("id"), nullptr);
  EXPECT_EQ(answers[3], nlohmann::json::parse(R"({"id":3,"jsonrpc":"2.0","result":{}})"));
}

}  // namespace
}  // namespace vexa::cli
