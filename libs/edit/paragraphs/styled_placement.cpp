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

}  // namespace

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
