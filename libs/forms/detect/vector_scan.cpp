// Reading a page's path operators for boxes and horizontal rules.
//
// Each subpath is collected as a draft of at most 17 points with its nearly
// horizontal segments. When the path is painted, a subpath that reduces to
// four points with alternating horizontal and vertical edges is a box;
// rectangles (re) are boxes as they stand; what else a path paints gives
// only its horizontal segments, as rules. A box too flat to write in (less
// than 1.5 high) is a rule along its middle.
#include "forms/detect/vector_scan.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "content/content.hpp"
#include "content/matrix.hpp"
#include "pages/page_tree.hpp"

namespace vexa::forms {

void push_nonempty(detect::PathDraft& draft, std::vector<detect::PathDraft>& paths) {
  detect::PathDraft taken = std::move(draft);
  draft = detect::PathDraft{};
  if (!taken.segments.empty() || (!taken.curved && taken.points.size() > 3))
    paths.push_back(std::move(taken));
}

}  // namespace vexa::forms

namespace vexa::forms::detect {
namespace {

// Coordinates this close count as equal when outlines are compared.
constexpr double kSame = 0.000001;
// A straight segment is horizontal when it rises less than this ...
constexpr double kFlatRise = 0.5;
// ... and runs more than this.
constexpr double kFlatRun = 1;
// A painted box lower than this and wider than kFlatRun is a rule.
constexpr double kRuleHeight = 1.5;

constexpr content::Matrix kIdentity{1, 0, 0, 1, 0, 0};

// m × ctm: m applied first, then ctm.
content::Matrix concat(const content::Matrix& m, const content::Matrix& ctm) {
  return {m[0] * ctm[0] + m[1] * ctm[2],          m[0] * ctm[1] + m[1] * ctm[3],
          m[2] * ctm[0] + m[3] * ctm[2],          m[2] * ctm[1] + m[3] * ctm[3],
          m[4] * ctm[0] + m[5] * ctm[2] + ctm[4], m[4] * ctm[1] + m[5] * ctm[3] + ctm[5]};
}

Point apply(const content::Matrix& m, double x, double y) {
  return {m[0] * x + m[2] * y + m[4], m[1] * x + m[3] * y + m[5]};
}

// The first n operands as numbers; none when there are fewer or one of
// them is no number.
template <std::size_t N>
std::optional<std::array<double, N>> numbers(std::span<const cos::Object> operands) {
  if (operands.size() < N) return std::nullopt;
  std::array<double, N> out{};
  for (std::size_t i = 0; i < N; ++i) {
    const auto v = operands[i].as_number();
    if (!v) return std::nullopt;
    out[i] = *v;
  }
  return out;
}

bool finite(const Rect& r) {
  return std::all_of(r.begin(), r.end(), [](double v) { return std::isfinite(v); });
}

bool same(const Point& a, const Point& b) {
  return std::abs(a[0] - b[0]) < kSame && std::abs(a[1] - b[1]) < kSame;
}

bool between(double v, double a, double b) {
  return v >= std::min(a, b) - kSame && v <= std::max(a, b) + kSame;
}

// Whether point i of the closed outline lies on the horizontal or vertical
// line through its two neighbours, between them: a point that adds no
// corner.
bool adds_no_corner(const std::vector<Point>& pts, std::size_t i) {
  const std::size_t n = pts.size();
  const Point& prev = pts[(i + n - 1) % n];
  const Point& p = pts[i];
  const Point& next = pts[(i + 1) % n];
  const bool on_row =
      std::abs(prev[1] - p[1]) < kSame && std::abs(next[1] - p[1]) < kSame && between(p[0], prev[0], next[0]);
  const bool on_column =
      std::abs(prev[0] - p[0]) < kSame && std::abs(next[0] - p[0]) < kSame && between(p[1], prev[1], next[1]);
  return on_row || on_column;
}

// The bounding box of a closed outline of four corners whose edges turn
// between horizontal and vertical; none for any other shape.
std::optional<Rect> outline_box(std::vector<Point> pts, bool closed, bool filled) {
  bool ends_meet = false;
  if (pts.size() >= 2 && same(pts.back(), pts.front())) {
    pts.pop_back();
    ends_meet = true;
  }
  if (!closed && !filled && !ends_meet) return std::nullopt;
  for (std::size_t i = 0; pts.size() > 4 && i < pts.size();) {
    if (adds_no_corner(pts, i)) {
      pts.erase(pts.begin() + static_cast<std::ptrdiff_t>(i));
      i = 0;
    } else {
      ++i;
    }
  }
  if (pts.size() != 4) return std::nullopt;
  // 1 for a horizontal edge, 2 for a vertical one, 0 for neither.
  int kinds[4];
  for (std::size_t i = 0; i < 4; ++i) {
    const Point& a = pts[i];
    const Point& b = pts[(i + 1) % 4];
    const bool flat = std::abs(a[1] - b[1]) < kSame;
    const bool upright = std::abs(a[0] - b[0]) < kSame;
    kinds[i] = flat == upright ? 0 : (flat ? 1 : 2);
  }
  const bool turns =
      kinds[0] != 0 && kinds[1] != 0 && kinds[0] != kinds[1] && kinds[2] == kinds[0] && kinds[3] == kinds[1];
  if (!turns) return std::nullopt;
  Rect box{pts[0][0], pts[0][1], pts[0][0], pts[0][1]};
  for (const Point& p : pts) {
    box[0] = std::min(box[0], p[0]);
    box[1] = std::min(box[1], p[1]);
    box[2] = std::max(box[2], p[0]);
    box[3] = std::max(box[3], p[1]);
  }
  return box;
}

class Scanner {
 public:
  void run(cos::BytesView bytes) {
    content::Parser parser(bytes);
    while (auto operation = content::next_operation(parser)) apply_operation(*operation);
  }

  Blanks result;

 private:
  void apply_operation(const content::Operation& operation) {
    const std::string_view op = operation.op;
    const std::span<const cos::Object> args = operation.operands;
    if (op.size() > 2) return;
    if (op == "q") {
      save();
    } else if (op == "Q") {
      restore();
    } else if (op == "cm") {
      if (const auto m = numbers<6>(args)) transform(*m);
    } else if (op == "m") {
      finish_subpath();
      current_.reset();
      if (const auto v = numbers<2>(args)) {
        const Point p = apply(ctm_, (*v)[0], (*v)[1]);
        open_.points.push_back(p);
        current_ = p;
      }
    } else if (op == "l") {
      if (const auto v = numbers<2>(args)) line_to(apply(ctm_, (*v)[0], (*v)[1]));
    } else if (op == "c") {
      if (const auto v = numbers<6>(args)) curve_to(apply(ctm_, (*v)[4], (*v)[5]));
    } else if (op == "v" || op == "y") {
      if (const auto v = numbers<4>(args)) curve_to(apply(ctm_, (*v)[2], (*v)[3]));
    } else if (op == "h") {
      close_subpath();
    } else if (op == "re") {
      finish_subpath();
      if (const auto v = numbers<4>(args)) rectangle(*v);
    } else if (op == "n") {
      clear_path();
    } else if (op == "f" || op == "F" || op == "f*" || op == "B" || op == "B*") {
      paint(true);
    } else if (op == "S") {
      paint(false);
    } else if (op == "b" || op == "b*") {
      close_subpath();
      paint(true);
    } else if (op == "s") {
      close_subpath();
      paint(false);
    }
  }

  // q beyond kMaxSavedMatrices is only counted. While it is, the matrix
  // that a Q would bring back is not known, unless no cm below the level
  // returned to changed it; paths painted meanwhile are ignored.
  void save() {
    if (overflow_ == 0 && saved_.size() < kMaxSavedMatrices) {
      saved_.push_back(ctm_);
      return;
    }
    if (overflow_ == 0) kept_ = ctm_;
    ++overflow_;
  }

  void restore() {
    if (overflow_ == 0) {
      if (!saved_.empty()) {
        ctm_ = saved_.back();
        saved_.pop_back();
      }
      return;
    }
    --overflow_;
    if (overflow_ == 0) {
      ctm_ = kept_;
      lowest_cm_level_.reset();
      transform_unknown_ = false;
    } else if (!lowest_cm_level_ || overflow_ < *lowest_cm_level_) {
      transform_unknown_ = true;
    }
  }

  void transform(const content::Matrix& m) {
    ctm_ = concat(m, ctm_);
    if (overflow_ > 0 && (!lowest_cm_level_ || overflow_ < *lowest_cm_level_)) lowest_cm_level_ = overflow_;
  }

  void line_to(const Point& p) {
    if (!current_) return;
    const Point from = *current_;
    if (open_.closed) open_.curved = true;
    if (!open_.curved) {
      if (open_.points.empty()) open_.points.push_back(from);
      if (open_.points.size() < kMaxDraftPoints) {
        open_.points.push_back(p);
      } else {
        open_.curved = true;
      }
    }
    if (std::abs(p[1] - from[1]) < kFlatRise && std::abs(p[0] - from[0]) > kFlatRun) {
      open_.segments.push_back({std::min(from[0], p[0]), from[1], std::max(from[0], p[0]), from[1]});
    }
    current_ = p;
  }

  void curve_to(const Point& end) {
    open_.curved = true;
    current_ = end;
  }

  void close_subpath() {
    open_.closed = true;
    if (!open_.points.empty()) current_ = open_.points.front();
  }

  void rectangle(const std::array<double, 4>& v) {
    pending_boxes_.push_back(content::transform_rect(ctm_, {v[0], v[1], v[0] + v[2], v[1] + v[3]}));
    // The rectangle is a box already; its subpath is no outline to judge.
    const Point start = apply(ctm_, v[0], v[1]);
    open_.points.push_back(start);
    open_.curved = true;
    current_ = start;
  }

  void finish_subpath() { push_nonempty(open_, subpaths_); }

  void clear_path() {
    open_ = PathDraft{};
    subpaths_.clear();
    pending_boxes_.clear();
    current_.reset();
  }

  void paint(bool filled) {
    if (transform_unknown_) {
      clear_path();
      return;
    }
    finish_subpath();
    std::vector<Rect> rules;
    for (PathDraft& path : subpaths_) {
      const bool plain =
          !path.curved && std::all_of(path.points.begin(), path.points.end(), [](const Point& p) {
            return std::isfinite(p[0]) && std::isfinite(p[1]);
          });
      if (plain) {
        if (const auto box = outline_box(std::move(path.points), path.closed, filled)) {
          pending_boxes_.push_back(*box);
          continue;
        }
      }
      rules.insert(rules.end(), path.segments.begin(), path.segments.end());
    }
    for (const Rect& box : pending_boxes_) {
      // Coordinates past every double (a runaway matrix) mark nothing.
      if (!finite(box)) continue;
      if (box[3] - box[1] < kRuleHeight && box[2] - box[0] > kFlatRun) {
        const double y = (box[1] + box[3]) / 2;
        result.lines.push_back({box[0], y, box[2], y});
      } else {
        result.boxes.push_back(box);
      }
    }
    for (const Rect& rule : rules) {
      if (finite(rule)) result.lines.push_back(rule);
    }
    clear_path();
  }

  content::Matrix ctm_ = kIdentity;
  std::vector<content::Matrix> saved_;
  // q operators past the saved limit, still open.
  std::size_t overflow_ = 0;
  // The matrix at the first q past the limit.
  content::Matrix kept_ = kIdentity;
  // The lowest overflow level at which a cm changed the matrix.
  std::optional<std::size_t> lowest_cm_level_;
  bool transform_unknown_ = false;

  PathDraft open_;
  std::vector<PathDraft> subpaths_;
  std::vector<Rect> pending_boxes_;
  std::optional<Point> current_;
};

}  // namespace

Blanks scan_content(cos::BytesView content) {
  Scanner scanner;
  scanner.run(content);
  return std::move(scanner.result);
}

Blanks scan_page(const cos::Document& document, std::size_t page_index) {
  const auto page = pages::entry_at(document, page_index);
  if (!page) return {};
  const cos::Object* contents = page->dictionary.get("Contents");
  if (!contents) return {};
  cos::StreamBudget budget(kPageScanDecodeLimit);
  cos::Bytes joined;
  for (auto& stream : document.content_bytes(budget, *contents)) {
    if (!stream) continue;
    joined.insert(joined.end(), stream->begin(), stream->end());
    joined.push_back(' ');
  }
  return scan_content(joined);
}

}  // namespace vexa::forms::detect
