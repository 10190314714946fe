#include "export/layout/table_cells.hpp"

#include <algorithm>
#include <cmath>
#include <compare>
#include <cstdint>
#include <limits>
#include <string_view>

namespace vexa::exporting::layout {
namespace {

// Edges within this distance line up, as the table search has it.
constexpr double kEdgeSlack = 4.0;
// Line starts looked at on each side of a stretch of rows.
constexpr std::size_t kMaxColumnStarts = 64;
// Two runs stand on baselines of their own this many sizes apart.
constexpr double kOwnBaseline = 0.3;
// The search for runs beside a moved number gives up (moving nothing) past
// this many box comparisons on one page.
constexpr std::size_t kBesideComparisons = 4'000'000;
// The figures of one column share their size within this many points.
constexpr double kSameSize = 0.5;
// A figure of a column has this many of its sizes free before the column's
// left edge and after its own right edge; a smaller run after it (a
// footnote mark) may touch it.
constexpr double kClearBefore = 0.5;
constexpr double kClearAfter = 0.3;
constexpr double kScriptSize = 0.85;

bool edge_less(double a, double b) { return std::strong_order(a, b) < 0; }

bool share_line(const TextRun& a, const TextRun& b) {
  const double common = std::fmin(a.y1, b.y1) - std::fmax(a.y0, b.y0);
  return common > 0.5 * std::fmin(a.y1 - a.y0, b.y1 - b.y0);
}

// The next code point of UTF-8 text at `at` (an invalid byte reads as
// itself), advancing `at`.
char32_t next_code_point(std::string_view text, std::size_t& at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  if (at + length > text.size()) length = 1;
  if (length == 1) {
    ++at;
    return lead;
  }
  char32_t c = lead & (0xFF >> (length + 1));
  for (std::size_t k = 1; k < length; ++k) c = (c << 6) | (static_cast<unsigned char>(text[at + k]) & 0x3F);
  at += length;
  return c;
}

// A label that may head a column of figures: a few words of text.
constexpr std::size_t kLabelWords = 4;
constexpr std::size_t kLabelBytes = 40;
bool label_text(std::string_view text) {
  text = trim_white_space(text);
  if (text.empty() || text.size() > kLabelBytes) return false;
  std::size_t words = 1;
  for (std::size_t k = 1; k < text.size(); ++k)
    if (text[k] == ' ' && text[k - 1] != ' ') ++words;
  return words <= kLabelWords;
}

}  // namespace

bool number_text(std::string_view text) {
  text = trim_white_space(text);
  std::vector<char32_t> chars;
  for (std::size_t at = 0; at < text.size();) chars.push_back(next_code_point(text, at));
  auto digit = [&](std::size_t k) { return k < chars.size() && chars[k] >= U'0' && chars[k] <= U'9'; };
  bool digits = false;
  for (std::size_t k = 0; k < chars.size(); ++k) {
    const char32_t c = chars[k];
    if (digit(k)) {
      digits = true;
      continue;
    }
    switch (c) {
      case U'.': case U',': case U'\'': case U'-': case U'+': case U'%': case U'(': case U')': case U'$':
      case U'\u2212': case U'\u2013': case U'\u20AC': case U'\u00A3': case U'\u00A5': case U'\u2030':
        continue;
      case U' ': case U'\u00A0': case U'\u2009': case U'\u202F': {
        // A space groups thousands ("10 000") or stands between a figure
        // and its sign ("3 %", "€ 40"); figures apart ("1 000 10") are
        // several values, as are dashes apart ("- -").
        const bool group = k > 0 && digit(k - 1) && digit(k + 1) && digit(k + 2) && digit(k + 3) && !digit(k + 4);
        const bool sign_after = k > 0 && digit(k - 1) && k + 2 == chars.size() && !digit(k + 1);
        const bool sign_before = k == 1 && !digit(0) && digit(k + 1);
        if (group || sign_after || sign_before) continue;
        return false;
      }
      default:
        return false;
    }
  }
  return digits;
}

std::vector<double> right_aligned_lefts(std::span<const TextRun> runs, const std::vector<bool>& eligible) {
  // Figures, and short labels that may stand set right over them; each by
  // its right edge. The figures alone make the groups.
  std::vector<std::size_t> edges;
  std::vector<std::size_t> labels;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    if (i >= eligible.size() || !eligible[i] || !(std::fabs(runs[i].angle) <= 0.1)) continue;
    if (number_text(runs[i].text))
      edges.push_back(i);
    else if (label_text(runs[i].text))
      labels.push_back(i);
  }
  if (edges.size() < 2) return {};
  auto by_right = [&](std::size_t a, std::size_t b) { return edge_less(runs[a].x1, runs[b].x1); };
  std::stable_sort(edges.begin(), edges.end(), by_right);
  std::stable_sort(labels.begin(), labels.end(), by_right);

  std::vector<double> lefts;
  std::size_t budget = kBesideComparisons;
  // Whether a run stands clear of its line's other runs, as a cell of a
  // column starting at `left` does: nothing before it within half its size
  // of that edge, nothing of its size right after it (the digits of a
  // formula stand close). False too once the comparisons run out.
  auto clear = [&](std::size_t i, double left) {
    const TextRun& run = runs[i];
    for (std::size_t j = 0; j < runs.size(); ++j) {
      if (budget == 0) return false;
      --budget;
      const TextRun& other = runs[j];
      if (j == i || !share_line(run, other)) continue;
      if (other.x0 < run.x0) {
        if (other.x1 > left - kClearBefore * run.size) return false;
      } else if (other.size >= kScriptSize * run.size && other.x0 - run.x1 < kClearAfter * run.size) {
        return false;
      }
    }
    return true;
  };
  // Moves the figures of one group of right edges, with the labels over
  // them, to the widest figure's left edge when the figures share their
  // size, stand on different lines and stand clear.
  auto settle = [&](std::span<const std::size_t> group) {
    std::vector<std::size_t> members(group.begin(), group.end());
    if (members.size() < 2) return;
    const double size = runs[members.front()].size;
    double left = runs[members.front()].x0;
    double right_most_left = left;
    for (std::size_t i : members) {
      if (!(std::fabs(runs[i].size - size) <= kSameSize)) return;  // a figure and an index are no column
      left = std::fmin(left, runs[i].x0);
      right_most_left = std::fmax(right_most_left, runs[i].x0);
    }
    if (!(right_most_left - left > kEdgeSlack)) return;  // a column by its left edges already
    bool lines = false;
    for (std::size_t k = 1; k < members.size() && !lines; ++k)
      lines = !share_line(runs[members[0]], runs[members[k]]);
    if (!lines) return;
    for (std::size_t i : members)
      if (!clear(i, left)) return;
    // The labels over the figures (above the highest one, no wider than the
    // widest) whose right edges lie within reach of the figures' mean.
    double mean = 0.0;
    double top = runs[members.front()].y1;
    for (std::size_t i : members) {
      mean += runs[i].x1;
      top = std::fmax(top, runs[i].y1);
    }
    mean /= static_cast<double>(members.size());
    auto from = std::partition_point(labels.begin(), labels.end(),
                                     [&](std::size_t i) { return !(runs[i].x1 >= mean - kEdgeSlack); });
    for (auto at = from; at != labels.end() && runs[*at].x1 <= mean + kEdgeSlack; ++at) {
      const TextRun& label = runs[*at];
      if (label.y0 >= top - 0.5 * size && label.x0 >= left - kEdgeSlack && std::fabs(label.size - size) <= kSameSize &&
          clear(*at, left))
        members.push_back(*at);
    }

    if (lefts.empty()) {
      lefts.reserve(runs.size());
      for (const TextRun& run : runs) lefts.push_back(run.x0);
    }
    for (std::size_t i : members) lefts[i] = left;
  };

  std::size_t start = 0;
  double mean = runs[edges.front()].x1;
  for (std::size_t k = 1; k <= edges.size(); ++k) {
    if (k < edges.size() && std::fabs(runs[edges[k]].x1 - mean) <= kEdgeSlack) {
      const auto count = static_cast<double>(k - start);
      mean = (runs[edges[k]].x1 + mean * count) / (count + 1.0);
      continue;
    }
    settle(std::span<const std::size_t>(edges.data() + start, k - start));
    if (k < edges.size()) {
      start = k;
      mean = runs[edges[k]].x1;
    }
  }
  return lefts;
}

std::vector<double> merge_interleaved_columns(std::vector<double> columns, std::span<const Row> rows,
                                              std::span<const TextRun> runs) {
  if (columns.size() < 2) return columns;
  // Per column: the rows it holds a run in and how far right its runs reach.
  std::vector<std::vector<bool>> in_row(columns.size(), std::vector<bool>(rows.size(), false));
  std::vector<double> reach(columns.size(), -std::numeric_limits<double>::infinity());
  for (std::size_t r = 0; r < rows.size(); ++r) {
    for (const RowEntry& entry : rows[r]) {
      if (entry.run >= runs.size()) continue;
      const TextRun& run = runs[entry.run];
      auto at = std::find_if(columns.begin(), columns.end(),
                             [&](double p) { return std::fabs(p - run.x0) <= kEdgeSlack; });
      if (at == columns.end()) continue;
      const auto c = static_cast<std::size_t>(at - columns.begin());
      in_row[c][r] = true;
      reach[c] = std::fmax(reach[c], run.x1);
    }
  }
  std::vector<double> kept{columns.front()};
  std::vector<bool> kept_rows = in_row.front();
  double kept_reach = reach.front();
  for (std::size_t c = 1; c < columns.size(); ++c) {
    bool together = false;
    for (std::size_t r = 0; r < rows.size() && !together; ++r) together = kept_rows[r] && in_row[c][r];
    if (!together && kept_reach > columns[c] + kEdgeSlack) {
      for (std::size_t r = 0; r < rows.size(); ++r) kept_rows[r] = kept_rows[r] || in_row[c][r];
      kept_reach = std::fmax(kept_reach, reach[c]);
      continue;
    }
    kept.push_back(columns[c]);
    kept_rows = in_row[c];
    kept_reach = reach[c];
  }
  return kept;
}

void absorb_row_runs(Table& table, std::span<const std::size_t> row_runs, std::span<const TextRun> runs,
                     const std::vector<bool>& eligible, std::vector<bool>& used) {
  if (table.columns.empty() || row_runs.size() != table.rows.size()) return;
  struct Taken {
    std::size_t row;
    std::size_t column;
    std::size_t run;
  };
  std::vector<Taken> taken;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    if (i >= eligible.size() || !eligible[i] || used[i]) continue;
    const TextRun& run = runs[i];
    const double cx = 0.5 * (run.x0 + run.x1);
    const double cy = 0.5 * (run.y0 + run.y1);
    if (!(cx <= table.x1 && cy >= table.y0 && cy <= table.y1 && run.x0 >= table.x0 - kEdgeSlack)) continue;
    auto after = std::upper_bound(table.columns.begin(), table.columns.end(), run.x0 + kEdgeSlack);
    if (after == table.columns.begin()) continue;
    // A run that starts before a column, has its centre past that column's
    // start and ends before the next one is centred over it, as a cell of a
    // centred column wider than the column's other cells is.
    const auto centred = std::upper_bound(table.columns.begin(), table.columns.end(), cx);
    if (centred > after && (centred == table.columns.end() || run.x1 <= *centred + kEdgeSlack)) after = centred;
    for (std::size_t r = 0; r < row_runs.size(); ++r) {
      if (row_runs[r] >= runs.size() || !share_line(runs[row_runs[r]], run)) continue;
      taken.push_back({r, static_cast<std::size_t>(after - table.columns.begin()) - 1, i});
      break;
    }
  }
  std::stable_sort(taken.begin(), taken.end(), [&](const Taken& a, const Taken& b) {
    if (a.row != b.row) return a.row < b.row;
    return edge_less(runs[a.run].x0, runs[b.run].x0);
  });
  for (const Taken& take : taken) {
    std::vector<Cell>& row = table.rows[take.row];
    // The cell covering the column; a row that ends early gets empty cells.
    std::size_t first_column = 0;
    std::size_t cell = 0;
    while (cell < row.size() && first_column + row[cell].span <= take.column) first_column += row[cell++].span;
    while (cell == row.size() && first_column < take.column) {
      row.push_back(Cell{});
      ++first_column;
      ++cell;
    }
    if (cell == row.size()) row.push_back(Cell{});
    const TextRun& run = runs[take.run];
    const std::string_view text = trim_white_space(run.text);
    Cell& target = row[cell];
    if (target.text.empty()) {
      target.text = std::string(text);
      target.size = run.size;
      target.color = run.color;
      target.bold = run.bold;
      target.italic = run.italic;
    } else {
      // The run just before it on its line, among the table's runs.
      const TextRun* before = nullptr;
      for (std::size_t j = 0; j < runs.size(); ++j) {
        if (j == take.run || !used[j] || !share_line(runs[j], run) || !(runs[j].x1 <= run.x0 + 1.0)) continue;
        if (before == nullptr || runs[j].x1 > before->x1) before = &runs[j];
      }
      const bool touching = before != nullptr && !before->space_after && !run.space_before &&
                            !ends_with_white_space(before->text) && !starts_with_white_space(run.text) &&
                            run.x0 - before->x1 <= 0.12 * run.size;
      if (!touching) target.text += ' ';
      target.text += text;
    }
    used[take.run] = true;
    table.x1 = std::fmax(table.x1, run.x1 + kEdgeSlack);
  }
}

bool text_columns_around(std::span<const Row> rows, std::size_t first, std::size_t end, std::span<const TextRun> runs,
                         const std::vector<std::optional<std::size_t>>& neighbours) {
  if (first >= end || end > rows.size()) return false;
  double left = std::numeric_limits<double>::infinity();
  double right = -std::numeric_limits<double>::infinity();
  std::vector<bool> in_rows(runs.size(), false);
  for (std::size_t r = first; r < end; ++r)
    for (const RowEntry& entry : rows[r]) {
      left = std::fmin(left, runs[entry.run].x0);
      right = std::fmax(right, runs[entry.run].x1);
      in_rows[entry.run] = true;
    }
  // The baseline and size of a row: its leftmost run's.
  auto leftmost = [&](std::size_t r) -> const TextRun& {
    const Row& row = rows[r];
    auto at = std::min_element(row.begin(), row.end(),
                               [&](const RowEntry& a, const RowEntry& b) { return runs[a.run].x0 < runs[b.run].x0; });
    return runs[at->run];
  };
  // Two line starts side by side on one side: `sign` +1 above, -1 below.
  auto beside = [&](const TextRun& edge, double sign) {
    const double reach = kColumnsReach * edge.size;
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < runs.size() && starts.size() < kMaxColumnStarts; ++i) {
      const TextRun& run = runs[i];
      if (in_rows[i] || neighbours[i] || trim_white_space(run.text).empty()) continue;
      const double distance = sign * (run.y0 - edge.y0);
      if (!(distance > 0.0) || !(distance <= reach)) continue;
      if (!(run.x0 >= left - kEdgeSlack) || !(run.x0 <= right)) continue;
      starts.push_back(i);
    }
    for (std::size_t a : starts)
      for (std::size_t b : starts) {
        const TextRun& ra = runs[a];
        const TextRun& rb = runs[b];
        const bool own_baselines = std::fabs(ra.y0 - rb.y0) > kOwnBaseline * std::fmax(ra.size, rb.size);
        if (own_baselines && ra.x1 <= rb.x0) return true;
      }
    return false;
  };
  return beside(leftmost(first), 1.0) && beside(leftmost(end - 1), -1.0);
}

}  // namespace vexa::exporting::layout
