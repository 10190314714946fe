// The marks drawn on a line's row right after its last glyph, without a
// word space between (a superscript or a footnote mark after the last
// word, the full stop after it): they belong to the line's last word, so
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

// The most punctuation marks a run after a mark may hold to move with it.
inline constexpr std::size_t kTailPunctuation = 3;

// The runs (indexes into `runs`, left to right) drawn onto the end of
// line `line`: a superscript, subscript or footnote mark that starts where
// the line ends, on the same row, and the marks or punctuation drawn onto
// it in turn. Other text after the line is no tail: it stays.
std::vector<std::uint64_t> attached_tail(std::span<const PageTextRun> runs, std::uint64_t line);

// After line `line` of page `page` was rewritten (its runs were `before`),
// moves the runs that were drawn onto its end by as much as the line's end
// moved, so they stay on its last word. Nothing moves when the line had no
// such runs or its end stayed.
std::expected<void, Error> move_line_tail(cos::Document& document, std::uint64_t page,
                                          std::span<const PageTextRun> before, std::uint64_t line);

}  // namespace vexa::edit
