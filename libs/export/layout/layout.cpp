#include "export/layout/layout.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <numeric>
#include <unordered_map>
#include <utility>

#include "cos/utf8.hpp"
#include "export/layout/continued_lines.hpp"
#include "export/layout/line_tops.hpp"
#include "export/layout/reading_lines.hpp"
#include "export/layout/table_cells.hpp"
#include "export/layout/turned_blocks.hpp"
#include "render/text/layout.hpp"

namespace vexa::exporting::layout {
namespace {

// Left edges within this distance of each other line up; also the slack of
// the row and span tests.
constexpr double kColumnSlack = 4.0;
// A neighbour search looks at no more candidates than this per run.
constexpr std::size_t kNeighbourCandidates = 64;
// Runs turned by more than this (degrees) are not upright.
constexpr double kAngleTolerance = 0.1;
// Runs turned this many degrees or more from upright read along other
// lines than the page's rows.
constexpr double kTurnedAway = 45.0;
// The fixed-position test gives up (answering false) after this many box
// comparisons on one page.
constexpr std::size_t kMaxOverlapComparisons = 1'000'000;
constexpr double kDefaultBodySize = 11.0;
// Tables hold fewer columns than this.
constexpr std::size_t kColumnLimit = 64;

bool total_less(double a, double b) { return std::strong_order(a, b) < 0; }
bool total_equal(double a, double b) { return std::strong_order(a, b) == 0; }

double min_of(double a, double b) { return std::fmin(a, b); }  // a NaN operand gives the other
double max_of(double a, double b) { return std::fmax(a, b); }

double height_of(const TextRun& run) { return run.y1 - run.y0; }

// Two runs overlap vertically when their common height is more than half the
// smaller of the two heights.
bool overlap_vertically(const TextRun& a, const TextRun& b) {
  double common = min_of(a.y1, b.y1) - max_of(a.y0, b.y0);
  return common > 0.5 * min_of(height_of(a), height_of(b));
}

// A superscript or subscript beside the text it belongs to: a run set
// clearly smaller than its neighbour, raised or lowered so that the two
// share only part of their heights (a raised exponent over a letter without
// descender shares about a third of its own height).
constexpr double kScriptSizeRatio = 0.85;
constexpr double kScriptOverlap = 0.25;
bool script_beside(const TextRun& a, const TextRun& b) {
  const double smaller = min_of(a.size, b.size);
  const double larger = max_of(a.size, b.size);
  if (!(smaller > 0.0) || !(smaller <= kScriptSizeRatio * larger)) return false;
  double common = min_of(a.y1, b.y1) - max_of(a.y0, b.y0);
  return common > kScriptOverlap * min_of(height_of(a), height_of(b));
}

// Two runs stand on one row as a run and its left neighbour do.
bool on_one_row(const TextRun& a, const TextRun& b) { return overlap_vertically(a, b) || script_beside(a, b); }

// Half the size of the larger of a run and the run to its left, that one's
// size taken up to twice the run's own: the widest gap between two runs of
// one line, even where a fraction or index set smaller follows text.
constexpr double kLargerSpaceReach = 1.0;
double larger_space(const TextRun& run, const TextRun& left) {
  return 0.5 * max_of(run.size, min_of(left.size, 2.0 * run.size));
}

// round(2 × size) halves away from zero, saturating; NaN gives 0.
std::int64_t half_point_key(double size) {
  double twice = 2.0 * size;
  if (std::isnan(twice)) return 0;
  if (twice >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
  if (twice <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
  return std::llround(twice);
}

std::size_t code_points(std::string_view text) {
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

// The indexes 0..n-1 stably sorted by key.
template <class Less>
std::vector<std::size_t> sorted_indexes(std::size_t n, Less less) {
  std::vector<std::size_t> order(n);
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), less);
  return order;
}

struct Cluster {
  double mean = 0.0;
  std::size_t count = 0;
};

// The column clusters of a page while its tables are found.
struct Clusters {
  std::vector<double> means;                           // ascending
  std::vector<std::optional<std::size_t>> of_run;      // the kept cluster of each run
};

Clusters column_clusters(std::span<const TextRun> runs, const std::vector<bool>& eligible) {
  std::vector<std::size_t> members;
  for (std::size_t i = 0; i < runs.size(); ++i)
    if (eligible[i]) members.push_back(i);
  std::stable_sort(members.begin(), members.end(),
                   [&](std::size_t a, std::size_t b) { return total_less(runs[a].x0, runs[b].x0); });
  std::vector<Cluster> all;
  std::vector<std::size_t> cluster_of_member;
  for (std::size_t i : members) {
    double x0 = runs[i].x0;
    if (!all.empty() && std::fabs(x0 - all.back().mean) <= kColumnSlack) {
      Cluster& last = all.back();
      last.mean = (x0 + last.mean * static_cast<double>(last.count)) / static_cast<double>(last.count + 1);
      ++last.count;
    } else {
      all.push_back({x0, 1});
    }
    cluster_of_member.push_back(all.size() - 1);
  }
  Clusters kept;
  kept.of_run.assign(runs.size(), std::nullopt);
  std::vector<std::optional<std::size_t>> renumbered(all.size());
  for (std::size_t c = 0; c < all.size(); ++c) {
    if (all[c].count < 2) continue;
    renumbered[c] = kept.means.size();
    kept.means.push_back(all[c].mean);
  }
  for (std::size_t m = 0; m < members.size(); ++m) kept.of_run[members[m]] = renumbered[cluster_of_member[m]];
  return kept;
}

// The rows of a page: eligible runs that sit on a cluster, top to bottom,
// each row the runs that overlap its first run vertically.
std::vector<Row> table_rows(std::span<const TextRun> runs, const std::vector<bool>& eligible,
                            const Clusters& clusters) {
  std::vector<std::size_t> order = sorted_indexes(runs.size(), [&](std::size_t a, std::size_t b) {
    if (!total_equal(runs[a].y1, runs[b].y1)) return total_less(runs[b].y1, runs[a].y1);
    return total_less(runs[a].x0, runs[b].x0);
  });
  std::vector<Row> rows;
  for (std::size_t i : order) {
    if (!eligible[i]) continue;
    double x0 = runs[i].x0;
    // The means ascend, so the first one far enough right is found by halving.
    auto at = std::partition_point(clusters.means.begin(), clusters.means.end(),
                                   [&](double mean) { return !(mean >= x0 - kColumnSlack); });
    if (at == clusters.means.end() || !(std::fabs(*at - x0) <= kColumnSlack)) continue;
    RowEntry entry{static_cast<std::size_t>(at - clusters.means.begin()), i};
    if (!rows.empty() && overlap_vertically(runs[i], runs[rows.back().front().run]))
      rows.back().push_back(entry);
    else
      rows.push_back({entry});
  }
  return rows;
}

// A row is a table row when its runs that start a line follow each other
// without overlapping and sit on at least two clusters.
bool is_table_row(const Row& row, std::span<const TextRun> runs,
                  const std::vector<std::optional<std::size_t>>& neighbours) {
  std::vector<RowEntry> starts;
  for (const RowEntry& entry : row)
    if (!neighbours[entry.run]) starts.push_back(entry);
  if (starts.empty()) return false;
  std::stable_sort(starts.begin(), starts.end(), [&](const RowEntry& a, const RowEntry& b) {
    return total_less(runs[a.run].x0, runs[b.run].x0);
  });
  for (std::size_t k = 1; k < starts.size(); ++k)
    if (!(runs[starts[k].run].x0 >= runs[starts[k - 1].run].x1 - kColumnSlack)) return false;
  return std::any_of(starts.begin() + 1, starts.end(),
                     [&](const RowEntry& e) { return e.cluster != starts.front().cluster; });
}

// How many clusters two rows both have entries on.
std::size_t shared_clusters(const Row& a, const Row& b) {
  std::vector<std::size_t> left;
  for (const RowEntry& entry : a) left.push_back(entry.cluster);
  std::sort(left.begin(), left.end());
  left.erase(std::unique(left.begin(), left.end()), left.end());
  std::vector<std::size_t> right;
  for (const RowEntry& entry : b) right.push_back(entry.cluster);
  std::sort(right.begin(), right.end());
  right.erase(std::unique(right.begin(), right.end()), right.end());
  std::vector<std::size_t> both;
  std::set_intersection(left.begin(), left.end(), right.begin(), right.end(), std::back_inserter(both));
  return both.size();
}

// Whether a row's runs, left to right, follow each other without
// overlapping.
bool entries_apart(const Row& row, std::span<const TextRun> runs) {
  std::vector<RowEntry> entries = row;
  std::stable_sort(entries.begin(), entries.end(), [&](const RowEntry& a, const RowEntry& b) {
    return total_less(runs[a.run].x0, runs[b.run].x0);
  });
  for (std::size_t k = 1; k < entries.size(); ++k)
    if (!(runs[entries[k].run].x0 >= runs[entries[k - 1].run].x1 - kColumnSlack)) return false;
  return true;
}

// Whether a position lies at the run's left edge, and one lies well inside it.
bool spans_columns(const TextRun& run, const std::vector<double>& positions) {
  bool at_left = std::any_of(positions.begin(), positions.end(),
                             [&](double p) { return std::fabs(p - run.x0) <= kColumnSlack; });
  bool inside = std::any_of(positions.begin(), positions.end(), [&](double p) {
    return p > run.x0 + kColumnSlack && p < run.x1 - kColumnSlack;
  });
  return at_left && inside;
}

std::string_view trimmed(const TextRun& run) { return trim_white_space(run.text); }

// Whether at least half of the columns of the rows start a cell somewhere:
// a run without a left neighbour stands at their left edge. A formula set
// on one line has pieces that happen to start where pieces of other lines
// start, but only a few of them start the line; a table's cells start its
// columns.
bool cells_start_columns(std::span<const Row> rows, std::span<const TextRun> runs, const Clusters& clusters,
                         const std::vector<std::optional<std::size_t>>& neighbours) {
  const std::vector<double> columns = column_positions(rows, clusters.of_run, clusters.means);
  std::vector<bool> started(columns.size(), false);
  for (const Row& row : rows) {
    for (const RowEntry& entry : row) {
      if (neighbours[entry.run]) continue;
      const double x0 = runs[entry.run].x0;
      for (std::size_t c = 0; c < columns.size(); ++c)
        if (std::fabs(columns[c] - x0) <= kColumnSlack) started[c] = true;
    }
  }
  return 2 * static_cast<std::size_t>(std::count(started.begin(), started.end(), true)) >= columns.size();
}

// One column's cell while a row is filled.
struct Slot {
  std::vector<std::size_t> runs;
  Cell cell;
};

// Builds the table of the given rows, or nothing when the columns do not
// make one; flags the runs that went into cells.
std::optional<Table> build_table(std::span<const Row> rows, std::span<const TextRun> runs,
                                 const Clusters& clusters, std::vector<bool>& used) {
  std::vector<double> columns =
      merge_interleaved_columns(column_positions(rows, clusters.of_run, clusters.means), rows, runs);
  std::size_t n = columns.size();
  bool enough = (n >= 3 && n < kColumnLimit) || (n == 2 && rows.size() > 2);
  if (!enough) return std::nullopt;

  Table table;
  table.columns = columns;
  table.x0 = columns.front();
  table.y0 = std::numeric_limits<double>::quiet_NaN();
  table.x1 = std::numeric_limits<double>::quiet_NaN();
  table.y1 = std::numeric_limits<double>::quiet_NaN();
  for (const Row& row : rows) {
    for (const RowEntry& entry : row) {
      const TextRun& run = runs[entry.run];
      table.y0 = min_of(table.y0, run.y0);
      table.x1 = max_of(table.x1, run.x1);
      table.y1 = max_of(table.y1, run.y1);
    }
  }
  table.x1 += kColumnSlack;

  for (const Row& row : rows) {
    std::vector<std::optional<Slot>> slots(n);
    for (const RowEntry& entry : row) {
      const TextRun& run = runs[entry.run];
      auto at = std::find_if(columns.begin(), columns.end(),
                             [&](double p) { return std::fabs(p - run.x0) <= kColumnSlack; });
      if (at == columns.end()) continue;
      std::size_t j = static_cast<std::size_t>(at - columns.begin());
      std::optional<Slot>& slot = slots[j];
      if (slot) {
        slot->cell.text += ' ';
        slot->cell.text += trimmed(run);
        slot->runs.push_back(entry.run);
        continue;
      }
      unsigned span = 1;
      for (std::size_t later = j + 1; later < n; ++later)
        if (columns[later] > run.x0 + kColumnSlack && columns[later] < run.x1 - kColumnSlack) ++span;
      slot = Slot{{entry.run}, Cell{std::string(trimmed(run)), run.size, run.color, span, run.bold, run.italic}};
    }
    std::vector<Cell> cells;
    bool spanning = false;
    for (std::size_t c = 0; c < n;) {
      if (!slots[c]) {
        cells.push_back(Cell{});
        ++c;
        continue;
      }
      for (std::size_t r : slots[c]->runs) used[r] = true;
      Cell cell = std::move(slots[c]->cell);
      cell.span = std::max(1U, std::min<unsigned>(cell.span, static_cast<unsigned>(n - c)));
      spanning = spanning || cell.span >= 2;
      c += cell.span;
      cells.push_back(std::move(cell));
    }
    if (spanning)
      while (!cells.empty() && cells.back().text.empty()) cells.pop_back();
    table.rows.push_back(std::move(cells));
  }
  return table;
}

}  // namespace

std::vector<double> column_widths(const Table& table, double least) {
  std::vector<double> widths;
  widths.reserve(table.columns.size());
  for (std::size_t k = 0; k < table.columns.size(); ++k) {
    const double right = k + 1 < table.columns.size() ? table.columns[k + 1] : table.x1;
    const double d = right - table.columns[k];
    widths.push_back(std::isfinite(d) && d > least ? d : least);
  }
  return widths;
}

namespace {

// A header line set above a table's columns: labels centred or set right
// over their columns do not line up with the columns' left edges, so the
// rows leave them out. The line counts when it stands within one line's
// height above the table's top row, every eligible run of it within the
// table's width fits inside one column, and its runs fill at least two
// columns. Its runs, left to right, or none.
std::vector<std::size_t> header_line(const Table& table, const TextRun& top, std::span<const TextRun> runs,
                                     const std::vector<bool>& eligible, const std::vector<bool>& used) {
  const std::vector<double>& columns = table.columns;
  auto inside_width = [&](const TextRun& run) {
    return run.x1 > table.x0 - kColumnSlack && run.x0 < table.x1;
  };
  auto above = [&](const TextRun& run) {
    double gap = run.y0 - top.y1;
    return run.y0 >= 0.5 * (top.y0 + top.y1) && gap <= max_of(top.size, run.size);
  };
  // The nearest line above: the lowest candidate's line.
  std::optional<std::size_t> anchor;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    if (!eligible[i] || used[i] || !inside_width(runs[i]) || !above(runs[i])) continue;
    if (!anchor || runs[i].y0 < runs[*anchor].y0) anchor = i;
  }
  if (!anchor) return {};
  std::vector<std::size_t> line;
  std::vector<bool> filled(columns.size(), false);
  for (std::size_t i = 0; i < runs.size(); ++i) {
    if (!eligible[i] || !inside_width(runs[i]) || !overlap_vertically(runs[i], runs[*anchor])) continue;
    const TextRun& run = runs[i];
    if (used[i]) return {};
    auto after = std::upper_bound(columns.begin(), columns.end(), run.x0 + kColumnSlack);
    if (after == columns.begin()) return {};
    std::size_t k = static_cast<std::size_t>(after - columns.begin()) - 1;
    double limit = (k + 1 < columns.size() ? columns[k + 1] : table.x1) + kColumnSlack;
    if (!(run.x1 <= limit)) return {};
    filled[k] = true;
    line.push_back(i);
  }
  if (std::count(filled.begin(), filled.end(), true) < 2) return {};
  std::stable_sort(line.begin(), line.end(), [&](std::size_t a, std::size_t b) { return total_less(runs[a].x0, runs[b].x0); });
  return line;
}

// Puts a header line on top of the table: one cell per column, the labels
// over a column joined by spaces, an empty cell where a column has none.
void add_header_row(Table& table, std::span<const std::size_t> line, std::span<const TextRun> runs,
                    std::vector<bool>& used) {
  const std::vector<double>& columns = table.columns;
  std::vector<std::optional<Cell>> slots(columns.size());
  for (std::size_t i : line) {
    const TextRun& run = runs[i];
    auto after = std::upper_bound(columns.begin(), columns.end(), run.x0 + kColumnSlack);
    std::optional<Cell>& slot = slots[static_cast<std::size_t>(after - columns.begin()) - 1];
    if (slot) {
      slot->text += ' ';
      slot->text += trim_white_space(run.text);
    } else {
      slot = Cell{std::string(trim_white_space(run.text)), run.size, run.color, 1, run.bold, run.italic};
    }
    used[i] = true;
    table.y1 = max_of(table.y1, run.y1);
    table.x1 = max_of(table.x1, run.x1 + kColumnSlack);
  }
  std::vector<Cell> cells;
  for (std::optional<Cell>& slot : slots) cells.push_back(slot ? std::move(*slot) : Cell{});
  table.rows.insert(table.rows.begin(), std::move(cells));
}

// Between runs of clearly different sizes (an index or exponent and the
// text beside it) any visible gap is a space: typesetting puts a small one
// after every index (half a point), and a word run together with an index
// reads as another word once the sizes are gone.
constexpr double kScriptSpace = 0.03;
bool scripts_apart(const TextRun& a, const TextRun& b, double gap) {
  const double smaller = min_of(a.size, b.size);
  const double larger = max_of(a.size, b.size);
  if (!(smaller > 0.0) || !(smaller <= kScriptSizeRatio * larger)) return false;
  return gap > kScriptSpace * larger;
}

// Whether a text is one glyph: one character, with the marks set on it.
bool one_glyph(std::string_view text) {
  text = trim_white_space(text);
  // ASCII holds no marks: its texts are as many glyphs as bytes.
  if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
    return text.size() == 1;
  std::size_t bases = 0;
  cos::for_each_code_point(text, [&](char32_t c) {
    const auto type = static_cast<UCharCategory>(u_charType(static_cast<UChar32>(c)));
    if (type != U_NON_SPACING_MARK && type != U_ENCLOSING_MARK && type != U_COMBINING_SPACING_MARK) ++bases;
  });
  return bases == 1;
}

// Glyphs drawn one over the other in one place (the layers of a symbol
// font's radio button, a tilde over an equals sign) make one sign: they
// span the same width and stand on about one foot (within kKernedRise of
// the size).
constexpr double kSameBox = 0.05;
constexpr double kKernedRise = 0.4;
bool same_place(const TextRun& last, const TextRun& run) {
  const double larger = max_of(last.size, run.size);
  const double slack = kSameBox * larger;
  return std::fabs(last.x0 - run.x0) <= slack && std::fabs(last.x1 - run.x1) <= slack &&
         std::fabs(last.y0 - run.y0) <= kKernedRise * larger;
}
bool overprinted(const TextRun& last, const TextRun& run) {
  return same_place(last, run) && one_glyph(last.text) && one_glyph(run.text);
}

// Whether a run starts clearly left of where the line it would join ends.
// A fraction's numerator stands over its denominator, an index over the
// other; a kerned glyph (a solidus after a raised numeral, a letter moved
// into a parenthesis for its accent) reaches back over its neighbour by at
// most 0.3 of the type's size and half the narrower run, and stands beside
// it, its foot at most 0.4 of the size from the other's (a raised numeral's
// or a lowered index's). Two runs of several glyphs each that touch (two
// captions set side by side) are apart, and so is a label set over an
// arrow.
constexpr double kStackedReach = 1.0;
constexpr double kKernedSize = 0.3;
constexpr double kKernedShare = 0.5;
bool stacked_over(const TextRun& last, const TextRun& run) {
  // A slanted face's box reaches past its letters' feet.
  const double overlap = last.x1 - last.lean - run.x0;
  if (!(overlap > kStackedReach)) return false;
  const bool last_glyph = one_glyph(last.text);
  const bool run_glyph = one_glyph(run.text);
  if (last_glyph && run_glyph && same_place(last, run)) return false;
  if (!last_glyph && !run_glyph) return true;
  const double larger = max_of(last.size, run.size);
  if (!(std::fabs(last.y0 - run.y0) <= kKernedRise * larger)) return true;
  // A sign drawn over the last letter of the text before it, ending where
  // that ends or after it (a circle round a "c" for a copyright sign).
  if (run_glyph && !last_glyph && run.x0 > last.x0 + kStackedReach && !(run.x1 < last.x1 - kStackedReach))
    return false;
  const double narrower = min_of(last.x1 - last.x0, run.x1 - run.x0);
  const double reach = min_of(kKernedSize * larger, kKernedShare * narrower);
  return !(overlap <= reach);
}

// The separator before a run appended after a piece: one space when the
// source had white space there or the gap between the runs is wide.
bool needs_separator(const LinePiece& piece, const TextRun& next) {
  if (ends_with_white_space(piece.text) || starts_with_white_space(next.text)) return false;
  const TextRun& previous = *piece.run;
  const double gap = next.x0 - previous.x1 + previous.lean;
  return word_space(piece.text, previous.space_after, next, gap) || scripts_apart(previous, next, gap);
}

bool boxes_overlap(double ax0, double ay0, double ax1, double ay1, const TextRun& run) {
  double w = min_of(ax1, run.x1) - max_of(ax0, run.x0);
  double h = min_of(ay1, run.y1) - max_of(ay0, run.y0);
  return std::isfinite(w) && std::isfinite(h) && w > 0.5 && h > 0.5;
}

// The bullets a list item may open with.
constexpr std::string_view kBullets[] = {"\u2022", "\u25E6", "\u25AA", "\u25CF", "\u25A0", "\u2023", "\u2043",
                                         "\u2219", "\u00B7", "\u2013", "\uF0B7", "-", "*"};
// Longer numbers are no list numbers (Markdown readers stop at nine digits).
constexpr std::size_t kMaxListDigits = 9;

// The list sign that starts at `at`, with its length in `length`.
std::optional<ListMarker> sign_at(std::string_view text, std::size_t at) {
  std::string_view rest = text.substr(at);
  for (std::string_view bullet : kBullets)
    if (rest.starts_with(bullet)) return ListMarker{ListKind::Bullet, 0, bullet.size()};
  std::size_t digits = 0;
  std::uint32_t number = 0;
  while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') {
    if (digits == kMaxListDigits) return std::nullopt;
    number = number * 10 + static_cast<std::uint32_t>(rest[digits] - '0');
    ++digits;
  }
  if (digits == 0 || digits >= rest.size() || (rest[digits] != '.' && rest[digits] != ')')) return std::nullopt;
  return ListMarker{ListKind::Numbered, number, digits + 1};
}

// Whether a run's text is a list sign alone, as bullets set apart from
// their text are.
bool list_sign_run(const TextRun& run) { return list_sign(trim_white_space(run.text)).has_value(); }

// Whether the boxes of a run and a link share more than half of the run's
// area; a run without area counts by its centre.
bool link_covers(const Link& link, const TextRun& run) {
  double w = min_of(link.x1, run.x1) - max_of(link.x0, run.x0);
  double h = min_of(link.y1, run.y1) - max_of(link.y0, run.y0);
  double area = (run.x1 - run.x0) * (run.y1 - run.y0);
  if (area > 0.0) return w > 0.0 && h > 0.0 && w * h > 0.5 * area;
  double cx = 0.5 * (run.x0 + run.x1);
  double cy = 0.5 * (run.y0 + run.y1);
  return cx >= link.x0 && cx <= link.x1 && cy >= link.y0 && cy <= link.y1;
}

// A list sign stands this many of its sizes at most left of its item.
constexpr double kListSignReach = 4.0;

// Joins each line that is only a list sign to the line of its item: the
// nearest line to its right that starts within reach on the same baseline.
// The joined line keeps the sign as its first piece.
void attach_list_signs(std::vector<Line>& lines) {
  std::vector<bool> gone(lines.size(), false);
  for (std::size_t s = 0; s < lines.size(); ++s) {
    if (lines[s].pieces.size() != 1) continue;
    const TextRun& sign = *lines[s].pieces.front().run;
    if (!list_sign_run(sign)) continue;
    std::optional<std::size_t> best;
    double best_gap = 0.0;
    for (std::size_t t = 0; t < lines.size(); ++t) {
      if (t == s || gone[t]) continue;
      const TextRun& first = *lines[t].pieces.front().run;
      double gap = first.x0 - sign.x1;
      if (!(first.x0 > sign.x0) || !(gap <= kListSignReach * sign.size) || !overlap_vertically(sign, first)) continue;
      if (!best || gap < best_gap) {
        best = t;
        best_gap = gap;
      }
    }
    if (!best) continue;
    LinePiece piece = std::move(lines[s].pieces.front());
    if (!ends_with_white_space(piece.text) && !starts_with_white_space(lines[*best].pieces.front().text))
      piece.text += ' ';
    lines[*best].pieces.insert(lines[*best].pieces.begin(), std::move(piece));
    gone[s] = true;
  }
  erase_flagged(lines, gone);
}

}  // namespace

std::optional<ListMarker> list_marker(std::string_view text) {
  std::string_view core = trim_white_space(text);
  if (core.empty()) return std::nullopt;
  std::size_t start = static_cast<std::size_t>(core.data() - text.data());
  std::optional<ListMarker> sign = sign_at(text, start);
  if (!sign) return std::nullopt;
  std::size_t end = start + sign->length;
  std::string_view after = text.substr(end);
  std::string_view item = trim_white_space(after);
  if (item.empty() || item.data() == after.data()) return std::nullopt;  // no text, or no space after the sign
  // An item says something: a dash before a lone symbol is no list.
  bool words = std::any_of(item.begin(), item.end(), [](char c) {
    auto byte = static_cast<unsigned char>(c);
    return byte >= 0x80 || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  });
  if (!words) return std::nullopt;
  sign->length = static_cast<std::size_t>(item.data() - text.data());
  return sign;
}

std::optional<ListMarker> list_sign(std::string_view text) {
  std::optional<ListMarker> sign = sign_at(text, 0);
  if (!sign || sign->length != text.size()) return std::nullopt;
  return sign;
}

std::vector<LinePiece> item_pieces(const Paragraph& paragraph) {
  std::vector<LinePiece> pieces;
  std::size_t skip = paragraph.list == ListKind::None ? 0 : paragraph.marker;
  for (const LinePiece& piece : paragraph.line.pieces) {
    if (skip >= piece.text.size()) {
      skip -= piece.text.size();
      continue;
    }
    LinePiece kept = piece;
    kept.text.erase(0, skip);
    skip = 0;
    pieces.push_back(std::move(kept));
  }
  return pieces;
}

const Link* link_over(const TextRun& run, std::span<const Link> links) {
  for (const Link& link : links)
    if (link_covers(link, run)) return &link;
  return nullptr;
}

// The widest word space of a line, in font sizes (justified text stretches
// its spaces to more than half the size).
constexpr double kWordSpaceReach = 0.6;

std::vector<std::optional<std::size_t>> left_neighbours(std::span<const TextRun> runs) {
  std::vector<std::size_t> by_right = sorted_indexes(
      runs.size(), [&](std::size_t a, std::size_t b) { return total_less(runs[a].x1, runs[b].x1); });
  std::vector<std::optional<std::size_t>> neighbours(runs.size());
  // The nearest run ending between `target` and just right of the run's
  // left edge (or kerned a little over it) that shares its line, among
  // those `reaches` lets through.
  auto nearest = [&](std::size_t i, double target, auto reaches) {
    const TextRun& run = runs[i];
    const double reach_back = max_of(kStackedReach, kKernedShare * (run.x1 - run.x0));
    const bool glyph = one_glyph(run.text);
    auto at = std::partition_point(by_right.begin(), by_right.end(),
                                   [&](std::size_t j) { return total_less(runs[j].x1, target); });
    std::optional<std::size_t> best;
    double best_distance = 0.0;
    for (std::size_t seen = 0; at != by_right.end() && seen < kNeighbourCandidates; ++at, ++seen) {
      std::size_t j = *at;
      // A sign of one glyph may stand over the end of its neighbour (drawn
      // over its last letter, or over all of it in one box).
      if (runs[j].x1 > run.x0 + reach_back && (!glyph || runs[j].x1 > run.x1 + kStackedReach)) break;
      if (j == i || !reaches(runs[j]) || stacked_over(runs[j], run) ||
          !(overlap_vertically(run, runs[j]) || script_beside(run, runs[j])))
        continue;
      // Of glyphs drawn in one place the first (by left edge, then as the
      // page lists them) seeks the text before; each other one follows it.
      const bool over = overprinted(runs[j], run);
      if (over && !(total_less(runs[j].x0, run.x0) || (total_equal(runs[j].x0, run.x0) && j < i))) continue;
      const double distance = over ? 0.0 : std::fabs(runs[j].x1 - run.x0);
      if (!best || distance < best_distance) {
        best = j;
        best_distance = distance;
      }
    }
    return best;
  };
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const TextRun& run = runs[i];
    neighbours[i] = nearest(i, run.x0 - kWordSpaceReach * run.size, [](const TextRun&) { return true; });
    // A smaller run after a larger one (a fraction or an index after the
    // text of a formula) stands a space of the larger size away.
    if (!neighbours[i] && run.size > 0.0)
      neighbours[i] = nearest(i, run.x0 - kLargerSpaceReach * run.size, [&](const TextRun& left) {
        return left.size > run.size && left.x1 >= run.x0 - larger_space(run, left);
      });
  }
  return neighbours;
}

double body_font_size(std::span<const PageContent> pages) {
  std::unordered_map<std::int64_t, std::size_t> position;
  std::vector<std::pair<std::int64_t, std::uint64_t>> totals;
  for (const PageContent& page : pages) {
    for (const TextRun& run : page.runs) {
      std::int64_t key = half_point_key(run.size);
      auto [it, fresh] = position.try_emplace(key, totals.size());
      if (fresh) totals.emplace_back(key, 0);
      std::uint64_t& total = totals[it->second].second;
      std::uint64_t weight = run.text.size();
      total = total > std::numeric_limits<std::uint64_t>::max() - weight ? std::numeric_limits<std::uint64_t>::max()
                                                                          : total + weight;
    }
  }
  if (totals.empty()) return kDefaultBodySize;
  const auto* best = &totals.front();
  for (const auto& entry : totals)
    if (entry.second >= best->second) best = &entry;
  return 0.5 * static_cast<double>(best->first);
}

std::vector<double> column_positions(std::span<const Row> rows,
                                     std::span<const std::optional<std::size_t>> cluster_of_run,
                                     std::span<const double> means) {
  std::vector<double> values;
  for (const Row& row : rows) {
    for (const RowEntry& entry : row) {
      if (entry.run >= cluster_of_run.size()) continue;
      const std::optional<std::size_t>& cluster = cluster_of_run[entry.run];
      if (cluster && *cluster < means.size()) values.push_back(means[*cluster]);
    }
  }
  std::stable_sort(values.begin(), values.end(), total_less);
  std::vector<double> kept;
  for (double v : values)
    if (kept.empty() || !(std::fabs(v - kept.back()) <= kColumnSlack)) kept.push_back(v);
  return kept;
}

namespace {
PageTables find_tables(std::span<const TextRun> runs, const std::vector<bool>& eligible,
                       const std::optional<Gutter>& gutter);
}  // namespace

PageTables layout_page(std::span<const TextRun> runs) { return layout_page(runs, std::nullopt); }

PageTables layout_page(std::span<const TextRun> runs, const std::optional<Gutter>& gutter) {
  std::vector<bool> eligible(runs.size());
  for (std::size_t i = 0; i < runs.size(); ++i)
    eligible[i] = height_of(runs[i]) <= 5.0 * runs[i].size && !trimmed(runs[i]).empty();
  // Numbers set right are sought by the left edge their column gives them;
  // the tables own their texts, so a moved copy serves.
  std::vector<double> lefts = right_aligned_lefts(runs, eligible);
  std::vector<TextRun> moved;
  if (!lefts.empty()) {
    moved.assign(runs.begin(), runs.end());
    for (std::size_t i = 0; i < moved.size(); ++i) moved[i].x0 = lefts[i];
  }
  return find_tables(lefts.empty() ? runs : std::span<const TextRun>(moved), eligible, gutter);
}

namespace {
// Whether rows hold runs on both sides of the gutter, in its band.
bool across_gutter(std::span<const Row> rows, std::span<const TextRun> runs, const std::optional<Gutter>& gutter) {
  if (!gutter) return false;
  bool left = false;
  bool right = false;
  for (const Row& row : rows)
    for (const RowEntry& entry : row) {
      const TextRun& run = runs[entry.run];
      const PagePart part = part_of(*gutter, run.x0, run.y0, run.x1, run.y1);
      left = left || part == PagePart::Left;
      right = right || part == PagePart::Right;
    }
  return left && right;
}

PageTables find_tables(std::span<const TextRun> runs, const std::vector<bool>& eligible,
                       const std::optional<Gutter>& gutter) {
  PageTables result{{}, std::vector<bool>(runs.size(), false)};
  Clusters clusters = column_clusters(runs, eligible);
  if (clusters.means.size() < 2) return result;

  std::vector<Row> rows = table_rows(runs, eligible, clusters);
  std::vector<std::optional<std::size_t>> neighbours = left_neighbours(runs);
  std::vector<bool> table_row(rows.size());
  for (std::size_t r = 0; r < rows.size(); ++r) table_row[r] = is_table_row(rows[r], runs, neighbours);
  // A row between two table rows that sits on their columns is one too,
  // even where a cell ends so close to the next that the next has it for
  // a left neighbour (a tight table).
  std::vector<bool> bridged = table_row;
  for (std::size_t r = 1; r + 1 < rows.size(); ++r)
    if (!table_row[r] && table_row[r - 1] && table_row[r + 1] && shared_clusters(rows[r - 1], rows[r]) >= 2 &&
        shared_clusters(rows[r], rows[r + 1]) >= 2 && entries_apart(rows[r], runs))
      bridged[r] = true;
  table_row = std::move(bridged);

  // The last row that went into a table: a row below one table and above
  // the next is taken by the first.
  std::optional<std::size_t> last_taken;
  for (std::size_t r = 0; r < rows.size();) {
    if (!table_row[r]) {
      ++r;
      continue;
    }
    // Table rows follow each other while they share a column: a row of
    // labels that happen to line up elsewhere does not join the rows below.
    std::size_t e = r + 1;
    while (e < rows.size() && table_row[e] && shared_clusters(rows[e - 1], rows[e]) >= 1) ++e;
    std::span<const Row> stretch(rows.data() + r, e - r);
    std::vector<double> positions = column_positions(stretch, clusters.of_run, clusters.means);
    auto single_spanning = [&](std::size_t at) {
      return rows[at].size() == 1 && spans_columns(runs[rows[at].front().run], positions);
    };
    // A title or closing row stands next to the table, within a line's
    // height; a heading with paragraphs between it and the table is none.
    auto adjacent = [&](std::size_t upper, std::size_t lower) {
      const TextRun& a = runs[rows[upper].front().run];
      const TextRun& b = runs[rows[lower].front().run];
      return a.y0 - b.y1 <= 1.5 * max_of(a.size, b.size);
    };
    std::size_t first = r;
    if (r > 0 && (!last_taken || *last_taken < r - 1) && single_spanning(r - 1) && adjacent(r - 1, r)) first = r - 1;
    std::size_t end = e;
    if (e < rows.size() && single_spanning(e) && adjacent(e - 1, e)) end = e + 1;
    // Bullets or numbers set apart from their items line up like a column,
    // but they make a list, not a table.
    std::span<const Row> candidate(rows.data() + first, end - first);
    bool list_signs = std::all_of(stretch.begin(), stretch.end(), [&](const Row& row) {
      auto leftmost = std::min_element(row.begin(), row.end(), [&](const RowEntry& a, const RowEntry& b) {
        return total_less(runs[a.run].x0, runs[b.run].x0);
      });
      return leftmost != row.end() && list_sign_run(runs[leftmost->run]);
    });
    // A table has at least two rows of its own: a title, closing row or
    // header line beside a single row is a heading or a line of text next
    // to one line whose words happen to stand apart, and stays paragraphs.
    // Rows reaching across the gutter between two columns are lines of
    // the two that share baselines.
    if (e - r >= 2 && !list_signs && cells_start_columns(candidate, runs, clusters, neighbours) &&
        !text_columns_around(rows, first, end, runs, neighbours) && !across_gutter(candidate, runs, gutter)) {
      if (std::optional<Table> table = build_table(candidate, runs, clusters, result.used)) {
        // One line of each row of the table, top first, for the runs that
        // stand in its rows off its columns.
        std::vector<std::size_t> row_runs;
        if (first == r) {
          std::vector<std::size_t> header =
              header_line(*table, runs[rows[r].front().run], runs, eligible, result.used);
          if (!header.empty()) {
            add_header_row(*table, header, runs, result.used);
            row_runs.push_back(header.front());
          }
        }
        for (const Row& row : candidate) row_runs.push_back(row.front().run);
        absorb_row_runs(*table, row_runs, runs, eligible, result.used);
        result.tables.push_back(std::move(*table));
        last_taken = end - 1;
      }
    }
    r = e;
  }
  return result;
}
// Whether a run stands turned a quarter or more from upright: its line
// runs down or up the page, or right to left, so the run beside it on the
// page is no neighbour along its line. A run drawn at a negative size is
// taken upright, as read_turned_blocks takes it.
bool turned_away(const TextRun& run) {
  const double angle = std::remainder(run.angle, 360.0);
  return run.size > 0.0 && std::isfinite(angle) && std::fabs(angle) >= kTurnedAway;
}

}  // namespace

std::vector<Line> group_lines(std::span<const TextRun> runs, const std::vector<bool>& used) {
  auto is_used = [&](std::size_t i) { return i < used.size() && used[i]; };
  std::vector<std::size_t> order;
  for (std::size_t i = 0; i < runs.size(); ++i)
    if (!is_used(i)) order.push_back(i);
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    if (!total_equal(runs[a].x0, runs[b].x0)) return total_less(runs[a].x0, runs[b].x0);
    return a < b;
  });
  std::vector<std::optional<std::size_t>> neighbours = left_neighbours(runs);

  // The line of each run, named by its first run; the lines by first run.
  std::vector<std::optional<std::size_t>> line_of(runs.size());
  std::vector<std::optional<Line>> lines(runs.size());
  // Per line opened by a run stacked over the end of another line, that
  // line: the text after a fraction goes on with the line the fraction
  // stands in, not with the part stacked over it.
  std::vector<std::optional<std::size_t>> stacked_on(runs.size());
  for (std::size_t i : order) {
    const TextRun& run = runs[i];
    std::optional<std::size_t> j = neighbours[i];
    bool joins = j && *j < runs.size() && !is_used(*j) && line_of[*j] &&
                 (total_less(runs[*j].x0, run.x0) || overprinted(runs[*j], run)) &&
                 std::fabs(runs[*j].angle - run.angle) <= kAngleTolerance && !turned_away(run);
    if (!joins) {
      line_of[i] = i;
      lines[i] = Line{{LinePiece{run.text, &run}}};
      continue;
    }
    std::size_t name = *line_of[*j];
    // Only a run on the row of that line (beside its first or its last
    // piece) goes on with it: the neighbour may be a piece raised or
    // lowered into the line from the row above or below (the numerator of
    // a fraction of the next line), whose row's text does not belong at
    // the end of this line.
    if (stacked_on[name] && lines[name]->pieces.back().run == &runs[*j]) {
      const Line& under = *lines[*stacked_on[name]];
      const TextRun& end = *under.pieces.back().run;
      if (!stacked_over(end, run) && (on_one_row(*under.pieces.front().run, run) || on_one_row(end, run)))
        name = *stacked_on[name];
    }
    Line& line = *lines[name];
    LinePiece& last = line.pieces.back();
    if (stacked_over(*last.run, run)) {
      // The pieces of a line stand side by side: a run set over or under
      // the end of the line (a numerator over its denominator) is a line
      // of its own.
      line_of[i] = i;
      lines[i] = Line{{LinePiece{run.text, &run}}};
      stacked_on[i] = name;
      continue;
    }
    if (needs_separator(last, run)) last.text += ' ';
    line.pieces.push_back(LinePiece{run.text, &run});
    line_of[i] = name;
  }
  std::vector<Line> result;
  for (std::optional<Line>& line : lines)
    if (line) result.push_back(std::move(*line));
  return result;
}

// A text this many bytes long or longer is no heading.
constexpr std::size_t kHeadingLength = 200;

std::uint8_t heading_level(const TextRun& run, double body_size) {
  std::size_t n = run.text.size();
  if (n >= kHeadingLength) return 0;
  if (run.size >= 1.6 * body_size) return 1;
  if (run.size >= 1.25 * body_size) return 2;
  if (run.size >= body_size && run.bold && n < 80 && !run.text.ends_with('.')) return 2;
  return 0;
}

std::string line_text(const Line& line) {
  std::string text;
  for (const LinePiece& piece : line.pieces) text += piece.text;
  return text;
}

KeyedBlock paragraph_block(Line line, double body_size) {
  const TextRun& first = *line.pieces.front().run;
  std::uint8_t level = heading_level(first, body_size);
  for (std::size_t k = 1; k < line.pieces.size(); ++k) {
    const TextRun& run = *line.pieces[k].run;
    bool counts = run.size >= 0.9 * first.size || code_points(trimmed(run)) >= 4;
    if (counts) level = std::min(level, heading_level(run, body_size));
  }
  // A paragraph put together from several runs is as long as all of them:
  // one as long as a run that is no heading is no heading either.
  std::size_t length = 0;
  for (const LinePiece& piece : line.pieces) length += piece.text.size();
  if (length >= kHeadingLength) level = 0;
  double bottom = first.y0;
  double right = first.x1;
  for (const LinePiece& piece : line.pieces) {
    bottom = min_of(bottom, piece.run->y0);
    right = max_of(right, piece.run->x1);
  }
  Paragraph paragraph{std::move(line), level};
  if (level == 0) {
    const std::string text = line_text(paragraph.line);
    std::optional<ListMarker> marker = list_marker(text);
    if (!marker && paragraph.line.pieces.size() > 1 && list_sign_run(first)) {
      marker = list_sign(trimmed(first));
      marker->length = paragraph.line.pieces.front().text.size();
      if (trim_white_space(std::string_view(text).substr(marker->length)).empty()) marker.reset();
    }
    if (marker) {
      paragraph.list = marker->kind;
      paragraph.number = marker->number;
      paragraph.marker = marker->length;
    }
  }
  KeyedBlock keyed{first.y1, first.x0, std::move(paragraph), bottom, right};
  return keyed;
}

double first_piece_size(const KeyedBlock& block) {
  const auto* paragraph = std::get_if<Paragraph>(&block.block);
  if (paragraph == nullptr || paragraph->line.pieces.empty() || paragraph->line.pieces.front().run == nullptr)
    return 0.0;
  return paragraph->line.pieces.front().run->size;
}

std::strong_ordering reading_order(const KeyedBlock& a, const KeyedBlock& b) {
  if (std::strong_ordering by_top = std::strong_order(b.top, a.top); by_top != 0) return by_top;
  return std::strong_order(a.left, b.left);
}

namespace {

// Two stacks stand side by side as columns: apart horizontally, sharing
// more than half of the shorter one's height, and no line within that
// stretch reaches across the gutter between them (a line broken around a
// formula or a picture leaves pieces side by side, but the lines above and
// below it cross the gutter).
bool columns_of(const render::text::Block& a, const render::text::Block& b,
                std::span<const render::text::Line> lines) {
  const render::text::Block& left = a.x1 < b.x0 ? a : b;
  const render::text::Block& right = a.x1 < b.x0 ? b : a;
  if (!(left.x1 < right.x0)) return false;
  const float top = std::fmax(left.y0, right.y0);
  const float bottom = std::fmin(left.y1, right.y1);
  if (!(bottom - top > 0.5f * std::fmin(a.y1 - a.y0, b.y1 - b.y0))) return false;
  for (const render::text::Line& line : lines) {
    if (!(line.y1 > top && line.y0 < bottom)) continue;
    if (line.x0 < right.x0 && line.x1 > left.x1) return false;
  }
  return true;
}

// Whether two paragraphs stand on one row of the page: lines of similar
// height (neither more than twice the other) that share more than half of
// the lower one's height, as the parts of a formula line broken at its
// wide gaps or stacked pieces do. A paragraph of several lines is no row.
bool one_row(const KeyedBlock& a, const KeyedBlock& b) {
  if (!std::holds_alternative<Paragraph>(a.block) || !std::holds_alternative<Paragraph>(b.block)) return false;
  const double ha = a.top - a.bottom;
  const double hb = b.top - b.bottom;
  if (!(ha > 0.0) || !(hb > 0.0) || !(max_of(ha, hb) <= 2.0 * min_of(ha, hb))) return false;
  return min_of(a.top, b.top) - max_of(a.bottom, b.bottom) > 0.5 * min_of(ha, hb);
}

// The parts of one line stand no further apart than this many of their
// font sizes (the gaps a formula or an aligned equation leaves).
constexpr double kRowGapEms = 3.0;

// Reads the parts of each row left to right: the blocks come ordered by
// their tops, and a part of a line whose top stands a little higher (a
// numerator, a raised symbol) would otherwise come before the start of its
// line. A row is a stretch of paragraphs that each stand on one row with
// the first, left to right each starting at most kRowGapEms of the larger
// size after the one before it ends; lines further apart stay in the order
// of their tops.
void read_rows_left_to_right(std::vector<KeyedBlock>& blocks) {
  for (std::size_t r = 0; r < blocks.size();) {
    std::size_t e = r + 1;
    while (e < blocks.size() && one_row(blocks[r], blocks[e])) ++e;
    std::vector<std::size_t> order(e - r);
    std::iota(order.begin(), order.end(), r);
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return total_less(blocks[a].left, blocks[b].left); });
    bool close = true;
    for (std::size_t k = 1; k < order.size() && close; ++k) {
      const KeyedBlock& before = blocks[order[k - 1]];
      const KeyedBlock& after = blocks[order[k]];
      close = !(after.left - before.right > kRowGapEms * max_of(first_piece_size(before), first_piece_size(after)));
    }
    if (close && order.size() > 1) {
      std::vector<KeyedBlock> row;
      row.reserve(order.size());
      for (std::size_t k : order) row.push_back(std::move(blocks[k]));
      std::move(row.begin(), row.end(), blocks.begin() + static_cast<std::ptrdiff_t>(r));
    }
    r = e;
  }
}

// The place in the text command's reading of the text box line that opens
// the paragraph, if one does.
std::optional<std::size_t> text_box_place(const KeyedBlock& block) {
  const auto* paragraph = std::get_if<Paragraph>(&block.block);
  if (paragraph == nullptr || paragraph->line.pieces.empty() || paragraph->line.pieces.front().run == nullptr)
    return std::nullopt;
  return paragraph->line.pieces.front().run->reading_place;
}

}  // namespace

void read_text_boxes_in_order(std::vector<KeyedBlock>& blocks) {
  std::vector<std::size_t> slots;
  for (std::size_t k = 0; k < blocks.size(); ++k)
    if (text_box_place(blocks[k])) slots.push_back(k);
  if (slots.size() < 2) return;
  std::vector<std::size_t> order = slots;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return *text_box_place(blocks[a]) < *text_box_place(blocks[b]); });
  std::vector<KeyedBlock> moved;
  moved.reserve(order.size());
  for (std::size_t k : order) moved.push_back(std::move(blocks[k]));
  for (std::size_t k = 0; k < slots.size(); ++k) blocks[slots[k]] = std::move(moved[k]);
}

void order_page_blocks(std::vector<KeyedBlock>& blocks, double body_size, const std::optional<Gutter>& gutter) {
  if (!gutter) {
    order_page_blocks(blocks, body_size);
    read_turned_blocks(blocks);
    return;
  }
  std::vector<KeyedBlock> parts[4];
  for (KeyedBlock& block : blocks) {
    const PagePart part = part_of(*gutter, block.left, block.bottom, block.right, block.top);
    parts[static_cast<std::size_t>(part)].push_back(std::move(block));
  }
  blocks.clear();
  for (std::vector<KeyedBlock>& part : parts) {
    order_page_blocks(part, body_size);
    for (KeyedBlock& block : part) blocks.push_back(std::move(block));
  }
  read_turned_blocks(blocks);
}

void order_page_blocks(std::vector<KeyedBlock>& blocks, double body_size) {
  std::stable_sort(blocks.begin(), blocks.end(),
                   [](const KeyedBlock& a, const KeyedBlock& b) { return reading_order(a, b) < 0; });
  if (blocks.size() < 2) return;
  const ReadingLines reading = reading_lines(blocks);
  const std::vector<render::text::Line>& lines = reading.lines;
  render::text::StepBudget budget;
  std::vector<render::text::Block> stacks = render::text::build_blocks(lines, budget);
  if (budget.spent()) return;
  // A stack is a column of text when it holds only paragraphs and either
  // kColumnMinLines lines as wide as a few words, or one such line as high
  // as that many lines of body text (a paragraph run whose lines could not
  // be counted). Pictures and tables beside text, letters down the margin
  // and the pieces of a formula set around its signs do not make columns.
  const double tall_height = static_cast<double>(kColumnMinLines) * body_size;
  const double least_width = kColumnMinEms * body_size;
  std::vector<std::size_t> tall;
  for (std::size_t i = 0; i < stacks.size(); ++i) {
    const render::text::Block& stack = stacks[i];
    bool text = std::all_of(stack.lines.begin(), stack.lines.end(), [&](std::size_t l) {
      return std::holds_alternative<Paragraph>(blocks[reading.block[l]].block);
    });
    if (!text) continue;
    std::size_t wide = 0;
    bool high = false;
    for (std::size_t l : stack.lines) {
      if (!(lines[l].x1 - lines[l].x0 >= least_width)) continue;
      ++wide;
      high = high || lines[l].y1 - lines[l].y0 >= tall_height;
    }
    if (wide >= kColumnMinLines || high) tall.push_back(i);
  }
  bool columns = false;
  for (std::size_t i = 0; i < tall.size() && !columns; ++i)
    for (std::size_t j = i + 1; j < tall.size() && !columns; ++j)
      columns = columns_of(stacks[tall[i]], stacks[tall[j]], lines);
  if (!columns) {
    read_rows_left_to_right(blocks);
    return;
  }
  // A block comes where its first line is read.
  std::vector<std::size_t> permutation;
  permutation.reserve(blocks.size());
  std::vector<bool> placed(blocks.size(), false);
  for (std::size_t s : render::text::order_blocks(stacks, lines, budget))
    for (std::size_t l : stacks[s].lines)
      if (!placed[reading.block[l]]) {
        placed[reading.block[l]] = true;
        permutation.push_back(reading.block[l]);
      }
  if (permutation.size() != blocks.size()) return;  // each line sits in exactly one stack
  std::vector<KeyedBlock> ordered;
  ordered.reserve(blocks.size());
  for (std::size_t l : permutation) ordered.push_back(std::move(blocks[l]));
  blocks = std::move(ordered);
}

bool needs_fixed_layout(const PageContent& page) {
  const std::vector<TextRun>& runs = page.runs;
  for (const TextRun& run : runs)
    if (std::fabs(run.angle) > kAngleTolerance) return true;
  double body = std::max(body_font_size(std::span<const PageContent>(&page, 1)), 1.0);

  std::size_t budget = kMaxOverlapComparisons;
  // Compares one obstacle box with every run but `skip`; false also when
  // the comparisons run out (then `budget` is 0).
  auto covers_a_run = [&](double x0, double y0, double x1, double y1, std::optional<std::size_t> skip) {
    for (std::size_t i = 0; i < runs.size(); ++i) {
      if (skip && *skip == i) continue;
      if (budget == 0) return false;
      --budget;
      if (boxes_overlap(x0, y0, x1, y1, runs[i])) return true;
    }
    return false;
  };
  for (const Picture& picture : page.pictures) {
    if (covers_a_run(picture.x0, picture.y0, picture.x1, picture.y1, std::nullopt)) return true;
    if (budget == 0) return false;
  }
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const TextRun& run = runs[i];
    if (!(run.size >= 2.0 * body)) continue;
    if (covers_a_run(run.x0, run.y0, run.x1, run.y1, i)) return true;
    if (budget == 0) return false;
  }
  return false;
}

namespace {

// The character after the number of a numbered item ("." or ")").
char number_delimiter(const Paragraph& paragraph) {
  std::string text;
  for (const LinePiece& piece : paragraph.line.pieces) {
    text += piece.text;
    if (text.size() > paragraph.marker) break;
  }
  std::string_view sign = trim_white_space(std::string_view(text).substr(0, std::min(text.size(), paragraph.marker)));
  std::size_t digits = 0;
  while (digits < sign.size() && sign[digits] >= '0' && sign[digits] <= '9') ++digits;
  return digits < sign.size() ? sign[digits] : '\0';
}

// A number at the start of a line makes a list item only beside its
// neighbour in the count: a numbered paragraph stays a list item when the
// nearest numbered paragraph before it of the same list holds the number
// before its own, or the nearest after it the number after. Items of one
// list share their sign ("." or ")") and their left edge and stand on the
// same page or the next. A lone "0. Auflage" or "31. December" is a
// paragraph.
void drop_lone_numbers(std::vector<Block>& blocks) {
  struct Numbered {
    Paragraph* paragraph;
    char delimiter;
    double left;
    std::size_t page;
  };
  std::vector<Numbered> numbered;
  std::size_t page = 0;
  for (Block& block : blocks) {
    if (std::holds_alternative<PageBreak>(block)) ++page;
    auto* paragraph = std::get_if<Paragraph>(&block);
    if (paragraph == nullptr || paragraph->list != ListKind::Numbered || paragraph->line.pieces.empty()) continue;
    numbered.push_back({paragraph, number_delimiter(*paragraph), paragraph->line.pieces.front().run->x0, page});
  }
  auto same_list = [&](const Numbered& a, const Numbered& b) {
    return a.delimiter == b.delimiter && std::fabs(a.left - b.left) <= kColumnSlack;
  };
  std::vector<bool> keep(numbered.size(), false);
  for (std::size_t k = 0; k < numbered.size(); ++k) {
    const Numbered& item = numbered[k];
    const std::uint32_t n = item.paragraph->number;
    for (std::size_t j = k; j-- > 0 && item.page - numbered[j].page <= 1;) {
      if (!same_list(numbered[j], item)) continue;
      keep[k] = numbered[j].paragraph->number + 1 == n;
      break;
    }
    for (std::size_t j = k + 1; !keep[k] && j < numbered.size() && numbered[j].page - item.page <= 1; ++j) {
      if (!same_list(numbered[j], item)) continue;
      keep[k] = numbered[j].paragraph->number == n + 1;
      break;
    }
  }
  for (std::size_t k = 0; k < numbered.size(); ++k) {
    if (keep[k]) continue;
    Paragraph& paragraph = *numbered[k].paragraph;
    paragraph.list = ListKind::None;
    paragraph.number = 0;
    paragraph.marker = 0;
  }
}

}  // namespace

PageLayout layout_document(std::span<const PageContent> pages) {
  PageLayout layout;
  double body = body_font_size(pages);
  for (std::size_t p = 0; p < pages.size(); ++p) {
    const PageContent& page = pages[p];
    if (p > 0) layout.blocks.emplace_back(PageBreak{});
    const std::optional<Gutter> gutter = find_gutter(page.runs, page.pictures, body);
    PageTables tables = layout_page(page.runs, gutter);
    std::vector<Line> lines = group_lines(page.runs, tables.used);
    join_continued_lines(lines);
    attach_list_signs(lines);
    std::vector<KeyedBlock> keyed;
    keyed.reserve(lines.size() + tables.tables.size() + page.pictures.size());
    for (Line& line : lines) {
      for (LinePiece& piece : line.pieces) piece.link = link_over(*piece.run, page.links);
      keyed.push_back(paragraph_block(std::move(line), body));
    }
    for (Table& table : tables.tables) {
      double top = table.y1;
      double left = table.x0;
      double bottom = table.y0;
      double right = table.x1;
      keyed.push_back(KeyedBlock{top, left, std::move(table), bottom, right});
    }
    for (const Picture& picture : page.pictures)
      keyed.push_back(KeyedBlock{picture.y1, picture.x0, PictureBlock{&picture}, picture.y0, picture.x1});
    share_line_tops(keyed);
    order_page_blocks(keyed, body, gutter);
    read_text_boxes_in_order(keyed);
    join_across_columns(keyed);
    for (KeyedBlock& block : keyed) layout.blocks.push_back(std::move(block.block));
  }
  join_across_pages(layout.blocks);
  drop_lone_numbers(layout.blocks);
  return layout;
}

}  // namespace vexa::exporting::layout
