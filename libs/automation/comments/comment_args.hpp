// Readers of colour, comment shape and comment style arguments, and the
// style a new comment starts from.
//
// Every reader refuses with an InvalidArgument ToolError whose message names
// what is wrong; none of them touches a document. Geometry given in tool
// coordinates (see coordinates.hpp) is answered in PDF user space.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

#include "annot/kinds.hpp"
#include "automation/arguments.hpp"
#include "automation/coordinates.hpp"
#include "automation/tool_error.hpp"
#include "render/document.hpp"

namespace vexa::automation {

// An RGB colour, each component from 0 to 1.
struct Color {
  double red = 0;
  double green = 0;
  double blue = 0;
  friend bool operator==(const Color&, const Color&) = default;
};

}  // namespace vexa::automation

namespace vexa::automation::args {

// Four corners (x1, y1, ..., x4, y4) in user space, in the order given.
using Quad = std::array<double, 8>;
// Points in user space.
using PointList = std::vector<coords::PointF64>;

// Whether a tool coordinate or displacement is finite and within
// ±MAX_POINTS.
bool coordinate_ok(double value);
// "{name} must lie within ±1000000 points".
ToolError coordinate_error(std::string_view name);
// The numbers as coordinates: each must pass coordinate_ok, else
// coordinate_error(name).
template <std::size_t N>
Read<std::array<double, N>> coordinates(const std::array<double, N>& values, std::string_view name) {
  for (double value : values) {
    if (!coordinate_ok(value)) return std::unexpected(coordinate_error(name));
  }
  return values;
}

// "#RRGGBB" (any number of leading '#') or a colour name, the name compared
// after ASCII lower-casing; else "{text} is not a colour (use #RRGGBB or a
// name)".
Read<Color> color(std::string_view text);

// An optional colour under `name`: absent or null gives none, a value that
// is not a string "{name} must be a string", a string is read by color.
Read<std::optional<Color>> opt_color(const nlohmann::json& args, std::string_view name);

// An optional opacity under `name`: absent or null gives none, a value that
// is not a number "{name} must be a number", a number outside 0 to 1
// "{name} must be from 0 to 1".
Read<std::optional<double>> opacity(const nlohmann::json& args, std::string_view name);

// The widest line or border the annotation layer draws, in points.
inline constexpr double MAX_LINE_WIDTH = 1000;

// The key `width`: absent or null gives none, a value that is not a number
// "width must be a number", a number outside 0 to MAX_LINE_WIDTH "width
// must be from 0 to 1000 points".
Read<std::optional<double>> line_width(const nlohmann::json& args);

// The key `border_shape`: absent or null gives none.
Read<std::optional<annot::BorderShape>> border_shape(const nlohmann::json& args);

// The key `endings`: absent or null gives none, else one or two ending
// names, in the order given.
Read<std::optional<std::vector<annot::LineEnding>>> line_endings(const nlohmann::json& args);

// The endings of a line or connected lines: the two given, or by default
// (None, OpenArrow) for the type word "arrow" and (None, None) otherwise.
Read<annot::LineEndPair> line_end_pair(std::string_view type,
                                       const std::optional<std::vector<annot::LineEnding>>& endings);

// An array of quads, each eight numbers in tool coordinates.
Read<std::vector<Quad>> quads(const nlohmann::json& list, const render::PageInfo& page);

// An array of strokes, each an array of [x, y] tool points.
Read<std::vector<PointList>> strokes(const nlohmann::json& list, const render::PageInfo& page);

// The corners of a polygon, cloud or connected lines: an array of [x, y]
// tool points. With `right_angles`, each point after the first is snapped
// to run horizontally or vertically from the point kept before it. `type`
// is the comment type word of the refusal.
Read<PointList> vertices(const nlohmann::json& list, const render::PageInfo& page, bool right_angles,
                         std::string_view type);

// New points of an existing comment: an array of [x, y] tool points.
Read<PointList> points(const nlohmann::json& list, const render::PageInfo& page);

// A Failed error "{path}: {error}" for a file that cannot be opened or read,
// the path with bytes that are not UTF-8 replaced by U+FFFD.
ToolError path_failure(const std::filesystem::path& path, const std::error_code& error);

}  // namespace vexa::automation::args

namespace vexa::automation::comments {

// The style part of a comment create request.
struct CommentStyle {
  std::optional<Color> fill;          // none: not filled
  std::optional<Color> border_color;  // none: a text box's border takes the text colour
  std::optional<double> fill_opacity;
  std::optional<double> text_opacity;
  Color color;  // stroke, markup or text colour
  double opacity = 1;
  double line_width = 1;  // points
  annot::BorderShape border_shape = annot::BorderShape::Rectangle;
  friend bool operator==(const CommentStyle&, const CommentStyle&) = default;
};

// The style a new comment of `kind` starts from; `variant` selects the
// text markup kind or the stamp kind.
CommentStyle default_style(annot::CommentKind kind, std::uint8_t variant);

}  // namespace vexa::automation::comments
