// The normal appearance of Stamp annotations: outline signatures, picture
// stamps, fill-and-sign marks and the standard, sign-here and dynamic
// stamps.
#pragma once

#include <optional>

#include "annot/appearance/draw.hpp"
#include "cos/object.hpp"

namespace vexa::annot::appearance {

// A quarter-turn orientation as stored under SVStampRotate, SVTextRotate or
// SVPictureRotate: an Integer, or a finite Real without fraction (anything
// else is 0), reduced into 0..359 and lowered to 0, 90, 180 or 270.
int quarter_turn(const cos::Object* value);

// The Matrix that carries the box (0, 0, w, h) of an appearance drawn
// upright onto the rectangle turned by 90, 180 or 270 degrees; none for 0.
std::optional<cos::Object> quarter_turn_matrix(int turn, const Rect& rect);

// The appearance stream of a Stamp, which takes over the draft's resources
// and opacity prefix; none when the stamp is not one the program draws.
// Kinds are tried in order: SVOutline (filled shapes in the unit square of
// the Rect), SVPicture (an image or form placed in the Rect), then by Name
// the fill-and-sign marks SVCheck, SVCross, SVDot and SVLine, and the 22
// stamp names, which count only with SVStamp true.
std::optional<cos::Stream> build_stamp(const DrawContext& context, Draft draft);

}  // namespace vexa::annot::appearance
