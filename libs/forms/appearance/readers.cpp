/*
 * Turns widget dictionary entries and default appearance strings into plain numbers and colour
 * operators. A DA string is split by da_tokens, and parse_da walks the tokens, reading operands
 * through da_number. Colours from a DA and from MK both end in colour_text, which writes each
 * operand with fmt_number. The border functions build on one another, and da_font joins their
 * inset with the parsed DA and the TI entry. Nothing is kept between calls, so they may be made in
 * any order.
 */
#include "forms/appearance/readers.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

#include "cos/utf8.hpp"
#include "forms/appearance/values.hpp"

namespace vexa::forms::appearance {
namespace {

// Folds only `text`, and only ASCII letters, so `word` must be passed in lower case.
bool equals_folded(std::string_view text, std::string_view word) {
  if (text.size() != word.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != word[i]) return false;
  }
  return true;
}

}  // namespace

std::vector<std::string> da_tokens(std::string_view text) {
  std::vector<std::string> tokens;
  std::string current;
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t start = i;
    char32_t c = 0;
    bool valid = true;
    // The loop ends only because decode_utf8 reports how many bytes it consumed; that count also
    // bounds the slice copied below.
    i += cos::decode_utf8(text, i, c, valid);
    if (valid && cos::is_white_space(c)) {
      if (!current.empty()) tokens.push_back(std::move(current));
      current.clear();
    } else {
      // Copies the source bytes rather than the decoded character, so bytes that are not valid
      // UTF-8 stay in their token unchanged.
      current.append(text.substr(start, i - start));
    }
  }
  if (!current.empty()) tokens.push_back(std::move(current));
  return tokens;
}

// The grammar is checked by hand before strtod runs, because strtod alone would accept a numeric
// prefix such as "12" in "12abc", and hexadecimal. "5." and ".5" pass; "." and "1e" do not. The
// result may be infinite or NaN, so callers must test it with isfinite.
std::optional<double> da_number(std::string_view token) {
  std::string_view body = token;
  bool negative = false;
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
    negative = body[0] == '-';
    body.remove_prefix(1);
  }
  if (equals_folded(body, "inf") || equals_folded(body, "infinity")) {
    return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  }
  if (equals_folded(body, "nan")) return std::numeric_limits<double>::quiet_NaN();
  std::size_t i = 0;
  std::size_t digits = 0;
  while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i, ++digits;
  if (i < body.size() && body[i] == '.') {
    ++i;
    while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i, ++digits;
  }
  if (digits == 0) return std::nullopt;
  if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
    std::size_t j = i + 1;
    if (j < body.size() && (body[j] == '+' || body[j] == '-')) ++j;
    const std::size_t exponent_start = j;
    while (j < body.size() && body[j] >= '0' && body[j] <= '9') ++j;
    if (j == exponent_start) return std::nullopt;
    i = j;
  }
  if (i != body.size()) return std::nullopt;
  // strtod needs a terminating null, which a string_view does not promise.
  const std::string copy(token);
  return std::strtod(copy.c_str(), nullptr);
}

namespace {

// A colour operator from its operands, each finite; none when one is not.
std::optional<std::string> colour_text(const std::vector<double>& numbers, std::string_view op) {
  std::string out;
  for (double n : numbers) {
    if (!std::isfinite(n)) return std::nullopt;
    out += fmt_number(n);
    out += ' ';
  }
  out += op;
  return out;
}

// TI as a count when it is an integer or an integral real.
std::optional<std::int64_t> integral_value(const cos::ObjectPtr& value) {
  if (!value) return std::nullopt;
  if (auto i = value->as_integer()) return *i;
  if (auto r = value->as_real()) {
    // The bound lies just below 2^63 (about 9.22e18), so the cast cannot overflow.
    if (std::isfinite(*r) && std::floor(*r) == *r && std::fabs(*r) < 9.2e18) return static_cast<std::int64_t>(*r);
  }
  return std::nullopt;
}

}  // namespace

std::string fmt_number(double x) {
  // Without this a tiny negative such as -0.0002 would be formatted with a minus sign, and
  // infinity or NaN as a word.
  if (!std::isfinite(x) || std::fabs(x) < 0.0005) x = 0;
  // Zeros go first and the point after them: 12.500 becomes "12.5" and 100.000 becomes "100." and
  // then "100". The point stops the first loop, so the zeros of 100 itself survive.
  std::string text = fmt::format("{:.3f}", x);
  while (!text.empty() && text.back() == '0') text.pop_back();
  while (!text.empty() && text.back() == '.') text.pop_back();
  if (text == "-0" || text.empty()) return std::string(1, '0');
  return text;
}

// Operators take the tokens directly before them, and a later valid one replaces an earlier one.
// "0 0 1 rg /Helv 12 Tf" gives the colour "0 0 1 rg", the font name "Helv" and the size 12.
DaSettings parse_da(std::string_view text) {
  DaSettings settings;
  const std::vector<std::string> tokens = da_tokens(text);
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const std::string& op = tokens[i];
    if (op == "Tf" && i >= 2) {
      std::string_view name = tokens[i - 2];
      while (!name.empty() && name.front() == '/') name.remove_prefix(1);
      settings.font_name = std::string(name);
      const std::optional<double> size = da_number(tokens[i - 1]);
      // An unreadable, negative or infinite size becomes 0, meaning automatic, while the name is
      // still taken; 400 is cut to 300.
      settings.font_size = (size && std::isfinite(*size) && *size >= 0) ? std::min(*size, 300.0) : 0;
    } else if ((op == "g" && i >= 1) || (op == "rg" && i >= 3) || (op == "k" && i >= 4)) {
      const std::size_t count = op == "g" ? 1 : op == "rg" ? 3 : 4;
      std::vector<double> numbers;
      for (std::size_t k = i - count; k < i; ++k) {
        const std::optional<double> n = da_number(tokens[k]);
        if (!n) break;
        numbers.push_back(*n);
      }
      // A non-numeric operand ended the loop early, so the operator is ignored and the colour
      // found so far stays.
      if (numbers.size() != count) continue;
      if (auto colour = colour_text(numbers, op)) settings.colour = std::move(*colour);
    }
  }
  return settings;
}

std::optional<std::string> mk_colour(const cos::Document& document, const cos::Dictionary* mk,
                                     std::string_view key) {
  if (!mk) return std::nullopt;
  const cos::ObjectPtr value = detail::resolved(document, *mk, key);
  if (!value) return std::nullopt;
  const cos::Array* items = value->as_array();
  if (!items) return std::nullopt;
  std::vector<double> numbers;
  for (const cos::Object& item : *items) {
    const cos::ObjectPtr element = document.resolve(item);
    // Elements that are not numbers are skipped, not counted: an array of three numbers and a name
    // still gives rg.
    if (!element) continue;
    if (auto n = element->as_number()) numbers.push_back(*n);
  }
  switch (numbers.size()) {
    case 1: return colour_text(numbers, "g");
    case 3: return colour_text(numbers, "rg");
    case 4: return colour_text(numbers, "k");
    default: return std::nullopt;
  }
}

// Only BS is consulted; a widget's Border array has no effect here.
double border_width(const cos::Document& document, const cos::Dictionary& widget) {
  const cos::ObjectPtr bs_value = detail::resolved(document, widget, "BS");
  const cos::Dictionary* bs = detail::dict_of(bs_value);
  if (!bs) return 1;
  const cos::ObjectPtr w = detail::resolved(document, *bs, "W");
  if (!w) return 1;
  const std::optional<double> width = w->as_number();
  if (!width) return 1;
  if (!std::isfinite(*width) || *width < 0) return 0;
  return *width;
}

double border_style(const cos::Document& document, const cos::Dictionary& widget) {
  const double width = border_width(document, widget);
  const cos::ObjectPtr mk_value = detail::resolved(document, widget, "MK");
  const cos::Dictionary* mk = detail::dict_of(mk_value);
  // BC must yield a usable colour, not merely exist: an empty array reserves no inset.
  if (!mk || !mk_colour(document, mk, "BC") || !(width > 0)) return 0;
  const cos::ObjectPtr bs_value = detail::resolved(document, widget, "BS");
  if (const cos::Dictionary* bs = detail::dict_of(bs_value)) {
    const std::optional<std::string_view> style = bs->get_name("S");
    if (style && (*style == "B" || *style == "I")) return 2 * width;
  }
  return width;
}

int mk_rotation(const cos::Document& document, const cos::Dictionary& widget) {
  return mk_rotation_of(document, widget.get("MK"));
}

int mk_rotation_of(const cos::Document& document, const cos::Object* mk_entry) {
  cos::ObjectPtr mk_holder;
  const cos::Dictionary* mk = detail::dict_of(forms::detail::follow(document, mk_entry, mk_holder));
  if (!mk) return 0;
  const cos::ObjectPtr r = detail::resolved(document, *mk, "R");
  if (!r) return 0;
  std::int64_t turn = 0;
  if (auto i = r->as_integer()) {
    turn = *i;
  } else if (auto real = r->as_real()) {
    const double v = *real;
    if (!std::isfinite(v)) return 0;
    if (std::floor(v) == v) {
      // Clamps before the cast, which would be undefined outside the 64-bit range. Neither limit
      // is a multiple of 90, so a clamped value ends as 0.
      turn = v >= 9.2e18 ? std::numeric_limits<std::int64_t>::max()
             : v <= -9.2e18 ? std::numeric_limits<std::int64_t>::min()
                            : static_cast<std::int64_t>(v);
    } else if (std::fabs(v) <= 1'000'000) {
      // Fractional turns are rounded, so 89.6 counts as 90.
      turn = static_cast<std::int64_t>(std::round(v));
    } else {
      return 0;
    }
  } else {
    return 0;
  }
  std::int64_t turned = turn % 360;
  // The remainder keeps the sign of the turn: -90 becomes 270, while 450 has already become 90.
  if (turned < 0) turned += 360;
  return (turned % 90 == 0) ? static_cast<int>(turned) : 0;
}

ListMetrics da_font(const cos::Document& document, std::string_view default_da, const cos::Dictionary* field,
                    const cos::Dictionary& widget) {
  std::string da(default_da);
  if (const cos::Object* own = widget.get("DA")) {
    const cos::ObjectPtr value = document.resolve(*own);
    if (value) {
      // The widget's own DA replaces the default as a whole. If it has no Tf, the size is
      // automatic even when the default names one; a DA that is not a string leaves the default in
      // force.
      if (const cos::StringValue* s = value->as_string()) da = cos::decode_text_string(s->bytes);
    }
  }
  const DaSettings settings = parse_da(da);
  std::optional<std::int64_t> top = integral_value(detail::resolved(document, widget, "TI"));
  // The field is asked only when the widget has no integral TI. A negative TI on the widget still
  // counts as found, and gives 0 below.
  if (!top && field) top = integral_value(detail::resolved(document, *field, "TI"));
  ListMetrics metrics;
  metrics.top_index = (top && *top >= 0) ? static_cast<std::uint64_t>(*top) : 0;
  metrics.inset = border_style(document, widget) + 2;
  // Automatic size is taken as 12 here, which makes the line height 13.8.
  metrics.font_size = settings.font_size > 0 ? settings.font_size : 12;
  metrics.line_height = 1.15 * metrics.font_size;
  return metrics;
}

}  // namespace vexa::forms::appearance
