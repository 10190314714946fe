// Blank places on a page drawn with vector operators: the axis-aligned
// boxes and horizontal rules that a page's content paints, read from its
// path operators. Text, images and XObjects add nothing.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "cos/document.hpp"
#include "cos/object.hpp"
#include "forms/detect/blanks.hpp"

namespace vexa::forms::detect {

// (x, y) in page coordinates.
using Point = std::array<double, 2>;

// The subpath that the content scan is collecting, in page coordinates.
struct PathDraft {
  // At most kMaxDraftPoints; a path with more is marked curved.
  std::vector<Point> points;
  // Its nearly horizontal straight segments as (left, y, right, y).
  std::vector<Rect> segments;
  // Holds a curve, or more points than are kept: not a box outline.
  bool curved = false;
  // Closed by h or a closing paint operator.
  bool closed = false;

  friend bool operator==(const PathDraft&, const PathDraft&) = default;
};

// Most points a subpath keeps; more make it no candidate outline.
inline constexpr std::size_t kMaxDraftPoints = 17;
// Most transformation matrices the scan saves for q; deeper nesting is
// counted, and paths painted where the matrix cannot be known are ignored.
inline constexpr std::size_t kMaxSavedMatrices = 256;
// Decoded content bytes one page may produce for the scan, all its streams
// together.
inline constexpr std::uint64_t kPageScanDecodeLimit = 268'435'456;

// The boxes and horizontal rules that content bytes paint, in the order they
// are painted (per paint: box-shaped paths first, then the horizontal
// segments of other paths), in the coordinates of the content's initial
// space. Boxes less than 1.5 high and more than 1 wide are reported as rules
// along their middle.
Blanks scan_content(cos::BytesView content);

// scan_content over the joined content streams of the page at the 0-based
// index; both lists empty for a page index past the last page or a page
// without content. Streams that cannot be decoded add nothing.
Blanks scan_page(const cos::Document& document, std::size_t page_index);

}  // namespace vexa::forms::detect

namespace vexa::forms {

// Closes the path being collected: moves `draft` to the end of `paths` when
// it has a horizontal segment or is a straight outline of more than three
// points, else discards it; `draft` is left empty either way.
void push_nonempty(detect::PathDraft& draft, std::vector<detect::PathDraft>& paths);

}  // namespace vexa::forms
