// What every comment appearance builder shares: the drawing context read from
// an annotation dictionary, the appearance under construction, opacity
// states, border width and dashes, the Form XObject and the Helvetica
// resource, picture placement, smoothed freehand strokes and the paths of
// cloudy outlines, ellipses and circles. Every number written into content
// goes through fmt_number.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "annot/geometry.hpp"
#include "annot/numbers.hpp"
#include "annot/readers.hpp"
#include "cos/object.hpp"

namespace vexa::annot {

// The border width: /BS /W when BS is a dictionary (1 when W is missing,
// negative or not a finite number; /Border is then not consulted), else the
// third element of /Border when it is a finite number of at least 0, else 1.
double border_width(const cos::Dictionary& dict);

}  // namespace vexa::annot

namespace vexa::annot::appearance {

// Stroke (CA), fill (ca) and text (SVTextOpacity) opacity, each 0..1.
struct Opacities {
  double stroke = 1;
  double fill = 1;
  double text = 1;
  friend bool operator==(const Opacities&, const Opacities&) = default;
};

// One annotation as the builders see it.
struct DrawContext {
  // C as read_colour reads it; none when absent or empty.
  std::optional<Rgb> colour;
  // The annotation dictionary, borrowed from the caller for the build.
  const cos::Dictionary* dictionary = nullptr;
  // The bytes of the /Subtype name.
  std::string subtype;
  // /Rect normalised: x0 <= x1, y0 <= y1.
  Rect rect{};
  // CA, the same as opacities.stroke.
  double stroke_opacity = 1;
  Opacities opacities;
  double border_width = 1;
  // A Polygon whose BE has /S /C.
  bool cloudy = false;

  const cos::Dictionary& dict() const { return *dictionary; }
};

// An appearance under construction.
struct Draft {
  // The future /Resources of the Form XObject.
  cos::Dictionary resources;
  // Graphics operators; "/GS0 gs\n" first when an opacity state is needed.
  std::string content;
  // Text operators drawn on top of the graphics, appended after `content`.
  std::string text;

  // content followed by text: the bytes of the finished stream.
  std::string bytes() const { return content + text; }
};

// The context of an annotation, or none when it gets no appearance: a
// Measure without SVMeasureValue, a Subtype that is not a name, a Rect that
// is not four numbers (or not finite), a cloudy border on anything but a
// Polygon, or an unreadable C.
std::optional<DrawContext> read_context(const cos::Dictionary& dict);

// CA (finite numbers clamped to 0..1, else 1), ca (else CA) and
// SVTextOpacity (else ca).
Opacities read_opacity(const cos::Dictionary& dict);

// An empty draft with its opacity state: Multiply for Highlight and for Ink
// whose IT is FreehandHighlight.
Draft start_draft(const DrawContext& context);

// The ExtGState resource dictionary ({GS0 ...} and GS1 when the text opacity
// differs from the fill opacity), or none when everything is opaque and the
// blend is normal.
std::optional<cos::Object> opacity_gstate(const Opacities& opacities, bool multiply);

// "[a b ...] 0 d\n" for a dashed border, or empty for a solid one.
std::string border_dash(const cos::Dictionary& dict);

// The appearance stream: Type XObject, Subtype Form, FormType 1, BBox,
// Resources, the content compressed with Flate.
cos::Stream new_form_xobject(const Rect& bbox, std::string_view content, cos::Dictionary resources);

// The Font resource dictionary {Helv: Helvetica, WinAnsiEncoding}.
cos::Object helv_font();

// The numbers of the array under `key` (not resolved); none when the key is
// missing, is another kind or holds anything but Integers and Reals.
std::optional<std::vector<double>> read_numbers(const cos::Dictionary& dict, std::string_view key);

// The "w 0 0 h x y cm" line that maps a picture onto the rectangle: the
// unit square of an image when `stretch` is set, else a Form XObject of
// `size` (both above 0); none otherwise.
std::optional<std::string> picture_placement(const Rect& rect, bool stretch, std::optional<Size> size);

// One cubic Bezier segment: two control points and the end point.
struct BezierSegment {
  Point c1;
  Point c2;
  Point end;
  friend bool operator==(const BezierSegment&, const BezierSegment&) = default;
};

// The n - 1 Catmull-Rom segments (tension one sixth) through n points.
std::vector<BezierSegment> smooth_path(std::span<const Point> points);

// A closed cloudy outline along the closed polygon: arcs bulging outward of
// about 2 x radius across (wider on very long outlines), ending with "h\n".
std::string cloud_path(std::span<const Point> points, double radius);

// The ellipse inscribed in the rectangle: "m" at the middle of the right
// edge and four counter-clockwise quarter arcs; no closing or painting.
std::string ellipse_path(double x0, double y0, double x1, double y1);

// A circle of the radius around (centre_x, 10), counter-clockwise from its
// rightmost point, closed with "h\n".
std::string circle_path(double centre_x, double radius);

}  // namespace vexa::annot::appearance
