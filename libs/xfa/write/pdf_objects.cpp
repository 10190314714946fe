#include "xfa/write/pdf_objects.hpp"

#include <fmt/format.h>

#include <cmath>
#include <initializer_list>

#include "content/content.hpp"
#include "cos/utf8.hpp"
#include "fonts/pdf_font.hpp"
#include "xfa/model/object_store.hpp"

namespace vexa::xfa {

namespace {

// The control points of a quarter circle lie this far (times the radius)
// from the curve's ends.
constexpr double kCircle = 0.5523;

struct Point {
  double x = 0;
  double y = 0;
};

Point operator+(Point a, Point b) { return {a.x + b.x, a.y + b.y}; }
Point operator-(Point a, Point b) { return {a.x - b.x, a.y - b.y}; }
Point operator*(double k, Point a) { return {k * a.x, k * a.y}; }

// A radius of 0 or less (or one that is not a number) is a square corner.
double radius(const CornerRadii& radii, std::size_t corner) {
  const double r = radii[corner];
  return r > 0 ? r : 0;
}

// A corner's point and the start and end of its curve, in the clockwise
// order of the outline.
struct CornerPoints {
  Point corner;
  Point start;
  Point end;
};

CornerPoints corner_points(const layout::Rect& box, double r, std::size_t corner) {
  const double x0 = box.x, y0 = box.y, x1 = box.x + box.w, y1 = box.y + box.h;
  switch (corner) {
    case 0:
      return {{x0, y0}, {x0, y0 + r}, {x0 + r, y0}};
    case 1:
      return {{x1, y0}, {x1 - r, y0}, {x1, y0 + r}};
    case 2:
      return {{x1, y1}, {x1, y1 - r}, {x1 - r, y1}};
    default:
      return {{x0, y1}, {x0 + r, y1}, {x0, y1 - r}};
  }
}

std::string point_text(double page_height, Point p) { return path_point(page_height, p.x, p.y); }

}  // namespace

std::string pdf_number(double value) { return content::format_number(value); }

std::string pdf_rgb(const Color& color) {
  return pdf_number(color.r) + ' ' + pdf_number(color.g) + ' ' + pdf_number(color.b);
}

std::string path_point(double page_height, double x, double y) {
  return pdf_number(x) + ' ' + pdf_number(page_height - y);
}

std::string corner_curve(const layout::Rect& box, const CornerRadii& radii, const CornerFlags& inverted,
                         double page_height, std::size_t corner) {
  if (corner > 3) return {};
  const double r = radius(radii, corner);
  if (r <= 0) return {};
  const CornerPoints p = corner_points(box, r, corner);
  Point c1, c2;
  if (inverted[corner]) {
    c1 = p.start + kCircle * (p.end - p.corner);
    c2 = p.end + kCircle * (p.start - p.corner);
  } else {
    c1 = p.start + kCircle * (p.corner - p.start);
    c2 = p.end + kCircle * (p.corner - p.end);
  }
  return point_text(page_height, c1) + ' ' + point_text(page_height, c2) + ' ' +
         point_text(page_height, p.end) + " c ";
}

std::string corner_run(const layout::Rect& box, const CornerRadii& radii, const CornerFlags& inverted,
                       double page_height, std::span<const std::size_t> corners) {
  std::string out;
  for (std::size_t corner : corners) {
    const bool known = corner <= 3;
    const CornerPoints p = corner_points(box, known ? radius(radii, corner) : 0, known ? corner : 3);
    out += point_text(page_height, p.start);
    out += " l ";
    out += corner_curve(box, radii, inverted, page_height, corner);
  }
  return out;
}

std::string border_path(const layout::Rect& box, const CornerRadii& radii, const CornerFlags& inverted,
                        bool open_top, bool open_bottom, double page_height) {
  const double x0 = box.x, y0 = box.y, x1 = box.x + box.w, y1 = box.y + box.h;
  const auto point = [&](double x, double y) { return path_point(page_height, x, y); };
  const auto run = [&](std::initializer_list<std::size_t> corners) {
    return corner_run(box, radii, inverted, page_height, corners);
  };
  if (open_top && open_bottom) {
    return point(x0, y0) + " m " + point(x0, y1) + " l " + point(x1, y0) + " m " + point(x1, y1) + " l ";
  }
  if (open_top) return point(x1, y0) + " m " + run({2, 3}) + point(x0, y0) + " l ";
  if (open_bottom) return point(x0, y1) + " m " + run({0, 1}) + point(x1, y1) + " l ";
  return point(x0, y0 + radius(radii, 0)) + " m " + corner_curve(box, radii, inverted, page_height, 0) +
         run({1}) + run({2}) + run({3}) + "h ";
}

std::span<const StandardFontResource, 12> standard_font_resources() {
  using fonts::Standard14;
  static constexpr std::array<StandardFontResource, 12> kResources{{
      {"Helv", "Helvetica", Standard14::Helvetica},
      {"HeBo", "Helvetica-Bold", Standard14::HelveticaBold},
      {"HeOb", "Helvetica-Oblique", Standard14::HelveticaOblique},
      {"HeBO", "Helvetica-BoldOblique", Standard14::HelveticaBoldOblique},
      {"Cour", "Courier", Standard14::Courier},
      {"CoBo", "Courier-Bold", Standard14::CourierBold},
      {"CoOb", "Courier-Oblique", Standard14::CourierOblique},
      {"CoBO", "Courier-BoldOblique", Standard14::CourierBoldOblique},
      {"TiRo", "Times-Roman", Standard14::TimesRoman},
      {"TiBo", "Times-Bold", Standard14::TimesBold},
      {"TiIt", "Times-Italic", Standard14::TimesItalic},
      {"TiBI", "Times-BoldItalic", Standard14::TimesBoldItalic},
  }};
  return kResources;
}

const StandardFontResource& standard_font(layout::Family family, bool bold, bool italic) {
  // The table holds the families in the order of layout::Family, each with
  // its regular, bold, italic and bold italic faces.
  const auto f = static_cast<std::size_t>(family);
  const std::size_t base = f <= 2 ? f * 4 : 0;
  return standard_font_resources()[base + (italic ? 2 : 0) + (bold ? 1 : 0)];
}

std::string da_string(layout::Family family, bool bold, bool italic, double size, const Color& color) {
  return fmt::format("/{} {} Tf {} rg", standard_font(family, bold, italic).name, pdf_number(size),
                     pdf_rgb(color));
}

cos::Dictionary standard_font_dict(std::string_view base_font) {
  return fonts::standard_font_dictionary(base_font);
}

std::string state_name(std::string_view value) {
  const std::string_view trimmed = cos::trim_white_space(value);
  std::string out;
  cos::for_each_code_point(trimmed, [&](char32_t c) {
    constexpr std::u32string_view kDelimiters = U"()<>[]{}/%#";
    const bool replaced = c < 0x20 || (c >= 0x7F && c <= 0x9F) || cos::is_white_space(c) ||
                          kDelimiters.find(c) != kDelimiters.npos;
    if (replaced) {
      out += '_';
    } else {
      cos::append_utf8(out, c);
    }
  });
  if (out.empty() || out == "Off") return "Yes";
  return out;
}

cos::Dictionary js_action(std::string_view script) {
  cos::Dictionary action;
  action.set("S", cos::Object::name("JavaScript"));
  action.set("JS", cos::Object::string(std::string(script)));
  return action;
}

cos::ObjectId empty_appearance(cos::Document& document, double width, double height) {
  cos::Dictionary dict;
  dict.set("Type", cos::Object::name("XObject"));
  dict.set("Subtype", cos::Object::name("Form"));
  dict.set("BBox", cos::Object::array({cos::Object::real(0), cos::Object::real(0), cos::Object::real(width),
                                       cos::Object::real(height)}));
  return {add_object(document, cos::Object::stream(cos::Stream::create(std::move(dict), {}))), 0};
}

}  // namespace vexa::xfa
