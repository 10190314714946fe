// Paragraphs whose text changes style within a line. The page's text comes
// as paragraph-sized runs of one style each, so a word set in italics or
// bold inside a paragraph is a run of its own, and the paragraph's text
// before and after it are two runs several lines high whose boxes both
// start at the left margin. Joined by their boxes alone they would read
// out of order: the rest of the paragraph, boxed from the margin, comes
// before the styled word it follows. Here each run of several lines knows
// where its text starts and ends, and a line whose text starts right after
// where another line's text ends, on that line, continues it.
#pragma once

#include <span>
#include <vector>

#include "export/layout/content.hpp"
#include "export/layout/layout.hpp"

namespace vexa::exporting::layout {

// A line's text continues another's when it starts at most this many of
// its font sizes after the other ends (a wide word space of justified
// text), or overlaps it by at most kContinuedOverlap points.
inline constexpr double kContinuedGap = 0.6;
inline constexpr double kContinuedOverlap = 1.0;

// Sets the first and last line boxes of a run several lines high from its
// pieces (row by row, left to right): the box of the pieces of the first
// row and of the last. A run whose pieces stand on one row gets none.
void mark_line_ends(TextRun& run, std::span<const TextRun> pieces);

// Joins each line to the line it continues: the start of its first run's
// text stands on the line where the text of the other's last run ends,
// just after it, and one of the two runs has several lines. The joined
// line keeps the first line's place in the list; a line continues at most
// one other and is continued by at most one.
void join_continued_lines(std::vector<Line>& lines);

// Joins a paragraph that a column's end cut short to the paragraph that
// opens the next column, the blocks being in reading order: the first, of
// two rows or more of running text, ends
// without closing its sentence (in a letter, a comma, a semicolon or a
// hyphen), the second starts with a small letter, in the size of the
// first, starting above the first's top (two sizes or more) and right of
// its middle. Neither is a
// heading or a list item.
void join_across_columns(std::vector<KeyedBlock>& blocks);

// Joins a paragraph that a page's end cut short to the paragraph it goes on
// in at the top of the next page, the blocks being the document's in reading
// order with a page break between pages: the first, of two rows or more of
// running text, ends without closing its sentence; the second, the first on
// its page but for a running head or a page number (one row each, at most
// 80 bytes, not opening with a small letter, no larger than the text),
// opens with a small
// letter in the first's size. Page numbers and footnotes (smaller type)
// after the first on its page stay where they are. Neither is a heading or
// a list item, and no table or picture stands between them.
void join_across_pages(std::vector<Block>& blocks);

}  // namespace vexa::exporting::layout
