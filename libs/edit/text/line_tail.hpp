// The pieces drawn on a line's row right after its last glyph, without a
// word space between (a superscript or a footnote mark after the last
// word, the full stop after them): they belong to the line's last word, so
// when an edit makes the line longer or shorter they move with its end.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "cos/document.hpp"
#include "edit/error.hpp"
#include "edit/text/page_text_runs.hpp"

namespace vexa::edit {

// A run that starts no further than this many sizes of the line's text
// after the line's end is drawn onto its last word.
inline constexpr double kAttachedGap = 0.15;

// The runs (indexes into `runs`, left to right) drawn onto the end of
// line `line`: each starts where the line, or the run before it, ends, on
// the same row.
std::vector<std::uint64_t> attached_tail(std::span<const PageTextRun> runs, std::uint64_t line);

// After line `line` of page `page` was rewritten (its runs were `before`),
// moves the runs that were drawn onto its end by as much as the line's end
// moved, so they stay on its last word. Nothing moves when the line had no
// such runs or its end stayed.
std::expected<void, Error> move_line_tail(cos::Document& document, std::uint64_t page,
                                          std::span<const PageTextRun> before, std::uint64_t line);

}  // namespace vexa::edit
