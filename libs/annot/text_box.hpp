// The text of comments and the font size of text boxes, typewriter text and
// callouts (all FreeText), with the geometry that keeps a FreeText box
// fitted to its text: where its text area is, how the box grows or shrinks
// with its text or size, how a callout's line follows a moved box and how a
// new box rectangle is written back. All numbers are points in user space.
//
// The edits leave the document exactly as it was when they fail.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>

#include "annot/create.hpp"
#include "annot/error.hpp"
#include "annot/geometry.hpp"
#include "annot/editing/updates.hpp"
#include "cos/document.hpp"
#include "cos/object.hpp"

namespace vexa::annot {

// Widths a box given an automatic width stays within.
inline constexpr double kMinAutoWidth = 40;
inline constexpr double kMaxAutoWidth = 300;
// The width a self-sizing circle wraps its text to, before its border.
inline constexpr double kCircleWrapWidth = 300;
// Lines of a text box are this many times the font size apart.
inline constexpr double kLineHeight = 1.2;

// Replaces the comment's /Contents (any subtype; the Locked bit is not
// consulted). A FreeText also gets its rich text rebuilt and its box fitted
// to the new text and redrawn; other subtypes lose /RC and are not redrawn.
std::expected<void, Error> set_text(cos::Document& document, std::uint64_t page, std::uint64_t index,
                                    std::string_view text, const EditStamp& stamp);

// Sets the /DA font size (1..400) of a FreeText, refits its box and redraws
// it. Refuses locked comments, other subtypes and comments whose drawn
// appearance the standard fonts could not draw again.
std::expected<void, Error> set_font_size(cos::Document& document, std::uint64_t page, std::uint64_t index,
                                         const EditStamp& stamp, double size);

// The quarter turn of a text box's text: /SVTextRotate as an integer (or a
// real without fraction) reduced into 0..359 and down to a multiple of 90; 0
// for anything else.
int text_rotation(const cos::Dictionary& dict);

// The text area of a comment: /Rect normalised, less the /RD insets for a
// callout (/CL present) and for an Oval or Circle text box. None when /Rect
// does not start with four numbers or an inset area is narrower or lower
// than 1.
std::optional<Rect> rect_of(const cos::Dictionary& dict);

// The text area of the object fitted to `text`: its top-left corner kept,
// its width kept when at least 1 (else the widest line plus the border
// room, 40..300), its height that of the wrapped lines. None when /Rect or a
// callout's /RD is unusable.
std::optional<Rect> fit_text_box(const cos::Document& document, cos::ObjectId id, std::string_view text);

// The text area of a self-sizing circle fitted to its current text, centred
// where it was; none without a text area.
std::optional<Rect> refit_circle_box(const cos::Document& document, cos::ObjectId id);

// A rectangle centred on `rect` just large enough for the dictionary's
// /Contents wrapped to `wrap_width`, with border room; its half sizes are
// swapped for text turned by 90 or 270.
struct CentredBox {
  Rect rect{};
  int rotation = 0;
  friend bool operator==(const CentredBox&, const CentredBox&) = default;
};
CentredBox centred_text_box(const cos::Dictionary& dict, const Rect& rect, double border_width,
                            double wrap_width);

// Whether the dictionary is a text box (no /CL) with a Circle border whose
// text area has, within half a point, the size centred_text_box gives for
// its current text: such a circle keeps fitting its text as it changes.
bool circle_self_sizing(const cos::Dictionary& dict);

// Writes a new text area for the comment: the area must be finite, below
// 1e7 in magnitude and at least 1 by 1 ("invalid rectangle (too small)").
// A callout's /CL knee and /RD follow the box; a FreeText gets its border
// shape laid around the area; another subtype gets the area as /Rect and
// loses /RD. Dated and redrawn. Without `force` the redraw check runs first
// and a refused redraw changes nothing; with it (for text the program has
// just written) the appearance is drawn as well as it can be. A failure
// leaves the document as it was.
std::expected<void, Error> set_text_box_rect(cos::Document& document, cos::ObjectId id, const Rect& area,
                                             const EditStamp& stamp, bool force);

// The width the text of a box is laid out in: the rectangle's width, or its
// height when the text is turned by 90 or 270.
double text_width_of_box(const cos::Dictionary& dict, const Rect& rect);

// The outline a text box gets for a new border width (below 0 counts as 0)
// while its text area keeps its size: the area grown on every side by the
// growth of the border. None when there is no text area, the width does not
// change, or the result is not finite, not below 1e7 or less than 1 wide or
// high.
std::optional<TextBoxOutline> apply_border_width(const cos::Dictionary& dict, double width);

}  // namespace vexa::annot
