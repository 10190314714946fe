// The value of a field, a draw or a caption: nothing, plain text, rich text,
// a picture, a line, a rectangle or an arc.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "xfa/border.hpp"
#include "xfa/box.hpp"
#include "xfa/style.hpp"

namespace vexa::xfa {

// One run of rich text with the style in force where it was found; members
// left unspecified take the style of the field or draw.
struct RichRun {
  // The text exactly as written, white space included.
  std::string text;
  // A reference to a field whose text is shown in place of the run (the
  // run's own text is then empty).
  std::optional<std::string> embed;
  std::optional<std::string> link;
  std::optional<double> size;
  std::optional<double> horizontal_scale;
  Toggle weight = Toggle::Unspecified;
  Toggle posture = Toggle::Unspecified;
  Toggle underline = Toggle::Unspecified;
  friend bool operator==(const RichRun&, const RichRun&) = default;
};

struct RichParagraph {
  std::vector<RichRun> runs;
  HAlign h_align = HAlign::Unspecified;
  friend bool operator==(const RichParagraph&, const RichParagraph&) = default;
};

enum class ValueKind : std::uint8_t {
  None = 0,
  Text = 1,
  Rich = 2,
  Image = 3,
  Line = 4,
  Rectangle = 5,
  Arc = 6
};

// Which side of an arc's path its edge lies on: centred on it, inside it
// (left of a path running counterclockwise) or outside it.
enum class Hand : std::uint8_t { Even = 0, Left = 1, Right = 2 };

struct Value {
  struct Image {
    std::string content_type;
    std::vector<std::uint8_t> data;
    friend bool operator==(const Image&, const Image&) = default;
  };
  struct Line {
    // Rising from the bottom-left to the top-right corner of the box; else
    // falling from the top-left to the bottom-right.
    bool slope_up = false;
    Edge edge;
    friend bool operator==(const Line&, const Line&) = default;
  };
  struct Rectangle {
    Box<Border> border;
    friend bool operator==(const Rectangle&, const Rectangle&) = default;
  };
  // An ellipse filling the box (a circle in its middle when `circular`), or
  // the part of it from `start_angle` through `sweep_angle` degrees,
  // counterclockwise from three o'clock.
  struct Arc {
    double start_angle = 0;
    double sweep_angle = 360;
    bool circular = false;
    Hand hand = Hand::Even;
    Edge edge;
    std::optional<Color> fill;
    friend bool operator==(const Arc&, const Arc&) = default;
  };

  // Alternatives in the order of ValueKind.
  std::variant<std::monostate, std::string, std::vector<RichParagraph>, Image, Line, Rectangle, Arc> data;

  ValueKind kind() const { return static_cast<ValueKind>(data.index()); }
  const std::string* text() const { return std::get_if<std::string>(&data); }
  const std::vector<RichParagraph>* rich() const { return std::get_if<std::vector<RichParagraph>>(&data); }
  const Image* image() const { return std::get_if<Image>(&data); }
  const Line* line() const { return std::get_if<Line>(&data); }
  const Rectangle* rectangle() const { return std::get_if<Rectangle>(&data); }
  const Arc* arc() const { return std::get_if<Arc>(&data); }

  friend bool operator==(const Value&, const Value&) = default;
};

}  // namespace vexa::xfa
