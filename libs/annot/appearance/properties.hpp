// The current style of one comment in one record, for the tools that show
// or change it: colours, border, opacities, font size, border shape, icon
// and line endings, which of them apply to its kind, whether it is locked
// and whether the program can draw its appearance again after a change.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "annot/geometry.hpp"
#include "annot/kinds.hpp"
#include "cos/document.hpp"

namespace vexa::annot {

struct CommentProperties {
  bool colour_present = false;
  // FreeText: the DA text colour; others: C when it holds three numbers.
  Rgb colour{};
  // Ink, Line, Square, Circle, Polygon, PolyLine and FreeText.
  bool border_width_applies = false;
  double border_width = 0;
  bool fill_present = false;
  // FreeText: C; others: IC; clamped to 0..1.
  Rgb fill{};
  bool font_size_present = false;
  double font_size = 0;
  bool border_colour_present = false;
  Rgb border_colour{};
  bool fill_opacity_present = false;
  double fill_opacity = 1;
  bool text_opacity_present = false;
  double text_opacity = 1;
  std::string subtype;
  std::string author;
  std::string subject;
  std::optional<std::string> modified;
  std::optional<std::vector<LineEnding>> line_endings;
  // CA, 0..1.
  double opacity = 1;
  bool can_be_redrawn = false;
  bool locked = false;
  bool fillable = false;
  // A FreeText without CL: its BorderShape; 255 otherwise.
  std::uint8_t border_shape = 255;
  // A Text comment: its NoteIcon; 255 otherwise.
  std::uint8_t icon = 255;

  friend bool operator==(const CommentProperties&, const CommentProperties&) = default;
};

// Means "does not apply" in border_shape and icon.
inline constexpr std::uint8_t kNotApplicable = 255;

// The properties of comment `comment` (its 0-based position in /Annots) on
// page `page` (0-based); none when there is no such page or entry, the
// entry is not a dictionary or stream, or its /Subtype is not a name.
// Changes nothing.
std::optional<CommentProperties> comment_properties(const cos::Document& document, std::uint64_t page,
                                                    std::uint64_t comment);

}  // namespace vexa::annot
