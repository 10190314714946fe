// The marks drawn on a line's row right after its last glyph, without a
// word space between (a superscript or a footnote mark after the last
// word, the full stop after it): they belong to the line's last word, so
// when an edit makes the line longer or shorter they move with its end.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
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

// For each run, its attached_tail when it is a line that marks are drawn
// onto, found in one pass over the page (a search per line, not a walk
// over every run); empty for the other runs, those of a tail among them.
std::vector<std::vector<std::uint64_t>> line_tails(std::span<const PageTextRun> runs);

// For each run, whether it is drawn onto the end of another line (a run of
// that line's attached_tail): a listing of the page's lines shows it as the
// end of that line's text, not as a line of its own.
std::vector<bool> tail_runs(std::span<const PageTextRun> runs);

// The text of line `line` as a listing shows it: the line's own text, then
// the texts of the runs drawn onto its end (`tail`, else its
// attached_tail), readable (cos::readable_text); a blank stands between a
// digit and a mark that starts with one, so that a figure and its note's
// number do not read as another figure.
std::string listed_line_text(std::span<const PageTextRun> runs, std::uint64_t line,
                             std::span<const std::uint64_t> tail);
std::string listed_line_text(std::span<const PageTextRun> runs, std::uint64_t line);

// The box of line `line` with the runs drawn onto its end (`tail`, else
// its attached_tail).
content::Rect listed_line_box(std::span<const PageTextRun> runs, std::uint64_t line,
                              std::span<const std::uint64_t> tail);
content::Rect listed_line_box(std::span<const PageTextRun> runs, std::uint64_t line);

// The part of `text`, a new text for line `line`, that the line itself
// draws: without the text of the marks drawn onto its end when it ends
// with them, as the listing shows the line (listed_line_text). The marks
// stay the page's own shows and move with the line's end, as they do for a
// text given without them.
std::string line_own_text(std::span<const PageTextRun> runs, std::uint64_t line, std::string_view text);

// After line `line` of page `page` was rewritten (its runs were `before`),
// moves the runs that were drawn onto its end by as much as the line's end
// moved, so they stay on its last word. Nothing moves when the line had no
// such runs or its end stayed.
std::expected<void, Error> move_line_tail(cos::Document& document, std::uint64_t page,
                                          std::span<const PageTextRun> before, std::uint64_t line);

}  // namespace vexa::edit
