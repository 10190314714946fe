/*
 * Draws the face of a widget as a form XObject. The frame fixes the box, then the content grows as
 * one string in painting order (frame, icon, caption), so that later parts lie over earlier ones.
 * Every resource name written into that string must also be entered in the resource dictionary
 * that face_stream packs with it. The overloads that take no widget dictionary look it up and pass
 * it on to the fuller ones.
 */
#include "forms/appearance/faces.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "content/matrix.hpp"
#include "forms/appearance/readers.hpp"
#include "forms/appearance/values.hpp"

namespace vexa::forms::appearance {
namespace {

// Returns a copy; an object without a dictionary gives an empty one, in which the later lookups
// find no entries.
cos::Dictionary widget_dictionary(const cos::Document& document, const Widget& widget) {
  const cos::ObjectPtr object = document.get_object(widget.object.num, widget.object.generation);
  if (const cos::Dictionary* dict = detail::dict_of(object)) return *dict;
  return {};
}

// MK /TP 1 (an integral number) shows the icon alone.
bool icon_only(const cos::Document& document, const cos::Dictionary& mk) {
  const cos::ObjectPtr tp = detail::resolved(document, mk, "TP");
  // A missing or non-integral TP leaves the optional empty, which does not equal 1, so the caption
  // stays.
  const std::optional<std::int64_t> layout = tp ? tp->as_integral() : std::nullopt;
  return layout == 1;
}

// The numbers of a direct array, other elements skipped.
std::vector<double> direct_numbers(const cos::Object* value) {
  std::vector<double> numbers;
  if (!value || !value->as_array()) return numbers;
  for (const cos::Object& item : *value->as_array()) {
    if (const std::optional<double> n = item.as_number()) numbers.push_back(*n);
  }
  return numbers;
}

// The icon's box as it is drawn: its BBox taken through its own /Matrix
// (a direct array of six finite numbers; identity otherwise), so that an
// icon whose matrix centres its artwork on the origin is still centred in
// the face.
void through_icon_matrix(const cos::Dictionary& icon, std::vector<double>& corners) {
  // Skipped elements shorten the list, so six elements with one name among them count as five
  // numbers and leave the corners as they were. The caller must pass four corners.
  const std::vector<double> m = direct_numbers(icon.get("Matrix"));
  if (m.size() != 6 || !std::ranges::all_of(m, [](double v) { return std::isfinite(v); })) return;
  const content::Rect drawn = content::transform_rect({m[0], m[1], m[2], m[3], m[4], m[5]},
                                                      {corners[0], corners[1], corners[2], corners[3]});
  corners.assign(drawn.begin(), drawn.end());
}

// The icon placed in a w × h box: "q s 0 0 s x y cm /Icon Do Q". None when
// /I is not a reference to a stream whose BBox is a direct array of four
// numbers spanning a positive area.
std::optional<std::string> icon_placement(const cos::Document& document, const cos::Object* icon, double w,
                                          double h) {
  if (!icon || !icon->as_reference()) return std::nullopt;
  const cos::ObjectPtr target = document.resolve(*icon);
  const cos::Stream* stream = target ? target->as_stream() : nullptr;
  if (!stream) return std::nullopt;
  std::vector<double> corners = direct_numbers(stream->dict.get("BBox"));
  // Written as negated comparisons so that a NaN corner is refused along with a reversed or empty
  // box.
  if (corners.size() != 4 || !(corners[2] > corners[0]) || !(corners[3] > corners[1])) return std::nullopt;
  through_icon_matrix(stream->dict, corners);
  const double iw = corners[2] - corners[0];
  const double ih = corners[3] - corners[1];
  // Checked again because the matrix can flatten the box or make it overflow, and the sizes are
  // divisors below.
  if (!(iw > 0) || !(ih > 0) || !std::isfinite(iw) || !std::isfinite(ih)) return std::nullopt;
  // Two points come off each side length, one per edge. A 200 × 50 icon in a 100 × 50 box gives
  // 98/200 = 0.49 across and 48/50 = 0.96 up; the smaller, 0.49, fits both ways.
  const double across = (w - 2) / iw;
  const double up = (h - 2) / ih;
  double scale = std::isnan(up) ? across : std::min(across, up);
  // A box under two points wide or high gives a negative scale, which would mirror the icon; it is
  // drawn at size zero instead, as it is for NaN.
  if (!(scale > 0)) scale = 0;
  // The first term centres the scaled icon, the second takes back the offset of its own corner.
  // With w 100, width 200 and scale 0.49 the margin is 1; a left corner at 10 moves x to 1 - 4.9 =
  // -3.9.
  const double x = (w - iw * scale) / 2 - corners[0] * scale;
  const double y = (h - ih * scale) / 2 - corners[1] * scale;
  const std::string s = detail::fixed_number(scale, 6);
  return fmt::format("q {} 0 0 {} {} {} cm /Icon Do Q\n", s, s, detail::fixed_number(x, 3),
                     detail::fixed_number(y, 3));
}

}  // namespace

FaceFrame face_frame(const cos::Document& document, const Widget& widget) {
  return face_frame(document, widget, widget_dictionary(document, widget));
}

FaceFrame face_frame(const cos::Document& document, const Widget& widget,
                     const cos::Dictionary& widget_dict) {
  FaceFrame frame;
  // The geometry comes first because the border is drawn in its bw × bh box, not in the widget's
  // rectangle.
  frame.geometry = BoxGeometry::of(widget.rect, mk_rotation(document, widget_dict));
  frame.content = border_ap(document, widget_dict, frame.geometry.bw, frame.geometry.bh).content;
  return frame;
}

// Takes the dictionary of resources over by value; the geometry entries are written by
// form_xobject and the content is compressed by Stream::flate.
cos::Stream face_stream(const FaceGeometry& geometry, std::string_view content, cos::Dictionary resources) {
  cos::Dictionary dict;
  dict.set("Type", cos::Object::name("XObject"));
  dict.set("Subtype", cos::Object::name("Form"));
  form_xobject(dict, geometry);
  dict.set("Resources", cos::Object::dictionary(std::move(resources)));
  return cos::Stream::flate(std::move(dict), cos::as_bytes(content));
}

// Makes a font lookup for this one widget; a pass over many should share one through the other
// overload.
ButtonFace button_face(const cos::Document& document, const Widget& widget, std::string_view field_da) {
  DrFonts fonts(document);
  return button_face(fonts, widget, widget_dictionary(document, widget), field_da);
}

ButtonFace button_face(DrFonts& fonts, const Widget& widget, const cos::Dictionary& widget_dict,
                       std::string_view field_da) {
  const cos::Document& document = fonts.document();
  FaceFrame frame = face_frame(document, widget, widget_dict);
  const double w = frame.geometry.bw;
  const double h = frame.geometry.bh;
  std::string content = std::move(frame.content);

  const cos::ObjectPtr mk_value = detail::resolved(document, widget_dict, "MK");
  const cos::Dictionary* mk = detail::dict_of(mk_value);
  cos::Dictionary fonts_dict;
  std::optional<cos::Object> icon;
  std::optional<char32_t> undrawable;
  if (mk) {
    const cos::Object* icon_ref = mk->get("I");
    if (const std::optional<std::string> placed = icon_placement(document, icon_ref, w, h)) {
      content += *placed;
      // Copies the reference, not the stream, so the face shares the icon object. A placement is
      // returned only for a non-null reference, so the pointer can be followed here.
      icon = *icon_ref;
    }
    std::optional<std::string> caption;
    if (!icon_only(document, *mk)) caption = detail::text_string(document, *mk, "CA");
    if (caption && !caption->empty()) {
      const std::string da = detail::text_string(document, widget_dict, "DA").value_or(std::string(field_da));
      // Used only when the DA gives no positive size. A height of 20 gives 0.6 × 16 = 9.6; a
      // height of 10 gives 3.6, raised to 4; a height of 40 gives 21.6, cut to 14.
      const double default_size = std::min(14.0, std::max(4.0, 0.6 * (h - 4)));
      Caption drawn = caption_ap(fonts, da, *caption, w, h, default_size);
      content += drawn.content;
      // The key has to be the name that the caption's Tf operator uses, so both come from the same
      // Caption.
      fonts_dict.set(drawn.font_name, std::move(drawn.resource));
      undrawable = drawn.undrawable;
    }
  }
  cos::Dictionary resources;
  // Entered even when there is no caption and the dictionary is empty.
  resources.set("Font", cos::Object::dictionary(std::move(fonts_dict)));
  if (icon) {
    cos::Dictionary xobjects;
    // Must stay the name that icon_placement writes before Do.
    xobjects.set("Icon", std::move(*icon));
    resources.set("XObject", cos::Object::dictionary(std::move(xobjects)));
  }
  return {face_stream(frame.geometry, content, std::move(resources)), undrawable};
}

}  // namespace vexa::forms::appearance
