/*
 * Builds a table's grid from a run of horizontal rules, the vertical rules that reach it and the
 * ink of the page, and answers which cell a point lies in. The rules only give a rough box;
 * build_table_grid then measures the ink inside it for row lines first, then for column lines
 * between the outermost rows found. Neighbouring cells whose shared separator has too little ink
 * are joined in a disjoint-set structure, and each joined set becomes one span. Everything works
 * in unsigned pixel coordinates, so sums saturate and differences are guarded against wrapping.
 */
#include "ocr/table_grid.hpp"

#include <algorithm>
#include <limits>

namespace vexa::ocr {

namespace {

// Consecutive grid lines closer than this are one line drawn thick or
// doubled.
constexpr std::uint32_t kGridMergeDistance = 7;
// Table sides or ends this close together make no table.
constexpr std::uint32_t kGridMinExtent = 8;
// How far beyond the table's sides and ends lines are looked for.
constexpr std::uint32_t kGridRowMargin = 3;
constexpr std::uint32_t kGridColumnMargin = 2;

std::uint32_t grid_saturating_add(std::uint32_t a, std::uint32_t b) {
  // The sum is taken in 64 bits, so a coordinate near the 32-bit limit sticks at the limit instead
  // of wrapping round to a small one.
  const std::uint64_t sum = std::uint64_t{a} + b;
  return sum > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                         : static_cast<std::uint32_t>(sum);
}

std::uint32_t grid_saturating_mul(std::uint32_t a, std::uint32_t b) {
  const std::uint64_t product = std::uint64_t{a} * b;
  return product > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                             : static_cast<std::uint32_t>(product);
}

// The element at index k / 2 of the sorted values (the upper middle one for
// an even count).
std::uint32_t grid_median(std::vector<std::uint32_t> values) {
  // Sorts its own copy, so the caller's order stays. The list must not be empty, since the index
  // below would then point at nothing; callers pass at least two values. For example, 10, 12, 40,
  // 41 gives 40.
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Ink pixels of row y with left <= x < min(right, width).
std::uint64_t grid_row_ink(const InkMask& mask, std::uint32_t y, std::uint32_t left, std::uint32_t right) {
  std::uint64_t count = 0;
  const std::uint32_t end = std::min(right, mask.width);
  for (std::uint32_t x = left; x < end; ++x) count += mask.ink(x, y) ? 1 : 0;
  return count;
}

// Ink pixels of column x with top <= y < min(bottom, height).
std::uint64_t grid_column_ink(const InkMask& mask, std::uint32_t x, std::uint32_t top, std::uint32_t bottom) {
  std::uint64_t count = 0;
  const std::uint32_t end = std::min(bottom, mask.height);
  for (std::uint32_t y = top; y < end; ++y) count += mask.ink(x, y) ? 1 : 0;
  return count;
}

// The strength of the separator at `line` between two cells, measured
// across the band from `band_from` (inclusive) to `band_to` (exclusive):
// the largest share of ink among the five pixel lines from line − 2 on.
// `across_rows` measures pixel columns (a vertical separator) over a band
// of rows; otherwise pixel rows over a band of columns.
float grid_separator_strength(const InkMask& mask, std::uint32_t line, std::int64_t band_from,
                              std::int64_t band_to, bool across_rows) {
  const std::int64_t depth = band_to - band_from;
  const std::uint32_t limit = across_rows ? mask.height : mask.width;
  // A band without depth, or one that starts past the mask, counts as no separator, which also
  // keeps the division below from dividing by zero.
  if (depth <= 0 || band_from >= limit) return 0;
  const std::uint32_t first = line >= 2 ? line - 2 : 0;
  float best = 0;
  for (std::uint32_t k = 0; k < 5; ++k) {
    const std::uint64_t probe = std::uint64_t{first} + k;
    std::uint64_t count = 0;
    for (std::int64_t t = band_from; t < band_to && t < limit; ++t) {
      count += (across_rows ? mask.ink(static_cast<std::int64_t>(probe), t)
                            : mask.ink(t, static_cast<std::int64_t>(probe)))
                   ? 1
                   : 0;
    }
    // The best single line counts, not the sum, so a thin stroke one or two pixels off still
    // scores in full. The share is of the whole depth, so any part of the band past the mask
    // counts as blank.
    best = std::max(best, static_cast<float>(count) / static_cast<float>(depth));
  }
  return best;
}

// Disjoint sets of cells, each cell numbered row * columns + column. A cell that is its own parent
// is the root that stands for its set.
struct GridCellSets {
  std::vector<std::uint64_t> parent;
  explicit GridCellSets(std::uint64_t n) : parent(n) {
    for (std::uint64_t i = 0; i < n; ++i) parent[i] = i;
  }
  std::uint64_t find(std::uint64_t i) {
    while (parent[i] != i) {
      // Points each visited cell at its grandparent, which shortens the path for later lookups
      // without changing any set.
      parent[i] = parent[parent[i]];
      i = parent[i];
    }
    return i;
  }
  void join(std::uint64_t a, std::uint64_t b) {
    const std::uint64_t ra = find(a);
    const std::uint64_t rb = find(b);
    if (ra != rb) parent[rb] = ra;
  }
};

}  // namespace

// A point on the outer frame is still inside, and one on an inner line belongs to the cell before
// it: with columns at 10, 50 and 90, x = 50 falls in column 0 and x = 51 in column 1. Spans are
// tried in order, so the first that covers the cell wins; a cell no span covers is answered as a
// span of its own.
std::optional<TableSpan> TableGrid::cell_at(std::uint32_t x, std::uint32_t y) const {
  if (columns.empty() || rows.empty()) return std::nullopt;
  if (x < columns.front() || x > columns.back() || y < rows.front() || y > rows.back()) return std::nullopt;
  const auto index_of = [](const std::vector<std::uint32_t>& lines, std::uint32_t v) -> std::uint64_t {
    const auto below = static_cast<std::uint64_t>(std::lower_bound(lines.begin(), lines.end(), v) - lines.begin());
    // Only a value on the first line itself gives 0 here, and it belongs to the first cell.
    return below == 0 ? 0 : below - 1;
  };
  const std::uint64_t c = index_of(columns, x);
  const std::uint64_t r = index_of(rows, y);
  for (const TableSpan& span : spans) {
    if (span.column <= c && c < span.column + span.columns && span.row <= r && r < span.row + span.rows) {
      return span;
    }
  }
  return TableSpan{c, r, 1, 1};
}

std::uint64_t TableGrid::area() const {
  const auto extent = [](const std::vector<std::uint32_t>& lines) -> std::uint64_t {
    if (lines.empty() || lines.back() < lines.front()) return 0;
    return lines.back() - lines.front();
  };
  return extent(columns) * extent(rows);
}

// Tells whether column x is inked enough between top and bottom. The share is of the full height
// asked for, even where the mask ends sooner. A scan must also show one unbroken run nearby, which
// scattered ink cannot give however much of it there is.
bool is_column_line(const InkMask& mask, std::uint32_t x, std::uint32_t top, std::uint32_t bottom,
                    float min_coverage, bool scanned) {
  if (top >= bottom) return false;
  const float coverage =
      static_cast<float>(grid_column_ink(mask, x, top, bottom)) / static_cast<float>(bottom - top);
  if (coverage < min_coverage) return false;
  if (!scanned) return true;
  // A scanned line must be a stroke, not a column of dots or letters.
  if (mask.width == 0) return false;
  // Two columns on either side are searched too, as a slightly slanted stroke leaves its longest
  // run in a neighbouring column.
  const std::uint32_t from = x >= 2 ? x - 2 : 0;
  const std::uint32_t to = std::min(grid_saturating_add(x, 2), mask.width - 1);
  const std::uint32_t end = std::min(bottom, mask.height);
  std::uint32_t longest = 0;
  for (std::uint32_t cx = from; cx <= to; ++cx) {
    std::uint32_t run = 0;
    for (std::uint32_t y = top; y < end; ++y) {
      run = mask.ink(cx, y) ? run + 1 : 0;
      longest = std::max(longest, run);
    }
  }
  // The run must cover a fifth of the height: 40 pixels in a band of 200. Whole numbers avoid
  // rounding.
  return grid_saturating_mul(longest, 100) >= grid_saturating_mul(bottom - top, 20);
}

// Replaces each stretch of values that rise by at most 1 with the midpoint of its ends, so a
// stroke several pixels thick becomes one line: 100, 101, 102, 105 gives 101, 105. It expects
// ascending values.
std::vector<std::uint32_t> collapse_adjacent(const std::vector<std::uint32_t>& values) {
  std::vector<std::uint32_t> out;
  std::size_t i = 0;
  while (i < values.size()) {
    std::size_t j = i;
    while (j + 1 < values.size() && values[j + 1] >= values[j] && values[j + 1] - values[j] <= 1) ++j;
    out.push_back(static_cast<std::uint32_t>((std::uint64_t{values[i]} + values[j]) / 2));
    i = j + 1;
  }
  return out;
}

// Folds each edge into the last one kept when they are at most kGridMergeDistance apart, moving
// that edge to their midpoint. The next gap is measured from the moved edge: 101, 105, 111 first
// becomes 103, and 111 then stands 8 away and stays separate.
void merge_close_edges(std::vector<std::uint32_t>& edges) {
  if (edges.size() < 2) return;
  std::vector<std::uint32_t> out{edges.front()};
  for (std::size_t i = 1; i < edges.size(); ++i) {
    const std::uint32_t a = edges[i];
    std::uint32_t& k = out.back();
    const std::uint32_t gap = a > k ? a - k : 0;
    if (gap <= kGridMergeDistance) {
      k = static_cast<std::uint32_t>((std::uint64_t{k} + a) / 2);
    } else {
      out.push_back(a);
    }
  }
  edges = std::move(out);
}

std::optional<TableGrid> build_table_grid(const std::vector<Rule>& run, const std::vector<Rule>& vertical,
                                          const InkMask& mask, float min_coverage, bool scanned, float angle,
                                          std::uint64_t reference_area) {
  if (run.size() < 2) return std::nullopt;
  std::vector<std::uint32_t> starts, ends;
  for (const Rule& rule : run) {
    starts.push_back(rule.start);
    ends.push_back(rule.end);
  }
  // Medians keep one rule that is cut short or runs on too far from moving the table's sides.
  const std::uint32_t left = grid_median(starts);
  const std::uint32_t right = grid_median(ends);
  const std::uint32_t tolerance = std::max<std::uint32_t>((right > left ? right - left : 0) / 5, 8);

  std::vector<Rule> spanning;
  for (const Rule& rule : run) {
    // A rule may fall short of either side by the tolerance, a fifth of the width but at least 8
    // pixels, and may overhang freely. With sides at 100 and 600, a rule from 200 to 500 still
    // counts.
    if (rule.start <= grid_saturating_add(left, tolerance) && grid_saturating_add(rule.end, tolerance) >= right) {
      spanning.push_back(rule);
    }
  }
  std::stable_sort(spanning.begin(), spanning.end(),
                   [](const Rule& a, const Rule& b) { return a.position < b.position; });
  if (spanning.size() < 2) return std::nullopt;
  // Past this point right exceeds left, so the width divided by below is never zero.
  if (right <= grid_saturating_add(left, kGridMinExtent)) return std::nullopt;

  std::uint32_t top = spanning.front().position;
  std::uint32_t bottom = spanning.back().position;
  // Only the column lines that reach this run's rows (a table above or
  // below with lines at the same places has its own), and of those the
  // ones at least half as long as the longest: a scan breaks the inner
  // lines of a table into pieces (where a heading row spans the columns,
  // or the stroke fades), whose starts would put the table's top in its
  // middle.
  std::vector<const Rule*> reaching;
  std::uint32_t longest = 0;
  for (const Rule& rule : vertical) {
    const bool reaches = grid_saturating_add(rule.end, 2) >= top && rule.start <= grid_saturating_add(bottom, 2);
    if (reaches && rule.position >= left && rule.position <= right) {
      reaching.push_back(&rule);
      longest = std::max(longest, rule.end - rule.start);
    }
  }
  std::vector<std::uint32_t> v_starts, v_ends;
  for (const Rule* rule : reaching) {
    // With a longest line of 300, pieces shorter than 150 are left out.
    if (2 * std::uint64_t{rule->end - rule->start} < longest) continue;
    v_starts.push_back(rule->start);
    v_ends.push_back(rule->end);
  }
  // With fewer than two such lines, the outermost spanning rules remain the top and bottom.
  if (v_starts.size() >= 2) {
    top = grid_median(v_starts);
    bottom = grid_median(v_ends);
  }
  if (bottom <= grid_saturating_add(top, kGridMinExtent)) return std::nullopt;
  // Must come before the mask's last row and column are worked out, as 0 - 1 would wrap to a huge
  // limit.
  if (mask.width == 0 || mask.height == 0) return std::nullopt;

  const auto width_span = static_cast<float>(right - left);
  std::vector<std::uint32_t> row_candidates;
  const std::uint32_t row_from = top >= kGridRowMargin ? top - kGridRowMargin : 0;
  const std::uint32_t row_to = std::min(grid_saturating_add(bottom, kGridRowMargin), mask.height - 1);
  for (std::uint32_t y = row_from; y <= row_to; ++y) {
    if (static_cast<float>(grid_row_ink(mask, y, left, right)) / width_span >= min_coverage) {
      row_candidates.push_back(y);
    }
  }
  std::vector<std::uint32_t> rows = collapse_adjacent(row_candidates);
  merge_close_edges(rows);
  if (rows.size() < 2 || rows.back() <= rows.front()) return std::nullopt;
  // The column search measures between the row lines actually found, so the blank margin outside
  // them does not lower a column's coverage.
  top = rows.front();
  bottom = rows.back();

  std::vector<std::uint32_t> column_candidates;
  const std::uint32_t col_from = left >= kGridColumnMargin ? left - kGridColumnMargin : 0;
  const std::uint32_t col_to = std::min(grid_saturating_add(right, kGridColumnMargin), mask.width - 1);
  for (std::uint32_t x = col_from; x <= col_to; ++x) {
    if (is_column_line(mask, x, top, bottom, min_coverage, scanned)) column_candidates.push_back(x);
  }
  std::vector<std::uint32_t> columns = collapse_adjacent(column_candidates);
  merge_close_edges(columns);
  if (columns.size() < 2) return std::nullopt;

  const std::uint64_t cell_columns = columns.size() - 1;
  const std::uint64_t cell_rows = rows.size() - 1;
  // Both counts are at least 1 here, because fewer than two lines either way has already returned.
  GridCellSets sets(cell_columns * cell_rows);
  // Interior lines only: a gap in the outer frame never joins cells.
  for (std::uint64_t r = 0; r < cell_rows; ++r) {
    // The band stops two pixels short of the row lines so that their own ink does not pass for a
    // separator: rows at 100 and 130 give 102 up to, but not including, 128.
    const std::int64_t from = std::int64_t{rows[r]} + 2;
    const std::int64_t to = std::int64_t{rows[r + 1]} - 2;
    for (std::uint64_t c = 1; c < cell_columns; ++c) {
      if (grid_separator_strength(mask, columns[c], from, std::max<std::int64_t>(to, 0), true) < min_coverage) {
        sets.join(r * cell_columns + c - 1, r * cell_columns + c);
      }
    }
  }
  for (std::uint64_t c = 0; c < cell_columns; ++c) {
    const std::int64_t from = std::int64_t{columns[c]} + 2;
    const std::int64_t to = std::int64_t{columns[c + 1]} - 2;
    for (std::uint64_t k = 1; k < cell_rows; ++k) {
      // The same test turned round: a weak row line joins the cell above it to the one below.
      if (grid_separator_strength(mask, rows[k], from, std::max<std::int64_t>(to, 0), false) < min_coverage) {
        sets.join((k - 1) * cell_columns + c, k * cell_columns + c);
      }
    }
  }

  TableGrid grid;
  // The index of a root here is also the index of its entry in grid.spans, last_column and
  // last_row, so the four must grow together.
  std::vector<std::uint64_t> roots;
  std::vector<std::uint64_t> last_column, last_row;
  for (std::uint64_t r = 0; r < cell_rows; ++r) {
    for (std::uint64_t c = 0; c < cell_columns; ++c) {
      const std::uint64_t root = sets.find(r * cell_columns + c);
      const auto found = std::find(roots.begin(), roots.end(), root);
      if (found == roots.end()) {
        roots.push_back(root);
        grid.spans.push_back(TableSpan{c, r, 1, 1});
        last_column.push_back(c);
        last_row.push_back(r);
        continue;
      }
      const auto i = static_cast<std::size_t>(found - roots.begin());
      TableSpan& span = grid.spans[i];
      // Cells come row by row, so a set first met in column 1 can reach column 0 a row later. A
      // set that is not a rectangle gets its bounding box, which can also cover a cell that has a
      // span of its own.
      span.column = std::min(span.column, c);
      span.row = std::min(span.row, r);
      last_column[i] = std::max(last_column[i], c);
      last_row[i] = std::max(last_row[i], r);
    }
  }
  for (std::size_t i = 0; i < grid.spans.size(); ++i) {
    // The last column and row are inclusive, hence the 1 added.
    grid.spans[i].columns = last_column[i] - grid.spans[i].column + 1;
    grid.spans[i].rows = last_row[i] - grid.spans[i].row + 1;
  }

  // Three lines each way mean at least two columns and two rows; a plain frame or a single strip
  // of cells is no table.
  if (columns.size() < 3 || rows.size() < 3) return std::nullopt;
  const std::uint64_t area = std::uint64_t{columns.back() - columns.front()} * (rows.back() - rows.front());
  // The table must fill at least a hundredth of the reference area: 10000 pixels, such as 100 by
  // 100, for a reference of 1000000.
  if (area * 100 < reference_area) return std::nullopt;
  grid.columns = std::move(columns);
  grid.rows = std::move(rows);
  grid.angle = angle;
  return grid;
}

}  // namespace vexa::ocr
