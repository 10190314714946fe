#include "edit/paragraphs/row_ends.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

namespace vexa::edit::text::rewrite {
namespace {

// A row this many times the size of the next, or a fraction of it, is set
// apart from it.
constexpr double kRowSizeRatio = 1.15;

// Text beside a row shares more than this part of the lower one's height
// with it.
constexpr double kSharedRowHeight = 0.3;

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// The words of a text with their byte ranges.
std::vector<std::pair<std::size_t, std::size_t>> word_ranges(std::string_view text) {
  std::vector<std::pair<std::size_t, std::size_t>> out;
  for (std::size_t i = 0; i < text.size();) {
    while (i < text.size() && is_blank(text[i])) ++i;
    const std::size_t start = i;
    while (i < text.size() && !is_blank(text[i])) ++i;
    if (i > start) out.emplace_back(start, i);
  }
  return out;
}

std::vector<std::string_view> words_of(std::string_view text) {
  std::vector<std::string_view> out;
  for (const auto& [start, end] : word_ranges(text)) out.push_back(text.substr(start, end - start));
  return out;
}

// The right end of a row's runs.
double row_end(const std::vector<std::uint64_t>& row, std::span<const PageTextRun> runs) {
  double end = -std::numeric_limits<double>::infinity();
  for (const auto index : row) {
    if (index < runs.size()) end = std::max(end, runs[index].bbox[2]);
  }
  return end;
}

// The width of a row's first word and the size it is drawn at.
std::optional<std::pair<double, double>> first_word(const std::vector<std::uint64_t>& row,
                                                    std::span<const PageTextRun> runs) {
  for (const auto index : row) {
    if (index >= runs.size() || runs[index].word_boxes.empty()) continue;
    const auto& box = runs[index].word_boxes.front();
    return std::pair{box[2] - box[0], std::max(runs[index].size, 1.0)};
  }
  return std::nullopt;
}

// One early row end: the last two words of the row and the first of the
// row under it.
struct RowEnd {
  std::string_view before_last;
  std::string_view last;
  std::string_view next;
};

// Whether the row's last run and the next row's first differ in size or
// weight: a heading or a label over the text under it.
bool rows_differ(const PageTextRun& above, const PageTextRun& below) {
  const double sizes = std::max(above.size, below.size) / std::max(std::min(above.size, below.size), 1e-6);
  return sizes > kRowSizeRatio || above.bold != below.bold;
}

// Whether text of the page outside the block stands beside the row's end
// inside the block's box, over a good part of the row's height (a leader
// after a label, a letter of a word written down the page's margin).
bool room_taken(const TextBlock& block, const PageTextRun& last, double end, std::span<const PageTextRun> runs) {
  const double size = std::max(last.size, 1.0);
  for (std::size_t i = 0; i < runs.size(); ++i) {
    if (std::find(block.lines.begin(), block.lines.end(), i) != block.lines.end()) continue;
    const PageTextRun& other = runs[i];
    if (other.word_boxes.empty() || other.bbox[0] < end - 0.1 * size || other.bbox[0] >= block.rect[2]) continue;
    const double shared = std::min(other.bbox[3], last.bbox[3]) - std::max(other.bbox[1], last.bbox[1]);
    const double lower = std::min(other.bbox[3] - other.bbox[1], last.bbox[3] - last.bbox[1]);
    if (shared > kSharedRowHeight * lower) return true;
  }
  return false;
}

std::vector<RowEnd> early_row_ends(const TextBlock& block, std::span<const PageTextRun> runs) {
  std::vector<std::string_view> rows;
  std::string_view rest = block.editor_text;
  for (;;) {
    const std::size_t cut = rest.find('\n');
    rows.push_back(rest.substr(0, cut));
    if (cut == std::string_view::npos) break;
    rest.remove_prefix(cut + 1);
  }
  std::vector<RowEnd> out;
  if (rows.size() != block.rows.size()) return out;
  for (std::size_t i = 1; i < rows.size(); ++i) {
    const auto above = words_of(rows[i - 1]);
    const auto below = words_of(rows[i]);
    const auto word = first_word(block.rows[i], runs);
    if (above.empty() || below.empty() || !word || block.rows[i - 1].empty() ||
        block.rows[i - 1].back() >= runs.size() || block.rows[i].front() >= runs.size()) {
      continue;
    }
    // The word and a blank before it would have fitted; a row of the same
    // look with nothing beside it is taken to be wrapped loosely.
    const double end = row_end(block.rows[i - 1], runs);
    if (!(block.rect[2] - end > word->first + 0.25 * word->second)) continue;
    const PageTextRun& last = runs[block.rows[i - 1].back()];
    if (!rows_differ(last, runs[block.rows[i].front()]) && !room_taken(block, last, end, runs)) continue;
    out.push_back({above.size() > 1 ? above[above.size() - 2] : std::string_view{}, above.back(), below.front()});
  }
  return out;
}

}  // namespace

std::optional<std::string> with_early_row_ends(const TextBlock& block, std::span<const PageTextRun> runs,
                                               std::string_view text) {
  if (text.find('\n') != std::string_view::npos || block.rows.size() < 2 || std::abs(block.angle) > 0.01)
    return std::nullopt;
  const std::uint64_t first = block.rows.front().empty() ? runs.size() : block.rows.front().front();
  if (first >= runs.size() || !runs_horizontally(runs[first])) return std::nullopt;
  const std::vector<RowEnd> ends = early_row_ends(block, runs);
  if (ends.empty()) return std::nullopt;

  const auto ranges = word_ranges(text);
  const auto word = [&](std::size_t k) { return text.substr(ranges[k].first, ranges[k].second - ranges[k].first); };
  // Found in order: the row's last word, followed by the next row's first
  // word or preceded by the word before it (one of them may be gone).
  std::vector<std::size_t> breaks;
  std::size_t from = 0;
  for (const RowEnd& end : ends) {
    for (std::size_t k = from; k + 1 < ranges.size(); ++k) {
      if (word(k) != end.last) continue;
      const bool next = word(k + 1) == end.next;
      const bool before = k > 0 && !end.before_last.empty() && word(k - 1) == end.before_last;
      if (next || before) {
        breaks.push_back(k);
        from = k + 1;
        break;
      }
    }
  }
  if (breaks.empty()) return std::nullopt;
  std::string out;
  std::size_t copied = 0;
  for (const std::size_t k : breaks) {
    out.append(text.substr(copied, ranges[k].second - copied));
    out.push_back('\n');
    copied = ranges[k + 1].first;
  }
  out.append(text.substr(copied));
  return out;
}

}  // namespace vexa::edit::text::rewrite
