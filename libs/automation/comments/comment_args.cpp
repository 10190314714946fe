/*
 * Turns JSON tool arguments into checked colours, numbers, shapes and point lists, and picks the
 * starting style for a new comment. A reader answers with its value or a ToolError and stops at
 * the first fault, so a caller gets no half-read list. Point readers test the form of a position
 * first, then its range in tool coordinates, and convert it to user space last, using the page
 * passed in. Optional readers wrap an std::optional in the result, so an absent key is a success
 * without a value. The style half stands apart: it is a switch over constants and reads no
 * arguments.
 */
#include "automation/comments/comment_args.hpp"

#include <fmt/format.h>

#include <cmath>
#include <string>
#include <utility>

#include "automation/outputs.hpp"
#include "save/error.hpp"

namespace vexa::automation {
namespace {

using Json = nlohmann::json;

}  // namespace

// ---- Argument readers ----

namespace args {
namespace {

struct NamedColor {
  std::string_view name;
  std::string_view hex;
};
// Names are stored in lower case because color lower-cases its input before comparing. The hex
// text takes the same path as a typed value, so an entry needs exactly six digits after the '#'.
constexpr NamedColor COLOR_NAMES[] = {
    {"red", "#E32222"},  {"orange", "#FF8A00"}, {"yellow", "#FFEF00"}, {"green", "#2E9E5C"},
    {"blue", "#0078D6"}, {"purple", "#8A3FD1"}, {"pink", "#FF5FA2"},   {"black", "#000000"},
    {"gray", "#808080"}, {"grey", "#808080"},   {"white", "#FFFFFF"},
};

// Hexadecimal digits of "RRGGBB".
inline constexpr std::size_t HEX_COLOR_DIGITS = 6;

// Gives 0 to 15 for a digit in either case and -1 for other characters, so callers test the sign
// before combining digits.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Six hexadecimal digits as a colour, or nothing.
std::optional<Color> hex_color(std::string_view digits) {
  if (digits.size() != HEX_COLOR_DIGITS) return std::nullopt;
  double components[3] = {};
  for (std::size_t i = 0; i < 3; ++i) {
    const int high = hex_value(digits[2 * i]);
    const int low = hex_value(digits[2 * i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    // Two digits make one byte, scaled so that FF gives exactly 1: "E3" is 14 * 16 + 3 = 227, and
    // 227 / 255 is about 0.89.
    components[i] = static_cast<double>(high * 16 + low) / 255.0;
  }
  return Color{components[0], components[1], components[2]};
}

// Integers and fractions both pass. A number in quotes is refused, and the test comes first
// because get<double> throws on it.
std::optional<double> number_of(const Json& value) {
  if (!value.is_number()) return std::nullopt;
  return value.get<double>();
}

// An element [x, y] of exactly two numbers, in tool coordinates.
std::optional<coords::PointF64> tool_point(const Json& element) {
  // The array test has to come first: a JSON object with two members also has size 2, but cannot
  // be indexed by position.
  if (!element.is_array() || element.size() != 2) return std::nullopt;
  const auto x = number_of(element[0]);
  const auto y = number_of(element[1]);
  if (!x || !y) return std::nullopt;
  return coords::PointF64{*x, *y};
}

coords::PointF64 to_user(const render::PageInfo& page, const coords::PointF64& point) {
  return coords::point_to_user_f64(page, point[0], point[1]);
}

// Every element a tool point within the coordinate limits, converted to
// user space; a malformed element (or a list that is not an array) fails
// with `refusal`, a coordinate out of range with coordinate_error(name).
Read<PointList> user_points(const Json& list, const render::PageInfo& page, std::string_view refusal,
                            std::string_view name) {
  if (!list.is_array()) return std::unexpected(ToolError::invalid(refusal));
  // An empty array is not refused: it skips the loop and gives an empty list.
  PointList out;
  out.reserve(list.size());
  for (const auto& element : list) {
    const auto point = tool_point(element);
    if (!point) return std::unexpected(ToolError::invalid(refusal));
    // The limits apply to the numbers as the caller gave them, so they are tested before
    // conversion moves them into user space.
    if (!coordinate_ok((*point)[0]) || !coordinate_ok((*point)[1]))
      return std::unexpected(coordinate_error(name));
    out.push_back(to_user(page, *point));
  }
  return out;
}

constexpr std::string_view QUADS_REFUSAL = "quads must be arrays of 8 numbers";
constexpr std::string_view STROKES_REFUSAL = "strokes must be an array of arrays of [x, y] points";
constexpr std::string_view POINTS_REFUSAL =
    "points must be an array of [x, y] points (a line's two ends, or every corner)";

}  // namespace

bool coordinate_ok(double value) {
  return std::isfinite(value) && std::fabs(value) <= static_cast<double>(MAX_POINTS);
}

ToolError coordinate_error(std::string_view name) {
  return ToolError::invalid(fmt::format("{} must lie within ±{} points", name, MAX_POINTS));
}

Read<Color> color(std::string_view text) {
  // hex is a view into this string or into the static table, so lowered must stay alive until
  // parsing is done.
  const std::string lowered = ascii_lower(text);
  std::string_view hex = lowered;
  for (const auto& entry : COLOR_NAMES) {
    if (lowered == entry.name) {
      hex = entry.hex;
      break;
    }
  }
  while (!hex.empty() && hex.front() == '#') hex.remove_prefix(1);
  // Names and typed values meet here: "Red" becomes "red", then "#E32222", then "E32222". The '#'
  // is optional, so "0078d6" passes as well, while "#" alone leaves an empty view that fails the
  // length test.
  if (auto parsed = hex_color(hex)) return *parsed;
  return std::unexpected(ToolError::invalid(fmt::format("{} is not a colour (use #RRGGBB or a name)", text)));
}

Read<std::optional<Color>> opt_color(const Json& args, std::string_view name) {
  const Json* value = member(args, name);
  if (value == nullptr) return std::nullopt;
  if (!value->is_string()) return std::unexpected(type_error(name, A_STRING));
  auto parsed = color(value->get_ref<const std::string&>());
  if (!parsed) return std::unexpected(std::move(parsed.error()));
  return *parsed;
}

Read<std::optional<double>> opacity(const Json& args, std::string_view name) {
  auto value = opt_number(args, name);
  if (!value) return std::unexpected(std::move(value.error()));
  // *value is the optional and **value the number. The range test is negated as a whole because
  // comparisons with NaN are false, so NaN is refused too.
  if (*value && !(**value >= 0 && **value <= 1)) {
    return std::unexpected(ToolError::invalid(fmt::format("{} must be from 0 to 1", name)));
  }
  return *value;
}

Read<std::optional<double>> line_width(const Json& args) {
  auto width = opt_number(args, "width");
  if (!width) return std::unexpected(std::move(width.error()));
  if (*width && !(**width >= 0 && **width <= MAX_LINE_WIDTH)) {
    return std::unexpected(
        ToolError::invalid(fmt::format("width must be from 0 to {} points", MAX_LINE_WIDTH)));
  }
  return *width;
}

Read<std::optional<annot::BorderShape>> border_shape(const Json& args) {
  const Json* value = member(args, "border_shape");
  if (value == nullptr) return std::nullopt;
  if (!value->is_string()) return std::unexpected(type_error("border_shape", A_STRING));
  const std::string& text = value->get_ref<const std::string&>();
  if (auto shape = annot::parse_border_shape(text)) return *shape;
  return std::unexpected(ToolError::invalid(
      fmt::format("unknown border_shape {}: rectangle, oval or circle", cut_for_message(text))));
}

Read<std::optional<std::vector<annot::LineEnding>>> line_endings(const Json& args) {
  const Json* value = member(args, "endings");
  if (value == nullptr) return std::nullopt;
  if (!value->is_array())
    return std::unexpected(ToolError::invalid("endings must be an array of line-ending names"));
  // An empty array is refused, unlike an absent key. Whether one or two names suit the comment
  // type is not known here; line_end_pair insists on two.
  if (value->size() != 1 && value->size() != 2)
    return std::unexpected(
        ToolError::invalid("endings takes one name for a callout, or two for a line or polyline"));
  std::vector<annot::LineEnding> out;
  out.reserve(value->size());
  for (const auto& element : *value) {
    if (!element.is_string()) return std::unexpected(ToolError::invalid("endings must be line-ending names"));
    const std::string& text = element.get_ref<const std::string&>();
    auto ending = annot::parse_line_ending(text);
    if (!ending)
      return std::unexpected(ToolError::invalid(
          fmt::format("unknown line ending {} (None, Square, Circle, Diamond, OpenArrow, ClosedArrow, Butt, "
                      "ROpenArrow, RClosedArrow, Slash)",
                      cut_for_message(text))));
    out.push_back(*ending);
  }
  return out;
}

Read<annot::LineEndPair> line_end_pair(std::string_view type,
                                       const std::optional<std::vector<annot::LineEnding>>& endings) {
  // Given endings win over the default of the type, so an "arrow" with two None endings has no
  // head. A single ending, which line_endings lets through, is refused here.
  if (endings) {
    if (endings->size() != 2)
      return std::unexpected(
          ToolError::invalid("a line or polyline needs two endings, the start and the end"));
    return annot::LineEndPair{(*endings)[0], (*endings)[1]};
  }
  if (type == "arrow") return annot::LineEndPair{annot::LineEnding::None, annot::LineEnding::OpenArrow};
  return annot::LineEndPair{};
}

Read<std::vector<Quad>> quads(const Json& list, const render::PageInfo& page) {
  const auto refuse = [] { return std::unexpected(ToolError::invalid(QUADS_REFUSAL)); };
  if (!list.is_array()) return refuse();
  std::vector<Quad> out;
  out.reserve(list.size());
  for (const auto& element : list) {
    if (!element.is_array() || element.size() != 8) return refuse();
    Quad quad{};
    // Corner n takes elements 2n and 2n + 1, so the last corner, 3, reads 6 and 7. Corners are
    // converted one by one and not sorted, which keeps the caller's order.
    for (std::size_t corner = 0; corner < 4; ++corner) {
      const auto x = number_of(element[2 * corner]);
      const auto y = number_of(element[2 * corner + 1]);
      if (!x || !y) return refuse();
      if (!coordinate_ok(*x) || !coordinate_ok(*y)) return std::unexpected(coordinate_error("quads"));
      const coords::PointF64 user = coords::point_to_user_f64(page, *x, *y);
      quad[2 * corner] = user[0];
      quad[2 * corner + 1] = user[1];
    }
    out.push_back(quad);
  }
  return out;
}

Read<std::vector<PointList>> strokes(const Json& list, const render::PageInfo& page) {
  const auto refuse = [] { return std::unexpected(ToolError::invalid(STROKES_REFUSAL)); };
  if (!list.is_array()) return refuse();
  std::vector<PointList> out;
  out.reserve(list.size());
  for (const auto& stroke : list) {
    auto points = user_points(stroke, page, STROKES_REFUSAL, "strokes");
    if (!points) return std::unexpected(std::move(points.error()));
    out.push_back(std::move(*points));
  }
  return out;
}

// Works like user_points but adds the right-angle snapping and names the comment type in its
// refusal. It sets no least number of points: an empty array gives an empty list.
Read<PointList> vertices(const Json& list, const render::PageInfo& page, bool right_angles,
                         std::string_view type) {
  const auto refuse = [&] {
    return std::unexpected(
        ToolError::invalid(fmt::format("{} needs `points`: an array of [x, y] points", type)));
  };
  if (!list.is_array()) return refuse();
  PointList out;
  out.reserve(list.size());
  std::optional<coords::PointF64> previous;  // the last point kept, in tool coordinates
  for (const auto& element : list) {
    auto point = tool_point(element);
    if (!point) return refuse();
    // Testing the point as given is enough: snapping only copies a coordinate from an earlier
    // point that already passed.
    if (!coordinate_ok((*point)[0]) || !coordinate_ok((*point)[1]))
      return std::unexpected(coordinate_error("points"));
    if (right_angles && previous) {
      const double dx = std::fabs((*point)[0] - (*previous)[0]);
      const double dy = std::fabs((*point)[1] - (*previous)[1]);
      // The longer direction wins and a tie runs horizontally. With (0, 0), (10, 3), (12, 20), the
      // second point has dx 10 and dy 3 and becomes (10, 0); the third, measured from there, has
      // dx 2 and dy 20 and becomes (10, 20).
      if (dx >= dy) {
        (*point)[1] = (*previous)[1];
      } else {
        (*point)[0] = (*previous)[0];
      }
    }
    // Set after snapping, so the next segment starts from the point in the output. Keeping the raw
    // point would let the next segment slant.
    previous = *point;
    out.push_back(to_user(page, *point));
  }
  return out;
}

Read<PointList> points(const Json& list, const render::PageInfo& page) {
  return user_points(list, page, POINTS_REFUSAL, "points");
}

ToolError path_failure(const std::filesystem::path& path, const std::error_code& error) {
  // System errors are described in English whatever the process's locale.
  const bool os_error =
      error.category() == std::system_category() || error.category() == std::generic_category();
  // A code from another category is not a system error number, so its value would mislead
  // save::Error::io and its own message is used.
  const std::string reason = os_error ? save::Error::io(error.value()).fmt() : error.message();
  return ToolError::failed_owned(fmt::format("{}: {}", outputs::display(path), reason));
}

}  // namespace args

// ---- Default comment styles ----

namespace comments {
namespace {

// These decimals are rounded, so RED is near but not equal to what args::color gives for "red":
// 0.89 against 227 / 255 = 0.8902. Comparing with == tells the two apart.
constexpr Color BLACK{0, 0, 0};
constexpr Color RED{0.89, 0.13, 0.13};
constexpr Color MARKER_YELLOW{1, 0.94, 0};
constexpr Color LINK_BLUE{0, 0.47, 0.84};

constexpr Color STAMP_GREEN{0.13, 0.55, 0.13};
constexpr Color STAMP_RED{0.8, 0.1, 0.1};
constexpr Color STAMP_ORANGE{0.85, 0.35, 0.05};
constexpr Color STAMP_BLUE{0.1, 0.3, 0.7};

// The colour of a stamp by its stamp kind; kinds past the known ones are
// drawn blue.
Color stamp_color(std::uint8_t stamp) {
  switch (stamp) {
    case 0:   // APPROVED
    case 1:   // COMPLETED
    case 4:   // FINAL
    case 12:  // ACCEPTED
    case 17:  // APPROVED (dynamic)
    case 19:  // RECEIVED
    case 20:  // REVIEWED
      return STAMP_GREEN;
    case 2:   // CONFIDENTIAL
    case 8:   // NOT APPROVED
    case 9:   // NOT FOR PUBLIC RELEASE
    case 11:  // VOID
    case 14:  // REJECTED
    case 18:  // CONFIDENTIAL (dynamic)
      return STAMP_RED;
    case 13:  // INITIAL HERE
    case 15:  // SIGN HERE
    case 16:  // WITNESS
      return STAMP_ORANGE;
    // Gaps in the list land here as well, namely 3, 5, 6, 7 and 10.
    default:
      return STAMP_BLUE;
  }
}

// The markup colour by text markup variant; an unknown variant is drawn as
// a highlight.
Color markup_color(std::uint8_t variant) {
  switch (variant) {
    case 1:  // underline
      return LINK_BLUE;
    case 2:  // strike-out
      return RED;
    case 3:  // squiggly
      return Color{0.18, 0.62, 0.36};
    default:  // highlight
      return MARKER_YELLOW;
  }
}

}  // namespace

// Starts from the member defaults of CommentStyle and overrides colour and width for each listed
// kind. Opacity and fill change for one kind each; the remaining members keep their defaults.
// variant matters only for text markup and stamps.
CommentStyle default_style(annot::CommentKind kind, std::uint8_t variant) {
  using K = annot::CommentKind;
  CommentStyle style;
  switch (kind) {
    case K::StickyNote:
      style.color = Color{1, 0.82, 0};
      style.line_width = 1;
      break;
    case K::TextMarkup:
      style.color = markup_color(variant);
      style.line_width = 1;
      break;
    case K::Rectangle:
    case K::Oval:
    case K::Line:
    case K::Polygon:
    case K::ConnectedLines:
      style.color = RED;
      style.line_width = 2;
      break;
    case K::FreehandHighlight:
      style.color = MARKER_YELLOW;
      style.line_width = 14;
      // At full opacity a stroke 14 points wide would cover what lies under it.
      style.opacity = 0.35;
      break;
    case K::Pencil:
      style.color = Color{0, 0.4, 0.87};
      style.line_width = 2;
      break;
    case K::TextBox:
    case K::Typewriter:
    case K::Signature:
    case K::PictureStamp:
      style.color = BLACK;
      style.line_width = 0;
      break;
    case K::FillSignMark:
    case K::DrawnSignature:
      style.color = BLACK;
      style.line_width = 1.5;
      break;
    case K::Stamp:
      style.color = stamp_color(variant);
      style.line_width = 2;
      break;
    case K::RedactionMark:
      style.color = RED;
      style.line_width = 1;
      style.fill = BLACK;
      break;
    case K::Callout:
      style.color = BLACK;
      style.line_width = 1;
      break;
    case K::InsertedText:
    case K::FileAttachment:
      style.color = LINK_BLUE;
      style.line_width = 1;
      break;
  }
  return style;
}

}  // namespace comments

}  // namespace vexa::automation
