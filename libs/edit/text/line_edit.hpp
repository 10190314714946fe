// Replacing the whole text of one line of a page: the line's operations
// (and those of any copy of it drawn at the same place) are cut out of the
// content and the new text is shown in their place, in the same text state.
// The line's own font stays whenever it can show the new text; otherwise a
// standard Latin font or the program's own fallback fonts stand in.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cos/document.hpp"
#include "edit/error.hpp"

namespace vexa::edit {

// Replaces the text of line `line` (an index into page_text_runs of page
// `page`, both 0-based) by `text`; line breaks become blanks. Returns the
// name of the font that stands in for the line's own font: the standard
// BaseFont, or "{face} Type3" for the fallback fonts; none when the line's
// font shows the new text. Characters the line's font lacks are drawn with
// the installed face of its family, or else a standard font of its class,
// and the rest stay in the line's font; `warnings`, when given, receives a
// note naming them. A failure leaves the document as it was.
std::expected<std::optional<std::string>, Error> edit_line(cos::Document& document, std::uint64_t page,
                                                           std::uint64_t line, std::string_view text,
                                                           std::vector<std::string>* warnings = nullptr);

}  // namespace vexa::edit
