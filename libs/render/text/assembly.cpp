/*
 * Turns one page's captured glyphs into text in reading order. assemble_page drives it: repeated
 * replacement spans are folded first, then runs are found, glyphs are grouped, each group is
 * ordered in its own frame, and the ordered groups are merged line by line into the page. Runs,
 * groups and positions refer to glyphs by index into the list that match_repeated_spans returns,
 * so that list must not change size or order once find_runs has seen it. Glyph contents are moved
 * out only in append_group, after the ordering is finished. Work and text for repeats are capped
 * by budgets, and bad coordinates or indices are passed over instead of failing the page.
 */
#include "render/text/assembly.hpp"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <utility>

#include "render/text/layout.hpp"
#include "render/text/order.hpp"

namespace vexa::render::text {

namespace {

using device::CapturedGlyph;
using device::GroupOrder;

constexpr std::uint32_t kMaxLineId = std::numeric_limits<std::uint32_t>::max();

// The smallest height a glyph is measured with.
constexpr float kMinHeight = 0.1f;
// A separate 64-bit constant, since 0.1f widened to double is about 0.1000000015 and not 0.1.
constexpr double kMinHeight64 = 0.1;
// A repeated glyph lies within this part of its source glyph's height.
constexpr float kRepeatTolerance = 0.2f;

// Gives the other operand when one is NaN, and NaN only when both are, so one bad coordinate does
// not spoil a minimum folded over several values.
double min_ignoring_nan(double a, double b) {
  if (std::isnan(a)) return b;
  if (std::isnan(b)) return a;
  return b < a ? b : a;
}
double max_ignoring_nan(double a, double b) {
  if (std::isnan(a)) return b;
  if (std::isnan(b)) return a;
  return b > a ? b : a;
}

// ---- The cell grid ----------------------------------------------------------

// floor(v / cell size) as an integer, saturating; NaN gives 0.
std::int64_t cell_of(float v) {
  // Floor, not truncation, keeps cells equally wide on both sides of zero: with side 8, -0.5 falls
  // in cell -1 and 0.5 in cell 0, where truncation would put both in 0.
  const double c = std::floor(static_cast<double>(v) / kRepeatCellSize);
  if (std::isnan(c)) return 0;
  // The literal rounds to 2^63 as a double, one more than the type can hold. The bounds are tested
  // before the cast because converting an out-of-range double to an integer is undefined.
  if (c >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
  if (c <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(c);
}

struct CellKey {
  std::int64_t x = 0;
  std::int64_t y = 0;
  friend bool operator==(const CellKey&, const CellKey&) = default;
};

// Mixes in unsigned arithmetic, where overflow wraps by definition, and treats x and y differently
// so that swapped coordinates do not hash alike by construction.
struct CellHash {
  std::size_t operator()(const CellKey& k) const {
    const auto x = static_cast<std::uint64_t>(k.x);
    const auto y = static_cast<std::uint64_t>(k.y);
    return static_cast<std::size_t>(x * 0x9E3779B97F4A7C15ull ^
                                    (y + 0x7F4A7C159E3779B9ull + (x << 6) + (x >> 2)));
  }
};

// The number of cells from `lo` to `hi`, at most kMaxRepeatCells + 1 (any
// larger count reads the same).
std::uint64_t cell_span(std::int64_t lo, std::int64_t hi) {
  if (hi < lo) return 0;
  // Subtracted as unsigned because hi - lo may not fit a signed 64-bit value when both ends are
  // saturated. Capping the result at 4097 also keeps the product of columns and rows far from
  // overflow. Cells 3 to 5 give 3.
  const std::uint64_t diff = static_cast<std::uint64_t>(hi) - static_cast<std::uint64_t>(lo);
  return diff >= kMaxRepeatCells ? kMaxRepeatCells + 1 : diff + 1;
}

// Compares top-left corners only. A source 10 high allows less than 2 units of offset on each
// axis; one flatter than 0.1 is treated as 0.1 high. A NaN coordinate fails the comparison, so
// such a glyph does not match.
bool near_source(const Glyph& g, const device::SourceGlyph& s) {
  const float tolerance = kRepeatTolerance * max_ignoring_nan(s.y1 - s.y0, kMinHeight);
  return std::abs(g.x0 - s.x0) < tolerance && std::abs(g.y0 - s.y0) < tolerance;
}

// ---- Runs ---------------------------------------------------------------------

bool same_way(double ax, double ay, double bx, double by) {
  return ax * bx + ay * by > 0 && std::abs(ax * by - ay * bx) <= kSameWayCross;
}

// Both components must exceed the limit, so slightly tilted text such as (0.99, 0.1) still counts
// as straight.
bool is_diagonal(const CapturedGlyph& g) {
  return std::abs(g.dx) > kDiagonalComponent && std::abs(g.dy) > kDiagonalComponent;
}

// A glyph's cell measured along a direction d: its ends (the midpoints of
// corners p0, p3 and of p1, p2 along d), the lower and the upper of the two,
// and the least and greatest across-coordinate of its corners.
struct Measure {
  double start = 0;
  double end = 0;
  double lower = 0;
  double upper = 0;
  double across_lo = 0;
  double across_hi = 0;
  double centre() const { return (across_lo + across_hi) / 2; }
  double extent() const { return across_hi - across_lo; }
};

// Projects the corners on the direction and on its perpendicular. For (1, 0) these are x and y;
// for (0, 1) they are y and -x, so a column further right has the smaller across value and reads
// as an earlier line. Distances are in view units only if the direction has length 1; otherwise
// they scale with it.
Measure measure(const Glyph& g, double dx, double dy) {
  auto along = [&](const Point& p) { return double{p.x} * dx + double{p.y} * dy; };
  auto across = [&](const Point& p) { return double{p.y} * dx - double{p.x} * dy; };
  Measure m;
  m.start = (along(g.quad[0]) + along(g.quad[3])) / 2;
  m.end = (along(g.quad[1]) + along(g.quad[2])) / 2;
  // The cell's start can lie beyond its end along the given direction, so the ends are sorted here
  // while `start` and `end` keep their own order.
  m.lower = min_ignoring_nan(m.start, m.end);
  m.upper = max_ignoring_nan(m.start, m.end);
  // Starting from an empty interval lets the first usable corner set both limits. If no corner is
  // usable the centre becomes NaN, which makes the tests in `continues` fail.
  m.across_lo = std::numeric_limits<double>::infinity();
  m.across_hi = -m.across_lo;
  for (const Point& p : g.quad) {
    m.across_lo = min_ignoring_nan(m.across_lo, across(p));
    m.across_hi = max_ignoring_nan(m.across_hi, across(p));
  }
  return m;
}

// Glyph b continues the run of glyph a just before it: the directions differ
// by less than 45 degrees, the cells lie on one line across a's direction,
// and b starts neither far beyond a's end nor far behind a's start.
bool continues(const CapturedGlyph& a, const CapturedGlyph& b) {
  const double dx = a.dx;
  const double dy = a.dy;
  const double cross = dx * b.dy - dy * b.dx;
  const double dot = dx * b.dx + dy * b.dy;
  // Written as a negated test so that NaN also breaks the run. A zero direction gives 0 < 0 and
  // breaks it too.
  if (!(std::abs(cross) < dot)) return false;
  const Measure ma = measure(a.glyph, dx, dy);
  const Measure mb = measure(b.glyph, dx, dy);
  // b's height is taken along its own direction, because a cell turned against a's direction would
  // measure too tall there.
  const double hb = measure(b.glyph, b.dx, b.dy).extent();
  // The smaller height governs, so a large glyph does not draw in distant small ones. With h = 10
  // the centres must be less than 5 apart, b must begin less than 30 past a's upper end, and its
  // lower end must be less than 20 behind a's.
  const double h = max_ignoring_nan(min_ignoring_nan(ma.extent(), hb), kMinHeight64);
  if (!(std::abs(ma.centre() - mb.centre()) < h / 2)) return false;
  if (!(mb.lower - ma.upper < 3 * h)) return false;
  return mb.lower > ma.lower - 2 * h;
}

// Compares with the first glyph and not the neighbour, so a slow bend adds up: unit directions at
// 0, 5 and 10 degrees are curved, since the sine of 10 degrees, 0.17, exceeds 0.15 and makes the
// last glyph diagonal as well.
bool is_curved(std::span<const CapturedGlyph> run) {
  if (run.size() < 2) return false;
  if (std::none_of(run.begin(), run.end(), is_diagonal)) return false;
  const CapturedGlyph& first = run.front();
  return std::any_of(run.begin(), run.end(),
                     [&](const CapturedGlyph& g) { return !same_way(first.dx, first.dy, g.dx, g.dy); });
}

FrameBox to_frame_box(double x0, double y0, double x1, double y1) {
  return {static_cast<float>(x0), static_cast<float>(y0), static_cast<float>(x1), static_cast<float>(y1)};
}

}  // namespace

// ---- Repeated replacement spans ---------------------------------------------------

std::vector<RepeatedRun> find_repeated_runs(std::span<const CapturedGlyph> glyphs,
                                            std::span<const device::ReplacementSpan> spans) {
  std::vector<RepeatedRun> runs;
  std::vector<std::uint8_t> covered(glyphs.size(), 0);
  for (const device::ReplacementSpan& span : spans) {
    // A glyph that a span already names as its merged one is barred from being taken as a repeat,
    // both as a starting point and inside a longer stretch.
    if (span.merged && *span.merged < glyphs.size()) covered[*span.merged] = 1;
  }
  // Only the cell of the top-left corner is stored. Indices enter each cell in ascending order, so
  // within a cell the earlier glyph is tried first.
  std::unordered_map<CellKey, std::vector<std::size_t>, CellHash> grid;
  for (std::size_t i = 0; i < glyphs.size(); ++i) {
    if (covered[i]) continue;
    grid[CellKey{cell_of(glyphs[i].glyph.x0), cell_of(glyphs[i].glyph.y0)}].push_back(i);
  }

  std::uint64_t budget = kRepeatStepBudget;
  for (std::size_t span_index = 0; span_index < spans.size(); ++span_index) {
    const std::vector<device::SourceGlyph>& sources = spans[span_index].sources;
    if (sources.empty()) continue;
    const std::size_t n = sources.size();
    // A candidate needs more than 2n steps left and costs 2n + 1; a span of
    // more glyphs than the whole budget can never pay for one.
    const std::uint64_t candidate_floor = n > kRepeatStepBudget ? kRepeatStepBudget : 2 * std::uint64_t{n};
    const device::SourceGlyph& s = sources.front();
    // The same tolerance as near_source, so the cells visited hold each glyph that could match the
    // first source. For x0 = 15 and height 10 the range 13 to 17 touches cells 1 and 2, giving two
    // columns.
    const float t = kRepeatTolerance * max_ignoring_nan(s.y1 - s.y0, kMinHeight);
    const std::int64_t cx0 = cell_of(s.x0 - t);
    const std::int64_t cy0 = cell_of(s.y0 - t);
    const std::uint64_t columns = cell_span(cx0, cell_of(s.x0 + t));
    const std::uint64_t rows = cell_span(cy0, cell_of(s.y0 + t));
    if (columns * rows > kMaxRepeatCells) continue;
    for (std::uint64_t c = 0; c < columns; ++c) {
      for (std::uint64_t r = 0; r < rows; ++r) {
        // Running out of steps ends the search for the remaining spans too; the runs found so far
        // are still returned.
        if (budget == 0) return runs;
        --budget;
        const auto cell =
            grid.find(CellKey{cx0 + static_cast<std::int64_t>(c), cy0 + static_cast<std::int64_t>(r)});
        if (cell == grid.end()) continue;
        for (const std::size_t g : cell->second) {
          // The price is paid before any comparison, whether or not the candidate matches. For n =
          // 3 more than 6 steps must be left and 7 are taken, so the unsigned budget cannot wrap
          // below zero.
          if (budget <= candidate_floor) return runs;
          budget -= candidate_floor + 1;
          if (g + n > glyphs.size()) continue;
          bool matches = true;
          for (std::size_t k = 0; k < n && matches; ++k) {
            const Glyph& glyph = glyphs[g + k].glyph;
            matches = near_source(glyph, sources[k]) && glyph.text == sources[k].text;
          }
          if (!matches) continue;
          // Needed although covered glyphs were kept out of the grid: a stretch can reach over a
          // merged glyph further on, and runs found since the grid was built have covered more
          // glyphs.
          if (std::any_of(covered.begin() + static_cast<std::ptrdiff_t>(g),
                          covered.begin() + static_cast<std::ptrdiff_t>(g + n),
                          [](std::uint8_t f) { return f; })) {
            continue;
          }
          // Marking the stretch at once keeps later candidates, of this span or another, from
          // overlapping it.
          std::fill_n(covered.begin() + static_cast<std::ptrdiff_t>(g), n, std::uint8_t{1});
          runs.push_back({g, g + n, span_index});
        }
      }
    }
  }
  return runs;
}

// Walks the runs by ascending start, copying the gaps between them unchanged. With 10 glyphs and
// runs 2..4 and 7..8 that both merge, the result is 2 + 1 + 2 + 1 + 1 = 7 glyphs, so indices from
// before this call no longer apply.
std::vector<CapturedGlyph> match_repeated_spans(std::vector<CapturedGlyph> glyphs,
                                                std::span<const device::ReplacementSpan> spans) {
  if (spans.empty()) return glyphs;
  std::vector<RepeatedRun> runs = find_repeated_runs(glyphs, spans);
  if (runs.empty()) return glyphs;
  sort_run_start(std::span<RepeatedRun>(runs));

  std::vector<CapturedGlyph> out;
  out.reserve(glyphs.size());
  std::uint64_t text_budget = kRepeatTextBudget;
  std::size_t next = 0;  // the first glyph not yet taken over
  auto keep = [&](std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) out.push_back(std::move(glyphs[i]));
  };
  for (const RepeatedRun& run : runs) {
    // Runs never share a glyph, so sorted by start they follow each other.
    if (run.start < next || run.end > glyphs.size()) continue;
    keep(next, run.start);
    // Advanced before the run's fate is decided, so that every branch below has to put the glyphs
    // back itself if they are to stay.
    next = run.end;
    const std::string& text = spans[run.span].text;
    // A text that is too long leaves the budget untouched, so a shorter one later on the page can
    // still be used.
    if (text.size() > text_budget) {
      keep(run.start, run.end);
      continue;
    }
    text_budget -= text.size();
    // Nothing is put in the run's place here, which is how its glyphs are dropped. The text has
    // still been charged to the budget.
    if (!device::has_printable(text)) continue;
    std::vector<CapturedGlyph> run_glyphs;
    run_glyphs.reserve(run.end - run.start);
    for (std::size_t i = run.start; i < run.end; ++i) run_glyphs.push_back(std::move(glyphs[i]));
    if (std::optional<CapturedGlyph> merged = device::merge_glyphs(run_glyphs, text)) {
      out.push_back(std::move(*merged));
    } else {
      for (CapturedGlyph& g : run_glyphs) out.push_back(std::move(g));
    }
  }
  keep(next, glyphs.size());
  return out;
}

// ---- Runs and groups ----------------------------------------------------------------

std::vector<GlyphRun> find_runs(std::span<const CapturedGlyph> glyphs) {
  std::vector<GlyphRun> runs;
  std::size_t start = 0;
  for (std::size_t i = 1; i <= glyphs.size(); ++i) {
    if (i < glyphs.size() && continues(glyphs[i - 1], glyphs[i])) continue;
    runs.push_back({start, i, is_curved(glyphs.subspan(start, i - start))});
    start = i;
  }
  return runs;
}

// Curved runs claim their glyphs first, so a diagonal glyph on a curve stays with its neighbours
// instead of joining a diagonal group of the same angle.
Grouping group_glyphs(std::span<const CapturedGlyph> glyphs, std::span<const GlyphRun> runs) {
  Grouping grouping;
  std::vector<std::uint8_t> in_curve(glyphs.size(), 0);
  for (const GlyphRun& run : runs) {
    if (!run.curved) continue;
    ObliqueGroup group;
    group.curved = true;
    for (std::size_t i = run.start; i < run.end && i < glyphs.size(); ++i) {
      group.members.push_back(i);
      in_curve[i] = 1;
    }
    if (group.members.empty()) continue;
    group.dx = glyphs[group.members.front()].dx;
    group.dy = glyphs[group.members.front()].dy;
    grouping.oblique.push_back(std::move(group));
  }
  // Held apart until the end so that diagonal groups follow the curved runs in the result.
  std::vector<ObliqueGroup> diagonal;
  for (std::size_t i = 0; i < glyphs.size(); ++i) {
    if (in_curve[i]) continue;
    const CapturedGlyph& g = glyphs[i];
    if (is_diagonal(g)) {
      // The first group that fits wins, judged by the direction of the glyph that opened it, so a
      // group cannot drift as it grows. Unit directions at 30, 35 and 45 degrees give two groups:
      // 35 joins 30, while 45 is 15 degrees off and opens its own.
      const auto shared = std::find_if(diagonal.begin(), diagonal.end(), [&](const ObliqueGroup& d) {
        return same_way(d.dx, d.dy, g.dx, g.dy);
      });
      if (shared != diagonal.end()) {
        shared->members.push_back(i);
        continue;
      }
      if (diagonal.size() < kMaxDiagonalGroups) {
        diagonal.push_back(ObliqueGroup{{i}, false, g.dx, g.dy});
        continue;
      }
    }
    // Reached by straight glyphs and by diagonal ones that found the group limit used up. The mask
    // keeps the index within the four lists.
    grouping.direction[g.direction_code & 3u].push_back(i);
  }
  for (ObliqueGroup& d : diagonal) grouping.oblique.push_back(std::move(d));
  return grouping;
}

// ---- Frames and ordering ----------------------------------------------------------------

FrameBox direction_frame_box(const Glyph& g, std::uint8_t direction_code, float width, float height) {
  switch (direction_code) {
    case 1:  // downward: lines at the right edge come first
      return {g.y0, width - g.x1, g.y1, width - g.x0};
    case 2:  // leftward, upside down
      return {width - g.x1, height - g.y1, width - g.x0, height - g.y0};
    case 3:  // upward: lines at the left edge come first
      return {height - g.y1, g.x0, height - g.y0, g.x1};
    default:
      return {g.x0, g.y0, g.x1, g.y1};
  }
}

std::vector<FrameBox> group_frame_boxes(std::span<const CapturedGlyph> glyphs, const ObliqueGroup& group) {
  std::vector<FrameBox> boxes;
  boxes.reserve(group.members.size());
  if (!group.curved) {
    for (const std::size_t i : group.members) {
      if (i >= glyphs.size()) {
        boxes.emplace_back();  // order_group leaves such a member out
        continue;
      }
      // All members are measured along the group's one direction, not their own, so that their
      // boxes share a frame and can be compared.
      const Measure m = measure(glyphs[i].glyph, group.dx, group.dy);
      boxes.push_back(to_frame_box(m.lower, m.across_lo, m.upper, m.across_hi));
    }
    return boxes;
  }
  // The curve unrolled: each glyph follows the one before it by the step
  // between their lower ends and across-centres, measured in the previous
  // glyph's own direction.
  double along = 0;
  double across = 0;
  const CapturedGlyph* previous = nullptr;
  for (const std::size_t i : group.members) {
    if (i >= glyphs.size()) {
      boxes.emplace_back();
      continue;
    }
    const CapturedGlyph& g = glyphs[i];
    const Measure own = measure(g.glyph, g.dx, g.dy);
    const double length = std::abs(own.end - own.start);
    const double half_height = own.extent() / 2;
    if (previous != nullptr) {
      // Both glyphs are measured along the previous one's direction, since a difference between
      // values from two different directions would not be a distance. If the next lower end lies 7
      // further on, a first box of 0..6 is followed by one starting at 7.
      const Measure prev = measure(previous->glyph, previous->dx, previous->dy);
      const Measure here = measure(g.glyph, previous->dx, previous->dy);
      along += here.lower - prev.lower;
      across += here.centre() - prev.centre();
    }
    boxes.push_back(to_frame_box(along, across - half_height, along + length, across + half_height));
    // A skipped member leaves this unchanged, so the next step is taken from the last glyph that
    // exists.
    previous = &g;
  }
  return boxes;
}

GroupOrder order_group(std::span<const CapturedGlyph> glyphs, std::span<const std::size_t> members,
                       std::span<const FrameBox> boxes, std::uint8_t kind, std::uint8_t direction_code) {
  GroupOrder result;
  result.kind = kind;
  result.direction_code = direction_code;
  // Maps a record's position back to its captured index, which differs once a member is skipped:
  // with 10 glyphs, members 4, 99 and 7 are listed as 4 and 7, and position 1 means glyph 7.
  std::vector<std::size_t> listed;
  std::vector<Glyph> records;
  const std::size_t count = std::min(members.size(), boxes.size());
  listed.reserve(count);
  records.reserve(count);
  for (std::size_t k = 0; k < count; ++k) {
    if (members[k] >= glyphs.size()) continue;
    const Glyph& g = glyphs[members[k]].glyph;
    // Taken from the view-space box and not the frame box, because tops are compared between
    // groups whose frames differ.
    result.top = min_ignoring_nan(result.top, g.y0);
    listed.push_back(members[k]);
    Glyph& record = records.emplace_back();
    // The text is copied, not moved: position_table orders the same glyphs again, and append_group
    // later stores the original.
    record.text = g.text;
    record.x0 = boxes[k].x0;
    record.y0 = boxes[k].y0;
    record.x1 = boxes[k].x1;
    record.y1 = boxes[k].y1;
    record.quad = g.quad;
    record.direction = g.direction;
    record.invisible = g.invisible;
  }
  const TextOrder ordered = order_page(records);
  const std::size_t n =
      std::min({ordered.order.size(), ordered.line_ids.size(), ordered.space_before.size()});
  result.order.reserve(n);
  result.line_ids.reserve(n);
  result.space_before.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    // Skips the whole entry, so the three result lists stay parallel.
    if (ordered.order[i] >= listed.size()) continue;
    result.order.push_back(listed[ordered.order[i]]);
    result.line_ids.push_back(ordered.line_ids[i]);
    result.space_before.push_back(ordered.space_before[i]);
  }
  return result;
}

std::optional<GroupOrder> next_direction_group(std::span<const CapturedGlyph> glyphs,
                                               const DirectionLists& lists, std::size_t& code, float width,
                                               float height) {
  for (; code < lists.size(); ++code) {
    const std::vector<std::size_t>& members = lists[code];
    if (members.empty()) continue;
    const auto direction_code = static_cast<std::uint8_t>(code);
    std::vector<FrameBox> boxes;
    boxes.reserve(members.size());
    for (const std::size_t i : members) {
      boxes.push_back(i < glyphs.size() ? direction_frame_box(glyphs[i].glyph, direction_code, width, height)
                                        : FrameBox{});
    }
    // Moved on before returning, so the caller's next call resumes with the following list instead
    // of repeating this one.
    ++code;
    return order_group(glyphs, members, boxes, kDirectionGroupKind, direction_code);
  }
  return std::nullopt;
}

std::vector<GroupOrder> order_direction_groups(std::span<const CapturedGlyph> glyphs,
                                               const DirectionLists& lists, float width, float height) {
  std::vector<GroupOrder> groups;
  std::size_t code = 0;
  while (std::optional<GroupOrder> group = next_direction_group(glyphs, lists, code, width, height)) {
    groups.push_back(std::move(*group));
  }
  sort_group_top(std::span<GroupOrder>(groups));
  return groups;
}

// Lists every glyph by direction code, including those in curved runs and diagonal groups. This
// gives oblique glyphs places on the same scale as ordinary lines, which assemble_page needs to
// fit them in between.
std::vector<std::size_t> position_table(std::span<const CapturedGlyph> glyphs, float width, float height) {
  DirectionLists lists;
  for (std::size_t i = 0; i < glyphs.size(); ++i) lists[glyphs[i].direction_code & 3u].push_back(i);
  std::vector<std::size_t> positions(glyphs.size(), kNoPosition);
  std::size_t next = 0;
  for (const GroupOrder& group : order_direction_groups(glyphs, lists, width, height)) {
    for (const std::size_t g : group.order) {
      if (g < positions.size()) positions[g] = next++;
    }
  }
  return positions;
}

// ---- Storing ------------------------------------------------------------------------------

PageAssembly::PageAssembly(std::vector<CapturedGlyph> glyphs)
    : captured(std::move(glyphs)), appended(captured.size(), 0) {}

// The base is fixed before the loop, since the last stored id changes as glyphs are added. With 4
// stored last, oblique ids 0, 0, 1 become 5, 5, 6, while a direction line gets 5 throughout. A
// direction group must therefore be passed one line at a time, or its lines would share an id.
void append_group(PageAssembly& page, std::span<const std::size_t> order,
                  std::span<const std::uint32_t> line_ids, std::span<const std::uint8_t> space_before,
                  std::uint8_t kind) {
  const std::vector<std::uint32_t>& ids = page.text.line_ids;
  const std::uint32_t base = ids.empty() ? 0 : (ids.back() == kMaxLineId ? kMaxLineId : ids.back() + 1);
  const std::size_t n = std::min({order.size(), line_ids.size(), space_before.size()});
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t g = order[i];
    // An appended glyph has been moved from, so storing it again would add an emptied one.
    if (g >= page.captured.size() || page.appended[g]) continue;
    page.appended[g] = 1;
    std::uint32_t id = base;
    // Compares against the room left above the base, because the sum itself could wrap around to a
    // small id.
    if (kind != kDirectionGroupKind) id = line_ids[i] > kMaxLineId - base ? kMaxLineId : base + line_ids[i];
    page.text.glyphs.push_back(std::move(page.captured[g].glyph));
    page.text.line_ids.push_back(id);
    page.text.space_before.push_back(space_before[i]);
  }
}

std::expected<PageText, std::string> assemble_page(device::Capture capture, float width, float height) {
  if (capture.mixed) return std::unexpected(std::string(kMixedContentMessage));
  std::vector<CapturedGlyph> glyphs = match_repeated_spans(std::move(capture.glyphs), capture.spans);

  const std::vector<GlyphRun> runs = find_runs(glyphs);
  const Grouping grouping = group_glyphs(glyphs, runs);
  const std::vector<GroupOrder> direction_groups =
      order_direction_groups(glyphs, grouping.direction, width, height);
  std::vector<GroupOrder> oblique_groups;
  oblique_groups.reserve(grouping.oblique.size());
  for (const ObliqueGroup& group : grouping.oblique) {
    const std::vector<FrameBox> boxes = group_frame_boxes(glyphs, group);
    oblique_groups.push_back(order_group(glyphs, group.members, boxes, kObliqueGroupKind, 0));
  }

  // Curved runs and diagonal groups go where their glyphs would be read if
  // they were ordinary text of their direction code.
  std::vector<std::size_t> positions;
  std::vector<std::size_t> oblique_keys;
  // The table orders the whole page a second time, so it is built only when an oblique group needs
  // placing. The keys are collected after the sort, so that key k belongs to group k.
  if (!oblique_groups.empty()) {
    positions = position_table(glyphs, width, height);
    sort_earliest_position(oblique_groups, positions);
    for (const GroupOrder& group : oblique_groups)
      oblique_keys.push_back(earliest_position(group.order, positions));
  }

  // Moving the vector keeps glyph indices valid, but `glyphs` must not be read from here on.
  PageAssembly page(std::move(glyphs));
  page.text.glyphs.reserve(page.captured.size());
  page.text.line_ids.reserve(page.captured.size());
  page.text.space_before.reserve(page.captured.size());
  std::size_t pending = 0;
  auto append_whole = [&](const GroupOrder& group) {
    append_group(page, group.order, group.line_ids, group.space_before, group.kind);
  };
  for (const GroupOrder& group : direction_groups) {
    const std::size_t n = std::min({group.order.size(), group.line_ids.size(), group.space_before.size()});
    for (std::size_t start = 0; start < n;) {
      // A line is a stretch of equal neighbouring ids. Cutting the group here allows an oblique
      // group to go between two of its lines, but not inside one.
      std::size_t end = start + 1;
      while (end < n && group.line_ids[end] == group.line_ids[start]) ++end;
      const std::span<const std::size_t> line(group.order.data() + start, end - start);
      if (pending < oblique_groups.size()) {
        const std::size_t line_key = earliest_position(line, positions);
        // Only the front pending group is tested, which keeps the oblique groups in sorted order.
        // If the lines' earliest positions are 0, 10 and 20, a group with key 14 goes in before
        // the third line.
        while (pending < oblique_groups.size() && oblique_keys[pending] < line_key) {
          append_whole(oblique_groups[pending++]);
        }
      }
      append_group(page, line, std::span(group.line_ids).subspan(start, end - start),
                   std::span(group.space_before).subspan(start, end - start), kDirectionGroupKind);
      start = end;
    }
  }
  // Groups that came before no line end the page; on a page with no direction groups, this is
  // where all of them are stored.
  for (; pending < oblique_groups.size(); ++pending) append_whole(oblique_groups[pending]);
  page.text.unread_glyphs = capture.unread_glyphs;
  // The explicit move matters because `text` is a member of a local object, which a plain return
  // would copy.
  return std::move(page.text);
}

}  // namespace vexa::render::text
