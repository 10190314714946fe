// The face of a text stamp (a framed label with an optional by-line) and
// the closed Bezier outlines of circles and ellipses that the appearance
// builders share.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "cos/object.hpp"

namespace vexa::annot::appearance {

// The outline of a circle centred at (centre_x, 10), the middle line of the
// 20 x 20 box that note icons are drawn in: four counter-clockwise quarter
// arcs from (centre_x + radius, 10), control points 0.5523 of the radius
// from the arcs' ends, closed with "h".
std::string circle_path(double centre_x, double radius);

// The outline of the ellipse inscribed in the rectangle: four
// counter-clockwise quarter arcs from the middle of the right edge, control
// points 0.55228475 of the half axes from the arcs' ends, closed with "h".
// Corners given in the other order draw the same ellipse the other way round.
std::string ellipse_path(double x0, double y0, double x1, double y1);

// The appearance stream of a stamp drawn as text, with the rectangle
// (x0 < x1, y0 < y1) as its BBox: a frame in the colour (a tag pointing
// left, filled, for the sign-here stamps; a rounded rectangle on a pale
// tint for the others), the label in Helvetica-Bold fitted inside, and the
// by-line in Helvetica under it. The resources are the given ones with Font
// set to HelvB and Helv; "/GS0 gs" is written first when the opacity is
// below 1, so the caller's resources must then hold GS0. Characters without
// a WinAnsi byte are drawn as "?": callers check stamp texts first.
cos::Stream draw_stamp_text(std::string_view label, bool sign_here, const std::array<double, 4>& box,
                            const std::array<double, 3>& colour, double opacity,
                            std::optional<std::string_view> by_line, cos::Dictionary resources);

}  // namespace vexa::annot::appearance
