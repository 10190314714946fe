#include "annot/appearance/stamp_face.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <utility>

#include "fonts/standard14.hpp"
#include "fonts/strings.hpp"
#include "fonts/win_ansi.hpp"

namespace vexa::annot::appearance {
namespace {

// A number as content streams take it: three decimals at most, trailing
// zeros and point dropped, tiny magnitudes and -0 written as 0.
std::string num(double value) {
  if (!(std::fabs(value) >= 0.0005)) return "0";
  std::string text = fmt::format("{:.3f}", value);
  while (text.back() == '0') text.pop_back();
  if (text.back() == '.') text.pop_back();
  if (text == "-0") return "0";
  return text;
}

std::string fill_op(const std::array<double, 3>& c) {
  return fmt::format("{} {} {} rg\n", num(c[0]), num(c[1]), num(c[2]));
}

std::string stroke_op(const std::array<double, 3>& c) {
  return fmt::format("{} {} {} RG\n", num(c[0]), num(c[1]), num(c[2]));
}

cos::Object standard_font(std::string_view base_font) {
  cos::Dictionary font;
  font.set("Type", cos::Object::name("Font"));
  font.set("Subtype", cos::Object::name("Type1"));
  font.set("BaseFont", cos::Object::name(base_font));
  font.set("Encoding", cos::Object::name("WinAnsiEncoding"));
  return cos::Object::dictionary(std::move(font));
}

cos::Stream form_xobject(const std::array<double, 4>& bbox, std::string_view content,
                         cos::Dictionary resources) {
  cos::Dictionary dict;
  dict.set("Type", cos::Object::name("XObject"));
  dict.set("Subtype", cos::Object::name("Form"));
  dict.set("FormType", cos::Object::integer(1));
  cos::Array box;
  for (double v : bbox) box.push_back(cos::Object::real(v));
  dict.set("BBox", cos::Object::array(std::move(box)));
  dict.set("Resources", cos::Object::dictionary(std::move(resources)));
  return cos::Stream::flate(std::move(dict), cos::as_bytes(content));
}

// The sum of the Helvetica widths, in thousandths of an em, of a text's
// WinAnsi bytes.
double helvetica_units(std::string_view win_ansi) {
  const auto& widths = fonts::helvetica_widths();
  double sum = 0;
  for (unsigned char byte : win_ansi) sum += widths[byte];
  return sum;
}

// A font size lowered in proportion so that a text `units` wide (in
// thousandths of an em, times `factor`) fits `room`; never below 0.
double fitted_size(double nominal, double units, double factor, double room) {
  double need = units * nominal / 1000 * factor;
  if (need > 0 && room < need) return std::max(room, 0.0) / need * nominal;
  return nominal;
}

template <class... Args>
void put(std::string& out, fmt::format_string<Args...> format, Args&&... args) {
  fmt::format_to(std::back_inserter(out), format, std::forward<Args>(args)...);
}

}  // namespace

cos::Stream draw_stamp_text(std::string_view label, bool sign_here, const std::array<double, 4>& box,
                            const std::array<double, 3>& colour, double opacity,
                            std::optional<std::string_view> by_line, cos::Dictionary resources) {
  const auto [x0, y0, x1, y1] = box;
  const double h = y1 - y0;
  const double lw = std::clamp(0.07 * h, 1.0, 3.0);
  const double inset = lw / 2 + 0.5;
  std::string out;
  if (opacity < 1) out += "/GS0 gs\n";

  if (sign_here) {
    out += fill_op(colour);
    out += stroke_op(colour);
    put(out, "{} w 1 j\n{} {} m {} {} l {} {} l {} {} l {} {} l h B\n", num(lw), num(x0 + inset),
        num(y0 + h / 2), num(x0 + 0.45 * h), num(y1 - inset), num(x1 - inset), num(y1 - inset),
        num(x1 - inset), num(y0 + inset), num(x0 + 0.45 * h), num(y0 + inset));
  } else {
    std::array<double, 3> tint{};
    for (std::size_t i = 0; i < 3; ++i) tint[i] = 1 - 0.12 * (1 - colour[i]);
    out += fill_op(tint);
    out += stroke_op(colour);
    const double l = x0 + inset, r = x1 - inset, b = y0 + inset, t = y1 - inset;
    const double radius = std::min(0.2 * h, 8.0);
    const double k = 0.55228475 * radius;
    put(out, "{} w\n", num(lw));
    put(out, "{} {} m {} {} l {} {} {} {} {} {} c ", num(l + radius), num(b), num(r - radius), num(b),
        num(r - radius + k), num(b), num(r), num(b + radius - k), num(r), num(b + radius));
    put(out, "{} {} l {} {} {} {} {} {} c ", num(r), num(t - radius), num(r), num(t - radius + k),
        num(r - radius + k), num(t), num(r - radius), num(t));
    put(out, "{} {} l {} {} {} {} {} {} c ", num(l + radius), num(t), num(l + radius - k), num(t), num(l),
        num(t - radius + k), num(l), num(t - radius));
    put(out, "{} {} l {} {} {} {} {} {} c h B\n", num(l), num(b + radius), num(l), num(b + radius - k),
        num(l + radius - k), num(b), num(l + radius), num(b));
  }

  const double margin = 2 * lw;
  const double left = sign_here ? x0 + 0.45 * h : x0 + margin;
  const double room = x1 - margin - left;

  const std::string label_bytes = fonts::encode_win_ansi(label);
  const double label_units = helvetica_units(label_bytes);
  const double size = fitted_size(by_line ? 0.5 * h : 0.52 * h, label_units, 1.12, room - 4);
  const double baseline = by_line ? y0 + 0.48 * h : y0 + (h - 0.72 * size) / 2;
  const double x = left + (room - label_units * size / 1000 * 1.12) / 2;
  out += "BT\n";
  out += fill_op(sign_here ? std::array<double, 3>{1, 1, 1} : colour);
  put(out, "/HelvB {} Tf\n1 0 0 1 {} {} Tm ", num(size), num(x), num(baseline));
  out += fonts::pdf_literal_string(label_bytes);
  out += " Tj\n";

  if (by_line) {
    const std::string by_bytes = fonts::encode_win_ansi(*by_line);
    const double by_units = helvetica_units(by_bytes);
    const double by_size = fitted_size(0.22 * h, by_units, 1.0, room - 4);
    put(out, "/Helv {} Tf\n1 0 0 1 {} {} Tm ", num(by_size),
        num(left + (room - by_units * by_size / 1000) / 2), num(y0 + 0.18 * h));
    out += fonts::pdf_literal_string(by_bytes);
    out += " Tj\n";
  }
  out += "ET\n";

  cos::Dictionary font;
  font.set("HelvB", standard_font("Helvetica-Bold"));
  font.set("Helv", standard_font("Helvetica"));
  resources.set("Font", cos::Object::dictionary(std::move(font)));
  return form_xobject(box, out, std::move(resources));
}

}  // namespace vexa::annot::appearance
