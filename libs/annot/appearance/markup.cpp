/*
 * Writes the graphics operators for text markup, carets, polygons, polylines and redaction marks
 * into a Draft that the caller has started. Text markup and redaction marks share read_quads,
 * which accepts or refuses QuadPoints as a whole, and work through the quadrilaterals one by one;
 * carets start from the Rect, and polygons and polylines from Vertices. The builders that return
 * bool report false before they have added anything to the draft. build_caret has no failure
 * result and falls back to the plain Rect or leaves out its sign.
 */
#include "annot/appearance/markup.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "annot/appearance/shapes.hpp"
#include "annot/kinds.hpp"
#include "annot/numbers.hpp"
#include "annot/readers.hpp"

namespace vexa::annot::appearance {
namespace {

// The colours of carets and redaction marks without a C.
constexpr Rgb kCaretColour{0, 0.47, 0.84};
constexpr Rgb kRedactColour{0.89, 0.13, 0.13};

// The Helvetica width of the paragraph sign (WinAnsi 0xB6), in thousandths
// of an em.
constexpr double kParagraphSignWidth = 537;

Point operator+(Point a, Point b) { return {a.x + b.x, a.y + b.y}; }
Point operator-(Point a, Point b) { return {a.x - b.x, a.y - b.y}; }
Point operator*(double k, Point p) { return {k * p.x, k * p.y}; }

std::string pair(Point p) { return fmt::format("{} {}", fmt_number(p.x), fmt_number(p.y)); }

bool all_finite(const std::vector<double>& numbers) {
  return std::all_of(numbers.begin(), numbers.end(), [](double v) { return std::isfinite(v); });
}

// One quadrilateral of QuadPoints: P1 and P2 along the top edge, P3 and P4
// along the bottom edge.
struct Quad {
  Point p1, p2, p3, p4;
};

// The quadrilaterals of /QuadPoints; none when it is missing, empty, not a
// whole number of quadrilaterals or holds a number that is not finite
// (which would be written as 0 and draw towards the origin).
std::optional<std::vector<Quad>> read_quads(const cos::Dictionary& dict) {
  const std::optional<std::vector<double>> numbers = read_numbers(dict, "QuadPoints");
  // Eight numbers make one quadrilateral: 16 give two, while 12 refuse the whole array rather than
  // keep the first eight.
  if (!numbers || numbers->empty() || numbers->size() % 8 != 0 || !all_finite(*numbers)) return std::nullopt;
  std::vector<Quad> quads;
  quads.reserve(numbers->size() / 8);
  for (std::size_t i = 0; i < numbers->size(); i += 8) {
    const double* q = numbers->data() + i;
    quads.push_back({{q[0], q[1]}, {q[2], q[3]}, {q[4], q[5]}, {q[6], q[7]}});
  }
  return quads;
}

double distance(Point a, Point b) { return std::hypot(b.x - a.x, b.y - a.y); }

// Draws a zigzag on the bottom edge from P3 to P4, with even points raised and odd ones on the
// edge. For a height of 12 and a length of 60 the amplitude is 0.75 (peaks 1.5 high), the step 3,
// the number of strokes 20 and the line width 0.6.
void write_squiggly(std::string& out, const Rgb& colour, const Quad& quad) {
  const double h = distance(quad.p3, quad.p1);
  const double amplitude = std::max(0.06 * h, 0.75);
  const double length = distance(quad.p3, quad.p4);
  double teeth = std::ceil(length / std::max(0.25 * h, 1.5));
  // Huge coordinates can overflow to infinity and divide to NaN, which must not reach the cast to
  // int. The lower bound of 1 also keeps i / n below from dividing by zero on an edge without
  // length.
  teeth = std::isnan(teeth) ? 1 : std::clamp(teeth, 1.0, kMaxSquigglyTeeth);
  const int n = static_cast<int>(teeth);
  // The direction from the bottom edge to the top one, so the teeth follow rotated text; without a
  // height it points straight up instead of dividing by zero.
  const Point normal = h > 0 ? (1 / h) * (quad.p1 - quad.p3) : Point{0, 1};
  out += fmt::format("{}{} w 1 j\n", stroke_colour_op(colour),
                     fmt_number(std::max(0.5, std::min(2.0, 0.05 * h))));
  for (int i = 0; i <= n; ++i) {
    const Point q = quad.p3 + (static_cast<double>(i) / n) * (quad.p4 - quad.p3) +
                    (i % 2 == 0 ? 2 * amplitude : 0.0) * normal;
    out += fmt::format("{} {}\n", pair(q), i == 0 ? "m" : "l");
  }
  out += "S\n";
}

}  // namespace

bool build_text_markup(const DrawContext& context, Draft& draft) {
  const std::optional<std::vector<Quad>> quads = read_quads(context.dict());
  if (!quads || !context.colour) return false;
  const Rgb& colour = *context.colour;
  std::string& out = draft.content;
  for (const Quad& quad : *quads) {
    if (context.subtype == "Highlight") {
      out += fill_colour_op(colour);
      // P3 lies below P1 and P4 below P2, so the outline runs P1, P2, P4, P3; taking them in
      // numeric order would cross the shape over itself.
      out += fmt::format("{} m {} l {} l {} l h f\n", pair(quad.p1), pair(quad.p2), pair(quad.p4),
                         pair(quad.p3));
    } else if (context.subtype == "Squiggly") {
      write_squiggly(out, colour, quad);
    } else {
      // Underline near the bottom edge, strike-out through the middle of
      // the x-height.
      const double t = context.subtype == "StrikeOut" ? 0.42 : 0.08;
      // Each end is placed on its own side edge, so the line follows slanted quadrilaterals. At a
      // height of 10 a strike-out lies 4.2 above the bottom edge and is 0.7 wide.
      const double h = distance(quad.p3, quad.p1);
      out += fmt::format("{}{} w\n{} m {} l S\n", stroke_colour_op(colour),
                         fmt_number(std::max(0.5, std::min(3.0, 0.07 * h))),
                         pair(quad.p3 + t * (quad.p1 - quad.p3)), pair(quad.p4 + t * (quad.p2 - quad.p4)));
    }
  }
  return true;
}

void build_caret(const DrawContext& context, Draft& draft) {
  const cos::Dictionary& dict = context.dict();
  const Rgb colour = context.colour.value_or(kCaretColour);
  const auto [x0, y0, x1, y1] = context.rect;

  // RD in the order of the PDF standard: left, top, right, bottom.
  double bx0 = x0, by0 = y0, bx1 = x1, by1 = y1;
  if (const std::optional<std::vector<double>> rd = read_numbers(dict, "RD");
      rd && rd->size() == 4 &&
      std::all_of(rd->begin(), rd->end(), [](double v) { return std::isfinite(v) && !std::signbit(v); })) {
    // Insets that would leave no area are ignored as a whole, and the caret then fills the Rect.
    const double l = x0 + (*rd)[0], b = y0 + (*rd)[3], r = x1 - (*rd)[2], t = y1 - (*rd)[1];
    if (l < r && b < t) {
      bx0 = l;
      by0 = b;
      bx1 = r;
      by1 = t;
    }
  }

  std::optional<Point> sign_origin;
  double sign_size = 0;
  if (dict.get_name("Sy") == std::optional<std::string_view>("P")) {
    const double size = 0.6 * (by1 - by0);
    // The sign's width plus a gap of a tenth of its size. With a caret 6 wide and 10 high that
    // reaches the right edge of the Rect, size is 6 and need 3.82; the caret gives up 3, and the
    // sign shrinks by 3 / 3.82 to about 4.7.
    const double need = kParagraphSignWidth / 1000 * size + 0.1 * size;
    double room = x1 - bx1;
    if (need > room) {
      // The caret gives up to half its width to the sign.
      bx1 -= std::min(need - room, (bx1 - bx0) * 0.5);
      room = x1 - bx1;
    }
    const double scale = need > room ? room / need : 1;
    sign_size = size * scale;
    if (sign_size > 0 && std::isfinite(sign_size))
      sign_origin = Point{bx1 + 0.1 * size * scale, by0 + 0.18 * sign_size};
  }

  // Measured only now, because making room for the sign may have moved bx1. The two curves mirror
  // each other around m and meet in the tip at the top.
  const double w = bx1 - bx0;
  const double h = by1 - by0;
  const double m = (bx0 + bx1) / 2;
  draft.content +=
      fmt::format("{}{} m {} {} {} c {} {} {} c h f\n", fill_colour_op(colour), pair({bx0, by0}),
                  pair({m - 0.1 * w, by0 + 0.2 * h}), pair({m, by1 - 0.25 * h}), pair({m, by1}),
                  pair({m, by1 - 0.25 * h}), pair({m + 0.1 * w, by0 + 0.2 * h}), pair({bx1, by0}));
  if (sign_origin) {
    // The sign is written as the single WinAnsi byte, not as UTF-8, to match the encoding of Helv.
    // That font goes into the resources only when the sign is drawn.
    draft.content +=
        fmt::format("BT /Helv {} Tf {} Td (\xB6) Tj ET\n", fmt_number(sign_size), pair(*sign_origin));
    draft.resources.set("Font", helv_font());
  }
}

bool build_polygon(const DrawContext& context, Draft& draft) {
  const cos::Dictionary& dict = context.dict();
  const std::optional<std::vector<double>> vertices = read_numbers(dict, "Vertices");
  if (!vertices || vertices->size() < 4 || vertices->size() % 2 != 0 || !all_finite(*vertices)) return false;
  std::vector<Point> points;
  points.reserve(vertices->size() / 2);
  for (std::size_t i = 0; i < vertices->size(); i += 2)
    points.push_back({(*vertices)[i], (*vertices)[i + 1]});

  const bool closed = context.subtype == "Polygon";
  const std::optional<Rgb> interior = read_colour(dict, "IC").rgb_or_none();
  const bool filled = closed && interior.has_value();
  std::optional<std::vector<LineEnding>> endings;
  if (!closed) {
    if (const cos::Object* le = dict.get("LE")) {
      const cos::Array* names = le->as_array();
      if (names == nullptr || names->size() != 2) return false;
      endings = parse_line_ending_array(*names);
      if (!endings || endings->size() != 2) return false;
      // The endings are filled with IC or else C, and value_or below dereferences the colour even
      // when IC is present, so a missing C has to be refused here.
      if (!context.colour) return false;
    }
  }

  const double w = context.border_width;
  // Collected apart from the draft, because a line ending can still fail after the path has been
  // written.
  std::string out;
  if (filled) out += fill_colour_op(*interior);
  if (context.colour)
    out += fmt::format("{}{} w 1 J 1 j\n{}", stroke_colour_op(*context.colour), fmt_number(w),
                       border_dash(dict));

  if (context.cloudy) {
    double intensity = 1;
    const cos::Object* be = dict.get("BE");
    const cos::Dictionary* style = be == nullptr ? nullptr : be->as_dictionary();
    if (style == nullptr && be != nullptr && be->as_stream() != nullptr) style = &be->as_stream()->dict;
    if (style != nullptr)
      if (const cos::Object* i = style->get("I"))
        if (const std::optional<double> value = i->as_number(); value && std::isfinite(*value))
          intensity = std::clamp(*value, 0.5, 2.0);
    // The radius grows with the border: width 1 at intensity 1 gives 7.5, width 2 at intensity 2
    // gives 18.
    out += cloud_path(points, (std::max(w, 0.0) * 1.5 + 6) * intensity);
  } else {
    for (std::size_t i = 0; i < points.size(); ++i)
      out += fmt::format("{} {}\n", pair(points[i]), i == 0 ? "m" : "l");
    if (closed) out += "h\n";
  }

  // A line width of 0 still paints a thin line in PDF, so the stroke is left out by choosing f or
  // n instead. The n ends a path that has neither stroke nor fill.
  if (context.colour)
    out += filled ? (w > 0 ? "B\n" : "f\n") : (w > 0 ? "S\n" : "n\n");
  else
    out += filled ? "f\n" : "n\n";

  if (endings) {
    // The dash pattern is switched off so that the endings get solid outlines. Each ending takes
    // its tip and the neighbouring vertex for its direction; at least two vertices are assured by
    // the check at the top.
    out += "[] 0 d\n" + fill_colour_op(interior.value_or(*context.colour));
    if (!line_ending_path(out, line_ending_name((*endings)[0]), points[0], points[1], w)) return false;
    if (!line_ending_path(out, line_ending_name((*endings)[1]), points.back(), points[points.size() - 2], w))
      return false;
  }
  draft.content += out;
  return true;
}

bool build_redact(const DrawContext& context, Draft& draft) {
  const std::optional<std::vector<Quad>> quads = read_quads(context.dict());
  if (!quads) return false;
  std::string& out = draft.content;
  // Colour and width are set once for all marks, which are outlined with S and not filled.
  out += stroke_colour_op(context.colour.value_or(kRedactColour)) + "1 w\n";
  for (const Quad& quad : *quads)
    out +=
        fmt::format("{} m {} l {} l {} l h S\n", pair(quad.p1), pair(quad.p2), pair(quad.p4), pair(quad.p3));
  return true;
}

}  // namespace vexa::annot::appearance
