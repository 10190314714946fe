/*
 * Builds the pieces of an annotation's drawn appearance: the checked values read from its
 * dictionary, the graphics state and resources, path operators, and the form XObject that holds
 * the result. read_context refuses dictionaries that can't be drawn and gathers the rest into a
 * DrawContext, from which start_draft opens a Draft whose content and resources agree on the name
 * GS0. The border, dash and path helpers return values or operator text and keep no shared state,
 * so they can be called in any order. Malformed optional entries mostly fall back to defaults,
 * while a bad Rect or colour stops the drawing.
 */
#include "annot/appearance/draw.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <iterator>

#include "annot/pages.hpp"

namespace vexa::annot {
namespace {

// A finite number of at least 0 (-0 read as 0).
std::optional<double> non_negative(const cos::Object* value) {
  if (!value) return std::nullopt;
  auto number = value->as_number();
  if (!number || !std::isfinite(*number) || *number < 0) return std::nullopt;
  // Negative zero passes the test above, since -0 < 0 is false; adding 0.0 turns it into plain 0.
  return *number + 0.0;
}

template <class... Args>
void put(std::string& out, fmt::format_string<Args...> format, Args&&... args) {
  fmt::format_to(std::back_inserter(out), format, std::forward<Args>(args)...);
}

}  // namespace

// A BS dictionary wins outright: when its W is missing or unusable the width is 1, and Border is
// not consulted. Without BS the third Border element counts, so [0 0 3] gives 3. A width of 0 is
// kept as 0, not replaced by the default.
double border_width(const cos::Dictionary& dict) {
  if (const cos::Dictionary* bs = dictionary_of(dict.get("BS")))
    return non_negative(bs->get("W")).value_or(1.0);
  const cos::Object* border = dict.get("Border");
  const cos::Array* array = border ? border->as_array() : nullptr;
  if (array && array->size() >= 3) return non_negative(&(*array)[2]).value_or(1.0);
  return 1.0;
}

}  // namespace vexa::annot

namespace vexa::annot::appearance {
namespace {

// A finite number clamped to 0..1, or none.
std::optional<double> opacity_value(const cos::Dictionary& dict, std::string_view key) {
  const cos::Object* value = dict.get(key);
  if (!value) return std::nullopt;
  auto number = value->as_number();
  if (!number || !std::isfinite(*number)) return std::nullopt;
  return std::clamp(*number, 0.0, 1.0);
}

cos::Dictionary gstate(double stroke, double fill, bool multiply) {
  cos::Dictionary out;
  out.set("Type", cos::Object::name("ExtGState"));
  if (multiply) out.set("BM", cos::Object::name("Multiply"));
  out.set("CA", cos::Object::real(stroke));
  out.set("ca", cos::Object::real(fill));
  return out;
}

// "[a b ...] 0 d\n" for a usable dash array: 1 to 64 finite numbers of at
// least 0, one of them above 0; empty otherwise.
std::string dash_operator(const cos::Array& dashes) {
  if (dashes.empty() || dashes.size() > 64) return {};
  std::string joined;
  bool any_positive = false;
  for (const cos::Object& element : dashes) {
    auto length = non_negative(&element);
    if (!length) return {};
    any_positive = any_positive || *length > 0;
    if (!joined.empty()) joined += ' ';
    joined += fmt_number(*length);
  }
  // PDF does not allow a dash array of zeros only, so such a border gets no dash operator and
  // stays solid.
  if (!any_positive) return {};
  return fmt::format("[{}] 0 d\n", joined);
}

Point operator+(Point a, Point b) { return {a.x + b.x, a.y + b.y}; }
Point operator-(Point a, Point b) { return {a.x - b.x, a.y - b.y}; }
Point operator*(Point a, double k) { return {a.x * k, a.y * k}; }
Point operator/(Point a, double k) { return {a.x / k, a.y / k}; }

void put_curve(std::string& out, Point c1, Point c2, Point end) {
  put(out, "{} {} {} {} {} {} c\n", fmt_number(c1.x), fmt_number(c1.y), fmt_number(c2.x), fmt_number(c2.y),
      fmt_number(end.x), fmt_number(end.y));
}

}  // namespace

// Every check that can refuse the annotation runs before the context is filled, so a caller gets
// either a complete context or none.
std::optional<DrawContext> read_context(const cos::Dictionary& dict) {
  // A measurement is drawn only with the program's own label.
  if (dict.contains("Measure") && !dict.contains("SVMeasureValue")) return std::nullopt;
  auto subtype = dict.get_name("Subtype");
  if (!subtype) return std::nullopt;
  auto rect = read_numbers(dict, "Rect");
  if (!rect || rect->size() != 4) return std::nullopt;
  // Coordinates too large to be finite cannot be drawn or bounded.
  if (!std::all_of(rect->begin(), rect->end(), [](double v) { return std::isfinite(v); }))
    return std::nullopt;
  bool cloudy = false;
  // A cloudy border is accepted for polygons only; another subtype that asks for one is refused
  // rather than drawn with a plain border.
  if (const cos::Dictionary* be = dictionary_of(dict.get("BE")); be && be->get_name("S") == "C") {
    if (*subtype != "Polygon") return std::nullopt;
    cloudy = true;
  }
  const ColourEntry colour = read_colour(dict, "C");
  if (colour.is_invalid()) return std::nullopt;

  DrawContext context;
  context.opacities = read_opacity(dict);
  context.stroke_opacity = context.opacities.stroke;
  context.colour = colour.rgb_or_none();
  // Only the address is stored, so the dictionary must outlive the context; start_draft reads
  // through it again.
  context.dictionary = &dict;
  context.subtype = std::string(*subtype);
  const auto& r = *rect;
  // Rect may name any two opposite corners; [100 50 20 80] becomes {20, 50, 100, 80}, so later
  // widths and heights are not negative.
  context.rect = {std::min(r[0], r[2]), std::min(r[1], r[3]), std::max(r[0], r[2]), std::max(r[1], r[3])};
  context.border_width = border_width(dict);
  context.cloudy = cloudy;
  return context;
}

Opacities read_opacity(const cos::Dictionary& dict) {
  Opacities out;
  out.stroke = opacity_value(dict, "CA").value_or(1.0);
  out.fill = opacity_value(dict, "ca").value_or(out.stroke);
  out.text = opacity_value(dict, "SVTextOpacity").value_or(out.fill);
  return out;
}

Draft start_draft(const DrawContext& context) {
  Draft draft;
  bool multiply = context.subtype == "Highlight";
  // For ink the blend mode depends on IT, which the context does not copy, hence the look back
  // into the dictionary; with a null pointer ink is blended normally.
  if (context.subtype == "Ink" && context.dictionary) {
    multiply = context.dictionary->get_name("IT") == "FreehandHighlight";
  }
  // The operator and the resource are added together or not at all, because content that selects
  // GS0 needs that name in its resources.
  if (auto state = opacity_gstate(context.opacities, multiply)) {
    draft.resources.set("ExtGState", std::move(*state));
    draft.content = "/GS0 gs\n";
  }
  return draft;
}

// Returns none when everything is opaque and blended normally, as the default graphics state
// already draws that.
std::optional<cos::Object> opacity_gstate(const Opacities& opacities, bool multiply) {
  if (opacities.stroke >= 1 && opacities.fill >= 1 && opacities.text >= 1 && !multiply) return std::nullopt;
  cos::Dictionary states;
  states.set("GS0", cos::Object::dictionary(gstate(opacities.stroke, opacities.fill, multiply)));
  // Glyphs are normally painted with the fill opacity, so the text opacity goes into the fill slot
  // of a second state. Opacities of stroke 1, fill 1, text 0.5 give GS0 with 1 and 1, and GS1 with
  // 1 and 0.5. GS1 exists only when the two differ, so content may name it only then; start_draft
  // selects GS0 alone.
  if (opacities.text != opacities.fill) {
    states.set("GS1", cos::Object::dictionary(gstate(opacities.stroke, opacities.text, multiply)));
  }
  return cos::Object::dictionary(std::move(states));
}

// An empty result means a solid line. As with the width, a BS dictionary hides Border completely,
// even when its style is not dashed. Otherwise the fourth Border element is the dash array, as in
// [0 0 1 [3 2]].
std::string border_dash(const cos::Dictionary& dict) {
  if (const cos::Dictionary* bs = dictionary_of(dict.get("BS"))) {
    if (bs->get_name("S") != "D") return {};
    const cos::Object* dashes = bs->get("D");
    // A dashed style without an array of its own uses PDF's default of 3 on, 3 off; a D that is
    // present but not an array gives a solid line instead.
    if (!dashes) return dash_operator(cos::Array{cos::Object::integer(3)});
    const cos::Array* array = dashes->as_array();
    return array ? dash_operator(*array) : std::string();
  }
  const cos::Object* border = dict.get("Border");
  const cos::Array* array = border ? border->as_array() : nullptr;
  if (!array || array->size() < 4) return {};
  const cos::Array* dashes = (*array)[3].as_array();
  return dashes ? dash_operator(*dashes) : std::string();
}

// No Matrix is written, so the content uses the same coordinates as the box, and whatever it draws
// outside the box is clipped.
cos::Stream new_form_xobject(const Rect& bbox, std::string_view content, cos::Dictionary resources) {
  cos::Dictionary dict;
  dict.set("Type", cos::Object::name("XObject"));
  dict.set("Subtype", cos::Object::name("Form"));
  dict.set("FormType", cos::Object::integer(1));
  dict.set("BBox", cos::Object::array({cos::Object::real(bbox[0]), cos::Object::real(bbox[1]),
                                       cos::Object::real(bbox[2]), cos::Object::real(bbox[3])}));
  dict.set("Resources", cos::Object::dictionary(std::move(resources)));
  return cos::Stream::flate(std::move(dict), cos::as_bytes(content));
}

// Returns the whole font resource dictionary, not the font itself: content selects it as /Helv,
// and the strings it shows must be in WinAnsiEncoding. Helvetica is one of the standard 14 fonts,
// so no font file is embedded.
cos::Object helv_font() {
  cos::Dictionary helv;
  helv.set("Type", cos::Object::name("Font"));
  helv.set("Subtype", cos::Object::name("Type1"));
  helv.set("BaseFont", cos::Object::name("Helvetica"));
  helv.set("Encoding", cos::Object::name("WinAnsiEncoding"));
  cos::Dictionary fonts;
  fonts.set("Helv", cos::Object::dictionary(std::move(helv)));
  return cos::Object::dictionary(std::move(fonts));
}

// One element that is not a number rejects the whole array, while an empty array gives an empty
// vector. Neither the length nor finiteness is checked here; read_context tests both for Rect.
std::optional<std::vector<double>> read_numbers(const cos::Dictionary& dict, std::string_view key) {
  const cos::Object* value = dict.get(key);
  const cos::Array* array = value ? value->as_array() : nullptr;
  if (!array) return std::nullopt;
  std::vector<double> out;
  out.reserve(array->size());
  for (const cos::Object& element : *array) {
    auto number = element.as_number();
    if (!number) return std::nullopt;
    out.push_back(*number);
  }
  return out;
}

// Expects ordered corners, since the first pair becomes the offset. Stretching scales a unit
// square, the space an image is drawn in, to the full rectangle. Otherwise the picture's own size
// is divided out per axis: a 100 by 50 picture in a 200 by 200 rectangle gets scales 2 and 4, so
// proportions are not kept.
std::optional<std::string> picture_placement(const Rect& rect, bool stretch, std::optional<Size> size) {
  const double w = rect[2] - rect[0];
  const double h = rect[3] - rect[1];
  auto line = [&](double sx, double sy) {
    return fmt::format("{} 0 0 {} {} {} cm", fmt_number(sx), fmt_number(sy), fmt_number(rect[0]),
                       fmt_number(rect[1]));
  };
  if (stretch) return line(w, h);
  if (size && size->width > 0 && size->height > 0 && std::isfinite(size->width) &&
      std::isfinite(size->height)) {
    return line(w / size->width, h / size->height);
  }
  return std::nullopt;
}

// Converts a Catmull-Rom spline through the points into Bézier curves. The first point is not in
// the result, so the path must be moved there first. For (0,0), (6,0), (12,6) the first curve has
// controls (1,0) and (4,-1), and the second starts with (8,1); both tangents at (6,0) are (2,1),
// so the join is smooth.
std::vector<BezierSegment> smooth_path(std::span<const Point> points) {
  std::vector<BezierSegment> out;
  const std::size_t n = points.size();
  if (n < 2) return out;
  out.reserve(n - 1);
  for (std::size_t i = 0; i + 1 < n; ++i) {
    // The ends have no outer neighbour, so the end point stands in for it.
    const Point before = points[i == 0 ? 0 : i - 1];
    const Point after = points[std::min(i + 2, n - 1)];
    const Point c1 = points[i] + (points[i + 1] - before) / 6;
    const Point c2 = points[i + 1] - (after - points[i]) / 6;
    out.push_back({c1, c2, points[i + 1]});
  }
  return out;
}

std::string cloud_path(std::span<const Point> points, double radius) {
  const std::size_t n = points.size();
  if (n == 0) return "h\n";
  double shoelace = 0;
  double perimeter = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const Point a = points[i];
    const Point b = points[(i + 1) % n];
    shoelace += a.x * b.y - a.y * b.x;
    perimeter += std::hypot(b.x - a.x, b.y - a.y);
  }
  // The sign of the area gives the winding, positive for counterclockwise with y upward; it turns
  // the bulges outward whichever way the points run.
  const double s = shoelace < 0 ? -1 : 1;
  // Very long outlines get wider arcs, so that no outline is cut into more
  // than about 20000 of them. fmax passes over a radius or a floor that is
  // not a number.
  const double diameter = 2 * std::fmax(radius, perimeter / 40000);

  std::string out;
  put(out, "{} {} m\n", fmt_number(points[0].x), fmt_number(points[0].y));
  for (std::size_t i = 0; i < n; ++i) {
    const Point a = points[i];
    const Point b = points[(i + 1) % n];
    const double length = std::hypot(b.x - a.x, b.y - a.y);
    // Repeated points, including a last point equal to the first, give an edge without direction;
    // skipping it avoids dividing by a length near zero below.
    if (!std::isfinite(length) || length < 1e-6) continue;
    double count = std::round(length / diameter);
    // The NaN test must come first, because clamp would pass NaN on to the integer cast. The lower
    // bound gives even a short edge one arc.
    count = std::isnan(count) ? 1.0 : std::clamp(count, 1.0, 10000.0);
    const auto arcs = static_cast<std::size_t>(count);
    // Dividing by the rounded count makes the arcs end exactly at the corner: an edge of 12 with
    // diameter 5 gets 2 arcs of 6.
    const double step = length / count;
    const Point u = (b - a) / length;
    // A Bézier curve rises to three quarters of its control offset, so this offset makes each arc
    // half as high as it is wide, close to a semicircle; a step of 6 gives 4, and a height of 3.
    const double bulge = step * 4 / 3 * 0.5;
    const Point normal{s * u.y * bulge, -s * u.x * bulge};
    for (std::size_t k = 0; k < arcs; ++k) {
      const Point from = a + u * (static_cast<double>(k) * step);
      const Point to = a + u * (static_cast<double>(k + 1) * step);
      put_curve(out, from + normal, to + normal, to);
    }
  }
  out += "h\n";
  return out;
}

// Four quarter curves run from the rightmost point back to it; the box 0, 0, 20, 10 starts at (20,
// 5). No closing operator is written, unlike circle_path, so the caller adds one if the join
// matters.
std::string ellipse_path(double x0, double y0, double x1, double y1) {
  constexpr double k = 0.55228475;
  const double cx = (x0 + x1) / 2;
  const double cy = (y0 + y1) / 2;
  const double rx = (x1 - x0) / 2;
  const double ry = (y1 - y0) / 2;
  std::string out;
  put(out, "{} {} m\n", fmt_number(cx + rx), fmt_number(cy));
  put_curve(out, {cx + rx, cy + k * ry}, {cx + k * rx, cy + ry}, {cx, cy + ry});
  put_curve(out, {cx - k * rx, cy + ry}, {cx - rx, cy + k * ry}, {cx - rx, cy});
  put_curve(out, {cx - rx, cy - k * ry}, {cx - k * rx, cy - ry}, {cx, cy - ry});
  put_curve(out, {cx + k * rx, cy - ry}, {cx + rx, cy - k * ry}, {cx + rx, cy});
  return out;
}

// Only the horizontal centre varies; the vertical one is fixed at 10. Centre 10 with radius 5
// starts at (15, 10) and spans 5 to 15 on both axes.
std::string circle_path(double centre_x, double radius) {
  const double cx = centre_x;
  const double cy = 10;
  const double r = radius;
  const double k = 0.5523 * r;
  auto n = [](double v) { return fmt_number(v); };
  return fmt::format(
      "{} {} m {} {} {} {} {} {} c {} {} {} {} {} {} c {} {} {} {} {} {} c {} {} {} {} {} {} c h\n",
      n(cx + r),
      n(cy),                                                         //
      n(cx + r), n(cy + k), n(cx + k), n(cy + r), n(cx), n(cy + r),  //
      n(cx - k), n(cy + r), n(cx - r), n(cy + k), n(cx - r), n(cy),  //
      n(cx - r), n(cy - k), n(cx - k), n(cy - r), n(cx), n(cy - r),  //
      n(cx + k), n(cy - r), n(cx + r), n(cy - k), n(cx + r), n(cy));
}

}  // namespace vexa::annot::appearance
