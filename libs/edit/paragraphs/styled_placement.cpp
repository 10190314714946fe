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
  if (!align && !block.lines.empty() && block.lines.front() < runs.size() &&
      is_centered(block, runs, page_middle, runs[block.lines.front()].size)) {
    align = TextAlign::Center;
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
