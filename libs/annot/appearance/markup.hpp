// The appearances of text markup (Highlight, Underline, StrikeOut,
// Squiggly), insertion carets (Caret), polygons and polylines (Polygon,
// PolyLine) and redaction marks (Redact). Each builder appends to the draft
// it is lent; a false answer means that the comment gets no appearance.
#pragma once

#include "annot/appearance/draw.hpp"

namespace vexa::annot::appearance {

// Squiggly underlines have at most this many teeth per quadrilateral.
inline constexpr double kMaxSquigglyTeeth = 10'000;

// Every quadrilateral of /QuadPoints, in C: filled for a highlight, a line
// near its bottom (underline) or middle (strike-out), or a zigzag along its
// bottom (squiggly). False without C or without a whole, finite list of
// quadrilaterals.
bool build_text_markup(const DrawContext& context, Draft& draft);

// The caret shape in C (a blue default) inside /Rect less /RD, and for /Sy
// /P a paragraph sign to its right, squeezed into what room /Rect leaves.
void build_caret(const DrawContext& context, Draft& draft);

// The outline of /Vertices in C, closed and filled from IC for a Polygon
// (cloudy when BE asks), open with the endings of /LE for a PolyLine. False
// when the vertices are not at least two finite points, or /LE is not two
// ending names.
bool build_polygon(const DrawContext& context, Draft& draft);

// An outline of width 1 around every quadrilateral of /QuadPoints, in C or
// a red default. False without a whole, finite list of quadrilaterals.
bool build_redact(const DrawContext& context, Draft& draft);

}  // namespace vexa::annot::appearance
