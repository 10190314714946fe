#include "run.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli_support.hpp"

namespace vexa::cli {
namespace {

using testing::CapturingConsole;
using testing::Run;
using testing::run;

TEST(Entry, HelpVersionAndDispatch) {
  const std::string usage = usage_text() + "\n";
  struct Case {
    std::vector<std::string> words;
    int code;
    std::string out, err;
  };
  const std::vector<Case> cases = {
      {{"--help"}, 0, usage, ""},
      {{"-h", "ignored"}, 0, usage, ""},
      {{"help"}, 0, usage, ""},
      {{"nonsense", "--help"}, 0, usage, ""},
      {{"render", "-h"}, 0, usage, ""},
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
    std::string label = c.words.empty() ? "(none)" : c.words[0];
    EXPECT_EQ(r.code, c.code) << label;
    EXPECT_EQ(r.out, c.out) << label;
    EXPECT_EQ(r.err, c.err) << label;
  }
}

TEST(Entry, UsageLayout) {
  const std::string usage = usage_text();
  EXPECT_EQ(usage.substr(0, usage.find('\n')),
            "vexa-cli info   <file.pdf> []            document summary as JSON");
  EXPECT_EQ(std::count(usage.begin(), usage.end(), '\n'), 38);  // 39 lines
  EXPECT_TRUE(usage.ends_with("help and feedback: https://vexa-cli.dev"));
}

TEST(Entry, BrokenPipeIsQuietOtherWriteErrorsAreReported) {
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
