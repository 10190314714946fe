// Where a rewritten paragraph may draw, whether a paragraph is centred on
// its page, and the placement of rewritten text on top of a page.
#pragma once

#include <cstdint>
#include <expected>
#include <limits>
#include <span>

#include "content/content.hpp"
#include "content/matrix.hpp"
#include "cos/document.hpp"
#include "edit/error.hpp"
#include "edit/text/page_text_runs.hpp"
#include "edit/paragraphs/paragraph_layout.hpp"
#include "edit/paragraphs/paragraphs.hpp"
#include "edit/text/text_request.hpp"
#include "pages/page_tree.hpp"

namespace vexa::edit::text_regions::styled {

// The rectangle a rewritten paragraph may draw in: the old `box` together
// with the area of `lines` lines of `width` at `pitch` apart, moved by
// (dx, dy). Axis-aligned text grows to the right and downwards from the
// moved box; turned text grows the moved box on every side by the diagonal.
// Non-finite inputs or sides give the empty rectangle (+inf, +inf, -inf,
// -inf), which overlaps nothing.
content::Rect edit_area(const content::Rect& box, double dx, double dy, double width, std::uint64_t lines,
                        double pitch, bool axis_aligned);

// Whether the paragraph `block` (its rows of indexes into `runs`) is centred
// on a page whose horizontal middle is `page_middle`, within `tolerance`
// points. One row counts as centred when its middle lies near the page's
// and it does not start at the page's common left margin; several rows when
// their left edges differ and their middles agree with the paragraph's.
bool is_centered(const TextBlock& block, std::span<const PageTextRun> runs, double page_middle,
                 double tolerance);

// How the page sets the paragraph's rows, read from their ends: centred
// (is_centered); flush right when every row, the last one too, ends at one
// right edge while their starts differ (more than a first-line indent); justified when its rows start at
// one edge (the first may be indented) and every row but the last ends at
// the right edge, for three rows or more (two rows cannot tell a justified
// paragraph from a left-aligned one); left otherwise. Row starts agree
// within a fifth of `tolerance` (the text's size), ends within two
// fifths (a blank's width), at least a point.
TextAlign kept_alignment(const TextBlock& block, std::span<const PageTextRun> runs, double page_middle,
                         double tolerance);

// Where the full rows of a justified paragraph (all but its last) end: the
// right edge of their last glyphs (a blank a row ends with is left out),
// the farthest of them; the paragraph's right edge when they have no glyph.
double justified_right(const TextBlock& block, std::span<const PageTextRun> runs);

// Where run `run` of the page's `runs` lies: whether on a full row of justified
// text: the row below starts at the row's left edge, and the row ends
// where the row below or the row above (starting at the same edge) ends.
// Rows are read from the page's runs, not from a paragraph listing, which
// may cut a justified paragraph into rows. `page_middle` (the page's
// horizontal middle) tells a centred block of rows that happen to agree
// apart.
// The rows' common right end is the row's `edge` (the farther end of the
// rows above and below that start where it starts, for a run that ends its
// row; -infinity otherwise).
// A run that makes its row alone is `centred` when no row next to it
// starts where it starts and every row next to it shares its middle, or,
// with none, its middle is the page's.
// A run that makes its row alone is `flush_right` when the rows next to it
// end where it ends and start elsewhere, or, with none, it ends at the
// page's right margin and starts past the first third of the width between
// the margins (a running head, a date).
// A row with no row next to it has the page's right margin as `margin`: as
// far from the page's right edge as the page's leftmost text is from its
// left edge (-infinity for other rows).
struct RowPlace {
  bool full_justified = false;
  bool centred = false;
  bool flush_right = false;
  double edge = -std::numeric_limits<double>::infinity();
  double margin = -std::numeric_limits<double>::infinity();
};
RowPlace row_place(std::span<const PageTextRun> runs, std::uint64_t run, double page_middle);

// The width a styled replacement's rows wrap at: `width`, or, for a
// paragraph the page sets justified and no alignment or width asked for, no
// wider than its full rows were (justified_right), so that no row ends past
// them.
double kept_wrap_width(const TextBlock& block, std::span<const PageTextRun> runs, const TextEditRequest& request,
                       double page_middle, double width);

// Where the rows of a left-aligned or justified paragraph start, right of
// its left edge: the first at its own start (an indent), the others at the
// leftmost start of the rows after it (their common edge, or a hanging
// indent); both 0 for a paragraph of one row.
text::rewrite::LineIndents row_indents(const TextBlock& block, std::span<const PageTextRun> runs);

// The indents the rows of a styled replacement start at: the paragraph's
// own (row_indents) when its first row is set left-aligned or justified, as
// asked, or without an alignment asked for as the page sets it
// (kept_alignment); none otherwise.
text::rewrite::LineIndents replacement_indents(const TextBlock& block, std::span<const PageTextRun> runs,
                                               const TextEditRequest& request, double page_middle);

// Where the rows next above and below a one-row paragraph end (the
// farther; rows of its size within two ems that share some of its width
// and reach past its own end), so that a longer text wraps at its column's
// edge rather than the page's; -infinity for a paragraph of more rows or
// with no such row.
double rows_around_edge(const TextBlock& block, std::span<const PageTextRun> runs);

// The x where the paragraph's room ends on its own rows: just short of the
// nearest text of another paragraph that starts right of it and overlaps
// its rows (the next column); infinity when there is none.
double column_right(const TextBlock& block, std::span<const PageTextRun> runs);

// Places `operations` on top of the page as an Edited unit drawn under
// `matrix`: "q", the matrix as "cm", the operations and "Q". Places nothing
// for an empty list.
std::expected<void, Error> place_edited(cos::Document& document, const pages::PageEntry& page,
                                        const content::Matrix& matrix,
                                        std::span<const content::Operation> operations);
// The same for page `page_index` (0-based).
std::expected<void, Error> place_edited(cos::Document& document, std::size_t page_index,
                                        const content::Matrix& matrix,
                                        std::span<const content::Operation> operations);

}  // namespace vexa::edit::text_regions::styled
