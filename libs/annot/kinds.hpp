// The annotation vocabulary: kinds of new comments, text box border shapes
// and line endings, numbered as the annotation layer stores them.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace vexa::annot {

enum class BorderShape : std::uint8_t { Rectangle = 0, Oval = 1, Circle = 2 };

enum class LineEnding : std::uint8_t {
  None = 0,
  Square = 1,
  Circle = 2,
  Diamond = 3,
  OpenArrow = 4,
  ClosedArrow = 5,
  Butt = 6,
  ROpenArrow = 7,
  RClosedArrow = 8,
  Slash = 9,
};

// The ending at the start and at the end of a line or of connected lines.
struct LineEndPair {
  LineEnding start = LineEnding::None;
  LineEnding end = LineEnding::None;
  friend bool operator==(const LineEndPair&, const LineEndPair&) = default;
};

// The kind of a new comment. Text markup has the variants 0 highlight,
// 1 underline, 2 strike-out and 3 squiggly; a stamp's variant is its stamp
// kind (0 to 16 standard, 17 to 21 dynamic).
enum class CommentKind : std::uint8_t {
  StickyNote = 0,
  TextMarkup = 1,
  Rectangle = 2,
  Oval = 3,
  Line = 4,
  FreehandHighlight = 5,
  Pencil = 6,
  TextBox = 7,
  Typewriter = 8,
  FillSignMark = 9,
  DrawnSignature = 10,
  Stamp = 11,
  Signature = 12,
  PictureStamp = 13,
  RedactionMark = 14,
  Polygon = 15,
  ConnectedLines = 16,
  Callout = 17,
  InsertedText = 18,
  FileAttachment = 19,
};

// "rectangle", "oval" or "circle", without regard to ASCII case.
std::optional<BorderShape> parse_border_shape(std::string_view text);
// One of the ten ending names, exactly as written in LineEnding.
std::optional<LineEnding> parse_line_ending(std::string_view text);

}  // namespace vexa::annot
