// Breaking the text of an added text box into the lines that fit its width.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "edit/added/added_items.hpp"

namespace vexa::edit {

struct AddedTextLine {
  // The line's text in logical order.
  std::string text;
  // The line's paragraph runs right to left.
  bool rtl = false;
  // 0-based index of the paragraph (the text between line feeds).
  std::size_t paragraph = 0;

  friend bool operator==(const AddedTextLine&, const AddedTextLine&) = default;
};

// The box's lines, at least one per paragraph. Lines are at most the larger
// of the box width and the font size wide, unless a single word (or, for
// Thai, a single cluster) is wider. Never fails.
std::vector<AddedTextLine> layout_added_text(const AddedText& text);

// The alignment of the box's paragraph `paragraph` (0-based): its entry of
// `aligns` unless that is absent or inherit, else the box's `align`.
std::uint8_t added_line_align(const AddedText& text, std::size_t paragraph);

}  // namespace vexa::edit
