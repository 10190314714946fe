#include "check.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli_support.hpp"
#include "commands.hpp"
#include "json.hpp"
#include "run.hpp"
#include "testing/pdf_builder.hpp"

namespace vexa::cli {
namespace {

using testing::CapturingConsole;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// ---- Small PDFs ----

// A PDF of the given object bodies, numbered from 1; `trailer` is the
// trailer dictionary's content.
std::string check_pdf(const std::vector<std::string>& objects, const std::string& trailer = "/Root 1 0 R") {
  return vexa::testing::assemble_pdf(objects, trailer + " ", "%PDF-1.7\n");
}

std::string text_stream(const std::string& content) {
  return fmt::format("<< /Length {} >>\nstream\n{}\nendstream", content.size(), content);
}

// `count` pages, each showing a line of text; the page tree's /Count is
// `declared` (the true count when negative).
std::string check_pages_pdf(int count, int declared = -1) {
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", "",
                                      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
  std::string kids;
  for (int i = 0; i < count; ++i) {
    const int page = 4 + 2 * i;
    kids += fmt::format("{} 0 R ", page);
    objects.push_back(fmt::format(
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Resources << /Font << /F1 3 0 R >> >> "
        "/Contents {} 0 R >>",
        page + 1));
    objects.push_back(text_stream(fmt::format("BT /F1 12 Tf 10 50 Td (Page {}) Tj ET", i + 1)));
  }
  objects[1] = fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", kids, declared < 0 ? count : declared);
  return check_pdf(objects);
}

std::string encrypted_pdf() {
  const std::string key(64, '0');
  return check_pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                   "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] >>",
                   fmt::format("<< /Filter /Standard /V 1 /R 2 /O <{0}> /U <{0}> /P -4 >>", key)},
                  "/Root 1 0 R /Encrypt 4 0 R /ID [<00112233445566778899AABBCCDDEEFF> "
                  "<00112233445566778899AABBCCDDEEFF>]");
}

// ---- Option values and small pieces ----

TEST(CheckOptions, TimeoutAndDpiWords) {
  struct Case {
    std::string word;
    std::optional<std::uint64_t> timeout;
    bool dpi_ok;
  };
  const std::vector<Case> cases = {
      {"20", 20, true},
      {"+5", 5, true},
      {"1", 1, true},
      {"18446744073709551615", 18446744073709551615ull, true},
      {"0", std::nullopt, false},
      {"-5", std::nullopt, false},
      {"1.5", std::nullopt, true},
      {"20s", std::nullopt, false},
      {"18446744073709551616", std::nullopt, true},
      {"", std::nullopt, false},
      {"+", std::nullopt, false},
      {"36.0", std::nullopt, true},
      {"+36", 36, true},
      {"1e2", std::nullopt, true},
      {"1e-40", std::nullopt, true},  // subnormal in single precision, still above zero
      {"-36", std::nullopt, false},
      {"+-36", std::nullopt, false},
      {"abc", std::nullopt, false},
      {"inf", std::nullopt, false},
      {"Infinity", std::nullopt, false},
      {"NaN", std::nullopt, false},
      {"1e-50", std::nullopt, false},  // zero in single precision
      {"1e50", std::nullopt, false},   // infinite in single precision
      {" 36", std::nullopt, false},
      {"36 ", std::nullopt, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(check::parse_timeout(c.word), c.timeout) << c.word;
    EXPECT_EQ(check::parse_dpi(c.word).has_value(), c.dpi_ok) << c.word;
  }
}

TEST(CheckPaths, PathOrderComparesComponentsByteByByte) {
  const std::vector<std::pair<std::string, std::string>> ordered = {
      {"a/b.pdf", "a-b.pdf"},  // "a" < "a-b.pdf": the shorter component first
      {"a.pdf", "b.pdf"},      //
      {"B.PDF", "a.pdf"},      // bytes: upper case first
      {"/z.pdf", "a.pdf"},     // the root before any name
      {"a/b", "a/b/c"},        // components run out first
      {"x/\xC3\xA9.pdf", "x/\xFF.pdf"},
  };
  for (const auto& [a, b] : ordered) {
    EXPECT_TRUE(check::path_less(a, b)) << a << " < " << b;
    EXPECT_FALSE(check::path_less(b, a)) << b << " !< " << a;
  }
  // Repeated separators and "." components do not count.
  for (const auto& [a, b] : std::vector<std::pair<std::string, std::string>>{
           {"a//b.pdf", "a/b.pdf"}, {"./a/./b.pdf", "a/b.pdf"}, {"a/b/", "a/b"}}) {
    EXPECT_FALSE(check::path_less(a, b)) << a;
    EXPECT_FALSE(check::path_less(b, a)) << b;
  }
}

TEST(CheckOne, FailureKeys) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      // The whole first phrase: never a condition cut short.
      {"the file is not a readable PDF: no readable page tree", "no-readable-page-tree"},
      {"encrypted documents are not supported (remove protection in a full PDF editor)",
       "encrypted-documents-are-not-supported"},
      {"not a PDF file (no %PDF- header)", "not-a-pdf-file"},
      {"one two three four five six seven eight nine ten eleven twelve thirteen",
       "one-two-three-four-five-six-seven-eight-nine-ten-eleven-twelve"},
      {"!! -- ??", ""},
      {"", ""},
      {"ONE", "one"},
      {"a_b..c", "a-b-c"},
      {"\xC3\x89"
       "cole \xC3\xA9t\xC3\xA9 12 x y",
       "\xC3\xA9"
       "cole-\xC3\xA9t\xC3\xA9-12-x-y"},
      {"page\xFF"
       "7 failed",
       "page-7-failed"},
      {"\xD9\xA3 \xE2\x85\xA0 \xC2\xBD", "\xD9\xA3-\xE2\x85\xB0-\xC2\xBD"},  // digits of any script, numerals
  };
  for (const auto& [message, key] : cases) EXPECT_EQ(check::failure_key(message), key) << message;
}

TEST(CheckChild, ExitStatusTexts) {
  EXPECT_EQ(check::exit_status_text(0), "exit status: 0");
  EXPECT_EQ(check::exit_status_text(1 << 8), "exit status: 1");
  EXPECT_EQ(check::exit_status_text(SIGSEGV), "signal: 11 (SIGSEGV)");
  EXPECT_EQ(check::exit_status_text(SIGABRT | 0x80), "signal: 6 (SIGABRT) (core dumped)");
  EXPECT_EQ(check::exit_status_text(SIGKILL), "signal: 9 (SIGKILL)");
}

TEST(CheckChild, AnswersAreOneJsonValue) {
  struct Case {
    std::string output;
    bool truncated;
    std::optional<Json> value;
  };
  const std::string deep = std::string(200, '[') + std::string(200, ']');
  const std::string shallow = std::string(100, '[') + std::string(100, ']');
  const std::vector<Case> cases = {
      {" \n{\"status\":\"ok\"}\n\n", false, Json{{"status", "ok"}}},
      {"\xC2\xA0"
       "42\xE2\x80\x83",
       false, Json(42)},  // Unicode white space around it
      {"[1,2]", false, Json::array({1, 2})},
      {"{\"s\":\"[[[[\"}", false, Json{{"s", "[[[["}}},  // brackets in strings do not nest
      {"{} {}", false, std::nullopt},
      {"ok", false, std::nullopt},
      {"", false, std::nullopt},
      {"{\"status\":\"ok\"}", true, std::nullopt},
      {"{\"s\":\"\xFF\"}", false, std::nullopt},
      {deep, false, std::nullopt},
      {shallow, false, Json::parse(shallow)},
  };
  for (const auto& c : cases) {
    auto value = check::parse_answer(c.output, c.truncated);
    EXPECT_EQ(value, c.value) << c.output.substr(0, 40);
  }
}

// The harness wakes as a child ends, not at a later poll: a child that
// answers at once costs its own start and little more.
TEST(CheckChild, AQuickChildIsSeenAsItEnds) {
  std::vector<std::chrono::nanoseconds> times;
  for (int i = 0; i < 15; ++i) {
    const auto start = std::chrono::steady_clock::now();
    // It answers, closes its output and ends 5 ms later: the end is seen
    // only by watching the process, not its output.
    auto run = check::run_child("/bin/sh", {"sh", "-c", "echo {}; exec >&-; exec sleep 0.005"}, 10s);
    times.push_back(std::chrono::steady_clock::now() - start);
    ASSERT_EQ(run.kind, check::ChildRun::Kind::Ended);
    EXPECT_EQ(run.output, "{}\n");
  }
  // The quickest of the runs: a busy machine slows some starts, while a
  // poll every 20 ms would cost each run that long.
  EXPECT_LT(*std::min_element(times.begin(), times.end()), 15ms);
}

TEST(CheckProgress, LinePaddingAndDetailCut) {
  EXPECT_EQ(check::progress_line(2, 10, "crash", "a.pdf", "child exited with exit status: 1"),
            "[2/10] crash                        a.pdf  child exited with exit status: 1\n");
  // Padding counts characters, not bytes; a longer status is not cut.
  EXPECT_EQ(check::progress_line(1, 1, "\xC3\xA9t\xC3\xA9", "x", ""),
            "[1/1] \xC3\xA9t\xC3\xA9" + std::string(25, ' ') + " x  \n");
  const std::string long_status(40, 's');
  EXPECT_EQ(check::progress_line(1, 1, long_status, "x", "d"), "[1/1] " + long_status + " x  d\n");
  // The first 160 characters of the detail.
  std::string detail;
  for (int i = 0; i < 200; ++i) detail += "\xC3\xA9";
  const std::string line = check::progress_line(1, 1, "ok?", "x", detail);
  EXPECT_EQ(line, "[1/1] ok?" + std::string(25, ' ') + " x  " + detail.substr(0, 320) + "\n");
}

// ---- Collecting the files ----

TEST(CheckFiles, WalkKeepsPdfNamesOnceAndSorts) {
  TempDir dir;
  const std::string root = dir.path();
  fs::create_directories(root + "/docs/sub");
  for (const char* name : {"docs/a.pdf", "docs/B.PDF", "docs/notes.txt", "docs/.pdf", "docs/sub/c.pdf",
                           "docs/report.pdf.bak", "docs/x.b.pdf"}) {
    write_file(root + "/" + name, "x");
  }
  fs::create_directory_symlink("..", root + "/docs/sub/up");  // a loop back to the parent
  fs::create_directory_symlink("docs", root + "/again");      // the same folder under another name
  fs::create_directory(root + "/folder.pdf");                 // a folder is never a file to check
  CapturingConsole console;
  const auto files = check::collect_pdf_files(
      {root + "/docs", root + "/again", root + "/docs", root + "/docs/a.pdf", root + "/missing.pdf",
       root + "/docs/notes.txt", root + "/folder.pdf", root + "/missing", root + "/docs/report.pdf.bak"},
      console);
  // The folder is walked once whatever its name, keeping its .pdf files; a
  // path named on its own is kept whatever its name (the file named again,
  // a text file, a name that does not exist), for its check to report.
  const std::vector<std::string> expected = {
      root + "/docs/B.PDF",     root + "/docs/a.pdf",   root + "/docs/a.pdf",
      root + "/docs/notes.txt", root + "/docs/report.pdf.bak", root + "/docs/sub/c.pdf",
      root + "/docs/x.b.pdf",   root + "/missing",      root + "/missing.pdf",
  };
  EXPECT_EQ(files, expected);
  EXPECT_EQ(console.err, "");
}

// ---- The harness with children of the test's own ----

// One child program for every case: it acts on the name of the file it is
// given ($2; $1 is "check-one", $4 the resolution).
constexpr std::string_view kChildScript = R"sh(ulimit -c 0
f="$2"
case "${f##*/}" in
  *good*) printf '  {"status":"ok","file":"%s","pages":3,"detail":""}\n' "$f" ;;
  *junk*) echo 'this is not json'; exit 3 ;;
  *segv*) kill -SEGV $$ ;;
  *sleep*) echo $$ > "$(dirname "$f")/sleep.pid"; exec sleep 30 ;;
  *huge*) head -c 3000000 /dev/zero | tr '\0' x; exit 0 ;;
  *open*) printf '{"status":"open-error:the-file-is-not","detail":"the file is not a readable PDF: x"}' ;;
  *nostatus*) printf '{"pages":1}' ;;
  *long*) printf '{"status":"page-errors","detail":"%s"}' "$(head -c 500 /dev/zero | tr '\0' y)" ;;
  *stdin*) printf '{"status":"ok","detail":"%s"}' "$(cat)" ;;
  *raw*) if [ -f "$f" ]; then kill -SEGV $$; else printf '{"status":"wrong-file"}'; fi ;;
  *dpi*) printf '{"status":"dpi","detail":"%s"}' "$4" ;;
  *) exit 1 ;;
esac
)sh";

struct HarnessRun {
  Outcome outcome;
  std::string err;
  std::chrono::milliseconds elapsed;
};

// Runs `check` with the script as the child, one --timeout second lasting
// 100 ms.
HarnessRun run_harness(const TempDir& dir, std::vector<std::string> words, std::string program = "/bin/sh") {
  const std::string script = dir.file("child.sh");
  write_file(script, kChildScript);
  check::Harness harness{std::move(program), {"sh", script}, 100ms};
  CapturingConsole console;
  const auto start = std::chrono::steady_clock::now();
  Outcome outcome = check::run_check(words, console, harness);
  const auto elapsed =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  EXPECT_EQ(console.out, "");
  return {std::move(outcome), std::move(console.err), elapsed};
}

Json record(std::string detail, std::string file, std::string status) {
  return Json{{"detail", std::move(detail)}, {"file", std::move(file)}, {"status", std::move(status)}};
}

TEST(CheckHarness, EveryKindOfChildBecomesOneRecord) {
  TempDir dir;
  const std::string files = dir.file("in");
  const std::string odd = files + "/bad\xFF";
  fs::create_directories(odd);
  for (const char* name : {"a-good.pdf", "b-junk.pdf", "c-segv.pdf", "d-sleep.pdf", "e-huge.pdf",
                           "f-open.pdf", "g-nostatus.pdf", "h-long.pdf", "i-stdin.pdf"}) {
    write_file(files + "/" + name, "");
  }
  write_file(odd + "/raw.pdf", "");
  const std::string report_path = dir.file("report.json");
  write_file(report_path, "an earlier report");

  // Standard input that never ends: a child that inherited it would wait
  // for it until killed.
  int never[2];
  ASSERT_EQ(::pipe(never), 0);
  const int saved_stdin = ::dup(STDIN_FILENO);
  ::dup2(never[0], STDIN_FILENO);
  auto run = run_harness(dir, {files, "--timeout", "5", "--json", report_path});
  ::dup2(saved_stdin, STDIN_FILENO);
  ::close(saved_stdin);
  ::close(never[0]);
  ::close(never[1]);

  // Files that are not ok fail the run, after the summary and the report.
  ASSERT_FALSE(run.outcome.has_value());
  EXPECT_EQ(run.outcome.error().text(), "check: 8 of 10 files are not ok");
  const std::string p = files + "/";
  const std::string odd_text = files + "/bad\xEF\xBF\xBD/raw.pdf";
  const std::string long_detail(500, 'y');
  const std::string pad = std::string(28, ' ');
  auto padded = [&](std::string status) { return status + pad.substr(std::min(status.size(), pad.size())); };
  const std::string expected_err =
      "[2/10] " + padded("crash") + " " + p + "b-junk.pdf  child exited with exit status: 3\n" + "[3/10] " +
      padded("crash") + " " + odd_text + "  child exited with signal: 11 (SIGSEGV)\n" + "[4/10] " +
      padded("crash") + " " + p + "c-segv.pdf  child exited with signal: 11 (SIGSEGV)\n" + "[5/10] " +
      padded("timeout") + " " + p + "d-sleep.pdf  exceeded 5s\n" + "[6/10] " + padded("crash") + " " + p +
      "e-huge.pdf  child exited with exit status: 0\n" + "[7/10] " + padded("open-error:the-file-is-not") +
      " " + p + "f-open.pdf  the file is not a readable PDF: x\n" + "[8/10] " + padded("?") + " " + p +
      "g-nostatus.pdf  \n" + "[9/10] " + padded("page-errors") + " " + p + "h-long.pdf  " +
      long_detail.substr(0, 160) + "\n" +
      "\nchecked 10 files: {\"?\": 1, \"crash\": 4, \"ok\": 2, \"open-error\": 1, \"page-errors\": 1, "
      "\"timeout\": 1}\n";
  EXPECT_EQ(run.err, expected_err);

  const Json expected_report = Json::array({
      Json{{"detail", ""}, {"file", p + "a-good.pdf"}, {"pages", 3}, {"status", "ok"}},
      record("child exited with exit status: 3", p + "b-junk.pdf", "crash"),
      // The child opened the file by its true name; the record shows it readable.
      record("child exited with signal: 11 (SIGSEGV)", odd_text, "crash"),
      record("child exited with signal: 11 (SIGSEGV)", p + "c-segv.pdf", "crash"),
      record("exceeded 5s", p + "d-sleep.pdf", "timeout"),
      record("child exited with exit status: 0", p + "e-huge.pdf", "crash"),
      Json{{"detail", "the file is not a readable PDF: x"}, {"status", "open-error:the-file-is-not"}},
      Json{{"pages", 1}},
      Json{{"detail", long_detail}, {"status", "page-errors"}},
      Json{{"detail", ""}, {"status", "ok"}},
  });
  const std::string report = read_file(report_path);
  EXPECT_EQ(Json::parse(report, nullptr, false), expected_report);
  EXPECT_EQ(report, json_text(expected_report, JsonForm::Indented));
  // Written through a temporary file that is gone again.
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(dir.path()))
    left.push_back(entry.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"child.sh", "in", "report.json"}));

  // The sleeping child was killed and reaped (a zombie would still answer).
  const std::string pid_text = read_file(files + "/sleep.pid");
  ASSERT_FALSE(pid_text.empty());
  const pid_t pid = std::stoi(pid_text);
  EXPECT_EQ(::kill(pid, 0), -1);
  EXPECT_EQ(errno, ESRCH);
  // One limit of 500 ms and the quick children: well below what a child
  // blocked on its output or its input would cost.
  EXPECT_LT(run.elapsed, 3000ms);
}

TEST(CheckHarness, CommandErrors) {
  TempDir dir;
  fs::create_directory(dir.file("empty"));
  write_file(dir.file("empty/notes.txt"), "");
  write_file(dir.file("notes.txt"), "");
  write_file(dir.file("good.pdf"), "");
  const std::string good = dir.file("good.pdf");
  struct Case {
    std::vector<std::string> words;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{good, "--timeout", "0"}, "check: bad --timeout: expected a positive whole number of seconds, got 0"},
      {{good, "--timeout", "-5"}, "check: bad --timeout: expected a positive whole number of seconds, got -5"},
      {{good, "--timeout", "1.5"}, "check: bad --timeout: expected a positive whole number of seconds, got 1.5"},
      {{good, "--timeout", "18446744073709551616"},
       "check: bad --timeout: expected a positive whole number of seconds, got 18446744073709551616"},
      {{good, "--dpi", "1e-50"}, "check: bad --dpi: expected a positive number of dots per inch, got 1e-50"},
      {{good, "--dpi", "nan"}, "check: bad --dpi: expected a positive number of dots per inch, got nan"},
      {{good, "--pages", "1"}, "check: unknown option --pages"},
      {{good, "--json"}, "check: --json needs a value"},
      {{dir.path() + "/empty"}, "check: no PDF files found"},
      {{}, "check: no PDF files found"},
      // The time limit is checked before the files are looked for.
      {{dir.file("notes.txt"), "--timeout", "20s"},
       "check: bad --timeout: expected a positive whole number of seconds, got 20s"},
  };
  for (const auto& c : cases) {
    auto run = run_harness(dir, c.words);
    ASSERT_FALSE(run.outcome.has_value()) << c.message;
    EXPECT_EQ(run.outcome.error().text(), c.message);
    EXPECT_EQ(run.err, "");
  }
}

// Every path named is checked and counted: a name that is no PDF by its
// extension, or that does not exist, fails the run as any file does.
TEST(CheckHarness, NamedPathsAreCheckedWhateverTheirNames) {
  TempDir dir;
  write_file(dir.file("a-good.pdf"), "");
  write_file(dir.file("notes-good.txt"), "");
  write_file(dir.file("copy-good"), "");
  auto clean = run_harness(dir, {dir.file("a-good.pdf"), dir.file("notes-good.txt"), dir.file("copy-good")});
  EXPECT_TRUE(clean.outcome.has_value()) << clean.err;
  EXPECT_EQ(clean.err, "\nchecked 3 files: {\"ok\": 3}\n");
  auto typo = run_harness(dir, {dir.file("a-good.pdf"), dir.file("typo")});
  ASSERT_FALSE(typo.outcome.has_value());
  EXPECT_EQ(typo.outcome.error().text(), "check: 1 of 2 files are not ok");
  EXPECT_TRUE(typo.err.ends_with("\nchecked 2 files: {\"crash\": 1, \"ok\": 1}\n")) << typo.err;
}

TEST(CheckHarness, ValuesReachTheChildAsTyped) {
  TempDir dir;
  const std::string file = dir.file("dpi.pdf");
  write_file(file, "");
  const std::string report_path = dir.file("r.json");
  // The largest limit does not overflow; the file named twice is checked twice.
  auto run = run_harness(
      dir, {"--dpi", "36.0", file, "--timeout", "18446744073709551615", "--json", report_path, file});
  ASSERT_FALSE(run.outcome.has_value());
  EXPECT_EQ(run.outcome.error().text(), "check: 2 of 2 files are not ok");
  EXPECT_EQ(run.err, "[1/2] " + std::string("dpi") + std::string(25, ' ') + " " + file + "  36.0\n" +
                         "[2/2] dpi" + std::string(25, ' ') + " " + file + "  36.0\n" +
                         "\nchecked 2 files: {\"dpi\": 2}\n");
  EXPECT_EQ(Json::parse(read_file(report_path)), Json::array({Json{{"detail", "36.0"}, {"status", "dpi"}},
                                                              Json{{"detail", "36.0"}, {"status", "dpi"}}}));
}

// On a terminal each file shows on one line of progress that the next one
// replaces, wiped before a failing file's line and the summary.
TEST(CheckHarness, ProgressOnATerminalOnly) {
  TempDir dir;
  const std::string script = dir.file("child.sh");
  write_file(script, kChildScript);
  for (const char* name : {"a-good.pdf", "b-good.pdf", "c-open.pdf"}) write_file(dir.file(name), "");
  check::Harness harness{"/bin/sh", {"sh", script}, 100ms};
  CapturingConsole console;
  console.err_terminal = true;
  Outcome outcome = check::run_check(std::vector<std::string>{dir.path()}, console, harness);
  ASSERT_FALSE(outcome.has_value());
  EXPECT_EQ(console.out, "");
  const std::string wipe = "\r\x1b[K";
  EXPECT_TRUE(console.err.starts_with("\rcheck: [1/3] " + dir.file("a-good.pdf") + "\x1b[K")) << console.err;
  EXPECT_NE(console.err.find(wipe + "[3/3] open-error:"), std::string::npos) << console.err;
  EXPECT_TRUE(console.err.ends_with("\nchecked 3 files: {\"ok\": 2, \"open-error\": 1}\n")) << console.err;
}

TEST(CheckHarness, FailuresAroundTheChildren) {
  TempDir dir;
  const std::string file = dir.file("a-good.pdf");
  write_file(file, "");

  // A child that cannot be started.
  auto missing = run_harness(dir, {file}, dir.file("no-such-program"));
  ASSERT_FALSE(missing.outcome.has_value());
  EXPECT_EQ(missing.outcome.error().text(), "check: 1 of 1 files are not ok");
  EXPECT_EQ(missing.err, "[1/1] harness-error" + std::string(15, ' ') + " " + file +
                             "  No such file or directory\n\nchecked 1 files: {\"harness-error\": 1}\n");

  // A report that cannot be written is refused before any file is checked,
  // its path named.
  const std::string locked = dir.file("locked");
  fs::create_directories(locked);
  fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
  struct Case {
    std::string json, message;
  };
  const std::vector<Case> cases = {
      {dir.file("no-such-folder/r.json"),
       "check: --json " + dir.file("no-such-folder/r.json") + ": the folder " + dir.file("no-such-folder") +
           " does not exist"},
      {dir.path(), "check: --json " + dir.path() + " is a folder; name the file to write"},
      {file + "/r.json", "check: --json " + file + "/r.json: " + file + " is not a folder"},
      {locked + "/r.json", "check: --json " + locked + "/r.json: the folder " + locked + " cannot be written"},
  };
  for (const Case& c : cases) {
    auto unwritable = run_harness(dir, {file, "--json", c.json});
    ASSERT_FALSE(unwritable.outcome.has_value()) << c.json;
    EXPECT_EQ(unwritable.outcome.error().text(), c.message);
    EXPECT_EQ(unwritable.err, "");
  }
  fs::permissions(locked, fs::perms::owner_all);
}

// ---- check-one ----

struct OneRun {
  Outcome outcome;
  std::string out;
};

OneRun check_one(std::vector<std::string> words) {
  CapturingConsole console;
  Outcome outcome = commands::check_one(words, console);
  EXPECT_EQ(console.err, "");
  return {std::move(outcome), std::move(console.out)};
}

TEST(CheckOne, AnswersForGoodBrokenAndEncryptedFiles) {
  TempDir dir;
  write_file(dir.file("three.pdf"), check_pages_pdf(3));
  write_file(dir.file("text.pdf"), "just some text, no PDF at all\n");
  write_file(dir.file("locked.pdf"), encrypted_pdf());
  // The page tree holds two pages but says it has one: the renderer reads
  // the tree repaired, and finds page 2 too; the fault is a warning.
  write_file(dir.file("short.pdf"), check_pages_pdf(2, 1));
  // check names check-one every file named on its command line, whatever
  // its name: a PDF without the extension, text named as anything.
  write_file(dir.file("three"), check_pages_pdf(3));
  write_file(dir.file("notes.txt"), "just some text\n");

  struct Case {
    std::string name;
    std::string detail;
    int failed_pages, pages;
    std::string status;
    int warnings = 0;
  };
  const std::vector<Case> cases = {
      {"three.pdf", "", 0, 3, "ok"},
      {"text.pdf", "the file is not a readable PDF: not a PDF file (no %PDF- header)", 0, 0, "open-error:not-a-pdf-file"},
      {"locked.pdf", "encrypted documents are not supported (remove protection in a full PDF editor)", 0, 0,
       "open-error:encrypted-documents-are-not-supported"},
      {"short.pdf", "", 0, 2, "ok", 1},
      {"three", "", 0, 3, "ok"},
      {"notes.txt", "the file is not a readable PDF: not a PDF file (no %PDF- header)", 0, 0, "open-error:not-a-pdf-file"},
  };
  for (const auto& c : cases) {
    for (bool edit : {false, true}) {
      const std::string file = dir.file(c.name);
      const std::string before = read_file(file);
      std::vector<std::string> words = {file};
      if (edit) words.push_back("--edit");
      auto run = check_one(words);
      ASSERT_TRUE(run.outcome.has_value()) << c.name;
      // One line in key order, ending with one line feed.
      ASSERT_TRUE(run.out.ends_with("\n")) << run.out;
      EXPECT_EQ(run.out.find('\n'), run.out.size() - 1);
      Json answer = Json::parse(run.out);
      ASSERT_TRUE(answer.contains("ms") && answer["ms"].is_number_unsigned()) << run.out;
      const auto ms = answer["ms"].get<std::uint64_t>();
      EXPECT_EQ(run.out, fmt::format("{{\"detail\":\"{}\",\"failed_pages\":{},\"file\":\"{}\",\"ms\":{},"
                                     "\"pages\":{},\"status\":\"{}\",\"warnings\":{}}}\n",
                                     c.detail, c.failed_pages, file, ms, c.pages, c.status, c.warnings));
      // The round trip never changes the file.
      EXPECT_EQ(read_file(file), before) << c.name;
    }
  }
}

TEST(CheckOne, TakesARawPathFromTheEntry) {
  // check gives check-one a file's path as the raw bytes of its name.
  TempDir dir;
  const std::string file = dir.file("three\xFF.pdf");
  write_file(file, check_pages_pdf(3));
  CapturingConsole console;
  const std::vector<std::string> words = {"check-one", file};
  EXPECT_EQ(cli::main(words, console), 0) << console.err;
  EXPECT_NE(console.out.find("\"status\":\"ok\""), std::string::npos) << console.out;
  // Other commands still refuse words that are not UTF-8.
  CapturingConsole other;
  EXPECT_EQ(cli::main(std::vector<std::string>{"info", file}, other), 1);
  EXPECT_NE(other.err.find("is not valid UTF-8"), std::string::npos);
}

TEST(CheckOne, RendersAtMostTheFirst500Pages) {
  TempDir dir;
  // The page tree holds 600 pages but says 500, so the renderer has no page
  // past 500: none of them is asked for, and the count is the page tree's.
  write_file(dir.file("many.pdf"), check_pages_pdf(600, 500));
  auto run = check_one({dir.file("many.pdf"), "--dpi", "9"});
  ASSERT_TRUE(run.outcome.has_value());
  const Json answer = Json::parse(run.out);
  EXPECT_EQ(answer["pages"], 600);
  EXPECT_EQ(answer["status"], "ok");
  EXPECT_EQ(answer["failed_pages"], 0);
}

TEST(CheckOne, DetailIsCutTo400Characters) {
  TempDir dir;
  // 40 pages, all but the first with a /Parent that leads round in a
  // circle, so that the renderer cannot look their attributes up: every
  // later page fails twice.
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", "", "<< /Parent 3 0 R >>"};
  std::string kids;
  for (int i = 0; i < 40; ++i) {
    kids += fmt::format("{} 0 R ", 4 + i);
    objects.push_back(
        fmt::format("<< /Type /Page /Parent {} 0 R /MediaBox [0 0 200 100] >>", i == 0 ? 2 : 3));
  }
  objects[1] = fmt::format("<< /Type /Pages /Kids [{}] /Count 40 >>", kids);
  write_file(dir.file("short.pdf"), check_pdf(objects));
  auto run = check_one({dir.file("short.pdf"), "--dpi", "9"});
  ASSERT_TRUE(run.outcome.has_value());
  const Json answer = Json::parse(run.out);
  EXPECT_EQ(answer["failed_pages"], 78);
  const std::string detail = answer["detail"];
  EXPECT_EQ(detail.size(), 400u);
  EXPECT_TRUE(
      detail.starts_with("p2 text: the page could not be read | p2: page 2 could not be read: cycle in tree "
                         "(parents) | p3 text:"))
      << detail;
}

TEST(CheckOne, CommandErrors) {
  TempDir dir;
  struct Case {
    std::vector<std::string> words;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{}, "check-one: missing file"},
      {{"--edit"}, "check-one: missing file"},
      {{"x.pdf", "--dpi", "0"}, "check-one: bad --dpi: expected a positive number of dots per inch, got 0"},
      {{"x.pdf", "--timeout", "3"}, "check-one: unknown option --timeout"},
      {{"x.pdf", "--dpi"}, "check-one: --dpi needs a value"},
  };
  for (const auto& c : cases) {
    auto run = check_one(c.words);
    ASSERT_FALSE(run.outcome.has_value()) << c.message;
    EXPECT_EQ(run.outcome.error().text(), c.message);
    EXPECT_EQ(run.out, "");
  }
}

// A file that is not there, or cannot be read, is answered as such, not
// left for the harness to call a crash.
TEST(CheckOne, MissingAndUnreadableFilesAreToldAsSuch) {
  TempDir dir;
  auto missing = check_one({dir.file("missing.pdf")});
  ASSERT_TRUE(missing.outcome.has_value()) << missing.outcome.error().text();
  const Json answer = Json::parse(missing.out);
  EXPECT_EQ(answer["status"], "missing");
  EXPECT_EQ(answer["detail"], dir.file("missing.pdf") + ": No such file or directory");
  auto folder = check_one({dir.path()});
  ASSERT_TRUE(folder.outcome.has_value());
  EXPECT_EQ(Json::parse(folder.out)["status"], "unreadable");
}

TEST(CheckOne, SaveRoundTripSurvivesOddCatalogs) {
  const std::vector<std::string> documents = {
      check_pages_pdf(2),
      // No /Root: the saves run without the catalog mark.
      check_pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>"}, "/Info 1 0 R"),
      // A catalog that is a stream, one that is a number, one that is missing.
      check_pdf({text_stream("x")}),
      check_pdf({"42"}),
      check_pdf({"<< /Type /Catalog >>"}, "/Root 9 0 R"),
      // A stream whose length refers to itself.
      check_pdf({"<< /Type /Catalog /X 2 0 R >>", "<< /Length 2 0 R >>\nstream\nabc\nendstream"}),
      "not a PDF",
      "",
  };
  for (const auto& text : documents) {
    commands::save_round_trip(cos::ByteBuffer::make(text.begin(), text.end()));
  }
  SUCCEED();
}

}  // namespace
}  // namespace vexa::cli
