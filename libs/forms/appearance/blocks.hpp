// The pieces every widget appearance is built from: the box it is drawn in
// (from the widget's rectangle and MK rotation), the form XObject entries
// that place it, and the background and border from MK and BS. They only
// read the document; none adds or changes an object.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "cos/document.hpp"
#include "cos/object.hpp"

namespace vexa::forms::appearance {

// The box of one appearance. w and h are the unrotated sides (at least one
// point each); content is drawn in box coordinates 0..bw, 0..bh, and a
// turned widget carries the matrix that maps the box onto its rectangle.
struct BoxGeometry {
  double w = 1;
  double h = 1;
  bool rotated = false;
  std::array<double, 6> matrix{1, 0, 0, 1, 0, 0};
  double bw = 1;
  double bh = 1;

  // From a normalised rectangle (x0, y0, x1, y1) and a rotation of 0, 90,
  // 180 or 270 (any other counts as 0). A side that is not finite counts
  // as one point.
  static BoxGeometry of(const std::array<double, 4>& rect, int rotation);
  friend bool operator==(const BoxGeometry&, const BoxGeometry&) = default;
};

// Sets BBox [0 0 bw bh] and, for a turned box, Matrix; an existing entry
// keeps its place.
void form_xobject(cos::Dictionary& stream_dict, const BoxGeometry& geometry);

// The stroke colour operator matching a fill colour operator ("1 0 0 rg"
// gives "1 0 0 RG"); "0 G" for anything else.
std::string stroke_colour(std::string_view fill);

// A full circle as four Bezier arcs, counter-clockwise from its rightmost
// point, without a painting operator.
std::string circle_path(double cx, double cy, double r);

// Background and border operators, and how far the border reaches into the
// box from its edge (0 when nothing was stroked).
struct BorderAp {
  std::string content;
  double inset = 0;
};

// The background (MK BG) and border (MK BC with BS W and S) of a widget in a
// bw × bh box; drawn round when the widget's SVXfaRound is true.
BorderAp border_ap(const cos::Document& document, const cos::Dictionary& widget, double bw, double bh);

}  // namespace vexa::forms::appearance
