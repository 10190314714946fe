/*
 * Builds the JSON answers for recognized words and for correction files. For words, word_report
 * pairs outcomes with page geometry and gives boxes, confidence bands and means, adding to the
 * caller's count of suspect words. For corrections, corrections_file checks the file name,
 * optionally rewrites the file, then reads it again and lists what it holds. Both of its reads go
 * through read_word_file, whose error text also decides whether an unreadable old file may be
 * replaced.
 */
#include "automation/ocr/ocr_report.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <limits>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "automation/coordinates.hpp"
#include "automation/json_values.hpp"
#include "automation/file_access.hpp"
#include "automation/handler.hpp"
#include "automation/outputs.hpp"
#include "engine/ocr/dictionary.hpp"
#include "engine/ocr/word_text.hpp"

namespace vexa::automation::ocr_tools {

using json = nlohmann::json;

namespace {

constexpr std::string_view kReportFixesPrefix = "ocr-fixes-";
constexpr std::string_view kReportWordFileSuffix = ".txt";

// A length or position in tool coordinates, to hundredths of a point.
json report_number(float value) { return automation::json::number_f64(coords::hundredths(value)); }

// The word's box on the displayed page: its four corners (origin, origin +
// across, origin + up, origin + across + up) taken to the displayed page in
// single precision, then the smallest upright box that holds them.
json report_box(const engine::ocr::PageWord& word, const render::PageInfo* page) {
  // Without page geometry the box keeps its four places but holds nulls, so readers can still
  // index it.
  if (page == nullptr) return json::array({nullptr, nullptr, nullptr, nullptr});
  const double ox = word.origin.x;
  const double oy = word.origin.y;
  // Four corners are needed because a word may be slanted or turned. With origin (100, 200),
  // across (0, 50) and up (-10, 0), they span x 90 to 100 and y 200 to 250: a box 10 wide and 50
  // high before the change to display coordinates.
  const std::array<std::array<double, 2>, 4> corners{{
      {ox, oy},
      {ox + word.across.x, oy + word.across.y},
      {ox + word.up.x, oy + word.up.y},
      {ox + word.across.x + word.up.x, oy + word.across.y + word.up.y},
  }};
  // fmin and fmax ignore a NaN operand when the other is a number, so the first corner replaces
  // these starting values without a special case.
  float min_x = std::numeric_limits<float>::quiet_NaN();
  float min_y = min_x;
  float max_x = min_x;
  float max_y = min_x;
  for (const auto& [x, y] : corners) {
    // A degenerate rectangle converts one point.
    const coords::RectF32 shown = coords::rect_to_display_unrounded(*page, {x, y, x, y});
    min_x = std::fmin(min_x, shown[0]);
    min_y = std::fmin(min_y, shown[1]);
    max_x = std::fmax(max_x, shown[2]);
    max_y = std::fmax(max_y, shown[3]);
  }
  // The order is x, y, width, height. The sizes are rounded from the unrounded edges, so x plus
  // width can differ by a hundredth from the rounded right edge.
  return json::array({report_number(min_x), report_number(min_y), report_number(max_x - min_x),
                      report_number(max_y - min_y)});
}

// Null stands both for a confidence that is absent and for one that is not finite.
json report_confidence(std::optional<double> confidence) {
  const std::optional<double> rounded = rounded_confidence(confidence);
  return rounded ? json(*rounded) : json(nullptr);
}

// The thresholds are tested from high to low, and each lower bound belongs to its band: a value
// equal to kSuspectBelow is "medium".
json report_band(std::optional<float> confidence) {
  if (!confidence) return nullptr;
  if (*confidence >= kHighConfidence) return "high";
  if (*confidence >= kSuspectBelow) return "medium";
  return "low";  // a confidence that is not a number too
}

// The negated comparison makes a NaN suspect, in line with its "low" band. A word with no
// confidence at all is not suspect and has a null band.
bool report_suspect(std::optional<float> confidence) { return confidence && !(*confidence >= kSuspectBelow); }

json report_page(const engine::ocr::PageOutcome& outcome, const render::PageInfo* page,
                 std::uint64_t& suspects) {
  json words = json::array();
  double sum = 0;
  std::uint64_t rated = 0;
  for (const engine::ocr::PageWord& word : outcome.words) {
    const bool suspect = report_suspect(word.confidence);
    if (suspect) ++suspects;
    // Only words with a confidence enter the mean. Confidences of 80 and 90 beside an unrated word
    // give 85, not a third of the sum.
    if (word.confidence) {
      sum += *word.confidence;
      ++rated;
    }
    words.push_back({{"band", report_band(word.confidence)},
                     {"box", report_box(word, page)},
                     {"confidence", report_confidence(word.confidence)},
                     {"source", word.engine},
                     {"suspect", suspect},
                     {"text", word.text}});
  }
  // With no rated word there is no mean, which avoids dividing by zero and is reported as null.
  const std::optional<double> mean =
      rated == 0 ? std::nullopt : std::optional<double>(sum / static_cast<double>(rated));
  json out = {{"already_on_page", outcome.already_on_page},
              {"mean_confidence", report_confidence(mean)},
              {"page", outcome.page + 1},
              {"words", std::move(words)}};
  // "skipped" and "notes" are left out when there is nothing to say, unlike the four fields above.
  if (outcome.message) out["skipped"] = *outcome.message;
  if (!outcome.notes.empty()) out["notes"] = outcome.notes;
  return out;
}

// corrections_file recognizes this failure by its text, so both places must go on using this
// constant.
constexpr std::string_view kNotUtf8 = "stream did not contain valid UTF-8";

ToolError word_file_error(std::string_view text) {
  return ToolError::failed_owned(fmt::format("OCR dictionary: {}", text));
}

// The language of a file named ocr-fixes-<language>.txt; empty for another
// name.
std::string_view fixes_language(std::string_view name) {
  // "ocr-fixes-en.txt" has 16 characters; taking off the 10 of the prefix and the 4 of the suffix
  // leaves "en". The length test keeps the subtraction below from wrapping around.
  if (name.size() < kReportFixesPrefix.size() + kReportWordFileSuffix.size() ||
      !name.starts_with(kReportFixesPrefix) || !name.ends_with(kReportWordFileSuffix)) {
    return {};
  }
  return name.substr(kReportFixesPrefix.size(),
                     name.size() - kReportFixesPrefix.size() - kReportWordFileSuffix.size());
}

}  // namespace

// Rounds to one decimal: 87.46 becomes 874.6, then 875, then 87.5.
std::optional<double> rounded_confidence(std::optional<double> confidence) {
  if (!confidence) return std::nullopt;
  const double rounded = std::round(*confidence * 10.0) / 10.0;
  // Tested after the rounding, so a NaN, an infinity and an overflow of the multiplication are all
  // caught here. JSON has no number for them.
  if (!std::isfinite(rounded)) return std::nullopt;
  return rounded;
}

// `suspects` is added to and never reset, so the caller sets its starting value.
json word_report(std::span<const engine::ocr::PageOutcome> outcomes, std::span<const render::PageInfo> pages,
                 std::uint64_t& suspects) {
  json out = json::array();
  for (const engine::ocr::PageOutcome& outcome : outcomes) {
    // An outcome whose page lies beyond `pages` is still reported, only with null boxes.
    const render::PageInfo* page = outcome.page < pages.size() ? &pages[outcome.page] : nullptr;
    out.push_back(report_page(outcome, page, suspects));
  }
  return out;
}

std::expected<std::string, ToolError> read_word_file(const PathPolicy& policy, const std::filesystem::path& path,
                                                     bool missing_is_empty) {
  // A read of a file the call may then write is no input to keep.
  PathPolicy reading = policy;
  reading.call_inputs = nullptr;
  // O_NONBLOCK keeps the open from waiting when the path names a pipe with no writer, and O_NOCTTY
  // keeps a terminal from becoming the controlling one.
  auto opened =
      access::open_resolved(reading, path, PathAccess::Read, O_RDONLY | O_NONBLOCK | O_NOCTTY, 0, outputs::display(path));
  if (!opened) {
    // The system's own answer for a file that is missing or cannot be looked
    // at; a refusal of the fences otherwise.
    struct stat status {};
    // lstat looks at the path itself, so a link whose target is gone counts as present and gets
    // the error of the open instead of passing for a missing file.
    if (::lstat(path.c_str(), &status) != 0) {
      const int error = errno;
      if (error == ENOENT && missing_is_empty) return std::string();
      return std::unexpected(word_file_error(std::system_category().message(error)));
    }
    return std::unexpected(opened.error());
  }
  // From here the descriptor is closed by hand, so a new return inside the loop must close it
  // first.
  const int fd = opened->release();
  std::string text;
  // Reading stops at kWordFileReadBytes even when the file goes on, which bounds the memory used.
  while (text.size() < kWordFileReadBytes) {
    const std::size_t old = text.size();
    // The buffer grows by up to 65,536 bytes before each read and is cut back to what arrived. If
    // the first read gives 10,000 bytes, the text shrinks to 10,000 and the next read continues
    // from there.
    text.resize(std::min(kWordFileReadBytes, old + 65'536));
    const ssize_t got = ::read(fd, text.data() + old, text.size() - old);
    if (got < 0 && errno == EINTR) {
      // An interrupted read delivered nothing; without this cut the zero bytes added by the resize
      // would stay in the text.
      text.resize(old);
      continue;
    }
    if (got < 0) {
      const int error = errno;
      ::close(fd);
      return std::unexpected(word_file_error(std::system_category().message(error)));
    }
    text.resize(old + static_cast<std::size_t>(got));
    // The end of the file is tested after the resize, so the unused room is already gone when the
    // loop ends.
    if (got == 0) break;
  }
  ::close(fd);
  if (!engine::ocr::is_valid_utf8(text)) {
    return std::unexpected(word_file_error(kNotUtf8));
  }
  return text;
}

std::expected<json, ToolError> corrections_file(const PathPolicy& policy, const std::filesystem::path& path,
                                                std::string_view name,
                                                std::span<const std::string_view> add,
                                                std::span<const std::string_view> remove, bool write) {
  const std::string_view language = fixes_language(name);
  const std::filesystem::path folder = path.parent_path();
  // Only the success of this check is used; the file worked on remains `path`.
  if (auto checked = engine::ocr::fix_file_name(folder, language); !checked) {
    return std::unexpected(ToolError::failed_owned(std::move(checked.error())));
  }
  if (write) {
    std::vector<engine::ocr::Correction> pairs;
    pairs.reserve(add.size());
    // The corrections are parsed before the file is touched, so one malformed entry leaves it as
    // it was.
    for (const std::string_view text : add) {
      const std::size_t arrow = text.find("->");
      if (arrow == std::string_view::npos) {
        return std::unexpected(ToolError::failed_owned(
            fmt::format("a correction must read \"from -> to\": \"{}\"", cut_for_message(text))));
      }
      // The split is at the first arrow: "a->b->c" gives "a" and "b->c". Spaces are kept, so "teh
      // -> the" gives "teh " and " the", and "a->" gives an empty second half.
      pairs.emplace_back(std::string(text.substr(0, arrow)), std::string(text.substr(arrow + 2)));
    }
    const std::vector<std::string> removed(remove.begin(), remove.end());
    // The file is read and written through the fences; one that is not
    // UTF-8 text counts as empty, as the engine counts it.
    auto old = read_word_file(policy, path, true);
    // Any other read error stops here, so a file that could not be read is not overwritten from an
    // empty start.
    if (!old && old.error().message() != word_file_error(kNotUtf8).message()) return std::unexpected(old.error());
    auto updated = engine::ocr::corrections_updated(old ? std::move(*old) : std::string(), pairs, removed);
    if (!updated) return std::unexpected(ToolError::failed_owned(std::move(updated.error())));
    // The inner value is empty when there is no new text to store, and then the file is not
    // written.
    if (*updated) {
      VEXA_TRY(out, access::open_output_folder(policy, path.native(), true));
      // A view into `updated`, which must live until write_output has returned.
      const auto* bytes = reinterpret_cast<const std::uint8_t*>((*updated)->data());
      if (auto written = access::write_output(out, out.path, std::span(bytes, (*updated)->size())); !written) {
        return std::unexpected(std::move(written.error()));
      }
    }
  }
  // The list comes from the file as it now stands, not from the text just built. A missing file is
  // an error here, although the update above treats it as empty.
  VEXA_TRY(text, read_word_file(policy, path, false));
  // The engine refuses to change a file beyond its limits; listing one
  // refuses it the same way rather than show a part of it.
  if (text.size() > engine::ocr::kWordFileMaxBytes) {
    return std::unexpected(ToolError::failed(engine::ocr::kFixesTooLarge));
  }
  const std::vector<engine::ocr::Correction> fixes = engine::ocr::parse_corrections(text);
  // This limit is separate from the size limit: a file small enough in bytes may still hold too
  // many pairs.
  if (fixes.size() > engine::ocr::kMaxCorrections) {
    return std::unexpected(ToolError::failed(engine::ocr::kTooManyCorrections));
  }
  json listed = json::array();
  for (const auto& [from, to] : fixes) listed.push_back({{"from", from}, {"to", to}});
  return json{{"count", fixes.size()}, {"fixes", std::move(listed)}, {"path", outputs::display(path)}};
}

}  // namespace vexa::automation::ocr_tools
