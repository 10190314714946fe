#include "export/layout/continued_lines.hpp"

#include <algorithm>
#include <cmath>
#include <compare>
#include <cstddef>
#include <optional>
#include <utility>

namespace vexa::exporting::layout {
namespace {

LineBox box_of(const TextRun& run) { return {run.x0, run.y0, run.x1, run.y1}; }

// Where the run's text starts: its first line, or its box for one line.
LineBox start_of(const TextRun& run) { return run.first_line ? *run.first_line : box_of(run); }
// Where the run's text ends.
LineBox end_of(const TextRun& run) { return run.last_line ? *run.last_line : box_of(run); }

bool several_lines(const TextRun& run) { return run.first_line.has_value() || run.last_line.has_value(); }

// The two boxes share more than half of the lower one's height.
bool share_a_line(const LineBox& a, const LineBox& b) {
  const double common = std::fmin(a.y1, b.y1) - std::fmax(a.y0, b.y0);
  return common > 0.5 * std::fmin(a.y1 - a.y0, b.y1 - b.y0);
}

bool same_row(const TextRun& a, const TextRun& b) { return share_a_line(box_of(a), box_of(b)); }

LineBox row_box(std::span<const TextRun> row) {
  LineBox box = box_of(row.front());
  for (const TextRun& piece : row) {
    box.x0 = std::fmin(box.x0, piece.x0);
    box.y0 = std::fmin(box.y0, piece.y0);
    box.x1 = std::fmax(box.x1, piece.x1);
    box.y1 = std::fmax(box.y1, piece.y1);
  }
  return box;
}

// Whether the text after `end` (of the run before) and `next` (of the run
// after) needs a space between them.
bool continued_separator(const LinePiece& before, const LineBox& end, const TextRun& next, const LineBox& start) {
  return word_space(before.text, before.run->space_after, next, start.x0 - end.x1);
}

}  // namespace

void mark_line_ends(TextRun& run, std::span<const TextRun> pieces) {
  if (pieces.size() < 2) return;
  std::size_t first_end = 1;
  while (first_end < pieces.size() && same_row(pieces.front(), pieces[first_end])) ++first_end;
  if (first_end == pieces.size()) return;  // one row
  std::size_t last_start = pieces.size() - 1;
  while (last_start > 0 && same_row(pieces.back(), pieces[last_start - 1])) --last_start;
  run.first_line = row_box(pieces.subspan(0, first_end));
  run.last_line = row_box(pieces.subspan(last_start));
}

void join_continued_lines(std::vector<Line>& lines) {
  if (lines.size() < 2) return;
  // The lines' ends by their right edge, for a search per line start.
  struct End {
    double x1;
    std::size_t line;
  };
  std::vector<End> ends;
  ends.reserve(lines.size());
  for (std::size_t l = 0; l < lines.size(); ++l) ends.push_back({end_of(*lines[l].pieces.back().run).x1, l});
  std::stable_sort(ends.begin(), ends.end(),
                   [](const End& a, const End& b) { return std::strong_order(a.x1, b.x1) < 0; });

  constexpr std::size_t kCandidates = 64;
  std::vector<std::optional<std::size_t>> before(lines.size());  // the line each continues
  std::vector<bool> continued(lines.size(), false);
  for (std::size_t l = 0; l < lines.size(); ++l) {
    const TextRun& first = *lines[l].pieces.front().run;
    const LineBox start = start_of(first);
    const double reach = kContinuedGap * first.size;
    auto at = std::partition_point(ends.begin(), ends.end(), [&](const End& e) { return e.x1 < start.x0 - reach; });
    std::optional<std::size_t> best;
    double best_gap = 0.0;
    for (std::size_t seen = 0; at != ends.end() && seen < kCandidates; ++at, ++seen) {
      if (!(at->x1 <= start.x0 + kContinuedOverlap)) break;
      const std::size_t p = at->line;
      if (p == l || continued[p]) continue;
      const TextRun& last = *lines[p].pieces.back().run;
      if (!several_lines(first) && !several_lines(last)) continue;  // lines of single rows join by their boxes
      if (!share_a_line(end_of(last), start)) continue;
      const double gap = std::fabs(start.x0 - at->x1);
      if (!best || gap < best_gap) {
        best = p;
        best_gap = gap;
      }
    }
    if (!best) continue;
    before[l] = best;
    continued[*best] = true;
  }

  // Follow each chain from its head; a line left over (a loop) stays alone.
  std::vector<std::optional<std::size_t>> after(lines.size());
  for (std::size_t l = 0; l < lines.size(); ++l)
    if (before[l]) after[*before[l]] = l;
  std::vector<bool> gone(lines.size(), false);
  for (std::size_t head = 0; head < lines.size(); ++head) {
    if (before[head] || !after[head]) continue;
    for (std::optional<std::size_t> next = after[head]; next; next = after[*next]) {
      Line& line = lines[head];
      Line& tail = lines[*next];
      LinePiece& last = line.pieces.back();
      const TextRun& first = *tail.pieces.front().run;
      if (continued_separator(last, end_of(*last.run), first, start_of(first))) last.text += ' ';
      for (LinePiece& piece : tail.pieces) line.pieces.push_back(std::move(piece));
      gone[*next] = true;
    }
  }
  std::size_t kept = 0;
  for (std::size_t l = 0; l < lines.size(); ++l) {
    if (gone[l]) continue;
    if (kept != l) lines[kept] = std::move(lines[l]);
    ++kept;
  }
  lines.resize(kept);
}

}  // namespace vexa::exporting::layout
