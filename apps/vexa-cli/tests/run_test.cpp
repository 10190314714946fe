/*
 * Runs the command line in-process with lists of words and compares exit code, standard output and
 * standard error with literal text, so a change of wording in the program has to be matched here.
 * The usage text is the common reference: help output, per-command help and the no-command error
 * are all checked against it. ElapsedProgress is driven directly on a CapturingConsole, where the
 * flag for a terminal on standard error decides whether anything is drawn. The tools test reads
 * the printed JSON as plain text.
 */
#include "run.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "cli_support.hpp"
#include "engine/page_progress.hpp"

namespace vexa::cli {
namespace {

using testing::CapturingConsole;
using testing::Run;
using testing::run;

TEST(Entry, HelpVersionAndDispatch) {
  // usage_text() ends without a newline, so the one that printing adds is put on here.
  const std::string usage = usage_text() + "\n";
  struct Case {
    std::vector<std::string> words;
    int code;
    std::string out, err;
  };
  // Help wins over an unknown command when both are given, and check-one, which has no usage lines
  // of its own, gets the whole usage. In the last case the byte FF is shown as the replacement
  // character EF BF BD; the literals are split after the escape because the b of b.pdf is a hex
  // digit and would be taken into it.
  const std::vector<Case> cases = {
      {{"--help"}, 0, usage, ""},
      {{"-h", "ignored"}, 0, usage, ""},
      {{"help"}, 0, usage, ""},
      {{"nonsense", "--help"}, 0, usage, ""},
      // A command's own help is its lines of the usage.
      {{"render", "-h"}, 0,
       "vexa-cli render <file.pdf> --page N [--dpi 96] --out x.png   (.png, .jpg, .tif or .pam)\n", ""},
      {{"text", "--help"}, 0,
       "vexa-cli text   <file.pdf> [--page N]                  extracted text (pages separated by form feeds)\n",
       ""},
      {{"check-one", "--help"}, 0, usage, ""},
      {{}, 1, "", "vexa-cli: usage:\n" + usage},
      {{"frobnicate"}, 1, "", "vexa-cli: unknown command 'frobnicate'; see vexa-cli --help\n"},
      {{""}, 1, "", "vexa-cli: unknown command ''; see vexa-cli --help\n"},
      {{"Info"}, 1, "", "vexa-cli: unknown command 'Info'; see vexa-cli --help\n"},
      {{"--version", "x"}, 0, "vexa-cli 1.1.3 (build 2026-11-30)\nWeb:     https://vexa-cli.dev\n", ""},
      {{"info",
        "a\xff"
        "b.pdf"},
       1,
       "",
       "vexa-cli: `a\xEF\xBF\xBD"
       "b.pdf` is not valid UTF-8, so it cannot be used as an argument\n"},
  };
  for (const auto& c : cases) {
    auto r = run(c.words);
    // The case without words has no first element to read, so it needs a label of its own.
    std::string label = c.words.empty() ? "(none)" : c.words[0];
    EXPECT_EQ(r.code, c.code) << label;
    EXPECT_EQ(r.out, c.out) << label;
    EXPECT_EQ(r.err, c.err) << label;
  }
}

TEST(Entry, UsageLayout) {
  const std::string usage = usage_text();
  EXPECT_EQ(usage.substr(0, usage.find('\n')),
            "vexa-cli info   <file.pdf>               document summary as JSON");
  EXPECT_EQ(std::count(usage.begin(), usage.end(), '\n'), 40);  // 41 lines
  EXPECT_TRUE(usage.ends_with("help and feedback: https://vexa-cli.dev"));
  EXPECT_EQ(usage.find("[]"), std::string::npos);
  // Every command's help is its lines of the usage, and they cover it.
  std::string joined;
  // The names must stand in the order of the usage, because their help is joined and compared with
  // the whole text below.
  for (const char* command : {"info", "render", "text", "edit", "combine", "extract", "split", "check", "audit",
                              "batch", "ocr-tables", "tools", "run", "mcp", "ui"}) {
    const auto lines = command_usage(command);
    ASSERT_TRUE(lines) << command;
    EXPECT_NE(usage.find(*lines), std::string::npos) << command;
    EXPECT_TRUE(lines->starts_with(std::string("vexa-cli ") + command)) << command;
    joined += *lines + "\n";
  }
  // Equality fails if a command's lines are missing, repeated or out of order; the closing
  // feedback line belongs to no command and is added by hand.
  EXPECT_EQ(joined + "help and feedback: https://vexa-cli.dev", usage);
  EXPECT_NE(command_usage("audit")->find("exit code 2 when found"), std::string::npos);
}

// Work that tells nothing of its own shows the seconds it has taken on a
// terminal once it has run a while, and the line is wiped when it ends;
// short work, or work watched by no one, shows nothing.
TEST(Entry, ElapsedProgressOnATerminalOnly) {
  using namespace std::chrono_literals;
  for (const bool terminal : {true, false}) {
    CapturingConsole console;
    console.err_terminal = terminal;
    {
      ElapsedProgress progress(console, "run", "ocr_recognize", 10ms, 20ms);
      // The sleep is longer than both durations above together, so a line is drawn before the
      // block ends and the destructor wipes it.
      std::this_thread::sleep_for(100ms);
    }
    if (terminal) {
      // How many redraws happen depends on timing, so just the first line and the final wipe are
      // compared.
      EXPECT_TRUE(console.err.starts_with("\rrun: ocr_recognize: 0 s\x1b[K")) << console.err;
      EXPECT_TRUE(console.err.ends_with("\r\x1b[K")) << console.err;
    } else {
      EXPECT_EQ(console.err, "");
    }
    EXPECT_EQ(console.out, "");
  }
  CapturingConsole quick;
  quick.err_terminal = true;
  { ElapsedProgress progress(quick, "run", "doc_info"); }
  EXPECT_EQ(quick.err, "");
}

// Work that reports its pages (recognition, office export) shows the latest
// page beside the seconds; watched by no one, or reported after the work,
// it shows nothing.
TEST(Entry, ElapsedProgressShowsThePagesTheWorkReports) {
  using namespace std::chrono_literals;
  for (const bool terminal : {true, false}) {
    CapturingConsole console;
    console.err_terminal = terminal;
    {
      // One hour cannot pass during the test, so the page line expected below has to appear
      // without waiting for it.
      ElapsedProgress progress(console, "run", "ocr_recognize", 0ms, 1h);
      std::this_thread::sleep_for(20ms);
      engine::progress::page_done(3, 12);
      std::this_thread::sleep_for(300ms);
    }
    // The progress object is already gone here, so this report must leave no trace in the captured
    // text.
    engine::progress::page_done(4, 12);
    if (terminal) {
      EXPECT_NE(console.err.find("\rrun: ocr_recognize: page 3/12, 0 s\x1b[K"), std::string::npos) << console.err;
      EXPECT_EQ(console.err.find("page 4/12"), std::string::npos) << console.err;
      EXPECT_TRUE(console.err.ends_with("\r\x1b[K")) << console.err;
    } else {
      EXPECT_EQ(console.err, "");
    }
    EXPECT_EQ(console.out, "");
  }
}

TEST(Entry, BrokenPipeIsQuietOtherWriteErrorsAreReported) {
  // The second argument is the error that writing to standard output meets; a reader that went
  // away counts as success, a full disk does not.
  auto pipe = run({"--help"}, std::make_error_code(std::errc::broken_pipe));
  EXPECT_EQ(pipe.code, 0);
  EXPECT_EQ(pipe.err, "");
  auto full = run({"--version"}, std::make_error_code(std::errc::no_space_on_device));
  EXPECT_EQ(full.code, 1);
  EXPECT_EQ(full.err,
            "vexa-cli: stdout: " + std::make_error_code(std::errc::no_space_on_device).message() + "\n");
}

}  // namespace
}  // namespace vexa::cli

namespace vexa::cli {
namespace {

TEST(ToolsCommand, PrintsTheCatalogueInOrder) {
  const testing::Run result = testing::run({"tools"});
  ASSERT_EQ(result.code, 0) << result.err;
  ASSERT_TRUE(result.out.ends_with("]\n"));
  EXPECT_TRUE(result.out.starts_with("[\n  {\n    \"command\": null,\n    \"description\": \"Apply one"));
  EXPECT_NE(result.out.find("\"name\": \"doc_open\""), std::string::npos);
  EXPECT_NE(result.out.find("\"command\": \"file.open\""), std::string::npos);
  // Entries are counted by a newline, two spaces and a brace, the indent of objects directly
  // inside the outer array; deeper objects have more spaces and do not match.
  std::size_t entries = 0;
  for (std::size_t at = result.out.find("\n  {"); at != std::string::npos;
       at = result.out.find("\n  {", at + 1)) {
    ++entries;
  }
  // Adding or removing a tool changes this number.
  EXPECT_EQ(entries, 189u);
}

}  // namespace
}  // namespace vexa::cli
