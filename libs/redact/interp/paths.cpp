// Paths, clips, inline images and shadings under redaction marks.
#include <algorithm>
#include <cmath>
#include <limits>

#include "redact/interp/internal.hpp"

namespace vexa::redact::interp {

namespace {

void fold_point(PendingPath& path, const Matrix& ctm, double x, double y) {
  const auto [px, py] = apply(ctm, x, y);
  if (!path.bbox) {
    // A NaN coordinate leaves the bound it would set unchanged.
    path.bbox = Rect{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
                     -std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
  }
  auto& b = *path.bbox;
  if (!std::isnan(px)) {
    b[0] = std::min(b[0], px);
    b[2] = std::max(b[2], px);
  }
  if (!std::isnan(py)) {
    b[1] = std::min(b[1], py);
    b[3] = std::max(b[3], py);
  }
}

void move_line(std::vector<content::Operation>& out, const Matrix& inverse, std::string_view op, double x,
               double y) {
  const auto [ux, uy] = apply(inverse, x, y);
  out.push_back(content::Operation::create(op, {number_object(ux), number_object(uy)}));
}

void closed_path(std::vector<content::Operation>& out, const Matrix& inverse,
                 const std::array<std::pair<double, double>, 4>& points) {
  move_line(out, inverse, "m", points[0].first, points[0].second);
  for (std::size_t i = 1; i < points.size(); ++i)
    move_line(out, inverse, "l", points[i].first, points[i].second);
  out.push_back(content::Operation::create("h", {}));
}

// A path box under a mark. A line along one axis has a box of no area, yet
// its stroke paints: on an axis where the box has no extent, lying strictly
// between the mark's edges counts as overlapping.
bool path_under_mark(std::span<const Rect> marks, const Rect& box) {
  auto axis = [](double lo, double hi, double mark_lo, double mark_hi) {
    if (lo == hi) return mark_lo < lo && lo < mark_hi;
    return std::max(lo, mark_lo) < std::min(hi, mark_hi);
  };
  for (const auto& m : marks)
    if (axis(box[0], box[2], m[0], m[2]) && axis(box[1], box[3], m[1], m[3])) return true;
  return false;
}

}  // namespace

void note_removed_painting(InterpState& state) {
  auto& names = state.outcome.removed_pattern_names;
  if (state.graphics.fill_pattern) names.push_back(*state.graphics.fill_pattern);
  if (state.graphics.stroke_pattern) names.push_back(*state.graphics.stroke_pattern);
}

void add_path_op(PendingPath& path, const Matrix& ctm, content::Operation operation) {
  const auto& ops = operation.operands;
  if (operation.op == "W" || operation.op == "W*") {
    path.clip = true;
  } else if (operation.op == "re") {
    if (ops.size() >= 4) {
      auto x = ops[ops.size() - 4].as_number(), y = ops[ops.size() - 3].as_number();
      auto w = ops[ops.size() - 2].as_number(), h = ops[ops.size() - 1].as_number();
      if (x && y && w && h) {
        fold_point(path, ctm, *x, *y);
        fold_point(path, ctm, *x + *w, *y);
        fold_point(path, ctm, *x, *y + *h);
        fold_point(path, ctm, *x + *w, *y + *h);
      }
    }
  } else {
    std::vector<double> numbers;
    for (const auto& operand : ops)
      if (auto n = operand.as_number()) numbers.push_back(*n);
    for (std::size_t i = 0; i + 1 < numbers.size(); i += 2) fold_point(path, ctm, numbers[i], numbers[i + 1]);
  }
  path.ops.push_back(std::move(operation));
}

void flush_path(PendingPath& path, Output& output) {
  for (auto& op : path.ops) output.ops.push_back(std::move(op));
  path = {};
}

void carry_path(PendingPath& path, Output& output) {
  if (path.ops.empty()) return;
  for (auto& op : path.ops) output.ops.push_back(std::move(op));
  path.ops.clear();
  path.carried = true;
}

void paint_path(InterpState& state, RewriteContext& context, PendingPath& path, content::Operation operation,
                Output& output) {
  const bool keep = context.inspect_only || operation.op == "n" || !path.bbox ||
                    !path_under_mark(context.mark_rects, *path.bbox);
  if (keep) {
    flush_path(path, output);
    output.ops.push_back(std::move(operation));
    return;
  }
  output.changed = true;
  if (context.stats != nullptr) ++context.stats->paths_removed;
  note_removed_painting(state);
  // A clip stays in force for what follows even when its path is only partly
  // under a mark: the painting goes, the clipping is kept with `n`.
  // Construction already written with an earlier stream is ended with `n`
  // too, so that no later painting can pick it up.
  if (path.clip || path.carried) {
    flush_path(path, output);
    output.ops.push_back(content::Operation::create("n", {}));
    return;
  }
  path = {};
}

void inline_image(InterpState& state, RewriteContext& context, content::Operation operation, Output& output) {
  const Rect area = content::transform_rect(state.graphics.ctm, Rect{0, 0, 1, 1});
  if (!overlaps_any(context.mark_rects, area)) {
    output.ops.push_back(std::move(operation));
    return;
  }
  if (context.inspect_only) {
    ++state.outcome.found;
    output.ops.push_back(std::move(operation));
    return;
  }
  output.changed = true;
  if (context.stats != nullptr) ++context.stats->images_removed;
  note_removed_painting(state);
}

std::optional<content::Operation> clip_shading(const GraphicsState& graphics, std::span<const Rect> marks,
                                               const content::Operation& operation, Output& output) {
  const auto& m = graphics.ctm;
  const double det = m[0] * m[3] - m[1] * m[2];
  if (det == 0 || !std::isfinite(det) ||
      std::fabs(det) <= content::kSingularTolerance * (std::fabs(m[1] * m[2]) + std::fabs(m[0] * m[3])))
    return operation;
  auto inverse = content::invert_matrix(m);
  if (!inverse) return operation;
  for (double v : *inverse)
    if (!std::isfinite(v)) return operation;
  output.ops.push_back(content::Operation::create("q", {}));
  for (const auto& r : marks) {
    if (std::max(r[0], -kClipClamp) >= std::min(r[2], kClipClamp) ||
        std::max(r[1], -kClipClamp) >= std::min(r[3], kClipClamp))
      continue;
    closed_path(output.ops, *inverse,
                {{{-kClipOuter, -kClipOuter},
                  {kClipOuter, -kClipOuter},
                  {kClipOuter, kClipOuter},
                  {-kClipOuter, kClipOuter}}});
    closed_path(output.ops, *inverse, {{{r[0], r[1]}, {r[0], r[3]}, {r[2], r[3]}, {r[2], r[1]}}});
    output.ops.push_back(content::Operation::create("W*", {}));
    output.ops.push_back(content::Operation::create("n", {}));
  }
  output.ops.push_back(operation);
  output.ops.push_back(content::Operation::create("Q", {}));
  output.changed = true;
  return std::nullopt;
}

}  // namespace vexa::redact::interp
