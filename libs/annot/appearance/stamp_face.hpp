// The face of a text stamp: a framed label with an optional by-line.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "annot/geometry.hpp"
#include "cos/object.hpp"

namespace vexa::annot::appearance {

// The appearance stream of a stamp drawn as text, with the rectangle
// (x0 < x1, y0 < y1) as its BBox: a frame in the colour (a tag pointing
// left, filled, for the sign-here stamps; a rounded rectangle on a pale
// tint for the others), the label in Helvetica-Bold fitted inside, and the
// by-line in Helvetica under it. The resources are the given ones with Font
// set to HelvB and Helv; "/GS0 gs" is written first when the opacity is
// below 1, so the caller's resources must then hold GS0. Characters without
// a WinAnsi byte are drawn as "?": callers check stamp texts first.
cos::Stream draw_stamp_text(std::string_view label, bool sign_here, const Rect& box, const Rgb& colour,
                            double opacity, std::optional<std::string_view> by_line,
                            cos::Dictionary resources);

}  // namespace vexa::annot::appearance
