// The robustness harness: `check` runs `check-one` on every PDF file it
// finds, one child process per file under a time limit, and turns what each
// child answers (or how it ends) into one record; `check-one` loads one
// file, renders and extracts its pages and prints one JSON object.
//
// The pieces are declared here so that the tests can drive the harness with
// children of their own and check the file walk and the answers directly.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cos/object.hpp"
#include "json.hpp"
#include "run.hpp"

namespace vexa::cli::check {

// ---- Option values ----

inline constexpr std::string_view kDefaultTimeout = "20";
inline constexpr std::string_view kDefaultDpi = "36";

// A time limit in whole seconds: an optional "+" and digits, at least 1.
std::optional<std::uint64_t> parse_timeout(std::string_view word);
// A resolution in dots per inch: a decimal number (sign, fraction and
// exponent optional; inf, infinity and nan in any case) that is finite and
// above zero in single precision.
std::optional<float> parse_dpi(std::string_view word);

std::string bad_timeout_message(std::string_view word);
std::string bad_dpi_message(std::string_view word);

// ---- Collecting the files ----

// Walks the named files and folders (folders recursively, each real folder
// once) and keeps every named path that is no folder (a missing one, or
// one whose name does not end in .pdf, too: its check reports it) and the
// files of the folders whose extension is "pdf" in any case, sorted by
// `path_less`. A folder whose canonical path cannot be found is reported on
// the console and skipped.
std::vector<std::string> collect_pdf_files(std::vector<std::string> roots, Console& console);

// Path order: component by component (empty and "." components left out),
// each pair byte by byte; a root "/" sorts before any name; a path whose
// components run out first sorts first.
bool path_less(std::string_view a, std::string_view b);

// ---- Running one child ----

// Polling interval while a child runs on a system that gives no process
// descriptor to wait on; elsewhere the harness wakes as the child ends.
inline constexpr std::chrono::milliseconds kPollInterval{20};
// The most bytes of a child's standard output kept; the rest is read and
// dropped so that the child never blocks on a full pipe.
inline constexpr std::size_t kMaxAnswerBytes = std::size_t{1} << 20;
// Bytes asked for by one read of the child's output.
inline constexpr std::size_t kReadChunk = std::size_t{1} << 16;
// Reads of the child's output in one go before the clock is looked at again.
inline constexpr int kReadsPerRound = 16;
// After the child has ended, the most rounds of reading what is left in the
// pipe (a process the child left behind may still hold it open and write).
inline constexpr int kMaxDrainRounds = 64;

struct ChildRun {
  enum class Kind : std::uint8_t {
    // The child ended; `wait_status` says how, `output` holds what it wrote.
    Ended,
    // The child outlived the limit: it was killed with SIGKILL and reaped.
    TimedOut,
    // The child could not be started, or asking whether it had ended failed;
    // `error` is the system's text.
    StartFailed,
    WatchFailed,
  };
  Kind kind = Kind::Ended;
  int wait_status = 0;
  std::string error;
  std::string output;
  // More than kMaxAnswerBytes were written: `output` holds only the first.
  bool output_truncated = false;
};

// Starts `program` with the argument vector (argv[0] included) passed as it
// is (no shell), standard input and standard error on the null device and
// standard output on a pipe that is read while the child runs. Kills the
// child once more than `limit` has passed since the start.
ChildRun run_child(const std::string& program, const std::vector<std::string>& argv,
                   std::chrono::nanoseconds limit);

// How the child ended as the wait status describes it: "exit status: {}" or
// "signal: {} ({})" with the signal's name, plus " (core dumped)".
std::string exit_status_text(int wait_status);

// The child's output as its answer: one JSON value, white space around it
// allowed. None for output that was cut, is not UTF-8, is nested deeper than
// kMaxAnswerDepth or is not exactly one JSON value.
inline constexpr std::size_t kMaxAnswerDepth = 128;
std::optional<Json> parse_answer(std::string_view output, bool truncated);

// ---- The harness ----

// The child program and what comes before the file's arguments. The real
// command starts its own executable; tests start small programs of their
// own and shorten the second that --timeout counts in.
struct Harness {
  std::string program;
  // argv[0] and any leading arguments; "check-one", the file's path, "--dpi"
  // and the resolution follow.
  std::vector<std::string> argv_prefix;
  std::chrono::nanoseconds second = std::chrono::seconds(1);
};

// The harness of the running program: its own executable (/proc/self/exe),
// or the system's text when the executable cannot be found.
std::expected<Harness, Error> own_harness();

// Whether the report can be written to `path`, asked before the run:
// "check: --json {path}: {reason}" for a folder, a missing or unwritable
// folder, or an unwritable file.
Outcome check_destination(const std::string& path);

// The `check` command with the harness given, or with `own_harness` (looked
// up once the files are collected) when none is given.
Outcome run_check(std::span<const std::string> words, Console& console, std::optional<Harness> harness);

// Progress line and summary.
inline constexpr std::size_t kStatusWidth = 28;
inline constexpr std::size_t kProgressDetailChars = 160;
std::string progress_line(std::size_t index, std::size_t count, std::string_view status,
                          std::string_view path, std::string_view detail);

// ---- check-one ----

// At most this many pages of a document are rendered.
inline constexpr std::uint64_t kMaxCheckedPages = 500;
// The answer's detail is cut to this many characters.
inline constexpr std::size_t kMaxDetailChars = 400;

// The failure key of a load error message: the runs of letters and digits
// of its whole first phrase (up to the first ":" or "("), joined with "-",
// in lower case, at most kMaxKeyWords of them; for a file that is "not a
// readable PDF", of the reason that follows. "encrypted documents are not
// supported (remove…)" is "encrypted-documents-are-not-supported".
inline constexpr std::size_t kMaxKeyWords = 12;
inline constexpr std::string_view kNotReadablePrefix = "the file is not a readable PDF: ";
std::string failure_key(std::string_view message);

// The first `count` characters (code points) of a UTF-8 text.
std::string first_chars(std::string_view text, std::size_t count);

}  // namespace vexa::cli::check

namespace vexa::cli::commands {

// The save round trip of `check-one --edit`.
inline constexpr std::uint64_t kRoundTripDecodeLimit = std::uint64_t{1} << 30;
inline constexpr std::size_t kRoundTripObjects = 20'000;

// Opens the bytes with the object layer, loads (and decodes) the first
// kRoundTripObjects objects, marks the catalog with /VEXAFuzz true, saves
// incrementally and twice in full and opens each result again. Every
// failure ends or skips its step; nothing is reported.
void save_round_trip(const cos::SharedBuffer& bytes);

}  // namespace vexa::cli::commands
