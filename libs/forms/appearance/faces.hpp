// The faces of push buttons, image fields and signature boxes: the frame
// of a widget's face (its box, turned by MK /R, with the MK background and
// border), the form XObject that holds a face, and a push button's face
// with its MK /I icon scaled into the box and its MK /CA caption. Drawing
// only reads the document; the caller stores what it gets.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "cos/document.hpp"
#include "cos/object.hpp"
#include "forms/appearance/blocks.hpp"
#include "forms/appearance/font.hpp"
#include "forms/fields/model.hpp"

namespace vexa::forms::appearance {

// The frame of a face: the box it is drawn in (bw × bh) and, for a turned
// widget, the matrix that maps the box onto the widget's rectangle.
using FaceGeometry = BoxGeometry;

// A face's background and border, drawn in its box, with the box.
struct FaceFrame {
  std::string content;
  FaceGeometry geometry;
};

// The frame of the widget's face: sides from its /Rect (at least one point
// each), turned by MK /R, with the background and border of its MK and BS.
FaceFrame face_frame(const cos::Document& document, const Widget& widget);
FaceFrame face_frame(const cos::Document& document, const Widget& widget, const cos::Dictionary& widget_dict);

// A Flate form XObject of the content: BBox (and Matrix) from the geometry
// and the resources given.
cos::Stream face_stream(const FaceGeometry& geometry, std::string_view content, cos::Dictionary resources);

// A drawn face and the first caption character its font could not show.
struct ButtonFace {
  cos::Stream stream;
  std::optional<char32_t> undrawable;
};

// The face of a push button or image field: the frame, then the MK /I
// icon scaled uniformly into the box less one point a side and centred,
// then the MK /CA caption (left out when MK /TP is 1, icon only) in the
// widget's /DA, else `field_da`.
ButtonFace button_face(const cos::Document& document, const Widget& widget, std::string_view field_da);
// The same with the /DR fonts of a pass over many widgets and the widget's
// dictionary as that pass read it.
ButtonFace button_face(DrFonts& fonts, const Widget& widget, const cos::Dictionary& widget_dict,
                       std::string_view field_da);

}  // namespace vexa::forms::appearance
