#include "annot/appearance/draw.hpp"

namespace vexa::annot {

double border_width(const cos::Dictionary&) { return 1; }

}  // namespace vexa::annot

namespace vexa::annot::appearance {

std::optional<DrawContext> read_context(const cos::Dictionary&) { return std::nullopt; }
Opacities read_opacity(const cos::Dictionary&) { return {}; }
Draft start_draft(const DrawContext&) { return {}; }
std::optional<cos::Object> opacity_gstate(const Opacities&, bool) { return std::nullopt; }
std::string border_dash(const cos::Dictionary&) { return {}; }
cos::Stream new_form_xobject(const Rect&, std::string_view content, cos::Dictionary resources) {
  return cos::Stream::flate(std::move(resources), cos::as_bytes(content));
}
cos::Object helv_font() { return cos::Object::dictionary({}); }
std::optional<std::vector<double>> read_numbers(const cos::Dictionary&, std::string_view) {
  return std::nullopt;
}
std::optional<std::string> picture_placement(const Rect&, bool, std::optional<Size>) { return std::nullopt; }
std::vector<BezierSegment> smooth_path(std::span<const Point>) { return {}; }
std::string cloud_path(std::span<const Point>, double) { return "h\n"; }
std::string ellipse_path(double, double, double, double) { return {}; }
std::string circle_path(double, double) { return {}; }

}  // namespace vexa::annot::appearance
