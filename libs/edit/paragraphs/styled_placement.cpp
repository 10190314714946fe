#include "edit/paragraphs/styled_placement.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "edit/page_content.hpp"
#include "edit/marks/place.hpp"
#include "edit/text/text_emission.hpp"

namespace vexa::edit::text_regions::styled {

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr content::Rect kEmptyArea = {kInfinity, kInfinity, -kInfinity, -kInfinity};
constexpr std::uint64_t kMaxCountedLines = 4'294'967'295ULL;
// A row alone on the page's middle is taken for a centred one when it
// starts at least this share of the page's width in.
constexpr double kLoneRowInset = 0.15;
// Row ends agree within this share of the text's size: a row's box may or
// may not take in the blank it ends with, a third of an em in most faces.
constexpr double kBlankShare = 0.4;
// Middles of centred rows agree within this many points.
constexpr double kCentreNear = 2.0;
// A row alone, narrower than this share of the page, whose middle is the
// page's within this many points is centred on the page, whatever other
// text starts where it starts (a title over a table or a figure).
constexpr double kOnPageMiddle = 1.0;
constexpr double kCentredRowWidth = 0.8;

bool all_finite(std::initializer_list<double> values) {
  return std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
}

// The smallest x0 and largest x1 of a row's runs; none for a row without a
// valid run index.
std::optional<std::pair<double, double>> row_extent(const std::vector<std::uint64_t>& row,
                                                    std::span<const PageTextRun> runs) {
  std::optional<std::pair<double, double>> extent;
  for (auto index : row) {
    if (index >= runs.size()) continue;
    const auto& box = runs[index].bbox;
    if (!extent) {
      extent = std::pair{box[0], box[2]};
    } else {
      extent->first = std::min(extent->first, box[0]);
      extent->second = std::max(extent->second, box[2]);
    }
  }
  return extent;
}

// The left edge, in quarter points, at which most runs outside the paragraph
// start; none when there is no such run. Equally common edges give the
// smallest.
std::optional<std::int64_t> common_left_margin(const TextBlock& block, std::span<const PageTextRun> runs) {
  std::set<std::uint64_t> own(block.lines.begin(), block.lines.end());
  for (const auto& row : block.rows) own.insert(row.begin(), row.end());
  std::map<std::int64_t, std::uint64_t> votes;
  for (std::uint64_t i = 0; i < runs.size(); ++i) {
    if (own.contains(i)) continue;
    const double quarters = std::round(runs[i].bbox[0] * 4);
    // Edges that cannot be counted in quarter points take no part.
    if (!std::isfinite(quarters) || std::abs(quarters) > 1e15) continue;
    ++votes[static_cast<std::int64_t>(quarters)];
  }
  std::optional<std::int64_t> margin;
  std::uint64_t best = 0;
  for (const auto& [edge, count] : votes) {
    if (count > best) {
      best = count;
      margin = edge;
    }
  }
  return margin;
}

// Whether rows whose left edges differ are a left-aligned or justified
// paragraph with an indented first row rather than centred text: the rows
// after the first start at one edge (when there are two or more of them),
// or, for two rows, the second starts at the paragraph's left edge while the
// first reaches its right edge.
bool indented_left_rows(std::span<const std::pair<double, double>> extents, const content::Rect& rect,
                        double tolerance) {
  const double near = tolerance * 0.5;
  if (extents.size() >= 3) {
    const auto [low, high] = std::minmax_element(
        extents.begin() + 1, extents.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return high->first - low->first <= near;
  }
  return extents.size() == 2 && std::abs(extents[1].first - rect[0]) <= near &&
         std::abs(extents[0].second - rect[2]) <= near;
}

}  // namespace

text::rewrite::LineIndents row_indents(const TextBlock& block, std::span<const PageTextRun> runs) {
  text::rewrite::LineIndents indents;
  if (block.rows.size() < 2) return indents;
  const double left = block.rect[0];
  if (const auto first = row_extent(block.rows.front(), runs))
    indents.first = std::max(first->first - left, 0.0);
  double later = std::numeric_limits<double>::infinity();
  for (std::size_t i = 1; i < block.rows.size(); ++i) {
    if (const auto extent = row_extent(block.rows[i], runs)) later = std::min(later, extent->first);
  }
  if (std::isfinite(later)) indents.later = std::max(later - left, 0.0);
  if (!std::isfinite(indents.first)) indents.first = 0;
  return indents;
}

text::rewrite::LineIndents replacement_indents(const TextBlock& block, std::span<const PageTextRun> runs,
                                               const TextEditRequest& request, double page_middle) {
  std::optional<TextAlign> align = request.align;
  if (!request.aligns.empty() && request.aligns.front() != kInheritAlign) {
    align = static_cast<TextAlign>(request.aligns.front());
  }
  if (!align && !block.lines.empty() && block.lines.front() < runs.size()) {
    align = kept_alignment(block, runs, page_middle, runs[block.lines.front()].size);
  }
  if (align && *align != TextAlign::Left && *align != TextAlign::Justify) return {};
  return row_indents(block, runs);
}

double column_right(const TextBlock& block, std::span<const PageTextRun> runs) {
  std::set<std::uint64_t> own(block.lines.begin(), block.lines.end());
  for (const auto& row : block.rows) own.insert(row.begin(), row.end());
  const auto [x0, y0, x1, y1] = block.rect;
  const double em = std::max(block.size, 1.0);
  double nearest = kInfinity;
  for (std::uint64_t i = 0; i < runs.size(); ++i) {
    if (own.contains(i)) continue;
    const auto& box = runs[i].bbox;
    const bool on_rows = std::min(y1, box[3]) - std::max(y0, box[1]) > em * 0.25;
    const bool shown = runs[i].text.find_first_not_of(' ') != std::string::npos;
    if (box[0] >= x1 && on_rows && shown) nearest = std::min(nearest, box[0]);
  }
  // Half an em of gutter stays free.
  return nearest - em * 0.5;
}

content::Rect edit_area(const content::Rect& box, double dx, double dy, double width, std::uint64_t lines,
                        double pitch, bool axis_aligned) {
  const auto [x0, y0, x1, y1] = box;
  if (!all_finite({x0, y0, x1, y1, dx, dy, width, pitch})) return kEmptyArea;
  const double w = std::abs(width);
  const double h = static_cast<double>(std::min(lines, kMaxCountedLines)) * std::abs(pitch);
  content::Rect area;
  if (axis_aligned) {
    area = {std::min({x0, x0 + dx, x1 + dx - w}), std::min({y0, y0 + dy, y1 + dy - h}),
            std::max({x1, x1 + dx, x0 + dx + w}), std::max(y1, y1 + dy + std::abs(pitch))};
  } else {
    const double m = std::hypot(w, h);
    area = {std::min(x0, x0 + dx - m), std::min(y0, y0 + dy - m), std::max(x1, x1 + dx + m),
            std::max(y1, y1 + dy + m)};
  }
  if (!all_finite({area[0], area[1], area[2], area[3]})) return kEmptyArea;
  return area;
}

bool is_centered(const TextBlock& block, std::span<const PageTextRun> runs, double page_middle,
                 double tolerance) {
  if (block.rows.empty()) return false;
  const double t = tolerance;
  if (block.rows.size() == 1) {
    const auto extent = row_extent(block.rows.front(), runs);
    if (!extent) return false;
    const double middle = (block.rect[0] + block.rect[2]) * 0.5;
    if (!(std::abs(middle - page_middle) < t)) return false;
    const auto margin = common_left_margin(block, runs);
    if (!margin) return true;
    return std::abs(extent->first - static_cast<double>(*margin) / 4) > t * 0.5;
  }
  std::vector<std::pair<double, double>> extents;
  extents.reserve(block.rows.size());
  for (const auto& row : block.rows) {
    auto extent = row_extent(row, runs);
    if (!extent) return false;
    extents.push_back(*extent);
  }
  const auto [low, high] = std::minmax_element(
      extents.begin(), extents.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  if (!(high->first - low->first > t * 0.5)) return false;
  if (indented_left_rows(extents, block.rect, t)) return false;
  const double middle = (block.rect[0] + block.rect[2]) * 0.5;
  return std::all_of(extents.begin(), extents.end(), [&](const auto& extent) {
    return std::abs((extent.first + extent.second) * 0.5 - middle) < t;
  });
}

TextAlign kept_alignment(const TextBlock& block, std::span<const PageTextRun> runs, double page_middle,
                         double tolerance) {
  if (is_centered(block, runs, page_middle, tolerance)) return TextAlign::Center;
  std::vector<std::pair<double, double>> extents;
  for (const auto& row : block.rows) {
    if (auto extent = row_extent(row, runs)) extents.push_back(*extent);
  }
  if (extents.size() < 2 || extents.size() != block.rows.size()) return TextAlign::Left;
  const double near = std::max(tolerance * 0.2, 1.0);
  // Right ends agree a little less closely: a row's box may or may not
  // take in the blank it ends with.
  const double near_end = std::max(tolerance * kBlankShare, 1.0);
  const auto spread = [](auto begin, auto end, auto side) {
    const auto [low, high] =
        std::minmax_element(begin, end, [&](const auto& a, const auto& b) { return side(a) < side(b); });
    return side(*high) - side(*low);
  };
  const auto left = [](const std::pair<double, double>& e) { return e.first; };
  const auto right = [](const std::pair<double, double>& e) { return e.second; };
  // Rows that end alike are flush right when their starts follow no edge:
  // those after the first differ too (a first-line indent alone is a
  // justified paragraph's whose last row happens to be full), or the
  // second of two starts right of the first.
  const bool ragged_left = extents.size() >= 3 ? spread(extents.begin() + 1, extents.end(), left) > near
                                               : extents[1].first > extents[0].first + near;
  if (spread(extents.begin(), extents.end(), right) <= near_end && ragged_left) return TextAlign::Right;
  if (extents.size() >= 3 && spread(extents.begin() + 1, extents.end(), left) <= near &&
      spread(extents.begin(), extents.end() - 1, right) <= near_end) {
    return TextAlign::Justify;
  }
  return TextAlign::Left;
}

double kept_wrap_width(const TextBlock& block, std::span<const PageTextRun> runs, const TextEditRequest& request,
                       double page_middle, double width) {
  const bool rows_aligned = std::ranges::any_of(request.aligns, [](std::uint8_t a) { return a != kInheritAlign; });
  if (request.align || request.width || rows_aligned || block.lines.empty() || block.lines.front() >= runs.size())
    return width;
  if (kept_alignment(block, runs, page_middle, runs[block.lines.front()].size) != TextAlign::Justify) return width;
  const double right = justified_right(block, runs) - block.rect[0];
  return right > 0 && right < width ? right : width;
}

double justified_right(const TextBlock& block, std::span<const PageTextRun> runs) {
  double right = -kInfinity;
  for (std::size_t i = 0; i + 1 < block.rows.size(); ++i) {
    for (const auto index : block.rows[i]) {
      // A blank drawn as a show of its own ends no row's text.
      if (index >= runs.size() || runs[index].text.find_first_not_of(' ') == std::string::npos) continue;
      for (const auto& box : runs[index].word_boxes) right = std::max(right, box[2]);
    }
  }
  return std::isfinite(right) ? right : block.rect[2];
}

namespace {

// The left and right ends of the row of text `seed` lies on: the runs on
// its baseline that follow on from it with gaps of less than an em and a
// half (the other column's text on the same baseline stays apart).
std::pair<double, double> row_around(std::span<const PageTextRun> runs, const PageTextRun& seed) {
  const double em = std::max(seed.size, 1.0);
  double left = seed.bbox[0];
  double right = seed.bbox[2];
  for (bool grew = true; grew;) {
    grew = false;
    for (const auto& run : runs) {
      if (std::abs(run.origin.y - seed.origin.y) > 0.3 * em ||
          run.text.find_first_not_of(' ') == std::string::npos)
        continue;
      const bool joins = run.bbox[0] < right + 1.5 * em && run.bbox[2] > left - 1.5 * em;
      if (joins && (run.bbox[0] < left || run.bbox[2] > right)) {
        left = std::min(left, run.bbox[0]);
        right = std::max(right, run.bbox[2]);
        grew = true;
      }
    }
  }
  return {left, right};
}

// The row next above (`down` false) or below the row [left, right] on the
// seed's baseline: the nearest baseline within two ems that has text over
// the row's extent; none when there is none.
std::optional<std::pair<double, double>> next_row(std::span<const PageTextRun> runs, const PageTextRun& seed,
                                                  std::pair<double, double> row, bool down) {
  const double em = std::max(seed.size, 1.0);
  const PageTextRun* nearest = nullptr;
  double nearest_gap = kInfinity;
  for (const auto& run : runs) {
    const double gap = down ? seed.origin.y - run.origin.y : run.origin.y - seed.origin.y;
    if (!(gap > 0.6 * em && gap < 2 * em) || run.text.find_first_not_of(' ') == std::string::npos) continue;
    if (run.bbox[2] <= row.first || run.bbox[0] >= row.second || std::abs(run.size - seed.size) > 0.2 * em)
      continue;
    if (gap < nearest_gap) {
      nearest_gap = gap;
      nearest = &run;
    }
  }
  if (!nearest) return std::nullopt;
  return row_around(runs, *nearest);
}

// The left edge of the page's leftmost glyph, `fallback` when no run draws
// one.
double leftmost_glyph(std::span<const PageTextRun> runs, double fallback) {
  double left = kInfinity;
  for (const auto& run : runs) {
    for (const auto& box : run.word_boxes) left = std::min(left, box[0]);
  }
  return std::isfinite(left) ? left : fallback;
}

}  // namespace

double rows_around_edge(const TextBlock& block, std::span<const PageTextRun> runs) {
  double edge = -kInfinity;
  if (block.rows.size() != 1 || block.rows.front().empty()) return edge;
  const std::uint64_t first = block.rows.front().front();
  if (first >= runs.size()) return edge;
  const PageTextRun& seed = runs[first];
  const auto row = row_around(runs, seed);
  // Only rows that reach past the paragraph's own row make a column it
  // stands in; a title over a shorter date keeps the page's margin, so that
  // its new text does not wrap down over the rows under it.
  const double near = std::max(seed.size * 0.2, 1.0);
  for (const bool down : {true, false}) {
    const auto other = next_row(runs, seed, row, down);
    if (other && other->second > row.second + near) edge = std::max(edge, other->second);
  }
  return edge;
}

RowPlace row_place(std::span<const PageTextRun> runs, std::uint64_t run, double page_middle) {
  RowPlace place;
  if (run >= runs.size()) return place;
  const PageTextRun& seed = runs[run];
  const double near = std::max(seed.size * 0.2, 1.0);
  const auto row = row_around(runs, seed);
  const auto below = next_row(runs, seed, row, true);
  const auto above = next_row(runs, seed, row, false);
  const auto aligned = [&](const std::optional<std::pair<double, double>>& other) {
    return other && std::abs(other->first - row.first) <= near;
  };
  // The row below goes on from this one: it starts at its edge, or left
  // of it by a first-line indent (up to three ems).
  const double em = std::max(seed.size, 1.0);
  const bool goes_on =
      aligned(below) || (below && row.first - below->first > near && row.first - below->first <= 3 * em);
  // Only a run that ends its row may run on to the rows' edge.
  const bool ends_row = std::abs(row.second - seed.bbox[2]) <= near;
  // A list item's later rows hang right of its bullet (up to three ems):
  // they end where its first row may end too.
  const bool hangs = below && below->first - row.first > near && below->first - row.first <= 3 * em;
  if ((goes_on || hangs) && ends_row) place.edge = std::max(place.edge, below->second);
  if (aligned(above) && ends_row) place.edge = std::max(place.edge, above->second);
  const double middle = (row.first + row.second) * 0.5;
  // Centred rows of other lengths share their middle and neither end.
  const double centre_near = std::min(near, kCentreNear);
  const auto same_middle = [&](const std::optional<std::pair<double, double>>& other) {
    return other && std::abs((other->first + other->second) * 0.5 - middle) < centre_near &&
           std::abs(other->first - row.first) > near && std::abs(other->second - row.second) > near;
  };
  // A row on the page's middle is centred unless it spans most of the page
  // or other text starts where it starts (a margin).
  const auto on_page_middle = [&] {
    if (!(std::abs(middle - page_middle) < centre_near) || row.first < kLoneRowInset * 2 * page_middle)
      return false;
    return std::none_of(runs.begin(), runs.end(), [&](const PageTextRun& other) {
      return std::abs(other.origin.y - seed.origin.y) > near && std::abs(other.bbox[0] - row.first) <= near;
    });
  };
  // A row next to it shares its middle (a centred block's rows, whatever
  // a row on the other side does), or, alone, it sits on the page's.
  const bool between_centred = same_middle(below) || same_middle(above);
  // Not a row between the page's margins (it starts right of the page's
  // leftmost text).
  const double leftmost = leftmost_glyph(runs, seed.bbox[0]);
  const bool page_centred = std::abs(middle - page_middle) <= kOnPageMiddle &&
                            row.second - row.first < kCentredRowWidth * 2 * page_middle &&
                            row.first > leftmost + near;
  // Only a run that makes its row alone can keep the row's middle. A row
  // on the page's middle whose rows around lie within its ends (a title
  // over a table's heads) is centred too; one between wider rows is a
  // paragraph's.
  const bool whole_row = std::abs(row.first - seed.bbox[0]) <= near && ends_row;
  const auto within = [&](const std::optional<std::pair<double, double>>& other) {
    return !other || (other->first > row.first + near && other->second < row.second - near);
  };
  place.centred = whole_row && !aligned(below) && !aligned(above) &&
                  (below || above ? between_centred || (page_centred && within(below) && within(above))
                                  : on_page_middle() || page_centred);
  if (!below && !above) place.margin = 2 * page_middle - leftmost;
  const auto same_end = [&](const std::optional<std::pair<double, double>>& other) {
    return other && std::abs(other->second - row.second) <= near && std::abs(other->first - row.first) > near;
  };
  // Rows that go on from this one by an indent or hang right of it are a
  // paragraph's, not a flush-right block's.
  place.flush_right = whole_row && !place.centred && !goes_on && !hangs && !aligned(above) &&
                      (below || above ? (!below || same_end(below)) && (!above || same_end(above))
                                      : std::abs(row.second - place.margin) <= near &&
                                            row.first - leftmost > (place.margin - leftmost) / 3);
  // A full row goes on into the next and ends where the rows beside it
  // end (within a blank's width: a row's box may take in the blank
  // it ends with); a centred block of rows that happen to agree is none.
  if (!goes_on) return place;
  const double near_end = std::max(seed.size * kBlankShare, 1.0);
  const bool centred = std::abs((row.first + row.second) * 0.5 - page_middle) < near &&
                       std::abs(below->second - row.second) > near_end;
  place.full_justified = !centred && (std::abs(below->second - row.second) <= near_end ||
                                      (aligned(above) && std::abs(above->second - row.second) <= near_end));
  return place;
}

std::expected<void, Error> place_edited(cos::Document& document, const pages::PageEntry& page,
                                        const content::Matrix& matrix,
                                        std::span<const content::Operation> operations) {
  if (operations.empty()) return {};
  std::vector<content::Operation> unit;
  unit.reserve(operations.size() + 3);
  unit.push_back(content::Operation::create("q", {}));
  std::vector<cos::Object> numbers;
  numbers.reserve(matrix.size());
  for (double value : matrix) numbers.push_back(text::number_operand(value));
  unit.push_back(content::Operation::create("cm", std::move(numbers)));
  unit.insert(unit.end(), operations.begin(), operations.end());
  unit.push_back(content::Operation::create("Q", {}));
  const cos::Bytes bytes = content::encode(unit);
  if (auto placed = place::place_on_top(document, page, place::kEdited, bytes, false); !placed) {
    return std::unexpected(placed.error());
  }
  return {};
}

std::expected<void, Error> place_edited(cos::Document& document, std::size_t page_index,
                                        const content::Matrix& matrix,
                                        std::span<const content::Operation> operations) {
  if (operations.empty()) return {};
  auto page = page_entry(document, page_index);
  if (!page) return std::unexpected(page.error());
  return place_edited(document, *page, matrix, operations);
}

}  // namespace vexa::edit::text_regions::styled
