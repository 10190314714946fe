#include "text.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <expected>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cos/utf8.hpp"
#include "process.hpp"
#include "render/document.hpp"
#include "render/session.hpp"
#include "render/text/capture.hpp"
#include "render/text/page_text.hpp"
#include "render/text/queries.hpp"

extern char** environ;

namespace vexa::devtool {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// text-compare fails when an agreement falls below its limit: the words of
// the whole corpus, their characters, and those of any one file. The
// agreement of two multisets is 2 x common / (ours + theirs). Measured on
// the shared corpus: words 0.867 overall and 0.837 for the lowest file (a
// mathematics lecture script, where pdftotext cuts formulas into more
// words and writes some symbols as other characters), characters 0.992
// overall and 0.842 for the lowest file (a form of five words, one of them
// a button caption that pdftotext leaves out).
constexpr double kMinOverallAgreement = 0.85;
constexpr double kMinOverallCharacterAgreement = 0.98;
constexpr double kMinFileAgreement = 0.75;
constexpr double kMinFileCharacterAgreement = 0.80;
// The pages listed with sample words in the summary, and the sample words
// shown from each side of one page.
constexpr std::size_t kWorstPagesShown = 12;
constexpr std::size_t kWorstPagesPerFile = 3;
constexpr std::size_t kSampleWords = 8;
// The files listed by agreement in the summary.
constexpr std::size_t kWorstFilesShown = 5;
// The pdftotext output read back for one run.
constexpr std::uintmax_t kMaxTheirOutput = 256ull << 20;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

int usage(const char* line) {
  fmt::print(stderr, "usage: vexa-devtool {}\n", line);
  return 2;
}

// The last line a failed run wrote to its log, or its exit status.
std::string process_error(const fs::path& log, int status) {
  std::ifstream in(log);
  std::string line, last;
  while (std::getline(in, line)) {
    if (!line.empty()) last = line;
  }
  if (!last.empty()) return last;
  return status < 0 ? std::string("it could not run") : fmt::format("exit status {}", status);
}

// ---- Words --------------------------------------------------------------------

// White space between words: ASCII white space (pdftotext ends its pages
// with a form feed) and the Unicode space characters.
bool is_space(char32_t c) {
  return c == ' ' || (c >= 0x09 && c <= 0x0D) || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
         c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The bidirectional formatting characters (marks, embeddings, overrides,
// isolates). pdftotext wraps right-to-left runs in them; they end a word
// and are not part of one.
bool is_bidi_format(char32_t c) {
  return c == 0x200E || c == 0x200F || c == 0x061C || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069);
}

// Letters of right-to-left scripts (Hebrew, Arabic, Syriac, Thaana, NKo,
// Samaritan, Mandaic and their presentation forms and supplements).
bool is_right_to_left(char32_t c) {
  return (c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF) ||
         (c >= 0x10800 && c <= 0x10FFF) || (c >= 0x1E800 && c <= 0x1EFFF);
}

// Letters and digits of left-to-right scripts up to Armenian (Latin,
// Greek, Cyrillic and the Latin-1 letters).
bool is_left_to_right(char32_t c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
         (c >= 0xC0 && c <= 0x058F && c != 0xD7 && c != 0xF7 && !(c >= 0x02B0 && c <= 0x036F));
}

}  // namespace

// The words of a text in the form both sides are compared in: words are
// runs between white space and bidirectional formatting characters, taken
// as written (both sides write ligatures as their letters). With
// `visual_order` (pdftotext's
// side), a word of right-to-left letters without left-to-right ones is
// reversed: pdftotext writes such words in the order they are displayed,
// we write them in reading order.
std::vector<std::u32string> comparable_words(std::string_view text, bool visual_order) {
  std::vector<std::u32string> words;
  std::u32string word;
  auto finish = [&] {
    if (word.empty()) return;
    if (visual_order && std::any_of(word.begin(), word.end(), is_right_to_left) &&
        std::none_of(word.begin(), word.end(), is_left_to_right)) {
      std::reverse(word.begin(), word.end());
    }
    words.push_back(std::move(word));
    word.clear();
  };
  cos::for_each_code_point(text, [&](char32_t c) {
    if (is_space(c) || is_bidi_format(c)) {
      finish();
    } else {
      word += c;
    }
  });
  finish();
  return words;
}

namespace {

std::string to_utf8(std::u32string_view word) {
  std::string out;
  for (char32_t c : word) cos::append_utf8(out, c);
  return out;
}

// 2 x common / (ours + theirs); 1 when both sides are empty.
double agreement(std::uint64_t common, std::uint64_t ours, std::uint64_t theirs) {
  return ours + theirs == 0 ? 1.0 : 2.0 * static_cast<double>(common) / static_cast<double>(ours + theirs);
}

// The sizes of two multisets and of their intersection.
struct Tally {
  std::uint64_t ours = 0;
  std::uint64_t theirs = 0;
  std::uint64_t common = 0;

  void add(const Tally& other) {
    ours += other.ours;
    theirs += other.theirs;
    common += other.common;
  }
  double rate() const { return agreement(common, ours, theirs); }
};

// The entries one side has more of than the other, with how many more.
template <class Key>
using Surplus = std::vector<std::pair<Key, std::uint32_t>>;

// Compares two multisets given as sorted maps: the tally, and each side's
// surplus.
template <class Key>
Tally compare_counts(const std::map<Key, std::uint32_t>& a, const std::map<Key, std::uint32_t>& b,
                     Surplus<Key>* only_a, Surplus<Key>* only_b) {
  Tally tally;
  for (const auto& [key, count] : a) tally.ours += count;
  for (const auto& [key, count] : b) tally.theirs += count;
  auto ia = a.begin();
  auto ib = b.begin();
  while (ia != a.end() || ib != b.end()) {
    if (ib == b.end() || (ia != a.end() && ia->first < ib->first)) {
      if (only_a) only_a->emplace_back(ia->first, ia->second);
      ++ia;
    } else if (ia == a.end() || ib->first < ia->first) {
      if (only_b) only_b->emplace_back(ib->first, ib->second);
      ++ib;
    } else {
      tally.common += std::min(ia->second, ib->second);
      if (only_a && ia->second > ib->second) only_a->emplace_back(ia->first, ia->second - ib->second);
      if (only_b && ib->second > ia->second) only_b->emplace_back(ib->first, ib->second - ia->second);
      ++ia;
      ++ib;
    }
  }
  return tally;
}

struct PageComparison {
  Tally words;
  // The characters of the words, white space aside: they agree where the
  // words differ only in where they were cut.
  Tally characters;
  Surplus<std::u32string> only_ours;
  Surplus<std::u32string> only_theirs;

  std::uint64_t differing() const { return words.ours + words.theirs - 2 * words.common; }
};

// The most frequent entries of a surplus (ties in word order), at most
// kSampleWords.
Surplus<std::u32string> samples(Surplus<std::u32string> words) {
  std::stable_sort(words.begin(), words.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  if (words.size() > kSampleWords) words.resize(kSampleWords);
  return words;
}

// Compares the multisets of words of our text and pdftotext's, order aside,
// and the multisets of their characters.
PageComparison compare_texts(std::string_view ours, std::string_view theirs) {
  using Words = std::map<std::u32string, std::uint32_t>;
  using Characters = std::map<char32_t, std::uint32_t>;
  Words our_words, their_words;
  Characters our_characters, their_characters;
  for (auto& word : comparable_words(ours, false)) {
    for (char32_t c : word) ++our_characters[c];
    ++our_words[std::move(word)];
  }
  for (auto& word : comparable_words(theirs, true)) {
    for (char32_t c : word) ++their_characters[c];
    ++their_words[std::move(word)];
  }
  PageComparison out;
  out.words = compare_counts(our_words, their_words, &out.only_ours, &out.only_theirs);
  out.characters = compare_counts<char32_t>(our_characters, their_characters, nullptr, nullptr);
  out.only_ours = samples(std::move(out.only_ours));
  out.only_theirs = samples(std::move(out.only_theirs));
  return out;
}

std::string sample_text(const Surplus<std::u32string>& words) {
  if (words.empty()) return "-";
  std::string out;
  for (const auto& [word, count] : words) {
    if (!out.empty()) out += ' ';
    out += fmt::format("\"{}\"", to_utf8(word));
    if (count > 1) out += fmt::format("x{}", count);
  }
  return out;
}

// ---- text-compare -------------------------------------------------------------

struct PageRecord {
  std::string path;
  std::uint64_t page = 0;  // 1-based
  PageComparison comparison;
};

struct FileRecord {
  std::string path;
  std::uint64_t pages = 0;
  Tally words;
  Tally characters;
};

class TextComparer {
 public:
  explicit TextComparer(const fs::path& scratch) : scratch_(scratch) {}

  void compare_file(const std::string& path, bool encrypted);

  int files = 0;
  int failures = 0;
  std::uint64_t pages = 0;
  Tally words;
  Tally characters;
  std::vector<PageRecord> page_records;
  std::vector<FileRecord> file_records;
  double ours_seconds = 0;
  double theirs_seconds = 0;

 private:
  void fail(const std::string& what) {
    fmt::print("FAIL {}\n", what);
    ++failures;
  }
  // The text pdftotext extracts from page `only` (1-based), or from the
  // whole file, or why it extracts none.
  std::expected<std::string, std::string> pdftotext(const std::string& path,
                                                    std::optional<std::uint64_t> only = std::nullopt);
  // pdftotext's text of each page of the file, in page order: one run over
  // the whole file, cut at its page ends (form feeds); one run per page
  // when that run does not give `pages` pages (pdftotext counts the pages
  // of a damaged file otherwise, or a page's text holds a form feed).
  std::vector<std::string> pdftotext_pages(const std::string& path, std::uint64_t pages);

  fs::path scratch_;
};

std::expected<std::string, std::string> TextComparer::pdftotext(const std::string& path,
                                                                std::optional<std::uint64_t> only) {
  const fs::path out = scratch_ / "text.txt";
  const fs::path log = scratch_ / "pdftotext.log";
  std::error_code ec;
  fs::remove(out, ec);
  const auto start = Clock::now();
  // Plain mode: text in reading order, columns one after the other; -layout
  // would keep the columns side by side on each line.
  std::vector<std::string> argv = {"pdftotext", "-enc", "UTF-8"};
  if (only) {
    for (const char* option : {"-f", "-l"}) {
      argv.emplace_back(option);
      argv.push_back(fmt::format("{}", *only));
    }
  }
  argv.push_back(path);
  argv.push_back(out.string());
  const int status = run_process(argv, log);
  theirs_seconds += seconds_since(start);
  if (status != 0) return std::unexpected(process_error(log, status));
  const auto size = fs::file_size(out, ec);
  if (ec) return std::unexpected("no output");
  if (size > kMaxTheirOutput) return std::unexpected("output too large");
  std::ifstream in(out, std::ios::binary);
  std::string text(static_cast<std::size_t>(size), '\0');
  if (!in.read(text.data(), static_cast<std::streamsize>(size))) return std::unexpected("unreadable output");
  return text;
}

std::vector<std::string> TextComparer::pdftotext_pages(const std::string& path, std::uint64_t pages) {
  std::vector<std::string> out;
  if (auto whole = pdftotext(path)) {
    std::string_view rest = *whole;
    while (!rest.empty()) {
      const auto end = rest.find('\f');
      out.emplace_back(rest.substr(0, end));
      rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    }
    if (out.size() == pages) return out;
  }
  // A page that pdftotext cannot read contributes no words.
  out.assign(pages, std::string());
  for (std::uint64_t page = 0; page < pages; ++page) {
    if (auto text = pdftotext(path, page + 1)) out[page] = std::move(*text);
  }
  return out;
}

void TextComparer::compare_file(const std::string& path, bool encrypted) {
  auto bytes = read_bytes(path);
  if (!bytes) {
    fail(fmt::format("{}: cannot read", path));
    return;
  }
  ++files;
  auto start = Clock::now();
  auto loaded = render::load_document(bytes);
  render::RenderSession session(bytes, render::RenderSource{});
  ours_seconds += seconds_since(start);

  if (encrypted) {
    const std::string load = loaded ? std::string("a loaded document") : loaded.error().text();
    const bool refused = session.encrypted() && !session.parsed() &&
                         !session.page_text(0, render::text::TextExclusions{}).has_value();
    if (load.starts_with(render::kEncryptedMessage) && refused) {
      fmt::print("ok   {}: {}\n", path, load);
    } else {
      fail(fmt::format("{}: expected the encryption refusal, load gives \"{}\", the session {}", path, load,
                       refused ? "refuses it" : "does not refuse it"));
    }
    return;
  }
  if (!session.parsed() || session.page_count() == 0) {
    // A file of which we read no page fails only when pdftotext reads words
    // from it.
    const std::string ours = session.parsed() ? std::string("no pages") : session.parse_error();
    auto theirs = pdftotext(path);
    const std::size_t words = theirs ? comparable_words(*theirs, true).size() : 0;
    if (words > 0) {
      fail(fmt::format("{}: ours reads no page ({}), pdftotext extracts {} words", path, ours, words));
    } else {
      fmt::print("note {}: neither reads text from it: ours: {}; pdftotext: {}\n", path, ours,
                 theirs ? std::string("no words") : theirs.error());
    }
    return;
  }

  FileRecord file{path, session.page_count(), {}, {}};
  const auto theirs = pdftotext_pages(path, file.pages);
  std::vector<std::string> page_lines;
  for (std::uint64_t page = 0; page < file.pages; ++page) {
    start = Clock::now();
    auto text = session.page_text(page, render::text::TextExclusions{});
    std::string ours;
    if (text) ours = render::text::text_of_range(**text, 0, (*text)->glyphs.size());
    ours_seconds += seconds_since(start);
    PageComparison c = compare_texts(ours, theirs[page]);
    if (!text) {
      if (c.words.theirs > 0) {
        fail(fmt::format("{} page {}: ours fails ({}), pdftotext extracts {} words", path, page + 1,
                         text.error(), c.words.theirs));
      } else {
        fmt::print("note {} page {}: ours fails ({}), pdftotext extracts no words\n", path, page + 1,
                   text.error());
      }
    }
    page_lines.push_back(fmt::format(
        "       page {}: words ours {}, pdftotext {}, common {}, only ours {}, only pdftotext {}, agreement "
        "{:.3f}; characters {:.3f}",
        page + 1, c.words.ours, c.words.theirs, c.words.common, c.words.ours - c.words.common,
        c.words.theirs - c.words.common, c.words.rate(), c.characters.rate()));
    file.words.add(c.words);
    file.characters.add(c.characters);
    page_records.push_back({path, page + 1, std::move(c)});
  }
  pages += file.pages;
  words.add(file.words);
  characters.add(file.characters);
  const std::string figures = fmt::format(
      "{} pages, words: ours {}, pdftotext {}, common {}, agreement {:.3f}; characters {:.3f}", file.pages,
      file.words.ours, file.words.theirs, file.words.common, file.words.rate(), file.characters.rate());
  if (file.words.rate() < kMinFileAgreement || file.characters.rate() < kMinFileCharacterAgreement) {
    fail(fmt::format("{}: {} (limits: words {}, characters {})", path, figures, kMinFileAgreement,
                     kMinFileCharacterAgreement));
  } else {
    fmt::print("ok   {}: {}\n", path, figures);
  }
  for (const auto& line : page_lines) fmt::print("{}\n", line);
  file_records.push_back(std::move(file));
}

// The pages with the most words that only one side has, at most
// kWorstPagesPerFile of one file, with sample words.
void print_worst_pages(std::vector<PageRecord> records) {
  std::stable_sort(records.begin(), records.end(), [](const PageRecord& a, const PageRecord& b) {
    return a.comparison.differing() > b.comparison.differing();
  });
  std::map<std::string, std::size_t, std::less<>> shown_of_file;
  std::size_t shown = 0;
  fmt::print("largest disagreements (words that only one side has, at most {} pages a file):\n",
             kWorstPagesPerFile);
  for (const PageRecord& record : records) {
    const PageComparison& c = record.comparison;
    if (shown == kWorstPagesShown || c.differing() == 0) break;
    if (shown_of_file[record.path] >= kWorstPagesPerFile) continue;
    ++shown_of_file[record.path];
    ++shown;
    fmt::print("  {} page {}: {} differ, words {:.3f}, characters {:.3f}\n", record.path, record.page,
               c.differing(), c.words.rate(), c.characters.rate());
    fmt::print("    only ours ({}): {}\n", c.words.ours - c.words.common, sample_text(c.only_ours));
    fmt::print("    only pdftotext ({}): {}\n", c.words.theirs - c.words.common, sample_text(c.only_theirs));
  }
}

}  // namespace

// Extracts the text of every page of every file that CORPUS_DIR/files.json
// lists, with our session and with pdftotext, and compares the multisets of
// their words (order aside) and of their characters. Encrypted files must
// be refused.
int text_compare_command(const std::vector<std::string>& args) {
  if (args.size() != 1 || args[0].starts_with("--")) return usage("text-compare CORPUS_DIR");
  const fs::path dir = args[0];
  auto corpus = start_corpus_comparison(dir, "vexa-text", {"pdftotext", "-v"},
                                        "pdftotext could not run (the comparison needs poppler-utils)");
  if (!corpus) return 1;
  const ScratchDir& scratch = *corpus->scratch;
  const auto start = Clock::now();
  TextComparer comparer(scratch.path());
  for (const auto& entry : corpus->entries) {
    const std::string path = (dir / entry.value("path", "")).string();
    if (!fs::exists(path)) {
      fmt::print("skip {}: listed but not present\n", path);
      continue;
    }
    comparer.compare_file(path, entry.value("encrypted", false));
  }
  print_worst_pages(std::move(comparer.page_records));

  auto& worst_files = comparer.file_records;
  std::stable_sort(worst_files.begin(), worst_files.end(),
                   [](const FileRecord& a, const FileRecord& b) { return a.words.rate() < b.words.rate(); });
  const Tally& w = comparer.words;
  const double overall = w.rate();
  fmt::print(
      "text-compare: {} files, {} pages, words: ours {}, pdftotext {}, common {}, only ours {}, only "
      "pdftotext {}; {} failures\n",
      comparer.files, comparer.pages, w.ours, w.theirs, w.common, w.ours - w.common, w.theirs - w.common,
      comparer.failures);
  fmt::print(
      "  overall agreement: words {:.4f} (limit {}), characters {:.4f} (limit {}); each file: words at "
      "least {}, characters at least {}\n",
      overall, kMinOverallAgreement, comparer.characters.rate(), kMinOverallCharacterAgreement,
      kMinFileAgreement, kMinFileCharacterAgreement);
  fmt::print("  lowest files by words:");
  for (std::size_t i = 0; i < std::min(kWorstFilesShown, worst_files.size()); ++i) {
    fmt::print("{} {} {:.3f}", i == 0 ? "" : ",", worst_files[i].path, worst_files[i].words.rate());
  }
  fmt::print("\n");
  fmt::print(
      "  time: ours {:.2f} s (loading and extracting), pdftotext {:.2f} s (its runs), whole run {:.2f} s\n",
      comparer.ours_seconds, comparer.theirs_seconds, seconds_since(start));
  bool ok = comparer.failures == 0 && comparer.files > 0;
  if (overall < kMinOverallAgreement) {
    fmt::print("FAIL overall word agreement {:.4f} is below {}\n", overall, kMinOverallAgreement);
    ok = false;
  }
  if (comparer.characters.rate() < kMinOverallCharacterAgreement) {
    fmt::print("FAIL overall character agreement {:.4f} is below {}\n", comparer.characters.rate(),
               kMinOverallCharacterAgreement);
    ok = false;
  }
  return ok ? 0 : 1;
}

// ---- text ---------------------------------------------------------------------

// Prints the running text of one page, or of every page (each followed by
// a form feed, as pdftotext separates pages), to standard output.
int text_page_command(const std::vector<std::string>& args) {
  constexpr const char* kUsage = "text FILE [--page N]";
  std::string path;
  std::optional<std::uint64_t> only;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--page" && i + 1 < args.size()) {
      const std::string& text = args[++i];
      std::uint64_t value = 0;
      auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
      if (ec != std::errc() || end != text.data() + text.size() || value == 0) return usage(kUsage);
      only = value;
    } else if (!args[i].starts_with("--") && path.empty()) {
      path = args[i];
    } else {
      return usage(kUsage);
    }
  }
  if (path.empty()) return usage(kUsage);
  auto bytes = read_bytes(path);
  if (!bytes) {
    fmt::print(stderr, "{}: cannot read\n", path);
    return 1;
  }
  render::RenderSession session(bytes, render::RenderSource{});
  if (!session.parsed()) {
    fmt::print(stderr, "{}: {}\n", path, session.parse_error());
    return 1;
  }
  const std::uint64_t pages = session.page_count();
  if (only && *only > pages) {
    fmt::print(stderr, "{}: page {} does not exist (the document has {} page{})\n", path, *only, pages,
               pages == 1 ? "" : "s");
    return 1;
  }
  int status = 0;
  for (std::uint64_t page = only ? *only - 1 : 0; page < (only ? *only : pages); ++page) {
    auto text = session.page_text(page, render::text::TextExclusions{});
    if (!text) {
      fmt::print(stderr, "{} page {}: {}\n", path, page + 1, text.error());
      status = 1;
      continue;
    }
    fmt::print("{}\n{}", render::text::text_of_range(**text, 0, (*text)->glyphs.size()), only ? "" : "\f");
  }
  return status;
}

// ---- text-bench ---------------------------------------------------------------

// Extracts the text of every page R times on this thread, each round
// through a new render session (its time includes parsing and loading the
// fonts, as for a newly opened document), and prints pages per second. The
// running text of each page is built too, as a text export would.
int text_bench_command(const std::vector<std::string>& args) {
  const auto bench = read_bench_args(args);
  if (!bench) return usage("text-bench FILE [--repeat R]");
  const std::string& path = bench->path;
  const std::uint64_t repeat = bench->repeat;
  auto input = read_bench_input(path);
  if (!input) return 1;
  const render::SharedFile& bytes = input->bytes;
  const std::uint64_t pages = input->pages;
  std::uint64_t failures = 0, glyphs = 0, text_bytes = 0;
  double parse_seconds = 0;
  const auto start = Clock::now();
  for (std::uint64_t r = 0; r < repeat; ++r) {
    const auto parse_start = Clock::now();
    render::RenderSession session(bytes, render::RenderSource{});
    parse_seconds += seconds_since(parse_start);
    for (std::uint64_t page = 0; page < pages; ++page) {
      auto text = session.page_text(page, render::text::TextExclusions{});
      if (!text) {
        ++failures;
        continue;
      }
      glyphs += (*text)->glyphs.size();
      text_bytes += render::text::text_of_range(**text, 0, (*text)->glyphs.size()).size();
    }
  }
  const double seconds = seconds_since(start);
  const double extracted = static_cast<double>(pages * repeat);
  fmt::print("{}: {} pages, {} rounds, parse {:.2f} ms a round, {} glyphs and {} bytes of text a round\n",
             path, pages, repeat, parse_seconds * 1000 / static_cast<double>(repeat), glyphs / repeat,
             text_bytes / repeat);
  fmt::print("one thread: {:.2f} pages/s ({:.3f} s)\n", extracted / seconds, seconds);
  if (failures > 0) {
    fmt::print("{} page extractions failed\n", failures);
    return 1;
  }
  return 0;
}

}  // namespace vexa::devtool
