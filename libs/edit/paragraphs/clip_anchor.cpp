/*
 * Picks the run in whose place rewritten text is drawn by measuring how much of the text's area
 * each run's clip box leaves visible. The rectangle from new_rows_area is what clip_anchor weighs
 * the replaced runs against, and clip_opening finds the place in front of a run's clip for text
 * that has to go outside it. Boxes are intersected directly, so they must all be in one space.
 */
#include "edit/paragraphs/clip_anchor.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

namespace vexa::edit {
namespace {

// Shown areas closer than this (in square points) are equal.
constexpr double kAreaTolerance = 0.5;
// Another run is taken only when its clip shows this share of the new
// text more than the last run's does.
constexpr double kGain = 0.1;

bool same_matrix(const content::Matrix& a, const content::Matrix& b) {
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::fabs(a[i] - b[i]) > 1e-6) return false;
  }
  return true;
}

bool same_box(const std::array<double, 4>& a, const std::array<double, 4>& b) {
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::fabs(a[i] - b[i]) > 0.01) return false;
  }
  return true;
}

// The operators that build or end a path, which change no other state.
bool path_operator(std::string_view op) {
  return op == "m" || op == "l" || op == "c" || op == "v" || op == "y" || op == "h" || op == "re" || op == "n";
}

double area_of(const content::Rect& area) {
  return std::fabs(area[2] - area[0]) * std::fabs(area[3] - area[1]);
}

}  // namespace

content::Rect new_rows_area(const content::Rect& box, double dx, double dy, double width, std::size_t lines,
                            double pitch) {
  const double x0 = std::min(box[0], box[2]) + dx;
  const double top = std::max(box[1], box[3]) + dy;
  // Rows hang down from the top: 3 lines at pitch 12 under a top of 700 cover 664 to 700. Zero
  // lines count as one.
  const double h = static_cast<double>(std::max<std::size_t>(lines, 1)) * std::fabs(pitch);
  return {x0, top - h, x0 + std::fabs(width), top};
}

double clip_shown_area(const PageTextRun& run, const content::Rect& area) {
  const double x0 = std::min(area[0], area[2]);
  const double x1 = std::max(area[0], area[2]);
  const double y0 = std::min(area[1], area[3]);
  const double y1 = std::max(area[1], area[3]);
  if (!run.clip) return area_of(area);
  const auto& clip = *run.clip;
  const double w = std::min(x1, clip[2]) - std::max(x0, clip[0]);
  const double h = std::min(y1, clip[3]) - std::max(y0, clip[1]);
  // Both sides are tested because two negative ones, from boxes apart in x and y, would multiply
  // to a positive area.
  return w > 0 && h > 0 ? w * h : 0.0;
}

ClipAnchor clip_anchor(std::span<const PageTextRun* const> replaced, const content::Rect& area) {
  if (replaced.empty()) return {};
  const std::size_t last = replaced.size() - 1;
  const PageTextRun& anchor = *replaced[last];
  if (!anchor.clip) return {last};
  const double whole = area_of(area);
  if (!std::isfinite(whole)) return {last};
  const double at_last = clip_shown_area(anchor, area);
  if (at_last >= whole - kAreaTolerance) return {last};
  ClipAnchor best{last};
  double best_shown = at_last;
  bool apart = false;
  for (std::size_t i = last; i-- > 0;) {
    const PageTextRun& run = *replaced[i];
    // Under another matrix the same text would come out at a different place or size.
    if (!same_matrix(run.ctm, anchor.ctm)) continue;
    apart = apart || !run.clip || !same_box(*run.clip, *anchor.clip);
    const double shown = clip_shown_area(run, area);
    // With a whole area of 1000 and 200 shown at the last run, another run must show more than
    // 300. Going backwards, an earlier run has to beat the best so far by that margin too, so near
    // ties stay with the later run.
    if (shown > best_shown + std::fmax(kAreaTolerance, whole * kGain)) {
      best.run = i;
      best_shown = shown;
    }
  }
  best.outside = apart && best_shown < whole - kAreaTolerance;
  return best;
}

std::optional<std::uint64_t> clip_opening(const PageTextRun& run, std::span<const content::Operation> operations) {
  if (!run.clip || run.text_object_operation >= operations.size()) return std::nullopt;
  bool clipped = false;
  // For "q re W n BT" the walk from BT passes n, notes W, passes re and returns the index of q.
  // Any other operator in between, such as cm, gives none, since text put before the q would miss
  // its effect.
  for (std::uint64_t i = run.text_object_operation; i-- > 0;) {
    const std::string_view op = operations[i].op;
    if (op == "q") return clipped ? std::optional(i) : std::nullopt;
    if (op == "W" || op == "W*") {
      clipped = true;
    } else if (!path_operator(op)) {
      return std::nullopt;
    }
  }
  return std::nullopt;
}

}  // namespace vexa::edit
