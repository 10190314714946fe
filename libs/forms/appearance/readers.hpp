// The few widget properties that reading a form and drawing its appearances
// both need: numbers as appearance content writes them, MK colours, border
// width and inset, MK rotation, the parts of a DA string and the list-box
// figures derived from it. None of them fails or changes the document: a
// missing or malformed entry falls back to the stated default.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cos/document.hpp"
#include "cos/object.hpp"
#include "forms/fields/model.hpp"

namespace vexa::forms::appearance {

// A number with at most three decimals, trailing zeros and point removed;
// values under 0.0005 in size, and anything not finite, are written as 0.
std::string fmt_number(double x);

// The parts of a default appearance string. The colour is rebuilt from the
// numbers the DA gives ("0 g", "1 0 0 rg", "0 0 0 1 k"), never copied as
// the file writes it; `font_name` holds the raw name bytes (without the
// slash), to be written back through a name writer.
struct DaSettings {
  std::string font_name = "Helv";
  std::string colour = "0 g";
  double font_size = 0;  // 0 to 300; 0 means automatic
  friend bool operator==(const DaSettings&, const DaSettings&) = default;
};

DaSettings parse_da(std::string_view text);

// The tokens of a DA string: its text split at runs of Unicode white space.
std::vector<std::string> da_tokens(std::string_view text);
// A whole DA token read as a decimal number: an optional sign, digits with
// an optional point, an optional exponent; or inf, infinity, nan in any case.
std::optional<double> da_number(std::string_view token);

// The fill colour operator of MK's "BG" or "BC" array: one, three or four
// numbers as g, rg or k; none for any other count.
std::optional<std::string> mk_colour(const cos::Document& document, const cos::Dictionary* mk,
                                     std::string_view key);

// BS /W: 1 when missing or not a number, 0 when negative.
double border_width(const cos::Document& document, const cos::Dictionary& widget);

// The inset text layout reserves for the border: 0 without an MK /BC
// colour or a width, twice the width for beveled and inset borders.
double border_style(const cos::Document& document, const cos::Dictionary& widget);

// MK /R as 0, 90, 180 or 270; any other turn gives 0.
int mk_rotation(const cos::Document& document, const cos::Dictionary& widget);
// The same from the widget's MK value as found (null when it has none),
// for a reader that found its entries already.
int mk_rotation_of(const cos::Document& document, const cos::Object* mk_entry);

// The list-box figures from the widget's DA (or the field's default DA),
// the widget's or field's TI and the border inset.
ListMetrics da_font(const cos::Document& document, std::string_view default_da, const cos::Dictionary* field,
                    const cos::Dictionary& widget);

}  // namespace vexa::forms::appearance
