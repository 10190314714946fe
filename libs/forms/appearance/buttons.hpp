// The normal appearances of check box and radio widgets: the on and Off
// states drawn with a vector mark, and the one state such a widget shows
// drawn with its MK CA character as a ZapfDingbats glyph. Both draw the
// background and border first and only read MK. Push buttons are drawn by
// button_face (faces.hpp).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "cos/document.hpp"
#include "cos/object.hpp"
#include "forms/appearance/blocks.hpp"
#include "forms/appearance/font.hpp"
#include "forms/author/changes.hpp"
#include "forms/fields/model.hpp"

namespace vexa::forms::appearance {

// The mark of a check box or radio button, selected by the MK CA character
// viewers use for it: "4" check, "l" circle, "8" cross, "u" diamond, "n"
// square, "H" star.
using CheckStyle = author::CheckStyle;

// "check", "circle", "cross", "diamond", "square", "star".
std::string_view check_style_name(CheckStyle style);

// The style MK CA selects when it is a one-byte text; else Circle for a
// radio button and Check for any other kind.
CheckStyle check_style(const cos::Document& document, const cos::Dictionary& widget, FieldKind kind);

// "{colour}\n", the vertices as "x y m " and "x y l ", then "h f\n".
std::string fill_polygon(std::string_view fill, std::span<const std::pair<double, double>> vertices);

// Stores content as a new Flate form XObject (BBox and, when turned,
// Matrix; no Resources) and gives the reference to it.
cos::Object store_form_xobject(cos::Document& document, const BoxGeometry& geometry,
                               std::string_view content);

// The AP dictionary << /N << /{on} on-stream /Off off-stream >> >> of a check
// box or radio widget, the on state marked in the DA colour (the widget's DA,
// else `default_da`). `on_state` is in its name text form (#xx escapes
// allowed). The document gains the two streams; the widget is not changed.
cos::Dictionary button_ap(cos::Document& document, const Widget& widget, FieldKind kind,
                          std::string_view on_state, std::string_view default_da);

// The appearance of the one state a check box or radio widget shows: for a
// state other than "Off" the MK CA character (else "4", or "l" for a radio
// button) as a ZapfDingbats glyph over the background and border; for "Off"
// the background and border alone.
cos::Stream check_glyph_ap(const cos::Document& document, const Widget& widget,
                           const cos::Dictionary& widget_dict, FieldKind kind, std::string_view state,
                           std::string_view default_da);

}  // namespace vexa::forms::appearance
