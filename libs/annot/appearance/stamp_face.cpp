/*
 * Draws a text stamp as a Form XObject: a ground shape, a label centred on it and, if given, a
 * smaller line below. Border, corners and type are all derived from the height of the box, within
 * limits. Text is encoded first, because both the measuring and the drawing work on the same
 * WinAnsi bytes. The measured width then settles the size, and the size settles the position, so
 * those steps cannot be swapped.
 */
#include "annot/appearance/stamp_face.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <utility>

#include "annot/appearance/draw.hpp"
#include "annot/numbers.hpp"
#include "annot/readers.hpp"
#include "fonts/standard14.hpp"
#include "fonts/strings.hpp"
#include "fonts/win_ansi.hpp"

namespace vexa::annot::appearance {
namespace {

// The encoding entry has to agree with encode_win_ansi, whose bytes are shown through this font.
cos::Object standard_font(std::string_view base_font) {
  cos::Dictionary font;
  font.set("Type", cos::Object::name("Font"));
  font.set("Subtype", cos::Object::name("Type1"));
  font.set("BaseFont", cos::Object::name(base_font));
  font.set("Encoding", cos::Object::name("WinAnsiEncoding"));
  return cos::Object::dictionary(std::move(font));
}

// The sum of the Helvetica widths, in thousandths of an em, of a text's
// WinAnsi bytes.
double helvetica_units(std::string_view win_ansi) {
  const auto& widths = fonts::helvetica_widths();
  double sum = 0;
  // Read as unsigned because bytes above 127 could otherwise become negative indexes.
  for (unsigned char byte : win_ansi) sum += widths[byte];
  return sum;
}

// A font size lowered in proportion so that a text `units` wide (in
// thousandths of an em, times `factor`) fits `room`; never below 0.
double fitted_size(double nominal, double units, double factor, double room) {
  double need = units * nominal / 1000 * factor;
  // Width grows linearly with size, so scaling by room over need fits exactly. Empty text has a
  // need of 0 and keeps the nominal size, which also avoids dividing by zero.
  if (need > 0 && room < need) return std::max(room, 0.0) / need * nominal;
  return nominal;
}

template <class... Args>
void put(std::string& out, fmt::format_string<Args...> format, Args&&... args) {
  fmt::format_to(std::back_inserter(out), format, std::forward<Args>(args)...);
}

}  // namespace

cos::Stream draw_stamp_text(std::string_view label, bool sign_here, const std::array<double, 4>& box,
                            const Rgb& colour, double opacity, std::optional<std::string_view> by_line,
                            cos::Dictionary resources) {
  const auto [x0, y0, x1, y1] = box;
  const double h = y1 - y0;
  // A height of 40 gives 2.8; heights under about 14.3 stop at 1 and those over about 42.9 at 3.
  const double lw = std::clamp(0.07 * h, 1.0, 3.0);
  // Half the stroke falls outside its path, so this keeps the border's outer edge half a point
  // within the box.
  const double inset = lw / 2 + 0.5;
  std::string out;
  // GS0 is not defined here; the name is looked up in the form's resources, which come from the
  // caller.
  if (opacity < 1) out += "/GS0 gs\n";

  if (sign_here) {
    out += fill_colour_op(colour);
    out += stroke_colour_op(colour);
    // A flag pointing left: the tip is halfway up the left side, and the body starts 0.45 of the
    // height further in.
    put(out, "{} w 1 j\n{} {} m {} {} l {} {} l {} {} l {} {} l h B\n", fmt_number(lw),
        fmt_number(x0 + inset), fmt_number(y0 + h / 2), fmt_number(x0 + 0.45 * h), fmt_number(y1 - inset),
        fmt_number(x1 - inset), fmt_number(y1 - inset), fmt_number(x1 - inset), fmt_number(y0 + inset),
        fmt_number(x0 + 0.45 * h), fmt_number(y0 + inset));
  } else {
    Rgb tint{};
    // Mixes 12% of the colour into white: a channel of 0 becomes 0.88 and a channel of 1 stays 1.
    for (std::size_t i = 0; i < 3; ++i) tint[i] = 1 - 0.12 * (1 - colour[i]);
    out += fill_colour_op(tint);
    out += stroke_colour_op(colour);
    const double l = x0 + inset, r = x1 - inset, b = y0 + inset, t = y1 - inset;
    const double radius = std::min(0.2 * h, 8.0);
    // Control point distance at which one cubic curve closely follows a quarter circle.
    const double k = 0.55228475 * radius;
    put(out, "{} w\n", fmt_number(lw));
    // Runs counter-clockwise from the bottom edge, each call adding one side and the corner after
    // it, so every call starts where the previous one ended.
    put(out, "{} {} m {} {} l {} {} {} {} {} {} c ", fmt_number(l + radius), fmt_number(b),
        fmt_number(r - radius), fmt_number(b), fmt_number(r - radius + k), fmt_number(b), fmt_number(r),
        fmt_number(b + radius - k), fmt_number(r), fmt_number(b + radius));
    put(out, "{} {} l {} {} {} {} {} {} c ", fmt_number(r), fmt_number(t - radius), fmt_number(r),
        fmt_number(t - radius + k), fmt_number(r - radius + k), fmt_number(t), fmt_number(r - radius),
        fmt_number(t));
    put(out, "{} {} l {} {} {} {} {} {} c ", fmt_number(l + radius), fmt_number(t),
        fmt_number(l + radius - k), fmt_number(t), fmt_number(l), fmt_number(t - radius + k), fmt_number(l),
        fmt_number(t - radius));
    put(out, "{} {} l {} {} {} {} {} {} c h B\n", fmt_number(l), fmt_number(b + radius), fmt_number(l),
        fmt_number(b + radius - k), fmt_number(l + radius - k), fmt_number(b), fmt_number(l + radius),
        fmt_number(b));
  }

  const double margin = 2 * lw;
  // On the flag, text starts where the body does, clear of the point.
  const double left = sign_here ? x0 + 0.45 * h : x0 + margin;
  const double room = x1 - margin - left;

  const std::string label_bytes = fonts::encode_win_ansi(label);
  const double label_units = helvetica_units(label_bytes);
  // The units are Helvetica widths but the label is set in bold, hence the factor 1.12. With h =
  // 40, 3000 units need 69.888 points at size 20.8; if 35 are free, the size drops to about 10.4.
  const double size = fitted_size(by_line ? 0.5 * h : 0.52 * h, label_units, 1.12, room - 4);
  // A lone label is centred by taking 0.72 of its size as letter height; with a second line it
  // moves up to a fixed share of the box.
  const double baseline = by_line ? y0 + 0.48 * h : y0 + (h - 0.72 * size) / 2;
  // Uses the same 1.12 as the fit, otherwise the label would sit off centre.
  const double x = left + (room - label_units * size / 1000 * 1.12) / 2;
  out += "BT\n";
  out += fill_colour_op(sign_here ? Rgb{1, 1, 1} : colour);
  put(out, "/HelvB {} Tf\n1 0 0 1 {} {} Tm ", fmt_number(size), fmt_number(x), fmt_number(baseline));
  out += fonts::pdf_literal_string(label_bytes);
  out += " Tj\n";

  if (by_line) {
    const std::string by_bytes = fonts::encode_win_ansi(*by_line);
    const double by_units = helvetica_units(by_bytes);
    const double by_size = fitted_size(0.22 * h, by_units, 1.0, room - 4);
    // Tm replaces the text matrix, so this position is counted from the form's origin and not from
    // the label.
    put(out, "/Helv {} Tf\n1 0 0 1 {} {} Tm ", fmt_number(by_size),
        fmt_number(left + (room - by_units * by_size / 1000) / 2), fmt_number(y0 + 0.18 * h));
    out += fonts::pdf_literal_string(by_bytes);
    out += " Tj\n";
  }
  out += "ET\n";

  cos::Dictionary font;
  // These keys must match the names the Tf operators use above.
  font.set("HelvB", standard_font("Helvetica-Bold"));
  font.set("Helv", standard_font("Helvetica"));
  resources.set("Font", cos::Object::dictionary(std::move(font)));
  return new_form_xobject(box, out, std::move(resources));
}

}  // namespace vexa::annot::appearance
