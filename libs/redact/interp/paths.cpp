// Paths, clips, inline images and shadings under redaction marks.
#include <algorithm>
#include <cmath>
#include <limits>

#include "redact/interp/internal.hpp"

namespace vexa::redact::interp {

namespace {

constexpr std::array<std::string_view, 6> kStroking{"S", "s", "B", "B*", "b", "b*"};
// A stroke reaches at least this far from its path, in page space: a line
// of width 0 is drawn one device pixel wide.
constexpr double kMinStrokeReach = 1;
// Square caps reach this many half-widths from a path's end.
constexpr double kCapReach = 1.4143;
// The outer border of the clip that leaves the marks out lies this far
// outside the painting and the marks.
constexpr double kClipMargin = 10;
// The largest error of a clip corner written in user space, in page space,
// and the most decimals it is written with.
constexpr double kClipPrecision = 1e-4;
constexpr int kMinClipDecimals = 4;
constexpr int kMaxClipDecimals = 12;

constexpr double kInfinity = std::numeric_limits<double>::infinity();

bool is_clip_op(std::string_view op) { return op == "W" || op == "W*"; }

Rect empty_box() { return Rect{kInfinity, kInfinity, -kInfinity, -kInfinity}; }

// Widens the box to a point; a NaN coordinate leaves the bound it would set
// unchanged.
void fold(Rect& b, double px, double py) {
  if (!std::isnan(px)) {
    b[0] = std::min(b[0], px);
    b[2] = std::max(b[2], px);
  }
  if (!std::isnan(py)) {
    b[1] = std::min(b[1], py);
    b[3] = std::max(b[3], py);
  }
}

// Folds the points an operation adds to a path (control points included,
// all four corners of `re`) into `box`, mapped by the CTM.
void fold_operation(Rect& box, const Matrix& ctm, const content::Operation& operation) {
  const auto& ops = operation.operands;
  if (operation.op == "re") {
    if (ops.size() < 4) return;
    auto x = ops[ops.size() - 4].as_number(), y = ops[ops.size() - 3].as_number();
    auto w = ops[ops.size() - 2].as_number(), h = ops[ops.size() - 1].as_number();
    if (!x || !y || !w || !h) return;
    for (const auto& [px, py] : {std::pair{*x, *y}, {*x + *w, *y}, {*x, *y + *h}, {*x + *w, *y + *h}}) {
      const auto [qx, qy] = apply(ctm, px, py);
      fold(box, qx, qy);
    }
    return;
  }
  std::vector<double> numbers;
  for (const auto& operand : ops)
    if (auto n = operand.as_number()) numbers.push_back(*n);
  for (std::size_t i = 0; i + 1 < numbers.size(); i += 2) {
    const auto [qx, qy] = apply(ctm, numbers[i], numbers[i + 1]);
    fold(box, qx, qy);
  }
}

bool adds_points(const content::Operation& operation) {
  return operation.op != "h" && !is_clip_op(operation.op);
}

Rect grown(const Rect& box, double by) { return {box[0] - by, box[1] - by, box[2] + by, box[3] + by}; }

bool finite_box(const Rect& box) {
  return std::all_of(box.begin(), box.end(), [](double v) { return std::isfinite(v); });
}

// How far a stroke in the current state can reach from its path, in page
// space: half the line width, times the miter limit for miter joins (or
// the reach of a square cap's corner), through the CTM's largest stretch.
double stroke_reach(const GraphicsState& graphics) {
  const auto& m = graphics.ctm;
  const double stretch = std::sqrt(m[0] * m[0] + m[1] * m[1] + m[2] * m[2] + m[3] * m[3]);
  const double join = graphics.line_join == 0 && graphics.miter_limit > 1 ? graphics.miter_limit : 1;
  const double reach = std::fabs(graphics.line_width) / 2 * std::max(join, kCapReach) * stretch;
  if (std::isnan(reach)) return kInfinity;
  return std::clamp(reach, kMinStrokeReach, kClipOuter);
}

// A painted box against a mark. A box of no extent on an axis (a line
// filled along it) counts as overlapping when it lies strictly between the
// mark's edges there.
bool reaches(const Rect& box, const Rect& mark) {
  auto axis = [](double lo, double hi, double mark_lo, double mark_hi) {
    if (lo == hi) return mark_lo < lo && lo < mark_hi;
    return std::max(lo, mark_lo) < std::min(hi, mark_hi);
  };
  return axis(box[0], box[2], mark[0], mark[2]) && axis(box[1], box[3], mark[1], mark[3]);
}

bool reaches_any(std::span<const Rect> marks, const Rect& box) {
  return std::any_of(marks.begin(), marks.end(), [&](const Rect& mark) { return reaches(box, mark); });
}

// One subpath: the operations from an `m` or `re` to the next, and the box
// of their points in page space. Construction before the first `m` or `re`
// has no start of its own and is never dropped.
struct Subpath {
  std::size_t first = 0;
  std::size_t last = 0;
  Rect box = empty_box();
  bool own_start = false;
};

std::vector<Subpath> subpaths(const std::vector<content::Operation>& ops, const Matrix& ctm) {
  std::vector<Subpath> parts;
  for (std::size_t i = 0; i < ops.size(); ++i) {
    const std::string_view op = ops[i].op;
    if (parts.empty() || op == "m" || op == "re") parts.push_back({i, i, empty_box(), op == "m" || op == "re"});
    parts.back().last = i + 1;
    if (adds_points(ops[i])) fold_operation(parts.back().box, ctm, ops[i]);
  }
  return parts;
}

// The union of the rectangles as rectangles that do not overlap: the
// slabs between successive x edges, each cut into the merged y ranges of
// the rectangles spanning it, a piece running on into the next slab when
// its range goes on there. An even-odd clip of an outer border and these
// pieces leaves out exactly the union.
std::vector<Rect> disjoint_pieces(std::span<const Rect> rects) {
  std::vector<Rect> boxes;
  for (const Rect& r : rects) {
    const Rect box{std::min(r[0], r[2]), std::min(r[1], r[3]), std::max(r[0], r[2]), std::max(r[1], r[3])};
    if (finite_box(box) && box[0] < box[2] && box[1] < box[3]) boxes.push_back(box);
  }
  std::vector<double> xs;
  for (const Rect& box : boxes) {
    xs.push_back(box[0]);
    xs.push_back(box[2]);
  }
  std::sort(xs.begin(), xs.end());
  xs.erase(std::unique(xs.begin(), xs.end()), xs.end());

  std::vector<Rect> pieces;
  std::vector<std::size_t> open;
  for (std::size_t i = 0; i + 1 < xs.size(); ++i) {
    const double a = xs[i], b = xs[i + 1];
    std::vector<std::pair<double, double>> spans;
    for (const Rect& box : boxes)
      if (box[0] <= a && box[2] >= b) spans.emplace_back(box[1], box[3]);
    std::sort(spans.begin(), spans.end());
    std::vector<std::pair<double, double>> merged;
    for (const auto& span : spans) {
      if (!merged.empty() && span.first <= merged.back().second)
        merged.back().second = std::max(merged.back().second, span.second);
      else
        merged.push_back(span);
    }
    std::vector<std::size_t> next;
    for (const auto& [y0, y1] : merged) {
      auto same = std::find_if(open.begin(), open.end(), [&, y0 = y0, y1 = y1](std::size_t k) {
        return pieces[k][1] == y0 && pieces[k][3] == y1 && pieces[k][2] == a;
      });
      if (same != open.end()) {
        pieces[*same][2] = b;
        next.push_back(*same);
      } else {
        pieces.push_back({a, y0, b, y1});
        next.push_back(pieces.size() - 1);
      }
    }
    open = std::move(next);
  }
  return pieces;
}

// The inverse of a CTM that clip corners can be written through; none for
// a singular one.
std::optional<Matrix> usable_inverse(const Matrix& m) {
  const double det = m[0] * m[3] - m[1] * m[2];
  if (det == 0 || !std::isfinite(det) ||
      std::fabs(det) <= content::kSingularTolerance * (std::fabs(m[1] * m[2]) + std::fabs(m[0] * m[3])))
    return std::nullopt;
  auto inverse = content::invert_matrix(m);
  if (!inverse) return std::nullopt;
  for (double v : *inverse)
    if (!std::isfinite(v)) return std::nullopt;
  return inverse;
}

// Writes page-space corners in user space, with as many decimals as keep
// each corner within kClipPrecision of its place on the page.
struct ClipWriter {
  Matrix inverse;
  double factor = 1;

  ClipWriter(const Matrix& ctm, const Matrix& inv) : inverse(inv) {
    const double stretch = std::sqrt(ctm[0] * ctm[0] + ctm[1] * ctm[1] + ctm[2] * ctm[2] + ctm[3] * ctm[3]);
    const double wanted = std::ceil(std::log10(stretch / kClipPrecision));
    const int decimals =
        std::isfinite(wanted) ? std::clamp(static_cast<int>(wanted), kMinClipDecimals, kMaxClipDecimals)
                              : kMaxClipDecimals;
    factor = std::pow(10.0, decimals);
  }

  cos::Object number(double value) const {
    const double rounded = std::round(value * factor) / factor;
    if (!std::isfinite(rounded)) return number_object(value);
    if (std::fabs(rounded) < kIntegerLimit && std::trunc(rounded) == rounded)
      return cos::Object::integer(static_cast<std::int64_t>(rounded));
    return cos::Object::real(rounded);
  }

  void rectangle(std::vector<content::Operation>& out, const Rect& r) const {
    const std::array<std::pair<double, double>, 4> corners{{{r[0], r[1]}, {r[2], r[1]}, {r[2], r[3]}, {r[0], r[3]}}};
    for (std::size_t i = 0; i < corners.size(); ++i) {
      const auto [ux, uy] = apply(inverse, corners[i].first, corners[i].second);
      out.push_back(content::Operation::create(i == 0 ? "m" : "l", {number(ux), number(uy)}));
    }
    out.push_back(content::Operation::create("h", {}));
  }
};

// The marks cut to the square of side 2 × kClipClamp round the origin,
// those left with no area passed over: what lies farther out is off any
// page, and coordinates stay within what readers take.
std::vector<Rect> clamped(std::span<const Rect> marks) {
  std::vector<Rect> boxes;
  for (const auto& r : marks) {
    const Rect box{std::max(std::min(r[0], r[2]), -kClipClamp), std::max(std::min(r[1], r[3]), -kClipClamp),
                   std::min(std::max(r[0], r[2]), kClipClamp), std::min(std::max(r[1], r[3]), kClipClamp)};
    if (box[0] < box[2] && box[1] < box[3]) boxes.push_back(box);
  }
  return boxes;
}

// Gives the construction written with earlier streams back to the path, so
// that a changed painting can write it anew with itself.
void take_back(PendingPath& path) {
  if (path.carried.empty()) return;
  std::vector<content::Operation> ops;
  for (const CarriedOps& at : path.carried) {
    auto& written = at.output->ops;
    const auto from = written.begin() + static_cast<std::ptrdiff_t>(at.first);
    ops.insert(ops.end(), std::make_move_iterator(from), std::make_move_iterator(written.end()));
    written.erase(from, written.end());
    at.output->changed = true;
  }
  ops.insert(ops.end(), std::make_move_iterator(path.ops.begin()), std::make_move_iterator(path.ops.end()));
  path.ops = std::move(ops);
  path.carried.clear();
}

}  // namespace

void note_removed_painting(InterpState& state) {
  auto& names = state.outcome.removed_pattern_names;
  if (state.graphics.fill_pattern) names.push_back(*state.graphics.fill_pattern);
  if (state.graphics.stroke_pattern) names.push_back(*state.graphics.stroke_pattern);
}

void add_path_op(PendingPath& path, const Matrix& ctm, content::Operation operation) {
  if (is_clip_op(operation.op)) {
    path.clip = true;
  } else if (adds_points(operation)) {
    Rect box = path.bbox.value_or(empty_box());
    fold_operation(box, ctm, operation);
    if (box != empty_box() || path.bbox) path.bbox = box;
  }
  path.ops.push_back(std::move(operation));
}

void flush_path(PendingPath& path, Output& output) {
  for (auto& op : path.ops) output.ops.push_back(std::move(op));
  path = {};
}

void carry_path(PendingPath& path, Output& output) {
  if (path.ops.empty()) return;
  path.carried.push_back({&output, output.ops.size()});
  for (auto& op : path.ops) output.ops.push_back(std::move(op));
  path.ops.clear();
}

void paint_path(InterpState& state, RewriteContext& context, PendingPath& path, content::Operation operation,
                Output& output) {
  const bool strokes = std::find(kStroking.begin(), kStroking.end(), operation.op) != kStroking.end();
  const double reach = strokes ? stroke_reach(state.graphics) : 0;
  const std::optional<Rect> painted =
      path.bbox ? std::optional<Rect>(grown(*path.bbox, reach)) : std::nullopt;
  if (context.inspect_only || operation.op == "n" || !painted || !reaches_any(context.mark_rects, *painted)) {
    flush_path(path, output);
    output.ops.push_back(std::move(operation));
    return;
  }
  output.changed = true;
  take_back(path);

  // A subpath whose painting stays inside one mark goes: its fill changes
  // nothing outside its own box, its stroke nothing outside that box grown
  // by the stroke's reach.
  const Matrix& ctm = state.graphics.ctm;
  const std::vector<Subpath> parts = subpaths(path.ops, ctm);
  std::vector<const Subpath*> kept;
  for (const Subpath& part : parts)
    if (!part.own_start || !containing_rect(context.mark_rects, grown(part.box, reach))) kept.push_back(&part);
  const std::optional<Matrix> inverse = usable_inverse(ctm);

  if (!kept.empty() && inverse && finite_box(*painted)) {
    // The rest is painted under a clip that leaves out the marks it reaches.
    std::vector<Rect> near;
    for (const Rect& mark : context.mark_rects)
      if (reaches(*painted, mark)) near.push_back(mark);
    near = clamped(near);
    Rect outer = grown(*painted, kClipMargin);
    for (const Rect& mark : near) {
      fold(outer, mark[0] - kClipMargin, mark[1] - kClipMargin);
      fold(outer, mark[2] + kClipMargin, mark[3] + kClipMargin);
    }
    outer = {std::max(outer[0], -kClipOuter), std::max(outer[1], -kClipOuter), std::min(outer[2], kClipOuter),
             std::min(outer[3], kClipOuter)};
    const ClipWriter writer(ctm, *inverse);
    auto& out = output.ops;
    out.push_back(content::Operation::create("q", {}));
    writer.rectangle(out, outer);
    for (const Rect& piece : disjoint_pieces(near)) writer.rectangle(out, piece);
    out.push_back(content::Operation::create("W*", {}));
    out.push_back(content::Operation::create("n", {}));
    for (const Subpath* part : kept)
      for (std::size_t i = part->first; i < part->last; ++i)
        if (!is_clip_op(path.ops[i].op)) out.push_back(path.ops[i]);
    out.push_back(std::move(operation));
    out.push_back(content::Operation::create("Q", {}));
    if (context.stats != nullptr) ++context.stats->paths_clipped;
    // A clip made by the path still limits what follows.
    if (path.clip) {
      flush_path(path, output);
      out.push_back(content::Operation::create("n", {}));
    }
    path = {};
    return;
  }

  if (context.stats != nullptr) ++context.stats->paths_removed;
  note_removed_painting(state);
  // A clip stays in force for what follows even when its path is under a
  // mark: the painting goes, the clipping is kept with `n`.
  if (path.clip) {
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
  const auto inverse = usable_inverse(graphics.ctm);
  if (!inverse) return operation;
  const ClipWriter writer(graphics.ctm, *inverse);
  output.ops.push_back(content::Operation::create("q", {}));
  writer.rectangle(output.ops, {-kClipOuter, -kClipOuter, kClipOuter, kClipOuter});
  for (const Rect& piece : disjoint_pieces(clamped(marks))) writer.rectangle(output.ops, piece);
  output.ops.push_back(content::Operation::create("W*", {}));
  output.ops.push_back(content::Operation::create("n", {}));
  output.ops.push_back(operation);
  output.ops.push_back(content::Operation::create("Q", {}));
  output.changed = true;
  return std::nullopt;
}

}  // namespace vexa::redact::interp
