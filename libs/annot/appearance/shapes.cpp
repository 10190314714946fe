/*
 * Turns the geometry and colours of a comment dictionary into PDF path operators. Square, circle
 * and ink content is written in one pass once colours and points are known. A line is first worked
 * out as segments in doubles, so that a result that is not finite can be thrown away for the bare
 * line before any text exists. Its endings are then added to a local string, which reaches the
 * draft last, so a refusal leaves the draft untouched. Graphics state set early, such as colours,
 * width and dash, governs the paths that follow it.
 */
#include "annot/appearance/shapes.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

#include "annot/appearance/caption.hpp"
#include "annot/kinds.hpp"
#include "annot/numbers.hpp"
#include "annot/readers.hpp"
#include "fonts/standard14.hpp"
#include "fonts/strings.hpp"
#include "fonts/win_ansi.hpp"

namespace vexa::annot::appearance {
namespace {

// cos 30° and sin 30° as the arrow heads are computed with; the sine is
// the double nearest to sin(pi / 6), one step below 0.5.
constexpr double kCos30 = 0.8660254037844387;
constexpr double kSin30 = 0.49999999999999994;
// Serves as the sine too, the two being equal at 45°.
constexpr double kCos45 = 0.7071067811865476;

// Leader lengths and caption offsets are clamped to this many points
// (200 inches) either way.
constexpr double kOffsetLimit = 14400;

// Captions are set in Helvetica at this size.
constexpr double kCaptionSize = 10;

Point operator+(Point a, Point b) { return {a.x + b.x, a.y + b.y}; }
Point operator-(Point a, Point b) { return {a.x - b.x, a.y - b.y}; }
Point operator*(double k, Point p) { return {k * p.x, k * p.y}; }
Point operator-(Point p) { return {-p.x, -p.y}; }

// Needed even for points built from finite numbers, since adding or subtracting very large
// coordinates can overflow to infinity.
bool finite(Point p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// The vector turned counter-clockwise by the angle of (cos, sin).
Point rotate(Point v, double cos, double sin) { return {v.x * cos - v.y * sin, v.x * sin + v.y * cos}; }

std::string pair(Point p) { return fmt::format("{} {}", fmt_number(p.x), fmt_number(p.y)); }

// A missing key and a value that is not a number both come back as none, so callers need a single
// default for both.
std::optional<double> direct_number(const cos::Dictionary& dict, std::string_view key) {
  const cos::Object* value = dict.get(key);
  return value == nullptr ? std::nullopt : value->as_number();
}

// A leader length read as a number clamped to the offset limit; none when
// it is missing or not a number, and `non_finite` when it is not finite.
std::optional<double> clamped_offset(const cos::Dictionary& dict, std::string_view key,
                                     std::optional<double> non_finite) {
  const std::optional<double> value = direct_number(dict, key);
  if (!value) return std::nullopt;
  // Has to come before the clamp, which would turn an infinity into 14400 and let a NaN through.
  if (!std::isfinite(*value)) return non_finite;
  return std::clamp(*value, -kOffsetLimit, kOffsetLimit);
}

// One straight piece, stroked as a path of its own. build_line collects these before writing so
// that it can still discard them.
struct Segment {
  Point from;
  Point to;
};

}  // namespace

void build_square_circle(const DrawContext& context, Draft& draft) {
  const cos::Dictionary& dict = context.dict();
  const double w = context.border_width;
  const std::optional<Rgb> fill = read_colour(dict, "IC").rgb_or_none();
  const std::optional<Rgb>& stroke = context.colour;
  if (fill) draft.content += fill_colour_op(*fill);
  if (stroke)
    draft.content += fmt::format("{}{} w\n{}", stroke_colour_op(*stroke), fmt_number(w), border_dash(dict));
  // Neither colour operator has been written at this point, so the content stays as it was.
  if (!fill && !stroke) return;

  const auto [x0, y0, x1, y1] = context.rect;
  if (context.subtype == "Circle") {
    draft.content += ellipse_path(x0, y0, x1, y1);
  } else {
    // The operator takes a corner and a size, not two corners: a rect of 10 20 110 70 is written
    // as 10 20 100 50.
    draft.content += fmt::format("{} {} {} {} re\n", fmt_number(x0), fmt_number(y0), fmt_number(x1 - x0),
                                 fmt_number(y1 - y0));
  }
  // PDF strokes a width of 0 as the thinnest line the device can show. A border of 0 or less
  // therefore drops the stroke: fill and stroke becomes fill alone, and stroke alone becomes n,
  // which ends the path unpainted.
  if (fill && stroke)
    draft.content += w > 0 ? "B\n" : "f\n";
  else if (stroke)
    draft.content += w > 0 ? "S\n" : "n\n";
  else
    draft.content += "f\n";
}

bool build_ink(const DrawContext& context, Draft& draft) {
  const cos::Dictionary& dict = context.dict();
  if (!context.colour) return false;
  const cos::Object* list_value = dict.get("InkList");
  const cos::Array* strokes = list_value == nullptr ? nullptr : list_value->as_array();
  if (strokes == nullptr) return false;

  // Every stroke is read before anything is written, so that a bad stroke
  // late in the list leaves the draft as it was.
  std::vector<std::vector<Point>> paths;
  paths.reserve(strokes->size());
  for (const cos::Object& stroke : *strokes) {
    const cos::Array* numbers = stroke.as_array();
    if (numbers == nullptr) return false;
    std::vector<Point> points;
    points.reserve(numbers->size() / 2);
    // Each number is checked, but a point is added at odd indexes only, so a last unpaired number
    // is dropped: five numbers give two points.
    for (std::size_t i = 0; i < numbers->size(); ++i) {
      const std::optional<double> value = (*numbers)[i].as_number();
      // A number that is not finite would be drawn at the origin.
      if (!value || !std::isfinite(*value)) return false;
      // The number at i - 1 passed the check one turn earlier, so the fallback of 0 is not used.
      if (i % 2 == 1) points.push_back({(*numbers)[i - 1].as_number().value_or(0), *value});
    }
    paths.push_back(std::move(points));
  }

  std::string& out = draft.content;
  out += fmt::format("{}{} w 1 J 1 j\n{}", stroke_colour_op(*context.colour),
                     fmt_number(context.border_width), border_dash(dict));
  for (const std::vector<Point>& points : paths) {
    // A stroke with fewer than two numbers has no points, and points[0] below would not exist.
    if (points.empty()) continue;
    out += fmt::format("{} m\n", pair(points[0]));
    if (points.size() == 1) {
      // A lone point: a tiny segment, so that the round caps show a dot.
      out += fmt::format("{} l\n", pair({points[0].x + 0.01, points[0].y}));
    } else if (points.size() == 2) {
      out += fmt::format("{} l\n", pair(points[1]));
    } else {
      // The curves hold no start point of their own; they continue from the m operator written
      // above.
      for (const BezierSegment& segment : smooth_path(points))
        out += fmt::format("{} {} {} c\n", pair(segment.c1), pair(segment.c2), pair(segment.end));
    }
    out += "S\n";
  }
  // An empty list also ends here and counts as drawn, with just the colour, width and dash
  // operators written.
  return true;
}

// Colours, width and dash are not set here: the ending is painted with whatever the content before
// it has set.
bool line_ending_path(std::string& content, std::string_view ending, Point at, Point towards,
                      double border_width) {
  const std::optional<LineEnding> kind = parse_line_ending(ending);
  if (!kind) return false;
  // Tested before the direction, so None succeeds even when the points are too far apart for a
  // finite difference.
  if (*kind == LineEnding::None) return true;
  const Point d = towards - at;
  if (!finite(d)) return false;
  const double length = std::hypot(d.x, d.y);
  // Coinciding points give no direction, and the division below would be by zero.
  if (length == 0) return true;

  const Point p = at;
  Point u = (1 / length) * d;
  // The full size of the ending, with a negative width counted as 0: a width of 2 gives s = 12 and
  // h = 6.
  const double s = std::max(border_width, 0.0) * 3 + 6;
  const double h = s / 2;
  switch (*kind) {
    case LineEnding::None:
      return true;
    case LineEnding::Square:
      // Centred on the end and parallel to the page axes whatever the line's direction, as u is
      // not used.
      content += fmt::format("{} {} {} {} re h B\n", fmt_number(p.x - h), fmt_number(p.y - h), fmt_number(s),
                             fmt_number(s));
      return true;
    case LineEnding::Circle:
      content += ellipse_path(p.x - h, p.y - h, p.x + h, p.y + h);
      content += "B\n";
      return true;
    case LineEnding::Diamond:
      // The corners lie h from the end, two along the line and two across it, so the diamond turns
      // with the line.
      content += fmt::format("{} m {} l {} l {} l h B\n", pair(p + h * u), pair(p + h * Point{-u.y, u.x}),
                             pair(p - h * u), pair(p + h * Point{u.y, -u.x}));
      return true;
    case LineEnding::ROpenArrow:
    case LineEnding::RClosedArrow:
    case LineEnding::OpenArrow:
    case LineEnding::ClosedArrow: {
      // Turning u round puts the wings beyond the end instead of back over the line; the tip stays
      // at the end.
      if (*kind == LineEnding::ROpenArrow || *kind == LineEnding::RClosedArrow) u = -u;
      const bool open = *kind == LineEnding::OpenArrow || *kind == LineEnding::ROpenArrow;
      // Both wings are s long, 30° to either side of u. With the end at 0 0, the other point at
      // 100 0 and s = 12, they finish near 10.39 6 and 10.39 -6.
      content += fmt::format("{} m {} l {} l {}\n", pair(p + s * rotate(u, kCos30, kSin30)), pair(p),
                             pair(p + s * rotate(u, kCos30, -kSin30)), open ? "S" : "h B");
      return true;
    }
    case LineEnding::Butt: {
      const Point across{u.y, -u.x};
      content += fmt::format("{} m {} l S\n", pair(p + h * across), pair(p - h * across));
      return true;
    }
    case LineEnding::Slash: {
      const Point v = rotate(u, -kCos45, kCos45);  // turned by 135°
      content += fmt::format("{} m {} l S\n", pair(p - h * v), pair(p + h * v));
      return true;
    }
  }
  return false;
}

bool build_line(const DrawContext& context, Draft& draft) {
  const cos::Dictionary& dict = context.dict();
  if (!context.colour) return false;
  const std::optional<std::vector<double>> l = read_numbers(dict, "L");
  if (!l || l->size() != 4 || !std::all_of(l->begin(), l->end(), [](double v) { return std::isfinite(v); }))
    return false;
  const Point p1{(*l)[0], (*l)[1]};
  const Point p2{(*l)[2], (*l)[3]};

  std::vector<LineEnding> endings{LineEnding::None, LineEnding::None};
  // A missing entry means no endings, while one that is present but malformed refuses the whole
  // line.
  if (const cos::Object* le = dict.get("LE")) {
    const cos::Array* names = le->as_array();
    if (names == nullptr || names->size() != 2) return false;
    std::optional<std::vector<LineEnding>> parsed = parse_line_ending_array(*names);
    if (!parsed || parsed->size() != 2) return false;
    endings = std::move(*parsed);
  }

  const Rgb& stroke = *context.colour;
  // Without an interior colour, closed endings are filled with the line's own colour.
  const Rgb fill = read_colour(dict, "IC").rgb_or_none().value_or(stroke);
  const double w = context.border_width;

  Point a = p1;
  Point b = p2;
  std::vector<Segment> leaders;
  std::vector<Segment> line;
  std::optional<Segment> caption_leader;
  std::optional<std::string> caption;
  std::array<double, 6> matrix{};

  const double len = std::hypot(p2.x - p1.x, p2.y - p1.y);
  // Such a line has no usable direction, so leaders and caption, which are all placed along u and
  // n, are skipped.
  bool plain = len == 0 || !std::isfinite(len);
  if (!plain) {
    const Point u = (1 / len) * (p2 - p1);
    const Point n{-u.y, u.x};

    const double ll = clamped_offset(dict, "LL", 0.0).value_or(0);
    if (ll != 0) {
      const double llo = std::max(clamped_offset(dict, "LLO", 0.0).value_or(0), 0.0);
      const double lle = std::max(clamped_offset(dict, "LLE", 0.0).value_or(0), 0.0);
      // n is u turned 90° counter-clockwise, so a positive length moves the line to the left of
      // the way from p1 to p2.
      const Point dir = ll > 0 ? n : -n;
      const double offset = std::fabs(ll) + llo;
      a = p1 + offset * dir;
      b = p2 + offset * dir;
      // For a line from 0 0 to 100 0 with LL 20, LLO 5 and LLE 3, offset is 25: the line is drawn
      // at y = 25 and the leaders run from y = 5 to y = 28.
      leaders.push_back({p1 + llo * dir, p1 + (offset + lle) * dir});
      leaders.push_back({p2 + llo * dir, p2 + (offset + lle) * dir});
    }

    caption = plain_text(dict);
    if (caption) {
      const double tw = fonts::helvetica_text_width(*caption, kCaptionSize);
      // Text along a line that runs leftwards or straight down is set the opposite way, so that it
      // does not stand upside down.
      const bool reverse = u.x < 0 || (u.x == 0 && u.y < 0);
      const Point s = reverse ? -u : u;
      const double along = reverse ? -1 : 1;  // u · S
      Point co{0, 0};
      if (const std::optional<std::vector<double>> offsets = read_numbers(dict, "CO");
          offsets && offsets->size() == 2) {
        for (int i = 0; i < 2; ++i) {
          const double v = (*offsets)[i];
          const double c = std::isfinite(v) ? std::clamp(v, -kOffsetLimit, kOffsetLimit) : 0;
          (i == 0 ? co.x : co.y) = c;
        }
      }
      const std::optional<std::string_view> position = dict.get_name("CP");
      const bool top = position == std::optional<std::string_view>("Top");
      // Distance of the caption's centre from a, measured along u. The sign keeps a positive CO x
      // in reading direction: on a 100-point line running leftwards, 10 gives 40.
      const double v = along * co.x + len / 2;
      const Point centre = a + v * u;
      const Point normal{-s.y, s.x};
      // Height of the baseline over the line: with a width of 2, Top gives 1 + 2 = 3, while an
      // inline caption sits 3.5 below so that the line meets the letters near their middle.
      const double off = (top ? std::max(w, 0.0) / 2 + 2 : -3.5) + co.y;
      const Point origin = centre - (tw / 2) * s + off * normal;
      matrix = {s.x, s.y, -s.y, s.x, origin.x, origin.y};

      if (!top && std::fabs(co.y) < 5) {
        // The gap reaches 2 points past the text on both sides: length 100, text width 40 and v =
        // 50 leave pieces 0 to 28 and 72 to 100. A caption wider than the line leaves neither.
        const double gs = std::min(len, std::max(0.0, v - (tw / 2 + 2)));
        const double ge = std::min(len, std::max(0.0, v + tw / 2 + 2));
        if (gs > 0) line.push_back({a, a + gs * u});
        if (ge < len) line.push_back({a + ge * u, b});
      } else {
        line.push_back({a, b});
      }
      if (!top && std::fabs(co.y) >= 5) {
        // Out of the line's way: a short leader from the line to the
        // caption, stopping 0.4 of the text size short of it.
        const double sign = co.y > 0 ? 1 : -1;
        // A CO y of 20 gives 16 points and -20 gives -16; being at least 5 in size, it cannot
        // change sign here.
        caption_leader = Segment{centre, centre + (co.y - 0.4 * kCaptionSize * sign) * normal};
      }
    } else {
      line.push_back({a, b});
    }

    bool all_finite = finite(a) && finite(b);
    for (const auto* group : {&leaders, &line})
      for (const Segment& segment : *group)
        all_finite = all_finite && finite(segment.from) && finite(segment.to);
    if (caption_leader) all_finite = all_finite && finite(caption_leader->from) && finite(caption_leader->to);
    if (caption)
      all_finite =
          all_finite && std::all_of(matrix.begin(), matrix.end(), [](double m) { return std::isfinite(m); });
    // Finite input can still overflow on the way, so the finished geometry decides again.
    plain = !all_finite;
  }
  if (plain) {
    a = p1;
    b = p2;
    leaders.clear();
    // p1 and p2 were checked as finite on reading. If they coincide, the round cap set below shows
    // a dot.
    line.assign(1, Segment{p1, p2});
    caption_leader.reset();
    caption.reset();
  }

  std::string out = fmt::format("{}{}{} w 1 J 1 j\n{}", stroke_colour_op(stroke), fill_colour_op(fill),
                                fmt_number(w), border_dash(dict));
  auto write = [&out](const Segment& segment) {
    out += fmt::format("{} m {} l S\n", pair(segment.from), pair(segment.to));
  };
  for (const Segment& segment : leaders) write(segment);
  for (const Segment& segment : line) write(segment);
  if (caption_leader) write(*caption_leader);
  // The dash belongs to the line and leaders; the endings after this are outlined solid.
  out += "[] 0 d\n";
  // The endings sit on a and b, the shifted line, not on the points of /L.
  if (!line_ending_path(out, line_ending_name(endings[0]), a, b, w)) return false;
  if (!line_ending_path(out, line_ending_name(endings[1]), b, a, w)) return false;
  draft.content += out;

  if (caption) {
    std::string matrix_text;
    for (double m : matrix) matrix_text += fmt_number(m) + " ";
    draft.text += fmt::format("q 0 g BT /Helv {} Tf {}Tm {} Tj ET Q\n", fmt_number(kCaptionSize), matrix_text,
                              fonts::pdf_literal_string(fonts::encode_win_ansi(*caption)));
    // Must offer the name /Helv that the text above selects.
    draft.resources.set("Font", helv_font());
  }
  return true;
}

}  // namespace vexa::annot::appearance
