// Changes to how an existing comment looks: the border colour and border
// shape of text boxes, the opacity of a comment's fill and text, its fill
// colour and its line style (colour, opacity, border width, line endings).
// Each edit finds the comment by (page, index), refuses locked comments and
// kinds without the property, checks the new value, refuses when a redraw
// would spoil text the standard fonts cannot draw, writes the new entries
// and draws the normal appearance again.
//
// Every edit either succeeds or leaves the document exactly as it was:
// a failure after the first change (a store, a redraw) puts the whole
// document back, objects added on the way included.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "annot/create.hpp"
#include "annot/error.hpp"
#include "annot/geometry.hpp"
#include "annot/kinds.hpp"
#include "cos/document.hpp"
#include "cos/object.hpp"

namespace vexa::annot {

// A new style for a comment; what is left out stays as it is.
struct LineStyle {
  std::optional<Rgb> colour;
  // Stroke, fill and text opacity alike, 0..1.
  std::optional<double> opacity;
  // The border width in points, 0..kMaxStyleWidth (below 0 counts as 0).
  std::optional<double> width;
  // Two for a line or connected lines (start, end), one for a callout.
  std::optional<std::vector<LineEnding>> endings;
};

// The widest border a style edit may give.
inline constexpr double kMaxStyleWidth = 1000;

// The frame (`DA` "RG" part) of a text box, typewriter text or callout;
// none removes it. The text colour and font size of DA are kept.
std::expected<void, Error> set_border_colour(cos::Document& document, std::uint64_t page, std::uint64_t index,
                                             const std::optional<Rgb>& colour, const EditStamp& stamp);

// The shape of a text box's or typewriter text's border around its text
// area; a circle is fitted around the text.
std::expected<void, Error> set_border_shape(cos::Document& document, std::uint64_t page, std::uint64_t index,
                                            BorderShape shape, const EditStamp& stamp);

// The opacity of the fill (rectangles, ovals, polygons and text boxes) and
// of the text (FreeText comments), each 0..1; a value left out stays. Even
// with neither value the opacity entries are written again and the comment
// redrawn.
std::expected<void, Error> set_opacity(cos::Document& document, std::uint64_t page, std::uint64_t index,
                                       std::optional<double> fill, std::optional<double> text,
                                       const EditStamp& stamp);

// The fill of a rectangle, oval or polygon (/IC) or the background of a
// text box (/C); none removes it.
std::expected<void, Error> set_fill_colour(cos::Document& document, std::uint64_t page, std::uint64_t index,
                                           const std::optional<Rgb>& colour, const EditStamp& stamp);

// The colour, opacity, border width and line endings of any comment the
// program can draw. Oval and circle text boxes and typewriter text grow or
// shrink with their border so that their text area keeps its size; lines
// grow to hold their endings.
std::expected<void, Error> set_line_style(cos::Document& document, std::uint64_t page, std::uint64_t index,
                                          const LineStyle& style, const EditStamp& stamp);

// ---- Steps the comment edits share ----

// A comment's kind: its /Subtype name as text (invalid UTF-8 replaced);
// empty when missing or not a name.
std::string comment_kind_of(const cos::Dictionary& dict);

// The comment's object id, refused with "the comment is locked" when bit 128
// of its /F is set.
std::expected<cos::ObjectId, Error> unlocked_comment_id(cos::Document& document, std::uint64_t page,
                                                        std::uint64_t index);

}  // namespace vexa::annot
