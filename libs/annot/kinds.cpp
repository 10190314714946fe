#include "annot/kinds.hpp"

#include <cstddef>
#include <iterator>

namespace {

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

}  // namespace

namespace vexa::annot {
namespace {

struct ShapeName {
  std::string_view name;
  BorderShape shape;
};
constexpr ShapeName SHAPE_NAMES[] = {
    {"rectangle", BorderShape::Rectangle},
    {"oval", BorderShape::Oval},
    {"circle", BorderShape::Circle},
};

// Indexed by the LineEnding value.
constexpr std::string_view LINE_ENDING_NAMES[] = {
    "None",        "Square", "Circle",     "Diamond",      "OpenArrow",
    "ClosedArrow", "Butt",   "ROpenArrow", "RClosedArrow", "Slash",
};

}  // namespace

std::optional<BorderShape> parse_border_shape(std::string_view text) {
  for (const auto& entry : SHAPE_NAMES) {
    if (equals_ignoring_ascii_case(text, entry.name)) return entry.shape;
  }
  return std::nullopt;
}

std::optional<LineEnding> parse_line_ending(std::string_view text) {
  for (std::size_t i = 0; i < std::size(LINE_ENDING_NAMES); ++i) {
    if (text == LINE_ENDING_NAMES[i]) return static_cast<LineEnding>(i);
  }
  return std::nullopt;
}

}  // namespace vexa::annot
