/*
 * Implements three commands: rendering one page, comparing our rasters with mutool's over a
 * corpus, and timing one thread against a worker pool. They split and check their arguments first
 * and return 2 for a bad command line, 1 for a failure later on and 0 for success. The comparison
 * runs through a Comparer, which has mutool write PAM files into a scratch folder, reads them
 * back, renders the same pages in a RenderSession and gathers totals that decide the exit status.
 * Page numbers count from 1 on the command line, in messages and for mutool, but from 0 in a
 * PageRequest, so the conversion happens where the calls are made.
 */
#include "render.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <expected>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "process.hpp"
#include "render/document.hpp"
#include "render/pool.hpp"
#include "render/session.hpp"

extern char** environ;

namespace vexa::devtool {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A page of render-compare fails when the mean absolute difference per
// channel exceeds kMaxMeanDifference or when more than kMaxDifferentShare of
// its pixels differ by more than kPixelDifference in some channel.
constexpr double kMaxMeanDifference = 2.0;
// A fraction, not a percentage. A 612x792 raster has 484704 pixels, so 4847 strongly differing
// ones still pass and 4848 fail the page.
constexpr double kMaxDifferentShare = 0.01;
// Compared with the worst of a pixel's three channels, on the 0 to 255 scale; a difference of
// exactly 32 does not count.
constexpr int kPixelDifference = 32;
// Pages per mutool run in render-compare: one process renders a run of pages
// (its start and parse are paid once), and the PAM files of one run are all
// that is on disk at a time.
constexpr std::uint64_t kMutoolPagesPerRun = 16;
// The resolutions the options accept, in dots per inch.
constexpr double kMaxDpi = 2400;
// The jobs render-bench keeps submitted to the pool per worker: enough to
// keep every worker busy while the finished rasters are released in order
// (submitting a whole long document at once would hold all its rasters).
constexpr std::size_t kBenchJobsPerWorker = 4;
// The PAM files read back from mutool: header and whole file.
constexpr std::size_t kMaxPamHeader = 4096;
// Besides limiting memory, this bound keeps the size arithmetic in read_pam from overflowing.
constexpr std::uintmax_t kMaxPamBytes = 1ull << 30;

// Uses the steady clock, so a change of the system time during a run does not distort the figures.
double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// ---- Arguments ----------------------------------------------------------------

struct Arguments {
  std::vector<std::string> positional;
  // Keyed by the option name with its dashes, such as "--dpi". The transparent comparator lets
  // option() search with a string_view without building a string.
  std::map<std::string, std::string, std::less<>> options;

  // The pointer leads into the map, so it stays usable only while this Arguments object lives and
  // the entry is kept.
  const std::string* option(std::string_view name) const {
    auto it = options.find(name);
    return it == options.end() ? nullptr : &it->second;
  }
};

// Splits the arguments of a command: every option is one of `known` and
// takes a value. Nothing on an unknown option or a missing value.
std::optional<Arguments> split_arguments(const std::vector<std::string>& args,
                                         std::initializer_list<std::string_view> known) {
  Arguments out;
  for (std::size_t i = 0; i < args.size(); ++i) {
    // Only a double dash marks an option, so an argument like "-x" counts as positional.
    // Positional arguments may stand before, between or after the options.
    if (!args[i].starts_with("--")) {
      out.positional.push_back(args[i]);
      continue;
    }
    if (std::find(known.begin(), known.end(), args[i]) == known.end() || i + 1 >= args.size()) {
      return std::nullopt;
    }
    // The next argument is taken as the value whatever it looks like, even if it starts with
    // dashes. When an option is repeated, the last value wins.
    out.options[args[i]] = args[i + 1];
    ++i;
  }
  return out;
}

// Accepts plain decimal digits and nothing else: an empty text, a sign, a space, trailing
// characters or a number beyond 64 bits gives nothing. Zero passes, so callers that need at least
// 1 test for it themselves.
std::optional<std::uint64_t> parse_count(std::string_view text) {
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<double> parse_dpi(std::string_view text) {
  double value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  // from_chars also reads "nan" and "inf". A NaN would slip past both range comparisons, because
  // each is false for it, hence the isfinite test.
  if (!std::isfinite(value) || value <= 0 || value > kMaxDpi) return std::nullopt;
  return value;
}

// "72,150" -> {72, 150}.
std::optional<std::vector<double>> parse_dpi_list(std::string_view text) {
  std::vector<double> out;
  while (true) {
    const auto comma = text.find(',');
    // Without a comma the position is npos, and substr then takes the whole remaining text. For
    // "72,150" the first round parses "72" and drops three characters, the second parses "150" and
    // ends the loop. An empty item, as in "72,", fails in parse_dpi and rejects the whole list.
    auto dpi = parse_dpi(text.substr(0, comma));
    if (!dpi) return std::nullopt;
    out.push_back(*dpi);
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return out;
}

// Returns 2 so that a command can end with "return usage(...)", and a wrong command line can be
// told from a failed run, which returns 1.
int usage(const char* line) {
  fmt::print(stderr, "usage: vexa-devtool {}\n", line);
  return 2;
}

std::string warning_text(std::uint8_t mark) {
  switch (mark) {
    case render::kWarningBudget:
      return "content past the safety budget was skipped";
    case render::kWarningFallbackColour:
      return "a colour was painted in a fallback colour";
    default:
      return fmt::format("warning {}", mark);
  }
}

// Takes the page counted from 0. The scale is relative to 72 dpi: 72 gives 1.0 and 150 gives about
// 2.083.
render::PageRequest page_request(std::uint64_t page, double dpi) {
  render::PageRequest request;
  request.page = page;
  request.scale = static_cast<float>(dpi / 72.0);
  return request;
}

// ---- render -------------------------------------------------------------------

// Writes the raster as a PAM file of type RGB_ALPHA, whose colours are not
// premultiplied.
bool write_pam(const render::Raster& raster, const std::string& path) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << fmt::format("P7\nWIDTH {}\nHEIGHT {}\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n",
                     raster.width, raster.height);
  std::vector<std::uint8_t> row(static_cast<std::size_t>(raster.width) * 4);
  for (std::uint32_t y = 0; y < raster.height; ++y) {
    // The raster's rows are packed, width times 4 bytes each with no padding, which is why the row
    // size also serves as the stride.
    const std::uint8_t* in = raster.pixels.data() + static_cast<std::size_t>(y) * row.size();
    for (std::size_t i = 0; i < row.size(); i += 4) {
      const unsigned alpha = in[i + 3];
      for (std::size_t c = 0; c < 3; ++c) {
        // Undoes the premultiplication, rounding to nearest by adding half of alpha: a channel of
        // 64 at alpha 128 gives (16320 + 64) / 128 = 128. Alpha 0 has no colour to recover and
        // would divide by zero, so it writes black; the min holds a channel larger than its alpha
        // to 255.
        row[i + c] = alpha == 0
                         ? 0
                         : static_cast<std::uint8_t>(std::min(255u, (in[i + c] * 255u + alpha / 2) / alpha));
      }
      row[i + 3] = static_cast<std::uint8_t>(alpha);
    }
    out.write(reinterpret_cast<const char*>(row.data()), static_cast<std::streamsize>(row.size()));
  }
  // Closing flushes what is still buffered, so the state returned below also covers errors of the
  // last write. A file that could not be opened ends up here too, because the stream stays in its
  // failed state through the writes.
  out.close();
  return static_cast<bool>(out);
}

}  // namespace

int render_page_command(const std::vector<std::string>& args) {
  constexpr const char* kUsage = "render FILE [--page N] [--dpi D] [--out OUT.pam]";
  auto parsed = split_arguments(args, {"--page", "--dpi", "--out"});
  if (!parsed || parsed->positional.size() != 1) return usage(kUsage);
  const std::string& path = parsed->positional[0];
  std::uint64_t page = 1;
  double dpi = 72;
  if (const auto* text = parsed->option("--page")) {
    auto value = parse_count(*text);
    // Page 0 is refused here because page - 1 is computed below on an unsigned number, where it
    // would wrap to a huge index.
    if (!value || *value == 0) return usage(kUsage);
    page = *value;
  }
  if (const auto* text = parsed->option("--dpi")) {
    auto value = parse_dpi(*text);
    if (!value) return usage(kUsage);
    dpi = *value;
  }

  auto bytes = read_bytes(path);
  if (!bytes) {
    fmt::print(stderr, "{}: cannot read\n", path);
    return 1;
  }
  // The document is parsed twice: load_document supplies the warnings printed below, while the
  // session does the rendering. Either one refusing the file ends the command.
  auto loaded = render::load_document(bytes);
  if (!loaded) {
    fmt::print("{}: {}\n", path, loaded.error().text());
    return 1;
  }
  for (const auto& w : loaded->warnings) fmt::print("warning: {}\n", w);
  render::RenderSession session(bytes, render::RenderSource{});
  if (!session.parsed()) {
    fmt::print("{}: {}\n", path, session.parse_error());
    return 1;
  }
  if (page > session.page_count()) {
    fmt::print("{}: page {} does not exist (the document has {} page{})\n", path, page, session.page_count(),
               session.page_count() == 1 ? "" : "s");
    return 1;
  }
  const auto result = session.render(page_request(page - 1, dpi));
  // The raster is dereferenced only after this test, and the error text only inside it.
  if (result.failed()) {
    fmt::print("{}: {}\n", path, *result.error);
    return 1;
  }
  fmt::print("{}x{} in {} ms\n", result.raster->width, result.raster->height, result.elapsed_ms);
  for (std::uint8_t mark : result.warnings) fmt::print("warning: {}\n", warning_text(mark));
  // Without --out the page is still rendered and its size, time and warnings are printed, but
  // nothing is written.
  if (const auto* out = parsed->option("--out")) {
    if (!write_pam(*result.raster, *out)) {
      fmt::print(stderr, "cannot write {}\n", *out);
      return 1;
    }
  }
  return 0;
}

namespace {

// ---- render-compare -----------------------------------------------------------

// What a failed mutool run printed as its error (it also prints warnings,
// such as the absence of colour management, on every run).
std::string mutool_error(const fs::path& log, int status) {
  // If the log cannot be opened the loop reads nothing and the exit status is reported instead. A
  // negative status is run_process saying that the program did not start or did not exit normally.
  std::ifstream in(log);
  std::string line, last;
  while (std::getline(in, line)) {
    // The last error before the closing "cannot draw" names the cause.
    if (line.starts_with("error: ") && !line.starts_with("error: cannot draw")) last = line.substr(7);
  }
  if (!last.empty()) return last;
  return status < 0 ? std::string("mutool could not run") : fmt::format("mutool exit status {}", status);
}

// An RGB image of 3 bytes a pixel, in the buffer it was read into.
struct RgbImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  // Borrowed from the buffer given to read_pam; the next read into the same buffer overwrites or
  // reallocates it, so an image must be used before then.
  const std::uint8_t* pixels = nullptr;
};

// Reads a PAM file of depth 3 and maxval 255, as `mutool draw -F pam -c rgb`
// writes it, into the buffer (which only grows, so that the pages of a run
// reuse one allocation).
std::expected<RgbImage, std::string> read_pam(const fs::path& file, std::vector<char>& buffer) {
  std::error_code ec;
  const auto size = fs::file_size(file, ec);
  if (ec) return std::unexpected("no output");
  // Checked before the buffer grows, so an oversized file costs no allocation.
  if (size > kMaxPamBytes) return std::unexpected("output too large");
  if (buffer.size() < size) buffer.resize(static_cast<std::size_t>(size));
  std::ifstream in(file, std::ios::binary);
  if (!in.read(buffer.data(), static_cast<std::streamsize>(size)))
    return std::unexpected("unreadable output");
  // The view is cut to this file's size because the buffer may be longer and still hold the end of
  // an earlier, larger page.
  const std::string_view data(buffer.data(), static_cast<std::size_t>(size));
  const auto end = data.find("ENDHDR\n");
  // The search runs over the whole file, so a marker found beyond the header limit is treated as
  // chance bytes in the pixel data. The test for the leading "P7" line also guarantees that end is
  // at least 3, which the subtraction below relies on.
  if (!data.starts_with("P7\n") || end == std::string_view::npos || end > kMaxPamHeader) {
    return std::unexpected("not a PAM file");
  }
  std::map<std::string, std::string, std::less<>> fields;
  std::string_view header = data.substr(3, end - 3);
  while (!header.empty()) {
    const auto eol = header.find('\n');
    std::string_view line = header.substr(0, eol);
    header.remove_prefix(eol == std::string_view::npos ? header.size() : eol + 1);
    if (line.empty() || line.front() == '#') continue;
    const auto space = line.find(' ');
    if (space == std::string_view::npos) continue;
    // Splits at the first space: "WIDTH 612" stores "612" under "WIDTH". A repeated key keeps its
    // last value.
    fields[std::string(line.substr(0, space))] = std::string(line.substr(space + 1));
  }
  auto number = [&](std::string_view key) {
    auto it = fields.find(key);
    // A missing key is parsed as an empty text, which gives nothing, so absent and malformed
    // numbers are refused by the same test below.
    return parse_count(it == fields.end() ? std::string_view() : std::string_view(it->second));
  };
  const auto width = number("WIDTH"), height = number("HEIGHT"), depth = number("DEPTH"),
             maxval = number("MAXVAL");
  if (!width || !height || depth != 3u || maxval != 255u) return std::unexpected("not an 8-bit RGB PAM file");
  // Skips the 7 bytes of "ENDHDR" and its newline; the pixels start right after it.
  const std::size_t body_start = end + 7;
  const std::size_t body = data.size() - body_start;
  // The body must match exactly, so extra bytes are refused as well as missing ones: a 2x2 image
  // needs 12. Testing each side against the body first bounds both by 2^30, so the product times 3
  // stays below 2^62 and cannot wrap to a matching value. The same bound makes the 32-bit casts
  // below lossless.
  if (*width == 0 || *height == 0 || *width > body || *height > body || *width * *height * 3 != body) {
    return std::unexpected("truncated PAM file");
  }
  RgbImage image;
  image.width = static_cast<std::uint32_t>(*width);
  image.height = static_cast<std::uint32_t>(*height);
  image.pixels = reinterpret_cast<const std::uint8_t*>(buffer.data() + body_start);
  return image;
}

struct Difference {
  double mean = 0;   // mean absolute difference per channel
  double share = 0;  // share of pixels with a channel difference above kPixelDifference
  int largest = 0;   // largest channel difference
};

// Compares a raster of ours, composited on white, with an RGB image of the
// same size.
Difference difference(const render::Raster& ours, const RgbImage& theirs) {
  // Does not check the sizes: theirs is indexed by the pixel count of ours, so the caller has to
  // compare width and height first, as compare_file does.
  std::uint64_t sum = 0, over = 0;
  int largest = 0;
  const std::size_t count = static_cast<std::size_t>(ours.width) * ours.height;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* o = &ours.pixels[i * 4];
    const std::uint8_t* t = &theirs.pixels[i * 3];
    // Premultiplied colour over white: c + (255 - alpha).
    const int white = 255 - o[3];
    int worst = 0;
    for (int c = 0; c < 3; ++c) {
      // A pixel of ours with colour 64, 0, 0 and alpha 128 becomes 191, 127, 127 on white. Against
      // 191, 127, 100 the differences are 0, 0 and 27: 27 goes into the sum, and the worst, 27,
      // stays under the pixel limit.
      const int d = std::abs(std::min(255, o[c] + white) - t[c]);
      sum += static_cast<std::uint64_t>(d);
      worst = std::max(worst, d);
    }
    if (worst > kPixelDifference) ++over;
    largest = std::max(largest, worst);
  }
  Difference out;
  // The sum covers three channels a pixel, hence the factor 3; the pixel in the example above
  // alone would give a mean of 9. An empty raster gives 0 instead of dividing by zero.
  out.mean = count == 0 ? 0 : static_cast<double>(sum) / (3.0 * static_cast<double>(count));
  out.share = count == 0 ? 0 : static_cast<double>(over) / static_cast<double>(count);
  out.largest = largest;
  return out;
}

// Figures over the whole corpus. files counts those that could be read, encrypted ones included,
// while compared counts only page renders that reached the pixel comparison. The "-" places remain
// when no page differed at all.
struct CompareTotals {
  int files = 0;
  int failures = 0;
  std::uint64_t compared = 0;
  std::uint64_t size_mismatches = 0;
  double worst_mean = 0;
  std::string worst_mean_at = "-";
  double worst_share = 0;
  std::string worst_share_at = "-";
  int largest = 0;
  double ours_seconds = 0;
  double mutool_seconds = 0;
};

// Holds what lasts across files: the scratch path, the resolutions, the running totals and one
// read buffer. The scratch folder itself belongs to the caller and must outlive this object's use,
// because only its path is kept here.
class Comparer {
 public:
  Comparer(const fs::path& scratch, std::vector<double> dpis) : scratch_(scratch), dpis_(std::move(dpis)) {}

  void compare_file(const std::string& path, bool encrypted);
  const CompareTotals& totals() const { return totals_; }

 private:
  // Only records the failure; the caller decides whether to go on. One file can add several, for
  // instance a page count mismatch and then single pages.
  void fail(const std::string& what) {
    fmt::print("FAIL {}\n", what);
    ++totals_.failures;
  }
  // Runs mutool over pages first..last (1-based) into the scratch directory.
  int mutool_draw(const std::string& path, const std::string& dpi, std::uint64_t first, std::uint64_t last);
  // Must agree with the "p%d.pam" pattern that mutool_draw passes, where mutool fills in the page
  // number counted from 1.
  fs::path page_file(std::uint64_t page) const { return scratch_ / fmt::format("p{}.pam", page); }
  fs::path log_file() const { return scratch_ / "mutool.log"; }

  fs::path scratch_;
  std::vector<double> dpis_;
  CompareTotals totals_;
  std::vector<char> pam_buffer_;
};

int Comparer::mutool_draw(const std::string& path, const std::string& dpi, std::uint64_t first,
                          std::uint64_t last) {
  // Gives "5" for a single page and "1-16" for a run.
  const std::string pages = first == last ? fmt::format("{}", first) : fmt::format("{}-{}", first, last);
  const auto start = Clock::now();
  const int status = run_process({"mutool", "draw", "-q", "-F", "pam", "-c", "rgb", "-r", dpi, "-o",
                                  (scratch_ / "p%d.pam").string(), path, pages},
                                 log_file());
  // Covers the whole process, including its start and the writing of its files, but not our
  // reading of them.
  totals_.mutool_seconds += seconds_since(start);
  return status;
}

void Comparer::compare_file(const std::string& path, bool encrypted) {
  auto bytes = read_bytes(path);
  if (!bytes) {
    fail(fmt::format("{}: cannot read", path));
    return;
  }
  // Counted only once the bytes are there, so an unreadable file adds a failure but no file.
  ++totals_.files;
  const auto start = Clock::now();
  auto loaded = render::load_document(bytes);
  render::RenderSession session(bytes, render::RenderSource{});
  totals_.ours_seconds += seconds_since(start);

  if (encrypted) {
    const std::string load = loaded ? std::string("a loaded document") : loaded.error().text();
    // The session must report the encryption, hold no parsed document and fail a render request.
    // The loader's message is checked separately, so that both ways into the renderer are covered.
    const bool refused = session.encrypted() && !session.parsed() && session.render({}).failed();
    if (load.starts_with(render::kEncryptedMessage) && refused) {
      fmt::print("ok   {}: {}\n", path, load);
    } else {
      fail(fmt::format("{}: expected the encryption refusal, load gives \"{}\", the session {}", path, load,
                       refused ? "refuses it" : "does not refuse it"));
    }
    return;
  }
  if (!loaded || !session.parsed()) {
    // A file we cannot read fails only when mutool renders it.
    std::string ours;
    if (!loaded) ours = fmt::format("load: {}", loaded.error().text());
    if (!session.parsed())
      ours += fmt::format("{}renderer: {}", ours.empty() ? "" : "; ", session.parse_error());
    // Page 1 at 72 dpi stands in for the question whether mutool can read the file at all.
    const int status = mutool_draw(path, "72", 1, 1);
    const bool mutool_reads = read_pam(page_file(1), pam_buffer_).has_value();
    std::error_code ec;
    // If only load_document failed, the page loop below still runs and uses this file name again;
    // a leftover would pass for the output of its first run.
    fs::remove(page_file(1), ec);
    if (mutool_reads) {
      fail(fmt::format("{}: ours cannot read it ({}), mutool renders it", path, ours));
    } else {
      fmt::print("note {}: neither reads it: ours: {}; mutool: {}\n", path, ours,
                 mutool_error(log_file(), status));
    }
    // A failed load_document alone does not end the comparison, since the pages are rendered by
    // the session.
    if (!session.parsed()) return;
  }
  const std::uint64_t pages = session.page_count();
  // Counts that disagree are a failure, but the comparison goes on with the session's count.
  if (loaded && loaded->pages.size() != pages) {
    fail(fmt::format("{}: load_document lists {} pages, the renderer {}", path, loaded->pages.size(), pages));
  }

  for (double dpi : dpis_) {
    const std::string dpi_text = fmt::format("{}", dpi);
    for (std::uint64_t first = 0; first < pages; first += kMutoolPagesPerRun) {
      // The end is exclusive counted from 0, which equals the inclusive last page counted from 1.
      // A document of 40 pages gives the runs 1-16, 17-32 and 33-40.
      const std::uint64_t last = std::min(pages, first + kMutoolPagesPerRun);
      int status = mutool_draw(path, dpi_text, first + 1, last);
      for (std::uint64_t page = first; page < last; ++page) {
        const std::string where = fmt::format("{} page {} at {} dpi", path, page + 1, dpi_text);
        const fs::path file = page_file(page + 1);
        auto theirs = read_pam(file, pam_buffer_);
        if (!theirs) {
          // mutool stops at a page it cannot render: that page alone.
          status = mutool_draw(path, dpi_text, page + 1, page + 1);
          theirs = read_pam(file, pam_buffer_);
        }
        std::error_code ec;
        // File names carry no resolution, so a page left behind could be read as mutool's result
        // at the next one. The pixels stay available, as they were copied into pam_buffer_.
        fs::remove(file, ec);
        const auto started = Clock::now();
        const auto ours = session.render(page_request(page, dpi));
        totals_.ours_seconds += seconds_since(started);

        // A page counts as a failure only when mutool managed it and we did not. If both fail, or
        // only mutool does, a note is printed and the totals of failures and compared pages stay
        // as they are.
        if (ours.failed()) {
          if (theirs) {
            fail(fmt::format("{}: ours fails ({}), mutool renders it", where, *ours.error));
          } else {
            fmt::print("note {}: both fail: ours: {}; mutool: {}\n", where, *ours.error,
                       mutool_error(log_file(), status));
          }
          continue;
        }
        if (!theirs) {
          fmt::print("note {}: mutool fails ({}: {}), ours renders it\n", where, theirs.error(),
                     mutool_error(log_file(), status));
          continue;
        }
        const render::Raster& raster = *ours.raster;
        // Must come before difference(), which reads both images by the pixel count of ours.
        if (raster.width != theirs->width || raster.height != theirs->height) {
          ++totals_.size_mismatches;
          fail(fmt::format("{}: size {}x{}, mutool {}x{}", where, raster.width, raster.height, theirs->width,
                           theirs->height));
          continue;
        }
        const Difference d = difference(raster, *theirs);
        ++totals_.compared;
        // Strictly greater, so among equal values the first page found keeps its place in the
        // report.
        if (d.mean > totals_.worst_mean) {
          totals_.worst_mean = d.mean;
          totals_.worst_mean_at = where;
        }
        if (d.share > totals_.worst_share) {
          totals_.worst_share = d.share;
          totals_.worst_share_at = where;
        }
        totals_.largest = std::max(totals_.largest, d.largest);
        std::string warnings;
        // Warnings of our renderer are shown with the figures but do not fail a page.
        for (std::uint8_t mark : ours.warnings) warnings += fmt::format("; warning: {}", warning_text(mark));
        const std::string figures = fmt::format("{}x{}, mean {:.3f}, share {:.3f}%, max {}{}", raster.width,
                                                raster.height, d.mean, d.share * 100, d.largest, warnings);
        // The two limits catch different faults: the mean shows a slight shift over the whole
        // page, the share a small area that is badly off. Exceeding either one fails the page.
        if (d.mean > kMaxMeanDifference || d.share > kMaxDifferentShare) {
          fail(fmt::format("{}: {} (limits: mean {}, share {}%)", where, figures, kMaxMeanDifference,
                           kMaxDifferentShare * 100));
        } else {
          fmt::print("ok   {}: {}\n", where, figures);
        }
      }
    }
  }
}

}  // namespace

// Renders every page of every file that CORPUS_DIR/files.json lists at each
// resolution, with our session and with mutool, and compares the rasters.
// Encrypted files must be refused by the loader and the session.
int render_compare_command(const std::vector<std::string>& args) {
  constexpr const char* kUsage = "render-compare CORPUS_DIR [--dpi 72,150]";
  auto parsed = split_arguments(args, {"--dpi"});
  if (!parsed || parsed->positional.size() != 1) return usage(kUsage);
  std::vector<double> dpis = {72, 150};
  if (const auto* text = parsed->option("--dpi")) {
    auto list = parse_dpi_list(*text);
    if (!list) return usage(kUsage);
    dpis = std::move(*list);
  }
  const fs::path dir = parsed->positional[0];
  auto corpus = start_corpus_comparison(dir, "vexa-render", {"mutool", "-v"},
                                        "mutool could not run (the comparison needs mupdf-tools)");
  if (!corpus) return 1;
  // The corpus object owns the folder and lives until the command returns, so the folder is there
  // for the whole comparison and is removed afterwards.
  const ScratchDir& scratch = *corpus->scratch;
  const auto start = Clock::now();
  Comparer comparer(scratch.path(), dpis);
  for (const auto& entry : corpus->entries) {
    const std::string path = (dir / entry.value("path", "")).string();
    // A listed file that is absent is skipped without counting as a failure, so a partly present
    // corpus can still be compared.
    if (!fs::exists(path)) {
      fmt::print("skip {}: listed but not present\n", path);
      continue;
    }
    comparer.compare_file(path, entry.value("encrypted", false));
  }
  const CompareTotals& t = comparer.totals();
  std::string dpi_list;
  for (double dpi : dpis) dpi_list += fmt::format("{}{}", dpi_list.empty() ? "" : ",", dpi);
  fmt::print(
      "render-compare: {} files, {} page renders compared at {} dpi, {} size mismatches, {} failures\n",
      t.files, t.compared, dpi_list, t.size_mismatches, t.failures);
  fmt::print("  worst mean difference {:.3f} ({})\n", t.worst_mean, t.worst_mean_at);
  fmt::print("  worst share above {}: {:.3f}% ({})\n", kPixelDifference, t.worst_share * 100,
             t.worst_share_at);
  fmt::print("  largest difference {}\n", t.largest);
  fmt::print(
      "  time: ours {:.2f} s (loading and rendering), mutool {:.2f} s (its runs, PAM files written), "
      "whole run {:.2f} s\n",
      t.ours_seconds, t.mutool_seconds, seconds_since(start));
  // Requiring at least one file keeps a run from succeeding when the listing is empty or none of
  // its files is present.
  return t.failures == 0 && t.files > 0 ? 0 : 1;
}

// ---- render-bench -------------------------------------------------------------

// Renders every page R times on this thread, each round through a new
// render session, then R times through a new pool of N workers, and prints
// pages per second of each. Every round starts as a newly opened document
// does: its time includes parsing (the pool's workers parse on their first
// job) and loading the fonts.
int render_bench_command(const std::vector<std::string>& args) {
  constexpr const char* kUsage = "render-bench FILE [--dpi 150] [--workers N] [--repeat R]";
  auto parsed = split_arguments(args, {"--dpi", "--workers", "--repeat"});
  if (!parsed || parsed->positional.size() != 1) return usage(kUsage);
  double dpi = 150;
  std::size_t workers = render::Pool::default_workers();
  std::uint64_t repeat = 1;
  if (const auto* text = parsed->option("--dpi")) {
    auto value = parse_dpi(*text);
    if (!value) return usage(kUsage);
    dpi = *value;
  }
  if (const auto* text = parsed->option("--workers")) {
    auto value = parse_count(*text);
    // The upper bound is tested on the 64-bit value, before the cast to size_t.
    if (!value || *value == 0 || *value > render::kPoolMaxWorkers) return usage(kUsage);
    workers = static_cast<std::size_t>(*value);
  }
  if (const auto* text = parsed->option("--repeat")) {
    auto value = parse_count(*text);
    if (!value || *value == 0) return usage(kUsage);
    repeat = *value;
  }
  const std::string& path = parsed->positional[0];
  auto input = read_bench_input(path);
  if (!input) return 1;
  const render::SharedFile& bytes = input->bytes;
  const std::uint64_t pages = input->pages;
  std::uint64_t failures = 0;
  double parse_seconds = 0;
  auto start = Clock::now();
  for (std::uint64_t r = 0; r < repeat; ++r) {
    const auto parse_start = Clock::now();
    render::RenderSession session(bytes, render::RenderSource{});
    // Measured inside the round, so the parse time is also part of the one-thread total and not an
    // addition to it.
    parse_seconds += seconds_since(parse_start);
    for (std::uint64_t page = 0; page < pages; ++page) {
      // Failed renders are counted while the timing goes on. Both halves share the counter, so a
      // page that fails every time adds 2 per round: 6 with --repeat 3.
      if (session.render(page_request(page, dpi)).failed()) ++failures;
    }
  }
  const double single_seconds = seconds_since(start);

  // The pool's time includes building and destroying a pool in each round, since the pool is local
  // to the loop body.
  start = Clock::now();
  std::size_t pool_workers = 0;
  for (std::uint64_t r = 0; r < repeat; ++r) {
    // A fresh pool each round (a pool also keeps its latest results, which
    // would answer a repeated job without rendering it).
    render::Pool pool(bytes, render::RenderSource{}, workers);
    pool_workers = pool.workers();
    // With 8 workers at most 32 jobs are held in the queue below at once.
    const std::size_t window = kBenchJobsPerWorker * pool_workers;
    std::deque<std::shared_future<render::SharedResult>> running;
    auto finish_oldest = [&] {
      // get() blocks until the oldest job is done, even if later ones finished earlier. Popping it
      // then drops this queue's hold on the result.
      if (running.front().get()->failed()) ++failures;
      running.pop_front();
    };
    for (std::uint64_t page = 0; page < pages; ++page) {
      if (running.size() >= window) finish_oldest();
      running.push_back(pool.submit(page_request(page, dpi)));
    }
    while (!running.empty()) finish_oldest();
  }
  const double pool_seconds = seconds_since(start);

  // The number of page renders in one half of the benchmark; both halves do the same work, so it
  // serves for both rates.
  const double rendered = static_cast<double>(pages * repeat);
  fmt::print("{}: {} pages at {} dpi, {} rounds, parse {:.2f} ms a round\n", path, pages, dpi, repeat,
             parse_seconds * 1000 / static_cast<double>(repeat));
  fmt::print("one thread: {:.2f} pages/s ({:.3f} s)\n", rendered / single_seconds, single_seconds);
  // The last figure is the speedup: 10 s on one thread against 2.5 s in the pool prints 4.00x.
  fmt::print("pool of {} workers: {:.2f} pages/s ({:.3f} s), {:.2f}x one thread\n", pool_workers,
             rendered / pool_seconds, pool_seconds, single_seconds / pool_seconds);
  if (failures > 0) {
    fmt::print("{} page renders failed\n", failures);
    return 1;
  }
  return 0;
}

}  // namespace vexa::devtool
