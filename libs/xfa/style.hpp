// The style records of the template: presence, colours, fonts, paragraph
// settings and margins. Members that may be left to the enclosing
// containers are optional or carry an "unspecified" value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vexa::xfa {

enum class Presence : std::uint8_t { Visible = 0, Invisible = 1, Hidden = 2, Inactive = 3 };

// Red, green and blue, each from 0 to 1.
struct Color {
  double r = 0;
  double g = 0;
  double b = 0;
  friend bool operator==(const Color&, const Color&) = default;
};

enum class HAlign : std::uint8_t { Left = 0, Center = 1, Right = 2, Justify = 3, Unspecified = 255 };
enum class VAlign : std::uint8_t { Top = 0, Middle = 1, Bottom = 2, Unspecified = 255 };

// A style switch: bold weight, italic posture or underlining on or off, or
// left to the enclosing style.
enum class Toggle : std::uint8_t { Off = 0, On = 1, Unspecified = 2 };

struct Font {
  std::optional<std::string> typeface;
  std::optional<double> size;
  Toggle weight = Toggle::Unspecified;     // On: bold
  Toggle posture = Toggle::Unspecified;    // On: italic
  Toggle underline = Toggle::Unspecified;  // On: underlined
  std::optional<Color> color;
  std::optional<double> horizontal_scale;  // a factor, 1 for 100%
  friend bool operator==(const Font&, const Font&) = default;
};

struct Para {
  HAlign h_align = HAlign::Unspecified;
  VAlign v_align = VAlign::Unspecified;
  std::optional<double> line_height;
  std::optional<double> margin_left;
  std::optional<double> margin_right;
  std::optional<double> space_above;
  std::optional<double> space_below;
  std::optional<double> text_indent;
  friend bool operator==(const Para&, const Para&) = default;
};

// Insets in points.
struct Margin {
  double top = 0;
  double right = 0;
  double bottom = 0;
  double left = 0;
  friend bool operator==(const Margin&, const Margin&) = default;
};

}  // namespace vexa::xfa
