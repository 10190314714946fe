// The icons of sticky notes (Text) and file attachments (FileAttachment):
// fixed path programs in a 20 by 20 box, chosen by the annotation's /Name
// and coloured with its C.
#pragma once

#include <string_view>

#include "annot/appearance/draw.hpp"
#include "annot/geometry.hpp"
#include "cos/object.hpp"

namespace vexa::annot::appearance::symbols {

// The icon's side in points; the appearance's BBox is [0 0 20 20].
inline constexpr double kIconSide = 20;

// The finished appearance stream of the icon. `default_name` chooses the
// family: "Note" the sticky-note icons (filled in the colour, outlined in
// dark grey), anything else the attachment icons (filled and stroked in
// the colour). /Name picks the icon when it is a name of that family,
// compared exactly; otherwise the family's first icon (Note or PushPin) is
// drawn. C gives the colour when it is an RGB colour, else
// `default_colour`. The draft's content (its opacity state) comes first and
// its resources become the stream's.
cos::Stream draw_icon(const DrawContext& context, std::string_view default_name, const Rgb& default_colour,
                      Draft draft);

}  // namespace vexa::annot::appearance::symbols
