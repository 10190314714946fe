/*
 * Turns the words of a command line into one handler call and that handler's outcome into an exit
 * code. main checks the words' encoding, finds the handler by the first word and passes it the
 * rest; results leave through the Console, and a failure travels back as an Error whose text main
 * writes to standard error. The usage table serves both the whole help and the help of a single
 * command. For long work, ProgressLine redraws one line on standard error, and ElapsedProgress
 * drives such a line from a second thread that shares a locked State with the thread doing the
 * work.
 */
#include "run.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <map>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <optional>
#include <vector>

#include "args.hpp"
#include "commands.hpp"
#include "cos/utf8.hpp"
#include "engine/page_progress.hpp"

namespace vexa::cli {

namespace {

class ProcessConsole final : public Console {
 public:
  std::error_code write_out(std::string_view text) override {
    // One text may take several write calls; the lock keeps texts from different threads from
    // mixing on standard output.
    std::lock_guard lock(out_mutex_);
    return write_all(STDOUT_FILENO, text);
  }
  // A failed write to standard error is dropped, since there is no other place to report it.
  void write_err(std::string_view text) override { (void)write_all(STDERR_FILENO, text); }
  bool err_is_terminal() const override { return ::isatty(STDERR_FILENO) == 1; }
  bool out_is_terminal() const override { return ::isatty(STDOUT_FILENO) == 1; }

 private:
  // write may take fewer bytes than offered, so the loop drops what was taken and offers the rest:
  // of 10 bytes with 4 taken, 6 go into the next call. An empty text makes no call and succeeds.
  static std::error_code write_all(int fd, std::string_view text) {
    while (!text.empty()) {
      ssize_t n = ::write(fd, text.data(), text.size());
      if (n < 0) {
        // A signal arrived before any byte was written, so the same text is offered again.
        if (errno == EINTR) continue;
        return std::error_code(errno, std::generic_category());
      }
      text.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
  }
  std::mutex out_mutex_;
};

constexpr std::string_view kWebAddress = VEXA_WEB_ADDRESS;
constexpr std::string_view kVersion = VEXA_VERSION;
constexpr std::string_view kBuildDate = VEXA_BUILD_DATE;

// The count must not be negative: the cast to an unsigned size would turn it into a huge length.
std::string indent(int n) { return std::string(static_cast<std::size_t>(n), ' '); }

// The result is a view into the argument and lives no longer than its text. For "  ab \n" the
// first kept position is 2 and the last 3, which gives a length of 2; a text of white space alone
// gives an empty view.
std::string_view trim(std::string_view s) {
  constexpr std::string_view space = " \t\r\n\f\v";
  auto b = s.find_first_not_of(space);
  if (b == std::string_view::npos) return {};
  auto e = s.find_last_not_of(space);
  return s.substr(b, e - b + 1);
}

}  // namespace

ProgressLine::ProgressLine(Console& console, std::string_view command, bool shown)
    : console_(console), command_(command), shown_(shown) {}

ProgressLine::~ProgressLine() { clear(); }

void ProgressLine::update(std::string_view text, bool now) {
  if (!shown_) return;
  const auto at = std::chrono::steady_clock::now();
  // The interval counts only while a line is visible, so the first update, or the first after
  // clear, shows at once. With updates at 0, 150 and 210 ms the second is dropped, not kept for
  // later, and the third is drawn.
  if (!now && visible_ && at - last_ < kProgressInterval) return;
  last_ = at;
  visible_ = true;
  // Back to the start of the line, the new text, the rest of the line wiped.
  console_.write_err(fmt::format("\r{}: {}\x1b[K", command_, text));
}

void ProgressLine::clear() {
  // With no line on screen nothing is written, so a silent ProgressLine emits no escape codes and
  // a second clear does nothing.
  if (!visible_) return;
  visible_ = false;
  console_.write_err("\r\x1b[K");
}

// Shared by the thread that owns the ElapsedProgress and its worker. The mutex guards stopped,
// pages and fresh; scope and worker are touched by the owner alone.
struct ElapsedProgress::State {
  std::mutex mutex;
  std::condition_variable changed;
  bool stopped = false;
  // The last page step the work reported, and whether the line shows it yet.
  std::optional<engine::progress::PageStep> pages;
  bool fresh = false;
  std::optional<engine::progress::PageScope> scope;
  std::thread worker;
};

namespace {

// Gives "text: 5 s" before any page is reported and "text: page 3/12, 5 s" after one.
std::string elapsed_text(std::string_view label, const std::optional<engine::progress::PageStep>& pages,
                         std::chrono::seconds seconds) {
  if (!pages) return fmt::format("{}: {} s", label, seconds.count());
  return fmt::format("{}: page {}/{}, {} s", label, pages->done, pages->total, seconds.count());
}

}  // namespace

ElapsedProgress::ElapsedProgress(Console& console, std::string_view command, std::string label,
                                 std::chrono::milliseconds delay, std::chrono::milliseconds every) {
  // Without a terminal state_ stays null and no thread starts; the destructor relies on that null.
  if (!console.err_is_terminal()) return;
  state_ = std::make_unique<State>();
  // The work reports its pages on this thread; the line shows the latest.
  state_->scope.emplace([state = state_.get()](const engine::progress::PageStep& step) {
    {
      std::lock_guard lock(state->mutex);
      state->pages = step;
      state->fresh = true;
    }
    state->changed.notify_all();
  });
  // The thread holds the raw State pointer and a reference to the console, so both must outlive
  // it; the destructor joins before State is freed. The command is copied because the caller's
  // view may end sooner.
  state_->worker = std::thread([state = state_.get(), &console, command = std::string(command),
                                label = std::move(label), delay, every] {
    ProgressLine line(console, command, true);
    const auto start = std::chrono::steady_clock::now();
    // Declared after line, the lock is released before line is destroyed and wiped. The waits
    // below give it up while they sleep, which lets page reports in.
    std::unique_lock lock(state->mutex);
    // True means the work ended within the delay, and nothing is shown. A page reported in this
    // time is stored but does not bring the first line forward.
    if (state->changed.wait_for(lock, delay, [&] { return state->stopped; })) return;
    do {
      const auto shown = std::chrono::steady_clock::now();
      // The cast cuts off fractions: 2.9 s shows as 2 s.
      const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(shown - start);
      // The update is forced because the loop does its own spacing. ProgressLine takes its time
      // slightly after `shown`, so an unforced update exactly one interval later could be dropped
      // as too early.
      line.update(elapsed_text(label, state->pages, seconds), true);
      state->fresh = false;
      // The next line comes after `every`, or with the next page, but no
      // sooner than kProgressInterval after this one.
      if (state->changed.wait_for(lock, every, [&] { return state->stopped || state->fresh; })) {
        // A page reported 50 ms after the last line waits here until 200 ms, and pages arriving
        // meanwhile replace it. A stop ends this wait at once.
        state->changed.wait_until(lock, shown + kProgressInterval, [&] { return state->stopped; });
      }
    } while (!state->stopped);
  });
}

ElapsedProgress::~ElapsedProgress() {
  if (!state_) return;
  // The scope goes first, so its callback is gone before the worker is stopped and State is freed.
  state_->scope.reset();
  {
    std::lock_guard lock(state_->mutex);
    // Set under the mutex, so that the worker cannot check the flag, miss the change and then
    // sleep through the notification.
    state_->stopped = true;
  }
  state_->changed.notify_all();
  // The worker wipes its line before it ends, so after the join standard error is free for other
  // messages.
  state_->worker.join();
}

Console& process_console() {
  // Built on the first call and shared by all callers, which makes its output lock hold across the
  // whole process.
  static ProcessConsole console;
  return console;
}

std::string Error::text() const {
  if (auto* m = std::get_if<Message>(&value)) return m->text;
  // std::get relies on the variant having just two alternatives; a third would make it throw here.
  return fmt::format("stdout: {}", std::get<Io>(value).code.message());
}

bool Error::is_broken_pipe() const {
  // A Message gives a null pointer and so false, even if its text speaks of a pipe.
  auto* io = std::get_if<Io>(&value);
  return io && io->code == std::errc::broken_pipe;
}

Outcome print_stdout(Console& console, std::string_view text) {
  // Text and line feed go out in one write_out call, so another thread's output cannot fall
  // between them.
  std::string line(text);
  line.push_back('\n');
  if (auto ec = console.write_out(line)) return std::unexpected(Error::io(ec));
  return {};
}

Outcome print_version(Console& console) {
  // A build date of white space alone counts as none, and the bracket is left out.
  std::string_view date = trim(kBuildDate);
  std::string version = date.empty() ? std::string(kVersion) : fmt::format("{} (build {})", kVersion, date);
  if (auto r = print_stdout(console, fmt::format("vexa-cli {}", version)); !r) return r;
  return print_stdout(console, fmt::format("Web:     {}", kWebAddress));
}

namespace {

// The usage, command by command: each command's lines in the order the
// usage lists them ("" for the last line, which belongs to none).
struct UsageEntry {
  std::string_view command;
  std::vector<std::string> lines;
};

// Built anew on each call, so callers may move the lines out. The command names must match the
// keys of the table in main: a command without an entry, such as check-one, has no usage of its
// own.
std::vector<UsageEntry> usage_entries() {
  const std::string i22 = indent(22), i58 = indent(58), i59 = indent(59);
  return {
      {"info",
       {"vexa-cli info   <file.pdf>               document summary as JSON",
        i58 + "(includes any declared PDF/A or PDF/UA level)"}},
      {"render", {"vexa-cli render <file.pdf> --page N [--dpi 96] --out x.png   (.png, .jpg, .tif or .pam)"}},
      {"text",
       {"vexa-cli text   <file.pdf> [--page N]                  extracted text (pages separated by form feeds)"}},
      {"edit",
       {"vexa-cli edit   <in.pdf> --out out.pdf [--rotate 1,3:90] [--delete 2,4] [--move 5:1]",
        i22 + "[--insert-blank 1] [--title T] [--author A] [--full]",
        i22 + "(options run in order; page numbers refer to the document after the earlier options)"}},
      {"combine", {"vexa-cli combine <a.pdf> <b.pdf> \u2026 --out combined.pdf"}},
      {"extract",
       {"vexa-cli extract <in.pdf> --pages 1,3,5-8,10- --out out.pdf    (pages and ranges, in the order given)"}},
      {"split", {"vexa-cli split   <in.pdf> (--every N | --before 3,7) [--out-dir DIR]"}},
      {"check",
       {"vexa-cli check  <files or dirs\u2026> [--timeout 20] [--dpi 36] [--json out.json]"}},
      {"audit",
       {"vexa-cli audit  <file.pdf>               find faux redactions: exit code 2 when found,",
        i59 + "1 when the file cannot be read"}},
      {"batch",
       {"vexa-cli batch <files or dirs...> --steps convert,ocr,optimize --out-dir DIR",
        i22 + "[--recursive] [--root DIR] [--stop-on-error]",
        i22 + "[--ppi 150] [--quality 60] [--dpi 300] [--language en|ru|es] [--ocr-all-pages]",
        i22 + "[--jobs N (0: one per processor)] [--skip-existing]"}},
      {"ocr-tables",
       {"vexa-cli ocr-tables <files or dirs\u2026 | --task tables.json> --out-dir DIR",
        i22 + "[--pages 10-12 | auto] [--pages-file pages.csv] [--format xlsx|ods|both]",
        i22 +
            "[--ignore-stamp] [--merge-similar] [--careful-ocr] [--ppocr-det] [--join-tables] "
            "[--highlight-uncertain] [--highlight-below 50..90] [--no-dictionary]",
        i22 + "[--stamp-zone x0,y0,x1,y1] [--language en|ru|es]",
        i22 + "[--dpi 300] [--recursive] [--report report.json] [--stop-on-error] [--root DIR]",
        i59 + "tables of the pages named (`--pages auto` finds them) into",
        i59 + "XLSX/ODS; a page's text layer is used when it has one,",
        i59 + "OCR otherwise; --ignore-stamp drops the title block,", i59 + "side columns and frame"}},
      {"tools", {"vexa-cli tools                                       automation tools and their JSON Schemas"}},
      {"run",
       {"vexa-cli run    <tool> [key=value \u2026] [--root DIR] [--out image.png]",
        "vexa-cli run    --script steps.json [--root DIR] [--report] [--out image.png]",
        i22 +
            "[{\"tool\": \"doc_open\", \"args\": {\u2026}}, \u2026]; --report prints one JSON document for the "
            "run"}},
      {"mcp",
       {"vexa-cli mcp    [--root DIR] [--compact] [--automation-read-root DIR] [--automation-write-root DIR]",
        i59 + "MCP server on stdin/stdout (opt-in)",
        i59 + "--compact lists a core set of tools plus tool_search and tool_call",
        i59 + "--automation-read-root / --automation-write-root confine the files the",
        i59 + "agent's tools read (open, combine, import, fonts, certificates\u2026) and",
        i59 + "write (save, export, extract, split, reports\u2026) to DIR, links followed;",
        i59 + "a root left out grants none of its access. --root, when also given,", i59 + "applies as well"}},
      {"ui",
       {"vexa-cli ui     --control FILE <method> [key=value \u2026] [--out shot.png]",
        i59 + "drive a running app started with --control FILE"}},
      {"", {"help and feedback: " + std::string(kWebAddress)}},
  };
}

// The text ends without a line feed, because print_stdout and main's error message each add their
// own.
std::string join_lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) {
    if (!text.empty()) text.push_back('\n');
    text += line;
  }
  return text;
}

}  // namespace

std::string usage_text() {
  std::vector<std::string> lines;
  for (UsageEntry& entry : usage_entries()) {
    for (std::string& line : entry.lines) lines.push_back(std::move(line));
  }
  return join_lines(lines);
}

std::optional<std::string> command_usage(std::string_view command) {
  // The closing help line is stored under an empty name; without this test an empty word would
  // find it.
  if (command.empty()) return std::nullopt;
  for (const UsageEntry& entry : usage_entries()) {
    if (entry.command == command) return join_lines(entry.lines);
  }
  return std::nullopt;
}

int main(std::span<const std::string> words, Console& console) {
  // check-one is started by check with a file's path as raw bytes (file
  // names need not be UTF-8); every other command takes UTF-8 words only.
  const bool raw_words = !words.empty() && words[0] == "check-one";
  // This runs before any dispatch, so one bad word anywhere stops the command before it has done
  // anything.
  for (const auto& word : words) {
    if (!raw_words && !cos::is_valid_utf8(word)) {
      console.write_err(fmt::format(
          "vexa-cli: `{}` is not valid UTF-8, so it cannot be used as an argument\n", cos::utf8_lossy(word)));
      return 1;
    }
  }

  using Handler = std::function<Outcome(std::span<const std::string>)>;
  auto usage = [&](std::span<const std::string>) { return print_stdout(console, usage_text()); };
  auto handler = [&](Outcome (*run)(commands::Words, Console&)) {
    // run is copied into the closure because the parameter is gone when handler returns; console
    // outlives the table and is held by reference.
    return Handler([run, &console](std::span<const std::string> rest) { return run(rest, console); });
  };
  const std::map<std::string_view, Handler> commands = {
      {"info", handler(commands::info)},
      {"render", handler(commands::render)},
      {"text", handler(commands::text)},
      {"edit", handler(commands::edit)},
      {"combine", handler(commands::combine)},
      {"extract", handler(commands::extract)},
      {"split", handler(commands::split)},
      {"check", handler(commands::check)},
      {"check-one", handler(commands::check_one)},
      {"audit", handler(commands::audit)},
      {"batch", handler(commands::batch)},
      {"ocr-tables", handler(commands::ocr_tables)},
      {"tools", handler(commands::tools)},
      {"run", handler(commands::run)},
      {"mcp", handler(commands::mcp)},
      {"ui", handler(commands::ui)},
      {"help", usage},
      {"-h", usage},
      {"--help", usage},
      {"--version", [&](std::span<const std::string>) { return print_version(console); }},
  };

  Outcome outcome;
  // Only the second word is tested, and before the table is searched: `edit --help` prints edit's
  // lines without running it, while in `edit a.pdf --help` the word goes to edit.
  if (words.size() >= 2 && (words[1] == "-h" || words[1] == "--help")) {
    // A command's own lines; the whole usage for a word that is none.
    outcome = print_stdout(console, command_usage(words[0]).value_or(usage_text()));
  } else if (words.empty()) {
    // A call without words is a failure: the usage goes to standard error and the exit code is 1,
    // whereas `help` prints it to standard output and gives 0.
    outcome = std::unexpected(Error::message(fmt::format("usage:\n{}", usage_text())));
  } else if (auto it = commands.find(words[0]); it != commands.end()) {
    // "--name=value" reads as "--name value" in every command.
    if (const std::optional<OptionTable> table = command_options(words[0])) {
      // If splitting fails, its error becomes the outcome and the handler does not run. The split
      // words stay in scope through the call, since the handler receives only a span over them.
      auto split = split_option_values(words[0], words.subspan(1), *table);
      outcome = split ? it->second(*split) : std::unexpected(std::move(split.error()));
    } else {
      outcome = it->second(words.subspan(1));
    }
  } else {
    outcome =
        std::unexpected(Error::message(fmt::format("unknown command '{}'; see vexa-cli --help", words[0])));
  }

  if (outcome) return 0;
  // A reader that closes the pipe early, as `head` does, has what it wanted: no message, and exit
  // code 0.
  if (outcome.error().is_broken_pipe()) return 0;
  console.write_err(fmt::format("vexa-cli: {}\n", outcome.error().text()));
  // 1 for ordinary errors, 2 for those made by Error::found; the message above is written for
  // both.
  return outcome.error().exit_code;
}

}  // namespace vexa::cli
