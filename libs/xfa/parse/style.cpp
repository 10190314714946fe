/*
 * Turns attribute text into numbers, colours and style structs. measurement splits a length into
 * number and unit and converts it to points, while percentage and rgb handle scales and colours.
 * font, para and margin pass the attributes of one element through these readers and fill a
 * default-constructed struct, which comes back untouched when the element is null. Unreadable text
 * is not an error: it gives an empty optional or a fallback, such as 0 for insets and Visible for
 * presence.
 */
#include "xfa/parse/style.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>
#include <vector>

#include "xfa/parse/elements.hpp"
#include "xfa/words.hpp"

namespace vexa::xfa::parse {

namespace {

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A decimal number without exponent: an optional sign, digits, an optional
// point with more digits; at least one digit.
std::optional<double> read_decimal(std::string_view text) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  const std::size_t digits_start = i;
  std::size_t digits = 0;
  bool point = false;
  for (; i < text.size(); ++i) {
    if (is_digit(text[i])) {
      ++digits;
    } else if (text[i] == '.' && !point) {
      point = true;
    } else {
      return std::nullopt;
    }
  }
  // A lone sign or a lone point gets through the loop, so the digit count is what rejects it.
  if (digits == 0) return std::nullopt;
  // std::from_chars takes no leading plus, so the sign is cut off here and applied to the result.
  const std::string_view body = text.substr(digits_start);
  double value = 0;
  const auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), value);
  // A long run of digits can still overflow a double; from_chars then reports an error and the
  // text counts as unreadable.
  if (ec != std::errc() || end != body.data() + body.size() || !std::isfinite(value)) return std::nullopt;
  return negative ? -value : value;
}

// Zero and negative lengths count as absent; font sizes and line heights are read this way.
std::optional<double> positive_measurement(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  const std::optional<double> value = measurement(*text);
  if (value && *value > 0) return value;
  return std::nullopt;
}

std::optional<double> measurement_of(std::optional<std::string_view> text) {
  return text ? measurement(*text) : std::nullopt;
}

}  // namespace

std::optional<double> measurement(std::string_view text) {
  text = trim(text);
  // The number ends at the first letter or percent sign: "12.5mm" splits into 12.5 and mm and
  // gives about 35.4 points. A percent sign or an exponent lands in the unit, which then matches
  // nothing, so "50%" and "1e3" give none. Units match in lower case only, with no space before
  // them.
  const auto split = std::ranges::find_if(text, [](char c) { return is_ascii_letter(c) || c == '%'; });
  const std::size_t at = static_cast<std::size_t>(split - text.begin());
  if (text.empty() || at == 0) return std::nullopt;
  const std::optional<double> number = read_decimal(text.substr(0, at));
  if (!number) return std::nullopt;
  const std::string_view unit = text.substr(at);
  double factor = 0;
  if (unit.empty() || unit == "pt") {
    factor = 1;
  } else if (unit == "mm") {
    factor = 72.0 / 25.4;
  } else if (unit == "cm") {
    factor = 72.0 / 2.54;
  } else if (unit == "in") {
    factor = 72;
  } else if (unit == "px") {
    factor = 0.75;
  } else if (unit == "pc") {
    factor = 12;
  } else {
    return std::nullopt;
  }
  // The limit applies after conversion: 2000in is 144000 points and comes back as 100000.
  return std::clamp(*number * factor, -kMaxMeasurement, kMaxMeasurement);
}

std::optional<double> percentage(std::string_view text) {
  text = trim(text);
  while (text.ends_with('%')) text.remove_suffix(1);
  // The second trim handles a space before the sign: "80 %" becomes 80, then the factor 0.8.
  text = trim(text);
  const std::optional<double> number = read_float(text);
  if (!number || !std::isfinite(*number) || *number <= 0) return std::nullopt;
  return std::clamp(*number / 100, 0.01, 10.0);
}

std::optional<Color> rgb(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  // Splitting stops at three parts and the third also ends at a comma, so in "255,0,0,9" the 9 is
  // ignored.
  while (parts.size() < 3) {
    const std::size_t comma = text.find(',', start);
    parts.push_back(
        text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  if (parts.size() < 3) return std::nullopt;
  double c[3] = {};
  for (int i = 0; i < 3; ++i) {
    const std::optional<double> number = read_float(trim(parts[i]));
    if (!number) return std::nullopt;
    // Out-of-range components are clamped, so 300 gives 1 and -5 gives 0. A non-finite one counts
    // as 0, while an unreadable one gives up the whole colour.
    c[i] = std::isfinite(*number) ? std::clamp(*number / 255, 0.0, 1.0) : 0.0;
  }
  return Color{c[0], c[1], c[2]};
}

std::optional<Color> color(const xml::Node& element) {
  const std::optional<std::string_view> value = attribute(element, "value");
  return value ? rgb(*value) : std::nullopt;
}

Presence presence(std::optional<std::string_view> text) {
  if (!text) return Presence::Visible;
  const std::string_view word = trim(*text);
  if (word == "invisible") return Presence::Invisible;
  if (word == "hidden") return Presence::Hidden;
  if (word == "inactive") return Presence::Inactive;
  return Presence::Visible;
}

Font font(const xml::Node& element) {
  Font out;
  if (!element) return out;
  if (auto typeface = element.attribute("typeface")) {
    const std::string_view t = trim(*typeface);
    if (!t.empty()) out.typeface = std::string(t);
  }
  out.size = positive_measurement(element.attribute("size"));
  // A weight or posture that is present but not the exact word is an explicit Off; an absent one
  // leaves the field at its default.
  if (auto weight = element.attribute("weight")) out.weight = *weight == "bold" ? Toggle::On : Toggle::Off;
  if (auto posture = element.attribute("posture"))
    out.posture = *posture == "italic" ? Toggle::On : Toggle::Off;
  if (auto underline = element.attribute("underline")) {
    // Only an exact "0" turns the underline off; other values, even an empty one, turn it on.
    out.underline = *underline == "0" ? Toggle::Off : Toggle::On;
  }
  out.color = color(child_element(child_element(element, "fill"), "color"));
  if (auto scale = element.attribute("fontHorizontalScale")) out.horizontal_scale = percentage(*scale);
  return out;
}

Para para(const xml::Node& element) {
  Para out;
  if (!element) return out;
  out.h_align = h_align(element.attribute("hAlign"));
  if (auto v = element.attribute("vAlign")) {
    const std::string_view word = trim(*v);
    if (word == "top") out.v_align = VAlign::Top;
    if (word == "middle") out.v_align = VAlign::Middle;
    if (word == "bottom") out.v_align = VAlign::Bottom;
  }
  // The line height must be positive, but margins, spacing and indent keep zero and negative
  // values, so a textIndent of "-1in" is kept as -72.
  out.line_height = positive_measurement(element.attribute("lineHeight"));
  out.margin_left = measurement_of(element.attribute("marginLeft"));
  out.margin_right = measurement_of(element.attribute("marginRight"));
  out.space_above = measurement_of(element.attribute("spaceAbove"));
  out.space_below = measurement_of(element.attribute("spaceBelow"));
  out.text_indent = measurement_of(element.attribute("textIndent"));
  return out;
}

Margin margin(const xml::Node& element) {
  Margin out;
  if (!element) return out;
  out.top = measurement_of(element.attribute("topInset")).value_or(0);
  out.right = measurement_of(element.attribute("rightInset")).value_or(0);
  out.bottom = measurement_of(element.attribute("bottomInset")).value_or(0);
  out.left = measurement_of(element.attribute("leftInset")).value_or(0);
  return out;
}

}  // namespace vexa::xfa::parse
