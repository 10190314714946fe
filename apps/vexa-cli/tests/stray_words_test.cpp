// Every command refuses a positional word it would not read: a second file
// or a stray word is named in the message before anything is read, written
// or printed, so that no command succeeds on a file it never looked at.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli_support.hpp"
#include "testing/pdf_builder.hpp"

namespace vexa::cli {
namespace {

namespace fs = std::filesystem;

TEST(StrayWords, EveryCommandRefusesWordsItWouldNotRead) {
  testing::TempDir dir;
  const std::string clean = dir.file("clean.pdf");
  testing::write_file(
      clean, vexa::testing::one_page("BT /F1 12 Tf 100 700 Td (Total) Tj ET", "/MediaBox [0 0 612 792]",
                                     "<< /Font << /F1 5 0 R >> >>",
                                     {"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"}));
  // Text painted over with a black box: the audit fails on this file, so
  // an audit that passed with it named would have passed a faux redaction.
  const std::string covered = dir.file("covered.pdf");
  testing::write_file(covered, vexa::testing::one_page(
                                   "BT /F1 12 Tf 100 700 Td (Account 1234) Tj ET\n0 g 95 690 110 25 re f\n",
                                   "/MediaBox [0 0 612 792]", "<< /Font << /F1 5 0 R >> >>",
                                   {"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"}));
  const std::string script = dir.file("steps.json");
  testing::write_file(script, "[{\"tool\": \"doc_list\"}]");
  const std::string out = dir.file("out.pdf");
  const std::string png = dir.file("page.png");
  const std::string parts = dir.file("parts");
  const std::string one_file = "(one input file, then options)";

  struct Case {
    std::vector<std::string> words;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{"audit", clean, covered}, "audit: unexpected argument " + covered + " " + one_file},
      {{"audit", clean, "--password", "x", covered},
       "audit: unexpected argument " + covered + " " + one_file},
      {{"info", clean, covered}, "info: unexpected argument " + covered + " " + one_file},
      {{"text", clean, "2"}, "text: unexpected argument 2 " + one_file},
      {{"text", "--page", "1", clean, "extra"}, "text: unexpected argument extra " + one_file},
      {{"render", clean, "2", "--out", png}, "render: unexpected argument 2 " + one_file},
      {{"extract", clean, covered, "--pages", "1", "--out", out},
       "extract: unexpected argument " + covered + " " + one_file},
      {{"split", clean, covered, "--every", "1", "--out-dir", parts},
       "split: unexpected argument " + covered + " " + one_file},
      {{"check-one", clean, covered}, "check-one: unexpected argument " + covered + " " + one_file},
      {{"tools", "--json"}, "tools: unexpected argument --json (tools takes no arguments)"},
      {{"tools", "doc_open"}, "tools: unexpected argument doc_open (tools takes no arguments)"},
      {{"run", "--script", script, "doc_open"},
       "run: unexpected argument doc_open (with --script, the steps name the tools and their arguments)"},
      {{"run", "--script", script, "--report", "path=a.pdf"},
       "run: unexpected argument path=a.pdf (with --script, the steps name the tools and their arguments)"},
      {{"mcp", "--compact", "serve"}, "mcp: unexpected argument serve (mcp takes options only)"},
  };
  for (const Case& c : cases) {
    const testing::Run r = testing::run(c.words);
    EXPECT_EQ(r.code, 1) << c.message;
    EXPECT_EQ(r.err, "vexa-cli: " + c.message + "\n");
    EXPECT_EQ(r.out, "") << c.message;
  }
  EXPECT_FALSE(fs::exists(out));
  EXPECT_FALSE(fs::exists(png));
  EXPECT_FALSE(fs::exists(parts));

  // The words each command does read still work.
  EXPECT_EQ(testing::run({"audit", clean}).code, 0);
  EXPECT_EQ(testing::run({"audit", covered}).code, 2);
  EXPECT_EQ(testing::run({"text", clean, "--page", "1"}).out, "Total\n");
  EXPECT_EQ(testing::run({"run", "--script", script}).code, 0);
}

}  // namespace
}  // namespace vexa::cli
