// Queries over the extracted text of one page: the text of a glyph range,
// the rectangles that cover a range line by line, the glyphs inside a
// rectangle, the text of such a selection in rows and columns, phrase
// search, and the maps from view space to the page's PDF user space.
//
// Every query is a pure function: it borrows its inputs, allocates its
// result, keeps no state and never fails, so any number may run at once on
// a shared page text. Indices beyond the glyph count are clamped or skipped;
// a per-glyph value missing because `line_ids` or `space_before` is shorter
// than `glyphs` counts as 0. Coordinates that are not numbers select nothing
// or give absent results.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "render/document.hpp"
#include "render/text/page_text.hpp"

namespace vexa::render::text {

// A rectangle in view space (y grows downward, so y0 is normally the top).
struct ViewRect {
  float x0 = 0;
  float y0 = 0;
  float x1 = 0;
  float y1 = 0;
  friend bool operator==(const ViewRect&, const ViewRect&) = default;
};

// Glyph indices [start, end).
struct GlyphRange {
  std::size_t start = 0;
  std::size_t end = 0;
  friend bool operator==(const GlyphRange&, const GlyphRange&) = default;
};

// Four points in PDF user space as x, y pairs, in the order of the view
// corners (x0, y0), (x1, y0), (x0, y1), (x1, y1) of the rectangle they come
// from: top-left, top-right, bottom-left, bottom-right as displayed.
using PageQuad = std::array<double, 8>;

// A point in PDF user space whose coordinates may each be absent.
struct PagePoint {
  std::optional<float> x;
  std::optional<float> y;
  friend bool operator==(const PagePoint&, const PagePoint&) = default;
};

// The limit of find_in_page that means "every match".
inline constexpr std::size_t kNoLimit = std::numeric_limits<std::size_t>::max();

// The texts of the listed glyphs in list order, indices not below the glyph
// count skipped; one space goes before every appended glyph but the first
// whose space-before flag is 1 or whose index does not follow the previous
// appended glyph's index.
std::string join_glyph_texts(const PageText& page, std::span<const std::size_t> indices);

// The running text of glyphs [start, end) (end clamped to the glyph count):
// "\n" where the line id changes, else " " where the space-before flag is
// 1, nothing else added. Empty when start >= end.
std::string text_of_range(const PageText& page, std::size_t start, std::size_t end);

// One rectangle per maximal run of consecutive glyphs of one line in
// [start, end), the union of their boxes, in glyph order. A line that comes
// back after another line opens a new rectangle.
std::vector<ViewRect> line_rects(const PageText& page, std::size_t start, std::size_t end);

// The indices, ascending, of the glyphs whose box centre lies in the
// rectangle (corners in any order, edges included). A corner coordinate
// that is not a number yields to the other corner's.
std::vector<std::size_t> glyphs_in_rect(const PageText& page, const ViewRect& rect);

// The text of a selection laid out as displayed: the listed glyphs (any
// order) are cut into fragments of one line each, the fragments are grouped
// into rows by their vertical centres, each row's fragments are joined with
// "\t" left to right (right to left when every fragment holds right-to-left
// script) and the rows with "\n". A selection holding slanted or vertical
// writing gives its fragments in list order, one per output line.
std::string text_of_selection(const PageText& page, std::span<const std::size_t> indices);

// A query made ready for find_in_page, once for any number of pages: its
// words (folded with fold_for_search unless case-sensitive) joined by
// single spaces, and the pattern's prefix table for a linear scan.
struct SearchPattern {
  std::u32string text;
  // failure[q]: the length of the longest proper prefix of text[0..q] that
  // is also its suffix.
  std::vector<std::size_t> failure;
  bool case_sensitive = false;
};
SearchPattern search_pattern(std::string_view query, bool case_sensitive);

// The glyph ranges, in page order and not overlapping, where the query
// occurs in the page's running text; at most `limit` of them. Whitespace
// runs in the query, and line changes, space flags and whitespace runs in
// the text, all match one space. Unless case-sensitive, both sides are
// folded with fold_for_search. With whole_word, a match directly beside a
// letter or digit is rejected. A match that ends inside a glyph of several
// characters ends after that glyph. The cost is linear in the page's text
// and the pattern's length.
std::vector<GlyphRange> find_in_page(const PageText& page, const SearchPattern& pattern, bool whole_word,
                                     std::size_t limit = kNoLimit);
// The same for a query prepared for this page alone.
std::vector<GlyphRange> find_in_page(const PageText& page, std::string_view query, bool case_sensitive,
                                     bool whole_word, std::size_t limit = kNoLimit);

// The text with case differences removed for search: every form of i
// (I, i, U+0130, U+0131) becomes "i", every sigma form becomes U+03C3, A-Z
// become a-z, other characters below U+00C0 are kept and the rest take
// their Unicode lowercase mapping. Invalid UTF-8 becomes U+FFFD.
std::string fold_for_search(std::string_view text);

// The page-space quadrilateral of a view rectangle on the page described by
// `page` (its box, displayed size and rotation; the displayed size carries
// UserUnit, so view units scale to the box). A displayed size below 0.001
// or not a number counts as 0.001.
PageQuad view_rect_to_page(const PageInfo& page, const ViewRect& rect);

// The page-space point of a view point whose coordinates may be absent (or
// not finite, which counts as absent). Each page coordinate is present
// exactly when the view coordinates it depends on are: on a page turned by
// 90 or 270 degrees view x decides page y and view y decides page x.
PagePoint view_point_to_page(const PageInfo& page, std::optional<float> x, std::optional<float> y);

}  // namespace vexa::render::text
