/*
 * Answers small geometric and text questions from the values passed in and keeps nothing between
 * calls. Hit-testing narrows step by step: the visible rectangle, the image's unit square, then
 * each clip path through the winding count, which follows curves as short segments. Carrying
 * alignments splits both texts into lines, matches them from both ends and fills the gap from a
 * nearby old line.
 */
#include "edit/objects/page_items.hpp"

#include <algorithm>
#include <cmath>

namespace vexa::edit {
namespace {

using images::Point;

// Line segments per cubic curve when a path is followed around a point.
constexpr int kCurveSegments = 32;

bool finite(double v) { return std::isfinite(v); }

// The winding contribution of the segment a → b around p.
std::int64_t crossing(Point a, Point b, Point p) {
  const double side = (b.x - a.x) * (p.y - a.y) - (p.x - a.x) * (b.y - a.y);
  // side is positive when p lies left of a → b. The height test takes in the lower end of a
  // segment and leaves out the upper one, so a vertex shared by two segments is not counted twice
  // where the path passes p's height. A horizontal segment never counts.
  if (a.y <= p.y) {
    if (b.y > p.y && side > 0) return 1;
  } else if (b.y <= p.y && side < 0) {
    return -1;
  }
  return 0;
}

Point cubic_point(Point p0, Point p1, Point p2, Point p3, double t) {
  const double u = 1 - t;
  const double a = u * u * u;
  const double b = 3 * u * u * t;
  const double c = 3 * u * t * t;
  const double d = t * t * t;
  return {a * p0.x + b * p1.x + c * p2.x + d * p3.x, a * p0.y + b * p1.y + c * p2.y + d * p3.y};
}

// Gives at least one line: empty text is one empty line, and a final line feed adds an empty last
// line. The views borrow from the text.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  for (;;) {
    const std::size_t lf = text.find('\n');
    lines.push_back(text.substr(0, lf));
    if (lf == std::string_view::npos) return lines;
    text.remove_prefix(lf + 1);
  }
}

}  // namespace

bool valid_crop_fractions(const std::array<double, 4>& fractions) {
  for (double f : fractions) {
    if (!(finite(f) && f >= 0 && f < 1)) return false;
  }
  return fractions[0] + fractions[2] <= kMaxCropTrim && fractions[1] + fractions[3] <= kMaxCropTrim;
}

namespace images {

std::int64_t winding_number(const Path& path, Point point) {
  std::int64_t winding = 0;
  std::optional<Point> start;
  Point current{};
  auto line_to = [&](Point to) {
    winding += crossing(current, to, point);
    current = to;
  };
  // The start stays set after closing, so a line that follows a Close without a MoveTo begins
  // there. Closing twice adds a zero-length segment, which counts nothing.
  auto close = [&] {
    if (start) line_to(*start);
  };
  for (const PathElement& e : path) {
    switch (e.kind) {
      case PathElement::Kind::MoveTo:
        close();
        start = e.points[0];
        current = e.points[0];
        break;
      case PathElement::Kind::LineTo:
        if (!start) start = current;
        line_to(e.points[0]);
        break;
      case PathElement::Kind::CurveTo: {
        if (!start) start = current;
        // Copied because line_to moves current with each piece; the last piece has t = 1 and lands
        // on the curve's end point.
        const Point p0 = current;
        for (int i = 1; i <= kCurveSegments; ++i) {
          line_to(cubic_point(p0, e.points[0], e.points[1], e.points[2],
                              static_cast<double>(i) / kCurveSegments));
        }
        break;
      }
      case PathElement::Kind::Close:
        close();
        break;
    }
  }
  close();
  return winding;
}

bool placement_contains_point(const ImagePlacement& placement, Point point) {
  if (!finite(point.x) || !finite(point.y) || !placement.visible) return false;
  const Rect& v = *placement.visible;
  if (!(point.x >= v[0] && point.x <= v[2] && point.y >= v[1] && point.y <= v[3])) return false;

  if (!placement.is_form) {
    const auto& [a, b, c, d, e, f] = placement.matrix;
    const double det = a * d - b * c;
    // The determinant is compared with the size of its own two products, so a tiny image still
    // passes while one flattened almost to a line is refused at any scale.
    if (!finite(det) || det == 0 || !(std::abs(det) > (std::abs(b * c) + std::abs(a * d)) * 1e-12))
      return false;
    // The point through the inverse matrix.
    const double px = point.x - e;
    const double py = point.y - f;
    // With matrix [200 0 0 100 50 50] and the point (150, 100), px is 100, py is 50 and det is
    // 20000, so u and w are both 0.5, the image's middle.
    const double u = (d * px - c * py) / det;
    const double w = (a * py - b * px) / det;
    if (!(u >= 0 && u <= 1 && w >= 0 && w <= 1)) return false;
  }

  for (const Clip& clip : placement.clips) {
    if (!clip.path) continue;
    const std::int64_t winding = winding_number(*clip.path, point);
    if (clip.even_odd ? winding % 2 == 0 : winding == 0) return false;
  }
  return true;
}

}  // namespace images

std::optional<std::size_t> find_paragraph(const ListedParagraph& remembered,
                                          std::span<const ListedParagraph> current, std::size_t index) {
  auto matches = [&](const ListedParagraph& p) {
    if (p.text != remembered.text) return false;
    for (std::size_t i = 0; i < 4; ++i) {
      // Negated so that a NaN coordinate counts as a mismatch.
      if (!(std::abs(p.rect[i] - remembered.rect[i]) <= 0.01)) return false;
    }
    return true;
  };
  if (index < current.size() && matches(current[index])) return index;
  for (std::size_t i = 0; i < current.size(); ++i) {
    if (matches(current[i])) return i;
  }
  return std::nullopt;
}

std::vector<std::uint8_t> carry_line_aligns(std::string_view old_text, std::string_view new_text,
                                            std::span<const std::uint8_t> old_aligns,
                                            std::optional<std::size_t> caret) {
  if (old_aligns.empty()) return {};
  if (old_text == new_text) return {old_aligns.begin(), old_aligns.end()};

  const std::vector<std::string_view> old_lines = split_lines(old_text);
  const std::vector<std::string_view> new_lines = split_lines(new_text);
  const std::size_t b = old_lines.size();
  const std::size_t c = new_lines.size();
  const std::size_t n = std::min(b, c);
  std::size_t p = 0;
  while (p < n && old_lines[p] == new_lines[p]) ++p;
  std::size_t s = 0;
  while (s < n && old_lines[b - 1 - s] == new_lines[c - 1 - s]) ++s;

  std::size_t k = 0;
  std::size_t e = 0;
  // The matching ends cover the whole shorter text, so lines were only added or removed and the
  // split between head and tail is ambiguous; the caret settles it. Old "a\na" with alignments {1,
  // 2} becoming "a\na\na" with the caret at 3 gives t = 2, e = 1 and k = 1, hence {1, 1, 2}.
  if (s >= n - p && caret) {
    const std::size_t at = std::min(*caret, new_text.size());
    std::size_t t = static_cast<std::size_t>(std::count(new_text.begin(), new_text.begin() + at, '\n'));
    if (at > 0 && new_text[at - 1] != '\n') ++t;
    e = t > c ? 0 : c - t;
    e = std::min(std::max(e, n - p), s);
    k = n - e;
  } else {
    k = p;
    // Capped so that no line is counted in both the head and the tail, which keeps c - (k + e)
    // from wrapping below.
    e = std::min(n - p, s);
  }

  auto old_align = [&](std::size_t i) { return i < old_aligns.size() ? old_aligns[i] : kUnsetAlign; };
  std::uint8_t middle = 0;
  // New lines at the top take the first old line's alignment; lines inserted without replacing any
  // take that of the line above; otherwise the first replaced line's is used.
  if (k == 0) {
    middle = old_align(0);
  } else if (k + e == b) {
    middle = old_align(k - 1);
  } else {
    middle = old_align(k);
  }

  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i < k; ++i) out.push_back(old_align(i));
  out.insert(out.end(), c - (k + e), middle);
  for (std::size_t i = b - e; i < b; ++i) out.push_back(old_align(i));
  while (!out.empty() && out.back() == kUnsetAlign) out.pop_back();
  return out;
}

Rect paste_position(const Rect& source, double page_width, double page_height, std::uint64_t copies,
                    std::optional<images::Point> position) {
  const auto step = static_cast<double>(copies) * kPasteStep;
  const bool inputs_finite = std::all_of(source.begin(), source.end(), finite) && finite(page_width) &&
                             finite(page_height) && finite(step) &&
                             (!position || (finite(position->x) && finite(position->y)));
  if (!inputs_finite) return source;
  const double left = std::min(source[0], source[2]);
  const double top = std::max(source[1], source[3]);
  const double w = std::abs(source[2] - source[0]);
  const double h = std::abs(source[3] - source[1]);
  double x = position ? position->x : left + step;
  double y = position ? position->y : top - step;
  // The last clamp wins, so a copy larger than the page keeps its left and top edges on it. For a
  // 100 by 100 source at left 72, top 700 on a 612 by 792 page, 40 copies step 720 points and end
  // at {512, 0, 612, 100}.
  x = std::max(std::min(x, page_width - w), 0.0);
  y = std::min(std::max(y, h), page_height);
  return {x, y - h, x + w, y};
}

}  // namespace vexa::edit
