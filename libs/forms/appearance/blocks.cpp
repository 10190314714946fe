/*
 * Works out the box a widget appearance is drawn in and writes the PDF operators for its
 * background and border. BoxGeometry::of turns rectangle and rotation into box sides and a matrix,
 * and form_xobject writes these into a stream dictionary. border_ap draws in the same box
 * coordinates, taking its colours from MK and its style from BS, with stroke_colour and
 * circle_path as helpers. Its inset tells the caller how much of each edge the border has used up.
 */
#include "forms/appearance/blocks.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "forms/appearance/readers.hpp"
#include "forms/appearance/values.hpp"

namespace vexa::forms::appearance {
namespace {

// A reversed or empty rectangle also ends up as one point, which keeps later divisions and
// centring on a positive size.
double side(double length) { return std::isfinite(length) && length > 1 ? length : 1; }

void set_reals(cos::Dictionary& dict, std::string_view key, std::initializer_list<double> values) {
  cos::Array items;
  items.reserve(values.size());
  // PDF has no notation for infinity or not-a-number, so such values are written as 0.
  for (double v : values) items.push_back(cos::Object::real(std::isfinite(v) ? v : 0));
  dict.set(std::string(key), cos::Object::array(std::move(items)));
}

}  // namespace

BoxGeometry BoxGeometry::of(const std::array<double, 4>& rect, int rotation) {
  BoxGeometry g;
  g.w = side(rect[2] - rect[0]);
  g.h = side(rect[3] - rect[1]);
  g.bw = g.w;
  g.bh = g.h;
  // The quarter turns swap the box sides, and the last two matrix entries shift the turned box
  // back to the origin. At 90 a box point (x, y) lands on (w - y, x); since y runs from 0 to bh =
  // w, the result stays within 0..w.
  switch (rotation) {
    case 90:
      g.rotated = true;
      g.bw = g.h;
      g.bh = g.w;
      g.matrix = {0, 1, -1, 0, g.w, 0};
      break;
    case 180:
      g.rotated = true;
      g.matrix = {-1, 0, 0, -1, g.w, g.h};
      break;
    case 270:
      g.rotated = true;
      g.bw = g.h;
      g.bh = g.w;
      g.matrix = {0, -1, 1, 0, 0, g.h};
      break;
    default:
      break;
  }
  return g;
}

void form_xobject(cos::Dictionary& stream_dict, const BoxGeometry& geometry) {
  set_reals(stream_dict, "BBox", {0, 0, geometry.bw, geometry.bh});
  if (geometry.rotated) {
    const auto& m = geometry.matrix;
    set_reals(stream_dict, "Matrix", {m[0], m[1], m[2], m[3], m[4], m[5]});
  }
}

std::string stroke_colour(std::string_view fill) {
  // The operator is what follows the last space; a fill without a space has no operands and falls
  // back to black.
  const std::size_t space = fill.rfind(' ');
  if (space == std::string_view::npos) return "0 G";
  const std::string_view op = fill.substr(space + 1);
  const std::string_view operands = fill.substr(0, space);
  if (op == "g") return fmt::format("{} G", operands);
  if (op == "rg") return fmt::format("{} RG", operands);
  if (op == "k") return fmt::format("{} K", operands);
  return "0 G";
}

std::string circle_path(double cx, double cy, double r) {
  // 0.5523 is the usual handle length for a quarter circle drawn as one Bezier curve; for r = 10
  // the handles are 5.523 long.
  const double k = 0.5523 * r;
  const auto n = [](double v) { return fmt_number(v); };
  return fmt::format(
      "{} {} m {} {} {} {} {} {} c {} {} {} {} {} {} c {} {} {} {} {} {} c {} {} {} {} {} {} c ", n(cx + r),
      n(cy), n(cx + r), n(cy + k), n(cx + k), n(cy + r), n(cx), n(cy + r), n(cx - k), n(cy + r), n(cx - r),
      n(cy + k), n(cx - r), n(cy), n(cx - r), n(cy - k), n(cx - k), n(cy - r), n(cx), n(cy - r), n(cx + k),
      n(cy - r), n(cx + r), n(cy - k), n(cx + r), n(cy));
}

BorderAp border_ap(const cos::Document& document, const cos::Dictionary& widget, double bw, double bh) {
  const cos::ObjectPtr mk_value = detail::resolved(document, widget, "MK");
  const cos::Dictionary* mk = detail::dict_of(mk_value);
  const std::optional<std::string> bg = mk_colour(document, mk, "BG");
  const std::optional<std::string> bc = mk_colour(document, mk, "BC");
  const double b = border_width(document, widget);

  // A missing or longer style name leaves the solid border, and so does a letter not tested for
  // below.
  char style = 'S';
  const cos::ObjectPtr bs_value = detail::resolved(document, widget, "BS");
  if (const cos::Dictionary* bs = detail::dict_of(bs_value)) {
    if (const auto s = bs->get_name("S"); s && s->size() == 1) style = (*s)[0];
  }
  bool round = false;
  if (const cos::ObjectPtr r = detail::resolved(document, widget, "SVXfaRound")) round = r->as_bool() == true;

  const std::string dash = style == 'D' ? "[3] 0 d\n" : "";
  const auto n = [](double v) { return fmt_number(v); };
  BorderAp out;

  if (!round) {
    if (bg) out.content += fmt::format("{}\n0 0 {} {} re f\n", *bg, n(bw), n(bh));
    // The background stays even when there is no border. Written as !(b > 0) so that a
    // not-a-number width also stops here, with inset still 0.
    if (!bc || !(b > 0)) return out;
    const std::string sc = stroke_colour(*bc);
    if (style == 'U') {
      // The line is centred at b / 2, so its stroke covers the heights 0 to b.
      out.content += fmt::format("{}\n{} w\n0 {} m {} {} l S\n", sc, n(b), n(b / 2), n(bw), n(b / 2));
      out.inset = b;
      return out;
    }
    // Half the width is kept free on each side so the stroke stays inside the box: with bw = 100
    // and b = 2 the rectangle runs from 1 to 99 and the ink from 0 to 100. The dash is reset
    // afterwards so it does not reach later content.
    out.content += fmt::format("{}\n{} w\n{}{} {} {} {} re S\n[] 0 d\n", sc, n(b), dash, n(b / 2), n(b / 2),
                               n(bw - b), n(bh - b));
    if (style == 'B' || style == 'I') {
      const std::string_view c1 = style == 'B' ? "1 g" : "0.5 g";
      const std::string_view c2 = style == 'B' ? "0.5 g" : "0.75 g";
      const double wi = bw - b;
      const double hi = bh - b;
      // The left and top edges, as one L-shaped band of width b just inside the border.
      out.content +=
          fmt::format("{}\n{} {} m {} {} l {} {} l {} {} l {} {} l {} {} l f\n", c1, n(b), n(b), n(b), n(hi),
                      n(wi), n(hi), n(wi - b), n(hi - b), n(2 * b), n(hi - b), n(2 * b), n(2 * b));
      out.content +=
          fmt::format("{}\n{} {} m {} {} l {} {} l {} {} l {} {} l {} {} l f\n", c2, n(wi), n(hi), n(wi),
                      n(b), n(b), n(b), n(2 * b), n(2 * b), n(wi - b), n(2 * b), n(wi - b), n(hi - b));
      // The border and the band inside it each take b.
      out.inset = 2 * b;
    } else {
      out.inset = b;
    }
    return out;
  }

  const double smaller = std::isnan(bh) ? bw : std::min(bw, bh);
  // The floor at 0 keeps a negative side from giving a negative radius.
  const double r = std::max(smaller, 0.0) / 2;
  const double cx = bw / 2;
  const double cy = bh / 2;
  if (bg) out.content += fmt::format("{}\n{}f\n", *bg, circle_path(cx, cy, r));
  if (!bc || !(b > 0)) return out;
  if (style == 'U') {
    out.content +=
        fmt::format("{}\n{} w\n0 {} m {} {} l S\n", stroke_colour(*bc), n(b), n(b / 2), n(bw), n(b / 2));
    out.inset = b;
    return out;
  }
  // A border at least as wide as the circle leaves no ring to stroke, since r - b / 2 would be
  // zero or less. The disc is filled in the border colour instead, and the inset is its whole
  // diameter.
  if (2 * r <= b) {
    out.content += fmt::format("{}\n{}f\n", *bc, circle_path(cx, cy, r));
    out.inset = 2 * r;
    return out;
  }
  out.content += fmt::format("{}\n{} w\n{}{}S\n[] 0 d\n", stroke_colour(*bc), n(b), dash,
                             circle_path(cx, cy, r - b / 2));
  out.inset = b;
  return out;
}

}  // namespace vexa::forms::appearance
