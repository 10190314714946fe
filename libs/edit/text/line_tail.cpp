#include "edit/text/line_tail.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "cos/utf8.hpp"
#include "edit/paragraphs/paragraph_edit.hpp"
#include "edit/paragraphs/paragraph_marks.hpp"
#include "edit/paragraphs/paragraph_preview.hpp"
#include "edit/text/text_move.hpp"

namespace vexa::edit {
namespace {

// A line end that moved less than this stays.
constexpr double kEndMoved = 0.01;

bool shows_something(const PageTextRun& run) {
  return std::ranges::any_of(run.text, [](char c) { return c != ' ' && c != '\t' && c != '\n' && c != '\r'; });
}

// Whether two runs share most of the lower one's height: they are on one row.
bool same_row(const content::Rect& a, const content::Rect& b) {
  const double shared = std::fmin(a[3], b[3]) - std::fmax(a[1], b[1]);
  return shared > 0.5 * std::fmin(a[3] - a[1], b[3] - b[1]);
}

bool same_place(const PageTextRun& a, const PageTextRun& b) {
  if (a.text != b.text || a.font_resource != b.font_resource) return false;
  for (std::size_t k = 0; k < 4; ++k) {
    if (std::fabs(a.bbox[k] - b.bbox[k]) > kEndMoved) return false;
  }
  return true;
}

// Where the run's first glyph is drawn: its box may start at a gap kerned
// before it.
double drawn_start(const PageTextRun& run) {
  if (run.word_boxes.empty()) return run.bbox[0];
  double start = run.word_boxes.front()[0];
  for (const content::Rect& word : run.word_boxes) start = std::fmin(start, word[0]);
  return start;
}

// A run set off the line's baseline and smaller than its text: a
// superscript, a footnote mark, a subscript.
bool is_script(const PageTextRun& run, const PageTextRun& line) {
  const double offset = std::fabs(run.origin.y - line.origin.y);
  return run.size < text_regions::styled::kScriptSize * line.size &&
         offset > text_regions::styled::kScriptLeast * line.size &&
         offset < text_regions::styled::kScriptMost * line.size;
}

// A run of a few punctuation marks: the full stop or comma after a mark.
bool is_punctuation(const PageTextRun& run) {
  std::size_t shown = 0;
  for (const char c : run.text) {
    if (c == ' ' || c == '\t') continue;
    if (!std::ispunct(static_cast<unsigned char>(c))) return false;
    ++shown;
  }
  return shown > 0 && shown <= kTailPunctuation;
}

// The runs that show something along the page's x axis, each by where its
// first glyph starts, in that order.
using Starts = std::vector<std::pair<double, std::uint64_t>>;

Starts drawn_starts(std::span<const PageTextRun> runs) {
  Starts starts;
  for (std::uint64_t j = 0; j < runs.size(); ++j) {
    if (!shows_something(runs[j]) || !runs_horizontally(runs[j])) continue;
    const double start = drawn_start(runs[j]);
    if (std::isfinite(start)) starts.emplace_back(start, j);
  }
  std::ranges::sort(starts);
  return starts;
}

// attached_tail, looking for each next mark only among the runs that start
// where the tail so far ends.
std::vector<std::uint64_t> tail_of(std::span<const PageTextRun> runs, std::uint64_t line,
                                   const Starts& starts) {
  std::vector<std::uint64_t> tail;
  if (line >= runs.size() || !runs_horizontally(runs[line]) || !(runs[line].size > 0)) return tail;
  const PageTextRun& head = runs[line];
  const double reach = kAttachedGap * head.size;
  double end = drawn_box(head)[2];
  for (;;) {
    std::optional<std::uint64_t> next;
    for (auto it = std::ranges::lower_bound(starts, std::pair{end - 0.5, std::uint64_t{0}});
         it != starts.end() && it->first <= end + reach; ++it) {
      const std::uint64_t j = it->second;
      const PageTextRun& run = runs[j];
      if (j == line || std::ranges::find(tail, j) != tail.end() || !same_row(run.bbox, head.bbox)) continue;
      // The tail starts with a mark; punctuation may follow it.
      if (!is_script(run, head) && (tail.empty() || !is_punctuation(run))) continue;
      next = j;
      break;
    }
    if (!next) return tail;
    tail.push_back(*next);
    end = drawn_box(runs[*next])[2];
  }
}

}  // namespace

std::vector<std::uint64_t> attached_tail(std::span<const PageTextRun> runs, std::uint64_t line) {
  if (line >= runs.size()) return {};
  return tail_of(runs, line, drawn_starts(runs));
}

std::vector<std::vector<std::uint64_t>> line_tails(std::span<const PageTextRun> runs) {
  std::vector<std::vector<std::uint64_t>> out(runs.size());
  std::vector<bool> in_tail(runs.size(), false);
  const Starts starts = drawn_starts(runs);
  for (std::uint64_t line = 0; line < runs.size(); ++line) {
    if (in_tail[line]) continue;
    out[line] = tail_of(runs, line, starts);
    for (const std::uint64_t j : out[line]) {
      in_tail[j] = true;
      // A run listed as a line before it was found in this tail lists no
      // tail of its own.
      out[j].clear();
    }
  }
  return out;
}

std::vector<bool> tail_runs(std::span<const PageTextRun> runs) {
  std::vector<bool> out(runs.size(), false);
  for (const auto& tail : line_tails(runs))
    for (const std::uint64_t j : tail) out[j] = true;
  return out;
}

std::string listed_line_text(std::span<const PageTextRun> runs, std::uint64_t line,
                             std::span<const std::uint64_t> tail) {
  if (line >= runs.size()) return {};
  std::string text = cos::readable_text(runs[line].text);
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  for (const std::uint64_t j : tail) {
    if (j >= runs.size()) continue;
    const std::string piece = cos::readable_text(runs[j].text);
    // A note's number after a figure is read apart from it: "750 1", not
    // the other number "7501".
    if (!text.empty() && !piece.empty() && digit(text.back()) && digit(piece.front())) text += ' ';
    text += piece;
  }
  return text;
}

std::string listed_line_text(std::span<const PageTextRun> runs, std::uint64_t line) {
  return listed_line_text(runs, line, attached_tail(runs, line));
}

content::Rect listed_line_box(std::span<const PageTextRun> runs, std::uint64_t line,
                              std::span<const std::uint64_t> tail) {
  if (line >= runs.size()) return {0, 0, 0, 0};
  content::Rect box = runs[line].bbox;
  for (const std::uint64_t j : tail) {
    if (j >= runs.size()) continue;
    const content::Rect& b = runs[j].bbox;
    box = {std::fmin(box[0], b[0]), std::fmin(box[1], b[1]), std::fmax(box[2], b[2]),
           std::fmax(box[3], b[3])};
  }
  return box;
}

content::Rect listed_line_box(std::span<const PageTextRun> runs, std::uint64_t line) {
  return listed_line_box(runs, line, attached_tail(runs, line));
}

std::string line_own_text(std::span<const PageTextRun> runs, std::uint64_t line, std::string_view text) {
  const std::vector<std::uint64_t> tail = attached_tail(runs, line);
  if (tail.empty()) return std::string(text);
  std::string marks;
  for (const std::uint64_t j : tail) marks += cos::readable_text(runs[j].text);
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!marks.empty() && blank(marks.back())) marks.pop_back();
  while (!marks.empty() && blank(marks.front())) marks.erase(marks.begin());
  std::string_view rest = text;
  while (!rest.empty() && blank(rest.back())) rest.remove_suffix(1);
  if (marks.empty() || !rest.ends_with(marks)) return std::string(text);
  rest.remove_suffix(marks.size());
  // The blank the listing set between a figure and its note's number, or
  // one typed there, is none of the line's own.
  const std::string own = cos::readable_text(runs[line].text);
  if (own.empty() || !blank(own.back())) {
    while (!rest.empty() && blank(rest.back())) rest.remove_suffix(1);
  }
  return std::string(rest);
}

std::expected<void, Error> move_line_tail(cos::Document& document, std::uint64_t page,
                                          std::span<const PageTextRun> before, std::uint64_t line) {
  const std::vector<std::uint64_t> tail = attached_tail(before, line);
  if (tail.empty()) return {};
  auto after = page_text_runs(document, page);
  if (!after) return std::unexpected(std::move(after.error()));
  TextBlock item;
  item.lines = {line};
  const std::vector<bool> drawn = rewritten_runs(item, before, *after);
  std::optional<double> end;
  for (std::size_t i = 0; i < after->size(); ++i) {
    if (!drawn[i] || !shows_something((*after)[i])) continue;
    const double right = drawn_box((*after)[i])[2];
    end = end ? std::fmax(*end, right) : right;
  }
  if (!end) return {};
  const double shift = *end - drawn_box(before[line])[2];
  if (!std::isfinite(shift) || std::fabs(shift) < kEndMoved) return {};
  SelectedOperations selected;
  std::vector<const PageTextRun*> moved;
  for (const std::uint64_t index : tail) {
    for (std::size_t i = 0; i < after->size(); ++i) {
      if (drawn[i] || !same_place(before[index], (*after)[i])) continue;
      moved.push_back(&(*after)[i]);
      break;
    }
  }
  for (const PageTextRun* run : moved) selected.insert(run->operations.begin(), run->operations.end());
  for (const std::uint64_t operation : duplicate_text_operations(*after, moved)) selected.insert(operation);
  return move_operations(document, page, selected, shift, 0);
}

}  // namespace vexa::edit
