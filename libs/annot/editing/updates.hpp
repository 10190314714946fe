// The last step of every comment edit: one kind of change applied to the
// dictionary of an annotation object, dated with the edit's stamp (where
// noted) and stored back. The updates check nothing about the comment and
// never redraw it; the calling edit does both. Also the small coordinate and
// text helpers the comment edits share.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "annot/create.hpp"
#include "annot/error.hpp"
#include "annot/geometry.hpp"
#include "annot/kinds.hpp"
#include "cos/document.hpp"
#include "cos/object.hpp"

namespace vexa::annot {

// The outline of a text box: the rectangle its text is laid out in and the
// border width.
struct TextBoxOutline {
  Rect rect{};
  double width = 0;
};

// A change of a comment's line style; every member but `shape`,
// `colour_is_text` and `stamp` is optional.
struct LineStyleChange {
  std::optional<std::vector<LineEnding>> endings;
  std::optional<TextBoxOutline> outline;
  // Used only with `outline`.
  BorderShape shape = BorderShape::Rectangle;
  std::optional<Rgb> colour;
  // Set for FreeText comments, whose colour is their text colour in /DA.
  bool colour_is_text = false;
  // One value for stroke, fill and text.
  std::optional<double> opacity;
  std::optional<double> width;
  EditStamp stamp;
};

// `key` (L or Vertices) = the points flattened; /Rect = `rect`. Dated.
std::expected<void, Error> update_points(cos::Document& document, cos::ObjectId id, std::string_view key,
                                         std::span<const Point> points, const Rect& rect,
                                         const EditStamp& stamp);
// /DA with the new size, its colours kept; the rich text rebuilt. Dated.
std::expected<void, Error> update_font_size(cos::Document& document, cos::ObjectId id, double size,
                                            const EditStamp& stamp);
// /Rect moved by (dx, dy); nothing when /Rect is not an array. Not dated.
std::expected<void, Error> update_position(cos::Document& document, cos::ObjectId id, double dx, double dy,
                                           const EditStamp& stamp);
// /DA with the border colour (none: without one); the rich text rebuilt.
// Dated.
std::expected<void, Error> update_border_colour(cos::Document& document, cos::ObjectId id,
                                                const std::optional<Rgb>& colour, const EditStamp& stamp);
// write_border_shape with the comment's border width. Dated.
std::expected<void, Error> update_border_shape(cos::Document& document, cos::ObjectId id, const Rect& rect,
                                               BorderShape shape, const EditStamp& stamp);
// The given fill and text opacities (clamped to 0..1) replace the current
// ones. Dated.
std::expected<void, Error> update_opacity(cos::Document& document, cos::ObjectId id,
                                          std::optional<double> fill, std::optional<double> text,
                                          const EditStamp& stamp);
// Makes the caret half of a replace-text pair: /IRT the strike-out, /RT
// /Group, /Subj "Replace Text". Not dated.
std::expected<void, Error> update_replace_text(cos::Document& document, cos::ObjectId id,
                                               cos::ObjectId strike_out, const EditStamp& stamp);
// /C of a FreeText, /IC of anything else: the colour clamped, or removed.
// Dated.
std::expected<void, Error> update_fill_colour(cos::Document& document, cos::ObjectId id,
                                              std::string_view subtype, const std::optional<Rgb>& colour,
                                              const EditStamp& stamp);
// /Rect as given. Dated.
std::expected<void, Error> update_rect(cos::Document& document, cos::ObjectId id, const Rect& rect,
                                       const EditStamp& stamp);
// /InkList = one array per stroke; /Rect as given. Dated.
std::expected<void, Error> update_ink_strokes(cos::Document& document, cos::ObjectId id,
                                              std::span<const std::vector<Point>> strokes, const Rect& rect,
                                              const EditStamp& stamp);
// Outline, colour, opacity, width (ink rectangles follow the new width) and
// endings (line rectangles grow to hold them). Dated.
std::expected<void, Error> update_line_style(cos::Document& document, cos::ObjectId id,
                                             const LineStyleChange& change);

// The array shifted: with `all_pairs` every even element by dx and every odd
// one by dy, otherwise only elements 0..3 (a rectangle or a line); numbers
// become reals, other elements are copied. None when `value` is not an
// array.
std::optional<cos::Object> offset_coordinates(double dx, double dy, const cos::Object& value, bool all_pairs);

// The points grown into `bounds` (or from the first point); NaN coordinates
// never win over numbers.
std::optional<Rect> extend_bounds(std::span<const Point> points, std::optional<Rect> bounds);

// The numbers of the elements; none as soon as one is not a number.
std::optional<std::vector<double>> numbers_of(std::span<const cos::Object> values);

// A copy of the elements of an array; none for any other kind.
std::optional<std::vector<cos::Object>> number_or_none(const cos::Object& value);

// Refusals shared by the comment operations.
Error text_box_unreadable();
Error poster_has_no_size();

// One line of text as a rich-text paragraph "<p dir=\"ltr\">...</p>":
// trailing CRs removed, & < > and " escaped.
std::string escape_xml(std::string_view line);

// Whether the code point is assigned in Unicode (its general category is not
// Cn; private-use code points are assigned).
bool is_assigned_char(char32_t c);

}  // namespace vexa::annot

namespace vexa::annot::appearance {

// The box of an optional leading list of points, strokes and an optional
// trailing list of points; none without any point. NaN coordinates never
// win over numbers.
std::optional<Rect> bounding_box(std::span<const Point> leading, std::span<const std::vector<Point>> strokes,
                                 std::span<const Point> trailing);

// A Type1 font dictionary with WinAnsiEncoding for a standard font name.
cos::Dictionary base_font(std::string_view name);

}  // namespace vexa::annot::appearance
