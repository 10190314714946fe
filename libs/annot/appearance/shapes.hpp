// The appearances of the vector comments: rectangles and ovals (Square,
// Circle), freehand drawings (Ink) and lines (Line) with their endings,
// leader lines and captions. The ending path is shared with polylines and
// callouts. Each builder appends to the draft it is lent and says whether
// it drew; the caller wraps the draft into a Form XObject over /Rect.
#pragma once

#include <string>
#include <string_view>

#include "annot/appearance/draw.hpp"
#include "annot/geometry.hpp"

namespace vexa::annot::appearance {

// Fill from IC and stroke from C (each only when it is an RGB colour) over
// the whole /Rect: a rectangle for Square, the inscribed ellipse for Circle.
// With neither colour the appearance stays empty; it always counts as drawn.
void build_square_circle(const DrawContext& context, Draft& draft);

// Every stroke of /InkList with round caps and joins, smoothed through three
// or more points, a dot for a single point. False without an RGB C, when
// /InkList is not an array, or when a stroke is not an array of finite
// numbers.
bool build_ink(const DrawContext& context, Draft& draft);

// The line of /L with its endings (/LE), leader lines (/LL, /LLO, /LLE) and
// its caption (Cap, CP, CO) in black Helvetica. False without an RGB C,
// when /L is not four finite numbers or /LE is not two ending names.
bool build_line(const DrawContext& context, Draft& draft);

// Appends the path and painting operator of one line ending sitting at `at`
// and facing away from `towards`, sized for the border width. True when it
// drew, and for None and when the two points coincide (nothing drawn);
// false when the name is not a line ending or the direction is not finite.
bool line_ending_path(std::string& content, std::string_view ending, Point at, Point towards,
                      double border_width);

}  // namespace vexa::annot::appearance
