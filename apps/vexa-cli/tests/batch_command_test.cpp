/*
 * Checks the batch command from its command line to its report. Most tests pass words to `run` and
 * compare the exit code, the JSON report on standard output, and the progress, counts and errors
 * on standard error. One run calls `main` with a console marked as a terminal, because progress is
 * shown differently there, and the rule for what counts as a failed file is tested directly on
 * has_failed_files.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "cli_support.hpp"
#include "ocr/backend.hpp"
#include "run_results.hpp"
#include "testing/pdf_builder.hpp"

namespace vexa::cli {

namespace {

using testing::run;
using testing::TempDir;
using testing::write_file;

// These rows are refused for their words alone, so a.pdf does not have to exist.
TEST(BatchCommand, RefusesMalformedCommandLines) {
  // In the --language row the next word is itself an option, so it must not be swallowed as the
  // value. In the "ocr,convert" row both steps are known and the order alone is wrong.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"batch", "a.pdf", "--recursive", "--recursive", "--steps", "ocr", "--out-dir", "o"},
       "batch: --recursive may only be supplied once"},
      {{"batch", "a.pdf", "--out-dir", "o"}, "batch: missing --steps (convert, ocr, optimize)"},
      {{"batch", "a.pdf", "--steps", "ocr"}, "batch: missing --out-dir"},
      {{"batch", "a.pdf", "--steps", "optimize", "--out-dir", "o", "--ppi", "high"}, "batch: --ppi needs a number"},
      {{"batch", "a.pdf", "--steps", "ocr", "--out-dir", "o", "--language", "--dpi", "300"},
       "batch: --language needs a value"},
      {{"batch", "a.pdf", "--steps", "ocr,convert", "--out-dir", "o"},
       "batch: steps must be unique convert/ocr/optimize steps, with convert first when present"},
      {{"batch", "a.pdf", "--steps", "ocr", "--out-dir", "o", "--language", "xx"},
       "batch: unsupported language \"xx\" (supported: en, ru, es)"},
  };
  for (const auto& [words, message] : cases) {
    const auto result = run(words);
    EXPECT_EQ(result.code, 1);
    EXPECT_NE(result.err.find(message), std::string::npos) << result.err;
    EXPECT_EQ(result.out, "");
  }
}

// A language whose recogniser is not installed is refused before any file
// is read, in the command's own shape.
TEST(BatchCommand, RefusesALanguageWithoutARecogniser) {
  for (const std::string language : {"ru", "es"}) {
    // The expected text comes from the same function, so the test adapts to the machine. Where
    // both recognisers are installed it checks nothing.
    const auto refusal = vexa::ocr::language_refusal(language);
    if (!refusal) continue;  // installed here: nothing to refuse
    const auto result = run({"batch", "a.pdf", "--steps", "ocr", "--out-dir", "o", "--language", language});
    EXPECT_EQ(result.code, 1);
    EXPECT_EQ(result.err, "vexa-cli: batch: " + refusal->message() + "\n");
    EXPECT_EQ(result.out, "");
  }
}

TEST(BatchCommand, PrintsTheReportShowsProgressAndFailsOnFailedFiles) {
  TempDir dir;
  write_file(dir.file("a.pdf"), vexa::testing::text_pages({"a"}));
  write_file(dir.file("b.pdf"), "broken");
  // Also leaves a.pdf's output in "out", which the --skip-existing run further down depends on.
  const auto good = run({"batch", dir.file("a.pdf"), "--steps", "optimize", "--out-dir", dir.file("out"), "--jobs", "0"});
  EXPECT_EQ(good.code, 0) << good.err;
  EXPECT_EQ(nlohmann::json::parse(good.out).at("completed"), 1);
  // Standard error is no terminal here: the count, but no progress line.
  EXPECT_EQ(good.err, "batch: 1 done, 0 failed, 0 skipped\n");
  // On a terminal, each finished file replaces the progress line, which is
  // wiped before the count; standard output holds the report alone.
  testing::CapturingConsole watched;
  watched.err_terminal = true;
  // A fresh output folder keeps this run apart from the first one's output.
  const std::vector<std::string> again = {"batch",     dir.file("a.pdf"),   "--steps", "optimize",
                                          "--out-dir", dir.file("again"), "--jobs",  "0"};
  EXPECT_EQ(main(again, watched), 0);
  EXPECT_TRUE(watched.err.starts_with("\rbatch: [1/1] " + dir.file("a.pdf") + ": ok -> ")) << watched.err;
  // The carriage return goes back to the start of the line and ESC [K erases to its end, so no
  // tail of a longer progress line remains behind the count.
  EXPECT_TRUE(watched.err.ends_with("\r\x1b[Kbatch: 1 done, 0 failed, 0 skipped\n")) << watched.err;
  EXPECT_EQ(nlohmann::json::parse(watched.out).at("completed"), 1);
  // --skip-existing stands right before a.pdf to show that it takes no value and leaves the path
  // as an input.
  const auto bad = run({"batch", dir.file("b.pdf"), "--skip-existing", dir.file("a.pdf"), "--steps", "optimize",
                        "--out-dir", dir.file("out")});
  EXPECT_EQ(bad.code, 1);
  const auto report = nlohmann::json::parse(bad.out);
  EXPECT_EQ(report.at("failed"), 1);
  // b.pdf is named first, yet entry 0 is the skipped a.pdf, so the report does not follow the
  // order of the command line.
  EXPECT_EQ(report.at("files")[0].at("reason"), "output already exists");
  EXPECT_NE(bad.err.find("batch: one or more files failed; see the JSON report"), std::string::npos);
  // An input that is not there is named in the refusal.
  const auto none = run({"batch", dir.file("none.pdf"), "--steps", "optimize", "--out-dir", dir.file("out")});
  EXPECT_EQ(none.code, 1);
  EXPECT_EQ(none.err, "vexa-cli: batch: " + dir.file("none.pdf") + ": No such file or directory\n");
  // A failed file gets a line of its own, terminal or not.
  EXPECT_NE(bad.err.find("/2] " + dir.file("b.pdf") + ": error: "), std::string::npos) << bad.err;
}

TEST(BatchCommand, FailedFilesAreCountedOnlyFromObjects) {
  using automation::ToolItem;
  // Only a positive whole number under "failed" counts; zero, a negative, a fraction, a string and
  // an array do not. One such item is enough, as the last row shows with a clean item before it.
  const std::vector<std::pair<std::vector<ToolItem>, bool>> cases = {
      {{nlohmann::json{{"failed", 2}}}, true},
      {{nlohmann::json{{"failed", 0}}}, false},
      {{nlohmann::json{{"failed", -1}}}, false},
      {{nlohmann::json{{"failed", 1.5}}}, false},
      {{nlohmann::json{{"failed", "1"}}}, false},
      {{nlohmann::json::array({1})}, false},
      {{nlohmann::json{{"completed", 3}}, nlohmann::json{{"failed", 1}}}, true},
  };
  for (const auto& [items, failed] : cases) EXPECT_EQ(batch::has_failed_files(items), failed);
}

}  // namespace
}  // namespace vexa::cli
